// The title search's pattern matching against a plain reading of its rules: MatchWildcard
// (byte strings ending at their first NUL, "*" any run, "?" one byte, every other byte itself,
// case-sensitive), the search pattern built from a search string, the file mask matching with
// ASCII case folded and "*.*" taking every name, and the title trimming of the result list.
//
// Input: byte 0 is the pattern's length n, then n pattern bytes, then the text.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "card/SaveTitle.h"
#include "core/SaveSearch.h"
#include "platform/DirectoryWalk.h"

namespace {

std::string_view UpToNul(std::string_view s) {
  return s.substr(0, std::min(s.find('\0'), s.size()));
}

// The matching rule, worked from the ends of both strings so that every (text, pattern)
// position is decided once: matches[j] tells whether text[i..] matches pattern[j..].
bool Reference(std::string_view text, std::string_view pattern, bool foldCase) {
  text = UpToNul(text);
  pattern = UpToNul(pattern);
  const auto fold = [foldCase](unsigned char c) {
    return foldCase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  };
  const std::size_t n = text.size(), m = pattern.size();
  std::vector<char> next(m + 1, 0), cur(m + 1, 0);
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      if (j == m) {
        cur[j] = i == n;
      } else if (pattern[j] == '*') {
        cur[j] = cur[j + 1] || (i < n && next[j]);
      } else if (pattern[j] == '?') {
        cur[j] = i < n && next[j + 1];
      } else {
        cur[j] = i < n &&
                 fold(static_cast<unsigned char>(text[i])) ==
                     fold(static_cast<unsigned char>(pattern[j])) &&
                 next[j + 1];
      }
    }
    std::swap(next, cur);
  }
  return next[0] != 0;
}

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(data[0], size - 1);
  const std::string_view pattern(reinterpret_cast<const char*>(data + 1), n);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

  FUZZ_CHECK(core::MatchWildcard(text, pattern) == Reference(text, pattern, false),
             "MatchWildcard disagrees with the rule");
  const std::string search = core::SearchPattern(pattern);
  FUZZ_CHECK(search == "*" + std::string(pattern) + "*",
             "the search pattern is not * + string + *");
  FUZZ_CHECK(core::MatchWildcard(text, search) == Reference(text, search, false),
             "search pattern match disagrees");
  // An empty search string matches every title.
  FUZZ_CHECK(core::MatchWildcard(text, core::SearchPattern("")), "the empty search string");

  // File names hold no NUL bytes; masks and names are compared as they are.
  if (text.find('\0') == std::string_view::npos && pattern.find('\0') == std::string_view::npos) {
    const bool mask = platform::MatchFileMask(text, pattern);
    const bool expectMask = pattern == "*.*" || Reference(text, pattern, true);
    FUZZ_CHECK(mask == expectMask, "MatchFileMask disagrees with the rule");
  }

  FUZZ_CHECK(card::TrimmedTitle(text) == Trimmed(text), "TrimmedTitle");
  return 0;
}
