#pragma once
// Text typed on the command line as the Shift-JIS bytes save titles are made of.
#include <string>
#include <string_view>

namespace cli {

// text, taken as UTF-8, in Windows code page 932 (Shift-JIS), so it can be matched byte by byte
// against save titles. Text that is not valid UTF-8 is taken to be Shift-JIS already and is
// answered unchanged. Answers false when text is UTF-8 but holds a character that code page 932
// has no bytes for.
bool ToShiftJis(std::string_view text, std::string& out);

// Why ToShiftJis refused text, for a message: the first character of text that code page 932 has
// no bytes for, as itself and its code point: "'😀' (U+1F600)".
std::string CharacterWithoutShiftJis(std::string_view text);

}  // namespace cli
