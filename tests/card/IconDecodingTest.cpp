// Icon decoding: palettes, the icon strip of a save and the choice of one icon frame.
#include <gtest/gtest.h>

#include "card/TMko_F_Ac.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::IconPicture;
using testsupport::Palette;
using testsupport::ScriptedMessages;

TEST(IconDecoding, PaletteEntryToDisplayColour) {
  struct Case {
    std::uint16_t entry;
    std::uint32_t rgb;
  } const cases[] = {
      {0x7FFF, 0xF8F8F8}, {0x8000, 0x000000}, {0x001F, 0xF80000}, {0x7C00, 0x0000F8},
      {0x03E0, 0x00F800}, {0x0421, 0x080808}, {0xFFFF, 0xF8F8F8}, {0x5294, 0xA0A0A0},
  };
  for (const Case& c : cases) EXPECT_EQ(card::PaletteColour(c.entry), c.rgb) << std::hex << c.entry;
}

std::unique_ptr<card::TMko_F_Ac> Loaded(const CardBuilder& b) {
  auto acc = std::make_unique<card::TMko_F_Ac>(nullptr, false);
  acc->Image = b.Image();
  acc->ClearDirEntries();
  for (int e = 1; e <= 15; ++e) acc->ReadDirEntry(static_cast<std::uint8_t>(e));
  return acc;
}

// Every pixel of the strip is the palette colour of its frame's pixel index, frame k at
// x = (k - 1) * 16, the low nibble of each byte the left pixel.
TEST(IconDecoding, StripHoldsEveryFrameOfTheHeadsIcon) {
  ScriptedMessages boxes;
  CardBuilder b;
  const Palette palette = CardBuilder::DefaultPalette();
  b.AddSave({.entries = {9, 4}, .title = "ICON", .iconFrames = 3});
  auto acc = Loaded(b);

  for (int entry : {9, 4}) {  // the continuation shows its head's icon
    SCOPED_TRACE(entry);
    ASSERT_EQ(acc->LoadIconStrip(static_cast<std::uint8_t>(entry)), 3);
    EXPECT_EQ(acc->IconCount, 3);
    ASSERT_EQ(acc->IconStrip.Width(), 48);
    ASSERT_EQ(acc->IconStrip.Height(), 16);
    for (int k = 1; k <= 3; ++k) {
      const IconPicture pic = CardBuilder::IconPattern(k);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(acc->IconStrip.Pixel((k - 1) * 16 + x, y),
                    card::PaletteColour(palette[pic[y * 16 + x]]))
              << "frame " << k << " (" << x << ", " << y << ")";
    }
    // Frame 1 is selected.
    ASSERT_EQ(acc->CurrentIcon.Width(), 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(acc->CurrentIcon.Pixel(x, y), acc->IconStrip.Pixel(x, y));
  }
}

TEST(IconDecoding, PaletteBytesAreLittleEndian) {
  ScriptedMessages boxes;
  Palette palette{};
  palette[0] = 0x7FFF;
  palette[1] = 0x8000;
  palette[2] = 0x001F;
  palette[3] = 0x7C00;
  palette[15] = 0x03E0;
  IconPicture pic{};
  pic[0] = 0;
  pic[1] = 1;
  pic[2] = 2;
  pic[3] = 3;
  pic[255] = 15;
  CardBuilder b;
  b.AddSave({.entries = {2}, .title = "P", .iconFrames = 1, .palette = palette, .icons = {pic}});
  auto acc = Loaded(b);
  ASSERT_EQ(acc->LoadIconStrip(2), 1);
  EXPECT_EQ(acc->IconStrip.Pixel(0, 0), 0xF8F8F8u);
  EXPECT_EQ(acc->IconStrip.Pixel(1, 0), 0x000000u);
  EXPECT_EQ(acc->IconStrip.Pixel(2, 0), 0xF80000u);
  EXPECT_EQ(acc->IconStrip.Pixel(3, 0), 0x0000F8u);
  EXPECT_EQ(acc->IconStrip.Pixel(15, 15), 0x00F800u);
}

TEST(IconDecoding, IconFlagGivesTheFrameCount) {
  struct Case {
    std::uint8_t flag;
    int frames;
  } const cases[] = {{0x11, 1}, {0x13, 3}, {0xF2, 2}, {0x0F, 15}, {0x10, 0}, {0x00, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag 0x" << std::hex << int(c.flag));
    ScriptedMessages boxes;
    CardBuilder b;
    b.AddSave({.entries = {5}, .title = "F", .iconFlag = c.flag});
    auto acc = Loaded(b);
    EXPECT_EQ(acc->LoadIconStrip(5), c.frames);
    EXPECT_EQ(acc->IconCount, c.frames);
    EXPECT_EQ(acc->IconStrip.Width(), 16 * c.frames);
    EXPECT_EQ(acc->IconStrip.Height(), 16);
    if (c.frames > 0) {
      // The last frame decodes from frame n of the block.
      const IconPicture pic = CardBuilder::IconPattern(c.frames);
      EXPECT_EQ(acc->IconStrip.Pixel((c.frames - 1) * 16 + 5, 7),
                card::PaletteColour(CardBuilder::DefaultPalette()[pic[7 * 16 + 5]]));
    }
  }
}

TEST(IconDecoding, FreeEntryAnswersZeroSilently) {
  ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "A", .iconFrames = 2});
  auto acc = Loaded(b);
  ASSERT_EQ(acc->LoadIconStrip(1), 2);
  EXPECT_EQ(acc->LoadIconStrip(8), 0);
  EXPECT_EQ(acc->IconCount, 2) << "a free entry leaves the strip of the last save";
  EXPECT_EQ(acc->IconStrip.Width(), 32);
}

