// The card's broken-frame list: which frames it names and where they are kept, and the image
// back end reading and writing a named frame at its replacement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "card/CardFormat.h"
#include "card/TMko_F_Ac.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

using testsupport::CardBuilder;

// A list frame naming the frame number n, its check byte right unless told.
card::Frame ListFrame(std::uint32_t n, bool rightCheck = true) {
  card::Frame f{};
  for (int i = 0; i < 4; ++i)
    f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  f[8] = f[9] = 0xFF;
  f[127] = CardBuilder::Checksum(f);
  if (!rightCheck) f[127] ^= 1;
  return f;
}

TEST(BrokenFrames, WhichFramesTheListNames) {
  const struct {
    const char* what;
    std::uint32_t named;
    bool rightCheck;
    int block, frame;                // the frame asked for
    std::optional<int> replacement;  // the frame of block 0 it is kept at
  } cases[] = {
      {"a save's title frame", 5 * 64, true, 5, 0, 36},
      {"a save's data frame", 15 * 64 + 63, true, 15, 63, 36},
      {"a directory frame", 7, true, 0, 7, 36},
      {"no frame", 0xFFFFFFFF, true, 5, 0, std::nullopt},
      {"a wrong check byte", 5 * 64, false, 5, 0, std::nullopt},
      {"the header frame", 0, true, 0, 0, std::nullopt},
      {"a frame of the list", 20, true, 0, 20, std::nullopt},
      {"a replacement frame", 40, true, 0, 40, std::nullopt},
      {"the header's copy", 63, true, 0, 63, std::nullopt},
      {"beyond the card", 1024, true, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardBuilder b;
    b.SetFrame(0, 16, ListFrame(c.named, c.rightCheck));
    const card::BrokenFrames list = card::BrokenFrames::Of(b.Image());
    const auto where =
        list.Where(static_cast<std::uint8_t>(c.block), static_cast<std::uint8_t>(c.frame));
    EXPECT_EQ(card::BrokenFrames::WhereIn(b.Image(), static_cast<std::uint8_t>(c.block),
                                          static_cast<std::uint8_t>(c.frame)),
              where)
        << "looked up without the list";
    EXPECT_EQ(card::BrokenFrames::HoldsNone(b.Image()), c.named == 0xFFFFFFFF);
    if (c.replacement) {
      EXPECT_EQ(where, std::make_pair(std::uint8_t{0}, static_cast<std::uint8_t>(*c.replacement)));
      ASSERT_EQ(list.Replacements().size(), 1u);
      EXPECT_EQ(list.Replacements()[0].block, c.block);
      EXPECT_EQ(list.Replacements()[0].frame, c.frame);
      EXPECT_FALSE(list.Empty());
    } else {
      EXPECT_EQ(where, std::make_pair(static_cast<std::uint8_t>(c.block),
                                      static_cast<std::uint8_t>(c.frame)));
      EXPECT_TRUE(list.Empty());
      EXPECT_TRUE(list.Replacements().empty());
    }
    // Any other frame is where it lies.
    EXPECT_EQ(list.Where(3, 3), std::make_pair(std::uint8_t{3}, std::uint8_t{3}));
    EXPECT_EQ(card::BrokenFrames::WhereIn(b.Image(), 3, 3),
              std::make_pair(std::uint8_t{3}, std::uint8_t{3}));
  }
}

// Each slot has its own replacement frame; a frame named twice is kept at its first, and a slot
// with a wrong check byte names nothing, not even before a right one.
TEST(BrokenFrames, SlotsAndTheirReplacements) {
  CardBuilder b;
  b.SetFrame(0, 16 + 4, ListFrame(2 * 64 + 9));
  b.SetFrame(0, 16 + 19, ListFrame(9 * 64));
  b.SetFrame(0, 16 + 7, ListFrame(9 * 64));
  b.SetFrame(0, 16 + 1, ListFrame(12 * 64 + 1, false));
  b.SetFrame(0, 16 + 2, ListFrame(12 * 64 + 1));
  const card::BrokenFrames list = card::BrokenFrames::Of(b.Image());
  const struct {
    int block, frame, keptAt;
  } cases[] = {{2, 9, 40}, {9, 0, 43}, {12, 1, 38}, {12, 2, -1}, {0, 1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << ", frame " << c.frame);
    const auto block = static_cast<std::uint8_t>(c.block);
    const auto frame = static_cast<std::uint8_t>(c.frame);
    const auto expected =
        c.keptAt < 0 ? std::make_pair(block, frame)
                     : std::make_pair(std::uint8_t{0}, static_cast<std::uint8_t>(c.keptAt));
    EXPECT_EQ(list.Where(block, frame), expected);
    EXPECT_EQ(card::BrokenFrames::WhereIn(b.Image(), block, frame), expected)
        << "looked up without the list";
  }
  const auto all = list.Replacements();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].replacement, 38);
  EXPECT_EQ(all[1].replacement, 40);
  EXPECT_EQ(all[2].replacement, 43);
  EXPECT_TRUE(card::BrokenFrames::Of(CardBuilder().Image()).Empty()) << "a formatted card";
}

// The image back end: a named frame is read, fetched for the titles and written at its
// replacement; the damaged frame itself is never touched. With FollowBrokenFrames off (a copy
// of the whole card) every frame is where it lies.
TEST(BrokenFrames, TheImageBackEndUsesTheReplacement) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {4, 6}, .title = "REPLACED", .dataSeed = 2});
  const card::Frame title = b.FrameAt(4, 0);
  const card::Frame data = b.FrameAt(6, 10);
  b.BreakFrame(0, 4, 0).BreakFrame(3, 6, 10);
  card::TMko_F_Ac ac(nullptr, false);
  ac.Image.Bytes() = b.Image();

  card::Frame got{};
  ASSERT_TRUE(ac.ReadBlockFrame(6, 10, got));
  EXPECT_EQ(got, data);
  ASSERT_TRUE(ac.ReadDirEntry(4));
  EXPECT_EQ(ac.BlockInf.Titles[4].substr(0, 8), "REPLACED");
  EXPECT_EQ(ac.LoadIconStrip(4), 1);

  card::Frame written;
  written.fill(0x42);
  ASSERT_TRUE(ac.WriteBlockFrame(4, 0, written));
  EXPECT_EQ(card::GetFrame(ac.Image.Bytes(), 0, 36), written);
  EXPECT_EQ(card::GetFrame(ac.Image.Bytes(), 4, 0), b.FrameAt(4, 0)) << "the damaged frame";

  ac.FollowBrokenFrames = false;
  ASSERT_TRUE(ac.ReadBlockFrame(6, 10, got));
  EXPECT_EQ(got, b.FrameAt(6, 10));
  EXPECT_NE(got, data);
  EXPECT_NE(title, b.FrameAt(4, 0));
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
