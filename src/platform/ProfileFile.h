#pragma once
// An initialisation file ("Mekoru.ini"): bracketed section lines and key=value lines, read and
// written the way the Windows private profile string functions do it.
//
// Reading:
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
// - Only an ordinary file of at most kMaxProfileFileSize bytes is read; anything else (a FIFO,
//   a device, a directory) reads as a file that cannot be read, without waiting on it.
// - Names or values that cannot be written faithfully (a line break anywhere, "]" in a section
//   name, "=" in a key, an empty key, a key that would read as a comment or a section) are
//   refused.
//
// Two ways to use a file:
// - Key by key (ProfileFile::ReadString / WriteString): every read reads the file afresh and
//   every write replaces it, nothing is kept between calls.
// - Many keys at once: ProfileFile::Load (or LoadForWriting) reads the file once into a
//   ProfileText, whose ReadString / WriteString answer and change the contents in memory with
//   exactly the rules above, and ProfileFile::Save puts the whole text in place in one write.
//   A key-by-key write is the same as loading, writing the one key and saving.
//
// Replacing the file (WriteString, Save):
// - A missing file is created. The file is replaced whole and atomically (see
//   WriteFileAtomically), keeping its permission bits. When its directory is not writable but
//   the file is, the file is rewritten in place instead.
// - A failure answers false, leaves the file as it was, and keeps the system's text in
//   LastError.
// - A file that already holds exactly the new contents is left alone (not even its times
//   change, and nothing waits for the storage device): that is success.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaxProfileValueLength = 1023;
// The most an initialisation file may hold: a larger one is not read (nor written over), so a
// settings file that is a link to an endless device or a huge file cannot use up the memory.
inline constexpr std::size_t kMaxProfileFileSize = 1 << 20;

// The contents of an initialisation file held in memory, read and changed with the rules
// above without touching any file. Default-constructed, it is the contents of a missing (or
// empty) file.
class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string_view contents);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Sets the key in memory; answers false and changes nothing when the names or the value
  // cannot be written faithfully (see CanWrite).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  static bool CanWrite(std::string_view section, std::string_view key, std::string_view value);

  // The file's text as it now stands.
  std::string Contents() const;

 private:
  // One line: its text and the line ending that followed it ("" for a last line without one).
  struct Line {
    std::string text;
    std::string ending;
  };
  // Where a section lives in lines_: its section line and one past its last line.
  struct Section {
    std::size_t line = 0;
    std::size_t end = 0;
  };
  std::optional<Section> FindSection(std::string_view name) const;
  std::optional<std::size_t> FindKey(const Section& section, std::string_view key) const;
  // The line ending new lines take: the first one the text uses, LF when it has none.
  std::string Newline() const;

  std::vector<Line> lines_;
};

class ProfileFile {
 public:
  static constexpr std::size_t kMaxValueLength = kMaxProfileValueLength;

  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool Exists() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The file's contents for reading: a missing file, or one that cannot be read, gives empty
  // contents (every read then answers its fallback, as ReadString does).
  ProfileText Load() const;
  // The same for the program's own settings file, which says which device the card link drives
  // and (for root) which port addresses: a file that is not safe to take is ignored, giving
  // empty contents, and refusal says so, naming it ("" when the file was taken, or is missing
  // or unreadable as for Load). Not safe: anything but an ordinary file, a file larger than
  // kMaxProfileFileSize, a file owned by another user than the reader (the effective user) or
  // root, a file that group or others may write.
  ProfileText LoadSettings(std::string& refusal) const;
  // The file's contents for changing and saving back: empty for a missing file; nothing, with
  // the system's text in LastError, when the file exists but cannot be read (saving what was
  // not seen would lose it).
  std::optional<ProfileText> LoadForWriting();
  // Puts text in place of the file, in one write (see "Replacing the file" above). A new file
  // is made writable by its owner only (0644 less the umask), so that it passes LoadSettings.
  bool Save(const ProfileText& text);

  // The reason the last WriteString, LoadForWriting or Save failed ("" after a successful one).
  const std::string& LastError() const { return lastError_; }

 private:
  // Whether the file exists and holds exactly contents.
  bool Holds(const std::string& contents) const;

  std::string path_;
  std::string lastError_;
};

}  // namespace platform
