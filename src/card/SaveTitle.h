#pragma once
// The trimming rule of a save's title (the 92 Shift-JIS bytes of its title frame), wherever a
// title is shown, searched or printed: the blanks and control bytes (0x00..0x20) at both ends go,
// the bytes between stay. No byte of a two-byte Shift-JIS character is 0x20 or below, so the
// rule never cuts a character in two.
#include <string_view>

namespace card {

// A view into title without its leading and trailing blanks and control bytes.
std::string_view TrimmedTitle(std::string_view title);

}  // namespace card
