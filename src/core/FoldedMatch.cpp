#include "core/FoldedMatch.h"

#include <array>
#include <cstdint>

#include "platform/SjisText.h"

namespace core {
namespace {

constexpr char32_t kStar = U'*';
constexpr char32_t kAny = U'?';
constexpr char32_t kVoicedMark = 0x309B;      // ゛
constexpr char32_t kSemiVoicedMark = 0x309C;  // ゜

// U+FF61..U+FF9F, the half-width katakana and marks, as their full-width characters.
constexpr std::array<char16_t, 0x3F> kHalfWidthKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3,      0x30A5,
    0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2,      0x30A4,
    0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,      0x30B5,
    0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,      0x30C8,
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,      0x30D8,
    0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6,      0x30E8,
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, kVoicedMark, kSemiVoicedMark};

char32_t FoldOne(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E)
    c -= 0xFEE0;  // full-width ASCII
  else if (c == 0x3000)
    c = U' ';
  else if (c >= 0xFF61 && c <= 0xFF9F)
    c = kHalfWidthKana[c - 0xFF61];
  else if (c == 0x3099)
    c = kVoicedMark;  // the combining marks, as the spacing ones
  else if (c == 0x309A)
    c = kSemiVoicedMark;
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  return c;
}

// The kana with a voiced form one code point on (カ..ト and ハ..ホ, each voiceless one).
bool TakesVoicedMark(char32_t c) {
  if (c >= 0x30AB && c <= 0x30C2) return (c - 0x30AB) % 2 == 0;  // カ キ ク ケ コ サ … チ
  if (c == 0x30C4 || c == 0x30C6 || c == 0x30C8) return true;    // ツ テ ト
  return c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0;    // ハ ヒ フ ヘ ホ
}

// Appends c to out, joining a sound mark to the kana before it where there is a character for
// the two.
void AppendJoined(std::u32string& out, char32_t c) {
  if (!out.empty() && (c == kVoicedMark || c == kSemiVoicedMark)) {
    char32_t& kana = out.back();
    if (c == kVoicedMark && kana == 0x30A6) {  // ウ゛
      kana = 0x30F4;
      return;
    }
    if (c == kVoicedMark && TakesVoicedMark(kana)) {
      kana += 1;
      return;
    }
    if (c == kSemiVoicedMark && kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0) {
      kana += 2;
      return;
    }
  }
  out.push_back(c);
}

// The code points of UTF-8 text (the decoder's own output: always well formed).
template <typename Each>
void ForEachCodePoint(std::string_view utf8, Each each) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7Fu >> n);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    each(c);
    i += n;
  }
}

std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// The bytes of ASCII text as the characters they fold to (only the case folds in ASCII, where
// Shift-JIS and Unicode agree), folded as they are looked at: most titles need no decoding.
struct FoldedAscii {
  std::string_view bytes;
  std::size_t size() const { return bytes.size(); }
  char32_t operator[](std::size_t i) const {
    const auto c = static_cast<unsigned char>(bytes[i]);
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  }
};

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// "*" and "?" matching over characters, with one remembered "*" (as the byte rule does).
template <typename Text>
bool Match(const Text& text, std::u32string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::u32string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == kStar) {
      starP = p++;
      starT = t;
      if (p == pattern.size()) return true;
    } else if (p < pattern.size() && (pattern[p] == kAny || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starP != std::u32string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == kStar) ++p;
  return p == pattern.size();
}

// Sets out to the folded characters of bytes (cut at a NUL byte), utf8 the decoder's scratch.
void FoldInto(std::string_view bytes, std::string& utf8, std::u32string& out) {
  utf8.clear();
  platform::AppendShiftJis(utf8, UpToNul(bytes));
  out.clear();
  ForEachCodePoint(utf8, [&out](char32_t c) { AppendJoined(out, FoldOne(c)); });
}

}  // namespace

std::u32string FoldShiftJis(std::string_view bytes) {
  std::string utf8;
  std::u32string out;
  FoldInto(bytes, utf8, out);
  return out;
}

FoldedTitleMatcher::FoldedTitleMatcher(std::string_view searchString)
    : pattern_(U"*" + FoldShiftJis(searchString) + U"*") {}

bool FoldedTitleMatcher::Matches(std::string_view title) const {
  title = UpToNul(title);
  if (IsAscii(title)) return Match(FoldedAscii{title}, pattern_);
  // The text of the others, decoded into buffers kept by the thread (no allocation per title).
  thread_local std::string utf8;
  thread_local std::u32string folded;
  FoldInto(title, utf8, folded);
  return Match(std::u32string_view(folded), pattern_);
}

}  // namespace core
