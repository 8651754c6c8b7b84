// The sample card the program makes itself: a formatted card whose saves decode through the card
// view core with Shift-JIS titles, animated icons of one to three frames and a save of several
// blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "card/CardFormat.h"
#include "card/SampleCard.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "platform/Bitmap.h"
#include "platform/SjisText.h"
#include "support/ScriptedMessages.h"

namespace {

// The pixels of icon frame k of an entry's save, as the view shows it.
std::vector<platform::Bitmap::Rgb> IconPixels(const core::CardCore& core, std::uint8_t entry,
                                              int k) {
  platform::Bitmap bitmap;
  core.GetIconFrame(entry, k, bitmap);
  return bitmap.Pixels();
}

TEST(SampleCard, IsTheSameOnEveryCall) {
  const card::CardImage first = card::MakeSampleCard();
  EXPECT_TRUE(first == card::MakeSampleCard());
}

TEST(SampleCard, DirectoryIsFormattedWithCorrectCheckBytes) {
  const card::CardImage image = card::MakeSampleCard();
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'C');
  for (int f = 0; f <= 15; ++f) {
    const card::Frame dir = card::GetFrame(image, 0, f);
    EXPECT_EQ(dir[card::kDirChecksum], card::FrameChecksum(dir)) << "frame " << f;
  }
  // States, in entry order: one block, a chain of three, three single blocks, then free.
  const std::vector<int> states = {0x51, 0x51, 0x52, 0x53, 0x51, 0x51, 0x51, 0xA0,
                                   0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0};
  for (int e = 1; e <= 15; ++e)
    EXPECT_EQ(card::GetFrame(image, 0, e)[0], states[static_cast<std::size_t>(e - 1)]) << e;
  EXPECT_EQ(card::BlockCount(card::GetFrame(image, 0, 2)), 3);
  EXPECT_EQ(card::GetFrame(image, 0, 2)[card::kDirNext], 2);
  EXPECT_EQ(card::GetFrame(image, 0, 3)[card::kDirNext], 3);
  EXPECT_EQ(card::GetFrame(image, 0, 4)[card::kDirNext], 0xFF);
}

TEST(SampleCard, SavesDecodeThroughTheCardView) {
  testsupport::ScriptedMessages boxes;
  core::CardCore core;
  core.FileAccessor()->Image = card::MakeSampleCard();
  core.RebuildItems();

  struct Expected {
    std::uint8_t entry;
    std::string title;  // UTF-8
    int blocks;
    int frames;
  };
  const std::vector<Expected> saves = {
      {1, "メコル　サンプル　カード", 1, 1},    {2, "冒険の記録　第三章　古城", 3, 3},
      {5, "MEKORU DEMO - HEARTBEAT", 1, 2},     {6, "ぱずる　ＳＴＡＧＥ　１２", 1, 3},
      {7, "SPACE RUN  HI-SCORE 0042300", 1, 2},
  };
  ASSERT_EQ(saves.size(), static_cast<std::size_t>(card::kSampleSaveCount));
  ASSERT_EQ(core.Items().size(), 7u);  // five saves, two "(Link)" items
  for (const Expected& s : saves) {
    std::string title;
    core.EntryTitle(s.entry, title);
    ASSERT_EQ(title.size(), 92u);
    EXPECT_EQ(platform::DecodeShiftJis(title), s.title);
    EXPECT_EQ(core.ChainLength(s.entry), s.blocks) << s.title;
    EXPECT_EQ(core.IconFrameCount(s.entry), s.frames) << s.title;

    // Every frame is a picture of several colours, and each differs from the one before.
    for (int k = 0; k < s.frames; ++k) {
      const auto pixels = IconPixels(core, s.entry, k);
      ASSERT_EQ(pixels.size(), 32u * 32u);
      EXPECT_GE(std::set<platform::Bitmap::Rgb>(pixels.begin(), pixels.end()).size(), 4u)
          << s.title << " frame " << k;
      if (k > 0) {
        EXPECT_NE(pixels, IconPixels(core, s.entry, k - 1)) << s.title << " frame " << k;
      }
    }
  }
  // The titles: Japanese ones are all two-byte characters, ASCII ones single bytes.
  std::string title;
  core.EntryTitle(1, title);
  EXPECT_TRUE(platform::IsShiftJisLeadByte(static_cast<unsigned char>(title[0])));
  core.EntryTitle(5, title);
  EXPECT_EQ(title.substr(0, 6), "MEKORU");
}

// The demo art is what it is: the first save's palette bytes and its first icon frame (by the
// frame's FNV-1a hash) are fixed here, so a change to the art is a deliberate one.
TEST(SampleCard, DemoArtIsFixed) {
  const card::CardImage image = card::MakeSampleCard();
  const card::Frame title = card::GetFrame(image, 1, 0);
  std::string palette;
  for (std::size_t i = card::kTitlePalette; i < title.size(); ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    palette += kDigits[title[i] >> 4];
    palette += kDigits[title[i] & 0x0F];
  }
  EXPECT_EQ(palette, "8324396b52528765de7ba518db223f2300000000000000000000000000000000");
  std::uint32_t hash = 0x811C9DC5;
  for (const std::uint8_t b : card::GetFrame(image, 1, 1)) hash = (hash ^ b) * 0x01000193u;
  EXPECT_EQ(hash, 0xF7BD7CF2u);
}

TEST(SampleCard, DataOfEverySaveBlockDiffers) {
  const card::CardImage image = card::MakeSampleCard();
  std::set<card::Frame> frames;
  for (int block : {1, 2, 3, 4, 5, 6, 7}) frames.insert(card::GetFrame(image, block, 40));
  EXPECT_EQ(frames.size(), 7u);
  const card::Frame free = card::GetFrame(image, 12, 0);
  EXPECT_TRUE(std::all_of(free.begin(), free.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
