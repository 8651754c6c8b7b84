#pragma once
// A file dialog service for tests: records every dialog asked for (kind, title, filter, offered
// names) and answers from a queue. A dialog that nobody expected fails the test and is
// cancelled. Installs itself for its lifetime, like ScriptedMessages:
//   ScriptedDialogs dialogs;
//   dialogs.ExpectOpen("/tmp/x/card.ps");        // the next open dialog chooses this file
//   dialogs.ExpectSave(std::nullopt);            // the next save dialog is cancelled
//   ... run the code ...
//   EXPECT_EQ(dialogs.Asked()[0].filter, "PS Files (*.ps)|*.ps|...");
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDialogs.h"

namespace testsupport {

class ScriptedDialogs final : public platform::FileDialogs {
 public:
  enum class Kind { Open, Save };

  struct Request {
    Kind kind;
    std::string title;
    std::string filter;
    std::string start;        // open: the start path; save: the directory
    std::string defaultName;  // save only
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // The next open dialog answers path (nothing = cancelled).
  void ExpectOpen(std::optional<std::string> path);
  // The next save dialog answers path with the filter entry filterIndex selected.
  void ExpectSave(std::optional<std::string> path, int filterIndex = 0);

  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& start) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& defaultName, const std::string& dir,
                                      int* chosenFilterIndex) override;

  const std::vector<Request>& Asked() const { return asked_; }
  // Fails the test when expected dialogs were not asked for.
  void ExpectDone();

 private:
  struct Answer {
    Kind kind;
    std::optional<std::string> path;
    int filterIndex;
  };
  std::optional<Answer> Next(Kind kind);

  std::deque<Answer> queue_;
  std::vector<Request> asked_;
  platform::FileDialogs* previous_ = nullptr;
};

}  // namespace testsupport
