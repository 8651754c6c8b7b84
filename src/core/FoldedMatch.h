#pragma once
// Titles matched as people type them (mekoru-cli search --fold), beside the byte rule of the
// search page (SaveSearch.h): by characters instead of bytes, with
//   - full-width letters, digits and symbols (U+FF01..U+FF5E) and the ideographic space taken
//     as their ASCII forms;
//   - half-width katakana taken as full-width katakana, a half-width sound mark joining the kana
//     before it ("ｶﾞ" is "ガ");
//   - letters without regard to case (after the width is folded, so "ｓｔａｇｅ" is "STAGE").
// In the pattern "*" stands for any run of characters and "?" for exactly one character, a
// two-byte one too; the full-width "＊" and "？" fold to them.
#include <string>
#include <string_view>

namespace core {

class FoldedTitleMatcher {
 public:
  // searchString: Shift-JIS bytes, as the search takes them (cut at a NUL byte); it matches
  // where it occurs anywhere in a title, as SearchPattern's does.
  explicit FoldedTitleMatcher(std::string_view searchString);
  // title: Shift-JIS bytes (cut at a NUL byte).
  bool Matches(std::string_view title) const;

 private:
  std::u32string pattern_;
};

// The characters of Shift-JIS bytes, folded as above (exposed for the tests).
std::u32string FoldShiftJis(std::string_view bytes);

}  // namespace core
