#include "card/SaveTitle.h"

#include <cstdint>
#include <cstring>

namespace card {

std::string_view TrimmedTitle(std::string_view title) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  // A title mostly ends in a long run of NUL bytes: the end is found eight bytes at a time.
  // Adding 0x5F to a byte sets its top bit exactly when it is above 0x20 (no byte carries into
  // the next), and a byte of 0x80 or more has that bit already.
  constexpr std::uint64_t kAbove = 0x5F5F5F5F5F5F5F5FULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  while (title.size() >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, title.data() + title.size() - 8, 8);
    if ((((word & ~kTops) + kAbove) | word) & kTops) break;
    title.remove_suffix(8);
  }
  while (!title.empty() && blank(title.back())) title.remove_suffix(1);
  while (!title.empty() && blank(title.front())) title.remove_prefix(1);
  return title;
}

}  // namespace card
