#include "cli/SjisInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/SjisText.h"

namespace cli {

namespace {

// The length of the UTF-8 character that begins at text[i]; 0 when none does.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t n = c < 0x80             ? 1
                        : (c & 0xE0) == 0xC0 ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
  if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool ToShiftJis(std::string_view text, std::string& out) {
  out.clear();
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !IsUtf8(text)) {
    out.assign(text);
    return true;
  }
  return platform::EncodeShiftJis(text, out);
}

std::string CharacterWithoutShiftJis(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = std::max<std::size_t>(Utf8Length(text, i), 1);
    const std::string_view character = text.substr(i, n);
    i += n;
    if (platform::EncodeShiftJis(character, bytes)) continue;
    // The code point: the lead byte's bits, then six of each continuation byte.
    auto point = static_cast<std::uint32_t>(static_cast<unsigned char>(character[0]));
    if (n > 1) point &= 0x7Fu >> n;
    for (std::size_t k = 1; k < n; ++k)
      point = (point << 6) | (static_cast<unsigned char>(character[k]) & 0x3Fu);
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(point));
    return "'" + std::string(character) + "' (" + hex + ")";
  }
  return {};
}

}  // namespace cli
