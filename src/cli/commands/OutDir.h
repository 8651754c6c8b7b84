#pragma once
// Many files written into one directory (--out-dir DIR of convert and export): each file's name
// made from its input's or its save's name, safe for any file system and distinct within the
// run; a file already there left alone unless --force; each file that is not written named with
// the reason while the others go on; a summary line at the end.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BinaryFile.h"

namespace card {
struct ImageFormat;
}

namespace cli {

class CommandRun;

// name as a file's name that cannot leave its directory and that the usual file systems (FAT,
// exFAT and NTFS too) take: a path separator, a character they refuse (\ : * ? " < > |), a
// control character and each byte that is not part of a well-formed UTF-8 character become '_',
// and so do a leading '.' or '-' and a trailing '.' or blank; "" stays "".
std::string SafeFileName(std::string_view name);

// bytes as they can be shown on a line: a control character or a byte that is not part of a
// well-formed UTF-8 character as \xNN, a backslash as \\.
std::string ShownName(std::string_view bytes);

// The extension (with its dot) a file of format is named with: its first one; ".bin" for a
// layout that has none of its own (psv-header, mcx-card); "" for raw-save, which is named by
// the save's name alone.
std::string_view FileExtension(const card::ImageFormat& format);

// The names of the files of one run, distinct also where a file system does not tell letters'
// cases apart: the first file of a name keeps it, a later one becomes "NAME~2.EXT", "NAME~3.EXT"
// and so on (the first number no earlier file of the run took).
class DistinctNames {
 public:
  // The name for stem (already safe) and extension; stem is cut so that the whole name stays
  // within 255 bytes.
  std::string Take(std::string_view stem, std::string_view extension);

 private:
  std::set<std::string> taken_;  // in lower case
};

// One run's writes into DIR.
class OutDir {
 public:
  OutDir(CommandRun& run, std::string dir) : run_(run), dir_(std::move(dir)) {}

  // DIR as a directory files can be made in, created (with its parents) when it is not there,
  // which is said; false after reporting why not.
  bool Prepare();
  // The path in DIR of the next file: stem made safe (fallback when that leaves nothing) and
  // distinct from the run's earlier files.
  std::string PathFor(std::string_view stem, std::string_view extension, std::string_view fallback);
  // Whether the file at path may be written: nothing is there, or with --force an ordinary file
  // (not a link) that may be written, which is then held against other writers. Otherwise the
  // file is counted as skipped (it is there) or failed and the reason reported.
  bool MayWrite(const std::string& path);
  // Writes bytes to path, counted; false after counting and reporting the failure. Without
  // --force only a new file is made (one made there meanwhile is left alone). replaced: an
  // existing file was replaced.
  bool Write(const std::string& path, std::span<const std::uint8_t> bytes, bool& replaced);
  // A file that was not written for reason, counted and reported ("": already reported).
  void Failed(const std::string& reason);
  // The summary line: "VERB W of N UNIT into DIR", then what was skipped and what failed; the
  // command's exit status (1 when a file was not written).
  int Finish(std::string_view verb, std::string_view unit);

  const std::string& Dir() const { return dir_; }

 private:
  CommandRun& run_;
  std::string dir_;
  DistinctNames names_;
  std::vector<platform::BinaryFile> locks_;
  int written_ = 0;
  int skipped_ = 0;
  int failed_ = 0;
};

}  // namespace cli
