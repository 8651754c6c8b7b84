#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/AppPaths.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The name of a section line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  std::string_view inner = t.substr(1);
  const std::size_t close = inner.find(']');
  if (close != std::string_view::npos) inner = inner.substr(0, close);
  return Trim(inner);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The key and value of a key line, or nothing for a comment or a line without "=".
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string Capped(std::string_view text) {
  return std::string(text.substr(0, kMaxProfileValueLength));
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool FileWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void RewriteInPlace(const std::string& path, std::string_view contents) {
  BinaryFile file(path, BinaryFile::Mode::CreateTruncate);
  if (file.Write(contents.data(), contents.size()) != contents.size())
    throw IoError::FromErrno(EIO, path);
  file.Sync();
  file.Close();
}

}  // namespace

// --- ProfileText ---------------------------------------------------------------------------

ProfileText::ProfileText(std::string_view contents) {
  std::size_t at = 0;
  while (at < contents.size()) {
    const std::size_t lf = contents.find('\n', at);
    if (lf == std::string_view::npos) {
      lines_.push_back({std::string(contents.substr(at)), ""});
      break;
    }
    const bool crlf = lf > at && contents[lf - 1] == '\r';
    const std::size_t end = crlf ? lf - 1 : lf;
    lines_.push_back({std::string(contents.substr(at, end - at)), crlf ? "\r\n" : "\n"});
    at = lf + 1;
  }
}

std::optional<ProfileText::Section> ProfileText::FindSection(std::string_view name) const {
  std::optional<Section> found;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto sectionName = SectionName(lines_[i].text);
    if (!sectionName) continue;
    if (found) {
      found->end = i;
      return found;
    }
    if (SameName(*sectionName, name)) found = Section{i, lines_.size()};
  }
  return found;
}

std::optional<std::size_t> ProfileText::FindKey(const Section& section,
                                                std::string_view key) const {
  for (std::size_t i = section.line + 1; i < section.end; ++i) {
    const auto kv = ParseKeyLine(lines_[i].text);
    if (kv && SameName(kv->key, key)) return i;
  }
  return std::nullopt;
}

std::string ProfileText::Newline() const {
  for (const Line& line : lines_)
    if (!line.ending.empty()) return line.ending;
  return "\n";
}

std::string ProfileText::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  const std::string_view plainFallback = fallback.substr(0, fallback.find_last_not_of(kBlanks) + 1);
  const auto where = FindSection(section);
  if (!where) return Capped(plainFallback);
  const auto at = FindKey(*where, key);
  if (!at) return Capped(plainFallback);
  return Capped(Unquote(ParseKeyLine(lines_[*at].text)->value));
}

bool ProfileText::CanWrite(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view name = Trim(key);
  return !HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value) &&
         section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
         !name.empty() && name.front() != ';' && name.front() != '[';
}

bool ProfileText::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  if (!CanWrite(section, key, value)) return false;
  const std::string newline = Newline();
  const std::string keyLine = std::string(key) + "=" + std::string(value);

  const auto where = FindSection(section);
  if (!where) {
    if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = newline;
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({"", newline});
    lines_.push_back({"[" + std::string(section) + "]", newline});
    lines_.push_back({keyLine, newline});
  } else if (const auto at = FindKey(*where, key)) {
    lines_[*at].text = std::string(ParseKeyLine(lines_[*at].text)->key) + "=" + std::string(value);
  } else {
    std::size_t last = where->line;
    for (std::size_t i = where->line + 1; i < where->end; ++i)
      if (!Trim(lines_[i].text).empty()) last = i;
    if (lines_[last].ending.empty()) lines_[last].ending = newline;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1, Line{keyLine, newline});
  }
  return true;
}

std::string ProfileText::Contents() const {
  std::string output;
  for (const Line& line : lines_) output += line.text + line.ending;
  return output;
}

// --- ProfileFile ---------------------------------------------------------------------------

bool ProfileFile::Exists() const { return FileExists(path_); }

ProfileText ProfileFile::Load() const {
  try {
    return ProfileText(ReadWholeFile(path_, kMaxProfileFileSize));
  } catch (const IoError&) {
    return ProfileText();
  }
}

ProfileText ProfileFile::LoadSettings(std::string& refusal) const {
  refusal.clear();
  const auto refuse = [&](const std::string& why) {
    refusal = "Settings file ignored: " + path_ + " " + why;
    return ProfileText();
  };
  std::optional<BinaryFile> file;
  try {
    file.emplace(path_, BinaryFile::Mode::ReadOnly);
  } catch (const IoError& e) {
    // Every default, as Load gives; a file that is there but cannot be read is said so.
    if (e.Code() == ENOENT || e.Code() == ENOTDIR) return ProfileText();
    if (e.Code() == EISDIR) return refuse("is a directory");
    return refuse("cannot be read (" + std::string(std::strerror(e.Code())) + ")");
  }
  try {
    if (!file->IsRegularFile()) return refuse("is not an ordinary file");
    const unsigned owner = file->Owner();
    if (owner != ::geteuid() && owner != 0) return refuse("belongs to another user");
    if ((file->ModeBits() & 022) != 0) return refuse("may be written by group or others");
    if (file->Size() > kMaxProfileFileSize) return refuse("is larger than 1 MiB");
    std::string contents(static_cast<std::size_t>(file->Size()), '\0');
    contents.resize(file->ReadUpTo(contents.data(), contents.size()));
    return ProfileText(contents);
  } catch (const IoError&) {
    return ProfileText();
  }
}

std::optional<ProfileText> ProfileFile::LoadForWriting() {
  lastError_.clear();
  if (!Exists()) return ProfileText();
  try {
    return ProfileText(ReadWholeFile(path_, kMaxProfileFileSize));
  } catch (const IoError& e) {
    lastError_ = e.what();
    return std::nullopt;
  }
}

bool ProfileFile::Holds(const std::string& contents) const {
  if (!Exists()) return false;
  try {
    return ReadWholeFile(path_, kMaxProfileFileSize) == contents;
  } catch (const IoError&) {
    return false;
  }
}

bool ProfileFile::Save(const ProfileText& text) {
  lastError_.clear();
  try {
    const std::string output = text.Contents();
    if (Holds(output)) return true;
    std::string dir = std::filesystem::path(path_).parent_path().string();
    if (dir.empty()) dir = ".";
    if (Exists() && !DirectoryWritable(dir) && FileWritable(path_)) {
      RewriteInPlace(path_, output);
    } else {
      WriteFileAtomically(path_, std::string_view(output), 0644);
    }
  } catch (const IoError& e) {
    lastError_ = e.what();
    return false;
  }
  return true;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  return Load().ReadString(section, key, fallback);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  lastError_.clear();
  if (!ProfileText::CanWrite(section, key, value)) {
    lastError_ = "Invalid section, key or value for " + path_;
    return false;
  }
  std::optional<ProfileText> text = LoadForWriting();
  if (!text) return false;
  text->WriteString(section, key, value);
  return Save(*text);
}

}  // namespace platform
