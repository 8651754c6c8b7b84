#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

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

// One line of the file: its text and the line ending that followed it ("" for a last line
// without one).
struct Line {
  std::string text;
  std::string ending;
};

std::vector<Line> SplitLines(std::string_view contents) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < contents.size()) {
    const std::size_t lf = contents.find('\n', at);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(contents.substr(at)), ""});
      break;
    }
    const bool crlf = lf > at && contents[lf - 1] == '\r';
    const std::size_t end = crlf ? lf - 1 : lf;
    lines.push_back({std::string(contents.substr(at, end - at)), crlf ? "\r\n" : "\n"});
    at = lf + 1;
  }
  return lines;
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

// Where a section lives in the lines, by index.
struct Location {
  std::optional<std::size_t> section;  // the section line
  std::size_t sectionEnd = 0;          // one past the section's last line
};

Location FindSection(const std::vector<Line>& lines, std::string_view section) {
  Location found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i].text);
    if (!name) continue;
    if (found.section) {
      found.sectionEnd = i;
      return found;
    }
    if (SameName(*name, section)) found.section = i;
  }
  if (!found.section) return found;
  found.sectionEnd = lines.size();
  return found;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const Location& where,
                                   std::string_view key) {
  for (std::size_t i = *where.section + 1; i < where.sectionEnd; ++i) {
    const auto kv = ParseKeyLine(lines[i].text);
    if (kv && SameName(kv->key, key)) return i;
  }
  return std::nullopt;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string Capped(std::string_view text) {
  return std::string(text.substr(0, ProfileFile::kMaxValueLength));
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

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

bool ProfileFile::Exists() const { return FileExists(path_); }

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  const std::string_view plainFallback = fallback.substr(0, fallback.find_last_not_of(kBlanks) + 1);
  std::string contents;
  try {
    contents = ReadWholeFile(path_);
  } catch (const IoError&) {
    return Capped(plainFallback);
  }
  const std::vector<Line> lines = SplitLines(contents);
  const Location where = FindSection(lines, section);
  if (!where.section) return Capped(plainFallback);
  const auto at = FindKey(lines, where, key);
  if (!at) return Capped(plainFallback);
  return Capped(Unquote(ParseKeyLine(lines[*at].text)->value));
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  lastError_.clear();
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      Trim(key).empty() || Trim(key).front() == ';' || Trim(key).front() == '[') {
    lastError_ = "Invalid section, key or value for " + path_;
    return false;
  }

  try {
    std::string contents;
    const bool existed = Exists();
    if (existed) contents = ReadWholeFile(path_);
    std::vector<Line> lines = SplitLines(contents);

    std::string newline = "\n";
    for (const Line& line : lines) {
      if (!line.ending.empty()) {
        newline = line.ending;
        break;
      }
    }
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    const Location where = FindSection(lines, section);
    if (!where.section) {
      if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = newline;
      if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({"", newline});
      lines.push_back({"[" + std::string(section) + "]", newline});
      lines.push_back({keyLine, newline});
    } else if (const auto at = FindKey(lines, where, key)) {
      lines[*at].text = std::string(ParseKeyLine(lines[*at].text)->key) + "=" + std::string(value);
    } else {
      std::size_t last = *where.section;
      for (std::size_t i = *where.section + 1; i < where.sectionEnd; ++i)
        if (!Trim(lines[i].text).empty()) last = i;
      if (lines[last].ending.empty()) lines[last].ending = newline;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, Line{keyLine, newline});
    }

    std::string output;
    for (const Line& line : lines) output += line.text + line.ending;

    std::string dir = std::filesystem::path(path_).parent_path().string();
    if (dir.empty()) dir = ".";
    if (existed && !DirectoryWritable(dir) && FileWritable(path_)) {
      RewriteInPlace(path_, output);
    } else {
      WriteFileAtomically(path_, std::string_view(output));
    }
  } catch (const IoError& e) {
    lastError_ = e.what();
    return false;
  }
  return true;
}

}  // namespace platform
