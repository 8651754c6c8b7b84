/*
 * Turns names taken from saves or inputs into distinct file names within one directory, writes the
 * files there and keeps count of the outcome. A run calls Prepare once, then for each file
 * PathFor, MayWrite and, if that allows it, Write; Finish comes last. The three counters are
 * shared by these steps, and a file should end up in just one of them, because Finish adds them up
 * for its total. Locks on files to be replaced are gathered along the way and held as long as the
 * OutDir lives.
 */
#include "cli/commands/OutDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "card/ImageFormats.h"
#include "card/TMko_M_Ac.h"
#include "cli/Utf8.h"
#include "cli/commands/CommandRun.h"
#include "platform/Errors.h"

namespace cli {

namespace {

constexpr std::size_t kNameMax = 255;  // bytes of a file's name on the usual file systems

// The length of the well-formed UTF-8 character of two bytes or more at text[i], 0 when none
// is there (an ASCII byte too). U+0080..U+009F are control characters, and count as none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const std::size_t length = Utf8CharLength(text, i);
  if (length < 2) return 0;
  // The bytes C2 80 to C2 9F encode U+0080 to U+009F: C2 85 gives 0, while C2 A9 gives 2. The
  // length test above ensures that a second byte exists.
  if (static_cast<unsigned char>(text[i]) == 0xC2 &&
      static_cast<unsigned char>(text[i + 1]) <= 0x9F)
    return 0;
  return length;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Reasons a file system gives "Operation not permitted: PATH" with; the line names the path.
std::string WithoutPath(std::string reason, const std::string& path) {
  if (const std::string named = ": " + path; reason.ends_with(named))
    reason.resize(reason.size() - named.size());
  return reason;
}

}  // namespace

// Copies whole multi-byte characters and judges the remaining bytes one at a time, then mends the
// two ends. "../A:B" first becomes ".._A_B" and then "_._A_B".
std::string SafeFileName(std::string_view name) {
  std::string safe;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (const std::size_t n = Utf8Length(name, i); n > 0) {
      safe.append(name.substr(i, n));
      i += n;
      continue;
    }
    const bool refused =
        c >= 0x80 || IsControl(c) ||
        std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
    safe += refused ? '_' : static_cast<char>(c);
    ++i;
  }
  // A leading dot would hide the file, and a name of dots alone ("." "..") names a directory:
  // the first dot becomes _, and any later one is then inside the name.
  if (!safe.empty() && (safe.front() == '.' || safe.front() == '-')) safe.front() = '_';
  // Windows drops a dot or blank at the end of a name, so the file would be stored under another
  // name than the one asked for.
  if (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.back() = '_';
  return safe;
}

// Doubling the backslash keeps the result unambiguous: the byte 01 is shown as \x01, while those
// four characters typed in a name are shown as \\x01.
std::string ShownName(std::string_view bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = Utf8Length(bytes, i); n > 0) {
      shown.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[i++]);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 0x80 || IsControl(c)) {
      // Room for the backslash, the x, two digits and the closing zero; an unsigned char never
      // needs more than two hex digits.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string_view FileExtension(const card::ImageFormat& format) {
  if (format.namedByFileName) return {};
  if (!format.extensions.empty()) return format.extensions.front();
  return ".bin";
}

// Tries the plain name, then "~2", "~3" and so on until one is new. Names are compared with ASCII
// letters in lower case but returned as given: after "Save.mcs", "SAVE.mcs" becomes "SAVE~2.mcs".
std::string DistinctNames::Take(std::string_view stem, std::string_view extension) {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
  };
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string() : "~" + std::to_string(n);
    std::string cut(stem);
    // The suffix and extension are kept whole and the stem gives way: with "~2" and ".mcs" it may
    // have 249 bytes. The min keeps the unsigned subtraction from wrapping when they alone exceed
    // the limit.
    const std::size_t room = kNameMax - std::min(kNameMax, suffix.size() + extension.size());
    if (cut.size() > room) {
      cut.resize(room);
      // Not inside a character: a character the cut left short goes whole.
      std::size_t lead = cut.size();
      while (lead > 0 && (static_cast<unsigned char>(cut[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0 && static_cast<unsigned char>(cut[lead - 1]) >= 0xC0 &&
          Utf8Length(cut, lead - 1) == 0)
        cut.resize(lead - 1);
    }
    std::string name = cut + suffix + std::string(extension);
    // insert tests and reserves the name in one step, so a name handed out counts as taken even if
    // its file is never written.
    if (taken_.insert(lower(name)).second) return name;
  }
}

bool OutDir::Prepare() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(dir_, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      run_.Fail(dir_ + " is not a directory; nothing was written");
      return false;
    }
  } else {
    fs::create_directories(dir_, ec);
    if (ec) {
      run_.Fail("cannot create the directory " + dir_ + ": " + ec.message() +
                "; nothing was written");
      return false;
    }
    run_.out << "created directory " << dir_ << '\n';
  }
  // Making a file needs both write and search permission on the directory. AT_EACCESS asks for the
  // effective user, whose rights the later writes use.
  if (::faccessat(AT_FDCWD, dir_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    run_.Fail("cannot create files in " + dir_ + ": " + std::strerror(errno) +
              "; nothing was written");
    return false;
  }
  return true;
}

