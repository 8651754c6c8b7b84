// The one trimming rule of a save's title (card/SaveTitle.h) that the card pages, the search
// and mekoru-cli share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "card/SaveTitle.h"

namespace {

TEST(SaveTitle, TrimmedTitleRemovesBlanksAndControlBytesAtBothEnds) {
  EXPECT_EQ(card::TrimmedTitle(std::string(" \t\x01HELLO WORLD\r\n") + std::string(92 - 16, '\0')),
            "HELLO WORLD");
  EXPECT_EQ(card::TrimmedTitle(std::string("\0\0A\0B  ", 7)), std::string("A\0B", 3));
  EXPECT_EQ(card::TrimmedTitle(std::string(92, '\0')), "");
  // A Shift-JIS trail byte below 0x40 does not exist, so nothing of a character is cut.
  EXPECT_EQ(card::TrimmedTitle("\x81\x40\x82\xA0"), "\x81\x40\x82\xA0");
  // Every byte value at every place of a run of blanks: only the bytes above 0x20 stay, with
  // what lies between them (the end is looked for several bytes at a time).
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string title(20, '\0');
      for (std::size_t i = 0; i < title.size(); i += 3) title[i] = i % 2 == 0 ? ' ' : '\x1f';
      title[at] = static_cast<char>(value);
      title[2] = 'A';
      const bool kept = value > 0x20;
      const std::size_t first = kept ? std::min<std::size_t>(at, 2) : 2;
      const std::size_t last = kept ? std::max<std::size_t>(at, 2) : 2;
      ASSERT_EQ(card::TrimmedTitle(title), title.substr(first, last - first + 1))
          << value << " at " << at;
    }
  }
}

}  // namespace
