#pragma once
// Save titles are Shift-JIS bytes. They stay bytes everywhere (comparison, search, trimming) and
// are decoded only to be displayed.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The first byte of a two-byte Shift-JIS character: 0x81-0x9F or 0xE0-0xFC.
constexpr bool IsShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The bytes decoded as Windows code page 932 (Shift-JIS with the vendor extensions), as UTF-8
// for display. Never fails: a byte or pair that stands for no character becomes U+FFFD and the
// decoding goes on with the next byte (or after the pair, when its second byte could only be a
// second byte); a lead byte cut off at the end becomes U+FFFD. NUL bytes produce nothing and end
// nothing: "AB\0\0CD" shows as "ABCD", so callers trim titles by their own byte rules first.
std::string DecodeShiftJis(std::string_view bytes);
// The same decoding appended to out (for a caller that puts many texts into one buffer).
void AppendShiftJis(std::string& out, std::string_view bytes);

// UTF-8 text (typed by the user) as code page 932 bytes, so it can be matched byte by byte
// against save titles. Answers false, with out holding what was converted so far, when the text
// is not valid UTF-8 or holds a character code page 932 has no bytes for.
bool EncodeShiftJis(std::string_view utf8, std::string& out);

// At most maxBytes of the bytes, without a trailing half character: when the cut would fall
// between the two bytes of a character, the lead byte goes too. Bytes are read left to right, a
// lead byte always taking the byte after it. A text of at most maxBytes is answered whole.
std::string CutShiftJis(std::string_view bytes, std::size_t maxBytes);

}  // namespace platform