// Reserves a new name at each call, so it is to be called once per file and the path kept for
// MayWrite and Write.
std::string OutDir::PathFor(std::string_view stem, std::string_view extension,
                            std::string_view fallback) {
  std::string safe = SafeFileName(stem);
  if (safe.empty()) safe = fallback;
  return (std::filesystem::path(dir_) / names_.Take(safe, extension)).string();
}

bool OutDir::MayWrite(const std::string& path) {
  struct stat there {};
  // lstat looks at the link itself, so a link to a missing file still counts as something there.
  if (::lstat(path.c_str(), &there) != 0) {
    if (errno == ENOENT) return true;
    Failed("cannot look at " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!run_.o.force) {
    ++skipped_;
    run_.console.Line("mekoru-cli: " + run_.o.command + ": " + path +
                      " is there already; it was not replaced (--force replaces it)");
    return false;
  }
  // Nothing is written outside DIR: a link is not followed, whatever it points to.
  if (S_ISLNK(there.st_mode)) {
    Failed(path + " is a symbolic link; it was not replaced");
    return false;
  }
  if (S_ISDIR(there.st_mode)) {
    Failed(path + " is a directory; it was not replaced");
    return false;
  }
  if (!S_ISREG(there.st_mode)) {
    Failed(std::string(platform::NotAnOrdinaryFile(path).what()) + "; it was not replaced");
    return false;
  }
  if (const std::optional<std::string> protection = platform::WriteProtection(path)) {
    Failed(*protection + "; it was not replaced");
    return false;
  }
  // The virtual card's image is the card's while the command uses that card.
  if (std::find(run_.o.operands.begin(), run_.o.operands.end(), kCardWord) !=
      run_.o.operands.end()) {
    // equivalent compares the files rather than the spelling, so another path to the same image is
    // recognised. With ec it reports an error as false instead of throwing.
    const std::string device = run_.CardDevice();
    const std::string_view prefix = card::kVirtualPrefix;
    std::error_code ec;
    if (device.starts_with(prefix) &&
        std::filesystem::equivalent(device.substr(prefix.size()), path, ec)) {
      Failed(path + " is the image of the virtual card the command uses (" + device +
             "); it was not replaced");
      return false;
    }
  }
  try {
    locks_.push_back(platform::BinaryFile::OpenLocked(path, platform::BinaryFile::Mode::ReadOnly,
                                                      run_.env.lockWait));
  } catch (const platform::IoError& e) {
    if (e.Code() != EACCES) {  // not readable by this user: the write itself decides
      Failed(std::string(e.what()) + "; it was not replaced");
      return false;
    }
  }
  return true;
}

bool OutDir::Write(const std::string& path, std::span<const std::uint8_t> bytes, bool& replaced) {
  // Without --force a file is only ever made: one made there meanwhile stays as it is.
  struct stat there {};
  // Looked up again, as the file may have gone since MayWrite. Without --force the result is false
  // and the call below makes new files only.
  replaced = run_.o.force && ::lstat(path.c_str(), &there) == 0;
  try {
    if (replaced)
      platform::WriteFileAtomically(path, bytes);
    else
      platform::WriteNewFileAtomically(path, bytes);
  } catch (const std::exception& e) {
    Failed("cannot write " + path + ": " + WithoutPath(e.what(), path));
    return false;
  }
  ++written_;
  return true;
}

void OutDir::Failed(const std::string& reason) {
  ++failed_;
  if (!reason.empty()) run_.Fail(reason);
}

// With 3 written, 1 skipped and 1 failed the line says "3 of 5", then "1 skipped (...), 1 failed".
// A single file not written is enough for kExitFailed.
int OutDir::Finish(std::string_view verb, std::string_view unit) {
  const int total = written_ + skipped_ + failed_;
  std::string line = std::string(verb) + " " + std::to_string(written_) + " of " +
                     std::to_string(total) + " " + std::string(unit) + " into " + dir_;
  std::string tail;
  if (skipped_ > 0)
    tail += std::to_string(skipped_) + " skipped (there already: --force replaces " +
            (skipped_ == 1 ? "it" : "them") + ")";
  if (failed_ > 0) tail += (tail.empty() ? "" : ", ") + std::to_string(failed_) + " failed";
  if (!tail.empty()) line += ": " + tail;
  run_.out << line << '\n';
  return skipped_ + failed_ > 0 ? kExitFailed : kExitOk;
}

}  // namespace cli
