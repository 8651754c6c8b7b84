#pragma once
// The little JSON mekoru-cli writes: strings quoted and escaped for a JSON document.
#include <string>
#include <string_view>

namespace cli {

// text (UTF-8) as a JSON string literal, quotes included. Quotes, backslashes and control
// characters are escaped; bytes that are not valid UTF-8 (a file name may hold any bytes)
// become U+FFFD, so the document is always valid.
std::string JsonString(std::string_view text);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string HexBytes(std::string_view bytes);

}  // namespace cli
