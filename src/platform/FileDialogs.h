#pragma once
// The open and save file dialogs, behind one service like the message boxes: the window
// installs the Qt implementation at start, tests install a scripted double
// (testsupport::ScriptedDialogs). Without an installed service every dialog is cancelled.
//
// Filters are given in the classic form, pairs of a description and its masks separated by
// "|": "PS Files (*.ps)|*.ps|All Files(*.*)|*.*". Several masks of one entry are separated by
// ";". ParseFileFilter splits such a text.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string description;
  std::string masks;  // "*.ps" or "*.ps;*.mko"
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The entries of a classic filter text; a description without its masks is left out.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Asks for an existing file. start is the directory to show, or a file in it to offer; ""
  // lets the dialog choose. An empty title gives the dialog's usual caption. Answers the chosen
  // path, or nothing when the user cancels.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                              const std::string& start) = 0;
  // Asks for a file name to save under, offering defaultName (a bare name or a whole path) in
  // directory dir. chosenFilterIndex, when given, receives the index (from 0) of the filter
  // entry selected when the user accepted. An existing file is accepted without a question.
  virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                              const std::string& defaultName,
                                              const std::string& dir, int* chosenFilterIndex) = 0;
};

// The service in force.
FileDialogs& fileDialogs();
// Installs a service (not owned; kept alive by the caller while installed). nullptr restores
// the default that cancels every dialog. Answers the service installed before.
FileDialogs* InstallFileDialogs(FileDialogs* service);

// Installs a service for the life of one scope, restoring the previous one afterwards.
class ScopedFileDialogs {
 public:
  explicit ScopedFileDialogs(FileDialogs& service) : previous_(InstallFileDialogs(&service)) {}
  ~ScopedFileDialogs() { InstallFileDialogs(previous_); }
  ScopedFileDialogs(const ScopedFileDialogs&) = delete;
  ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

 private:
  FileDialogs* previous_;
};

}  // namespace platform