TEST(IconDecoding, LoadIconStripRefusals) {
  struct Case {
    const char* name;
    bool formatted;
    int entry;
    const char* message;
  } const cases[] = {
      {"no card header", false, 1, "Not assigned File !!"},
      {"entry 0", true, 0, "id number faled!!"},
      {"entry 16", true, 16, "id number faled!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    CardBuilder b = c.formatted ? CardBuilder() : CardBuilder::Blank();
    card::TMko_F_Ac acc(nullptr, false);
    acc.Image = b.Image();
    acc.BlockInf.Links[1] = 0x1FFFF;
    boxes.Expect(BoxKind::Error, c.message);
    EXPECT_EQ(acc.LoadIconStrip(static_cast<std::uint8_t>(c.entry)), 0);
    EXPECT_EQ(acc.IconStrip.Height(), 0);
  }
}

TEST(IconDecoding, SelectIconFrame) {
  ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {3}, .title = "S", .iconFrames = 3});
  b.AddSave({.entries = {4}, .title = "N", .iconFrames = 0});
  auto acc = Loaded(b);

  boxes.Expect(BoxKind::Error, "Not Set AniBitmaps !!");
  EXPECT_FALSE(acc->SelectIconFrame(1)) << "no strip yet";
  boxes.ExpectDone();

  ASSERT_EQ(acc->LoadIconStrip(3), 3);
  ASSERT_TRUE(acc->SelectIconFrame(3));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(acc->CurrentIcon.Pixel(x, y), acc->IconStrip.Pixel(32 + x, y));
  const platform::Bitmap third = acc->CurrentIcon;

  for (int frame : {0, 5, 255}) {
    boxes.Expect(BoxKind::Error, "id number faled!!");
    EXPECT_FALSE(acc->SelectIconFrame(static_cast<std::uint8_t>(frame))) << frame;
    EXPECT_EQ(acc->CurrentIcon.Pixels(), third.Pixels()) << "a refused frame keeps the icon";
  }
  boxes.ExpectDone();
  EXPECT_TRUE(acc->SelectIconFrame(4)) << "one past the last frame passes the check";
  EXPECT_EQ(acc->CurrentIcon.Width(), 16);

  // A save without icon frames: the strip is 0 wide, and frame 1 still selects.
  EXPECT_EQ(acc->LoadIconStrip(4), 0);
  EXPECT_EQ(acc->IconStrip.Width(), 0);
  EXPECT_EQ(acc->IconStrip.Height(), 16);
  EXPECT_TRUE(acc->SelectIconFrame(1));
  boxes.Expect(BoxKind::Error, "id number faled!!");
  EXPECT_FALSE(acc->SelectIconFrame(2));
}

}  // namespace
