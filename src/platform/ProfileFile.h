#pragma once
// An initialisation file ("Mekoru.ini"): bracketed section lines and key=value lines, read and
// written key by key the way the Windows private profile string functions do it.
//
// Reading:
// - Every read reads the file afresh; nothing is cached between calls.
// - Section and key names match without regard to ASCII case. Names in the file are taken
//   without their surrounding blanks and may contain blanks inside ("Mem Inf").
// - A value is the text after the first "=" without surrounding blanks (spaces and tabs); a
//   value enclosed in a pair of matching double or single quotes loses the quotes.
// - Lines whose first non-blank character is ";" are comments. Lines before the first section,
//   and lines with neither brackets nor "=", belong to no key. When a section or a key appears
//   twice, the first one counts.
// - A missing key, section or file answers the fallback (without trailing blanks). So does a
//   file that cannot be read. Values and fallbacks are cut to kMaxValueLength bytes.
//
// Writing:
// - An existing key gets "key=value" in place of its line, keeping the key's spelling in the
//   file; a new key goes after the last non-blank line of its section; a new section goes at
//   the end of the file, after a blank line. Everything else (other sections and keys,
//   comments, blank lines, each line's own line ending) stays as it was. New lines take the
//   line ending the file already uses (CR LF or LF); a new file uses LF.
// - A missing file is created. The file is replaced whole and atomically (see
//   WriteFileAtomically), keeping its permission bits. When its directory is not writable but
//   the file is, the file is rewritten in place instead.
// - A failure answers false, leaves the file as it was, and keeps the system's text in
//   LastError. Names or values that cannot be written faithfully (a line break anywhere, "]" in
//   a section name, "=" in a key, an empty key) are refused the same way.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class ProfileFile {
 public:
  static constexpr std::size_t kMaxValueLength = 1023;

  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool Exists() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The reason the last WriteString failed ("" after a successful one).
  const std::string& LastError() const { return lastError_; }

 private:
  std::string path_;
  std::string lastError_;
};

}  // namespace platform
