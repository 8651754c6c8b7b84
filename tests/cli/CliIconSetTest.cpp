// mekoru-cli icon --indexed and icon-set: a save's icon out as an indexed PNG and back in, on
// image files of several layouts and on the virtual card; pictures mapped to the save's palette;
// the refusals, which leave the target as it was.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/ImageFormats.h"
#include "cli/IconImage.h"
#include "cli/Png.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

// A block is 64 frames (64 * 128 = 8192), so byte o of frame f in block b of a raw card lies at b
// * kBlock + f * kFrame + o. The tests below work out their offsets this way.
constexpr std::size_t kFrame = 128;
constexpr std::size_t kBlock = 8192;

// A palette whose slots all differ, some with the semi-transparency bit, two of the same colour.
testsupport::Palette OddPalette(int seed) {
  testsupport::Palette p{};
  // The seed shifts the whole row of colours, so saves built with different seeds get different
  // palettes. With seed 2, slot 1 is 2117 + 662 = 0x0ADB, and slot 3 is 6351 + 662 = 0x1B65, which
  // becomes 0x9B65 with bit 15 set.
  for (int i = 0; i < 16; ++i)
    p[static_cast<std::size_t>(i)] =
        static_cast<std::uint16_t>(((i * 2117 + seed * 331) & 0x7FFF) | (i % 3 == 0 ? 0x8000 : 0));
  p[7] = p[8] & 0x7FFF;  // the same colour in two slots, one semi-transparent
  // The loop sets bit 15 in slot 0 too, since 0 % 3 is 0; this clears it, leaving the bit in slots
  // 3, 6, 9, 12 and 15.
  p[0] = 0x0000;
  return p;
}

// Because 7 and 16 share no factor, a row of 16 pixels holds each palette index once, and i / 16
// moves the next row on by one. With seed 3, pixel 17 is (119 + 15 + 1) % 16 = 7. A picture read
// back with rows shifted, nibbles swapped or two slots merged therefore differs from what was
// written.
testsupport::IconPicture Pattern(int seed) {
  testsupport::IconPicture picture{};
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] =
        static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 5 + i / 16) % 16);
  return picture;
}

// Entry 2: a save with frames icon frames (two blocks); entry 6: a one-block save of 3.
CardBuilder IconCard(int frames) {
  CardBuilder b;
  std::vector<testsupport::IconPicture> icons;
  icons.reserve(static_cast<std::size_t>(frames));
  // Frame k is drawn from seed k + frames, so IconCard(2) holds Pattern(2) and Pattern(3) with
  // OddPalette(2). The tests rebuild what they expect from these seeds, so a change here has to be
  // made there too.
  for (int k = 0; k < frames; ++k) icons.push_back(Pattern(k + frames));
  b.AddSave({.entries = {2, 3},
             .title = "ICONS",
             .iconFrames = frames,
             .palette = OddPalette(frames),
             .icons = icons,
             .dataSeed = 3});
  b.AddSave(
      {.entries = {6}, .title = "OTHER", .iconFrames = 3, .palette = OddPalette(9), .dataSeed = 5});
  return b;
}

struct Layout {
  const char* file;
  const char* format;  // "" for the raw card
};

// Slots 7 and 8 of the palette hold the same colour and the pictures use both. Matching by colour
// could not tell them apart; the bytes come back the same because the PNG carries the indices
// themselves.
TEST(CliIconSet, AnIndexedIconSetBackLeavesTheFileAsItWas) {
  const std::vector<Layout> layouts = {
      {"card.mcr", ""}, {"card.gme", "gme"}, {"card.vmp", "vmp"}, {"card.mem", "vgs"}};
  for (int frames = 1; frames <= 3; ++frames) {
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.file) + ", " + std::to_string(frames) + " frame(s)");
      Fixture run;
      const std::string path = run.File(layout.file);
      const card::CardImage image = IconCard(frames).Image();
      // The raw layout has no writer to look up here, so its bytes come from the builder; the
      // other layouts are written by the format that FindImageFormat returns for the name.
      const Bytes before = *layout.format == '\0'
                               ? IconCard(frames).RawBytes()
                               : card::FindImageFormat(layout.format)->write(image);
      CardBuilder::WriteFile(path, before);
      clitest::Result r =
          run({"icon", path, "--entry", "2", "--indexed", "--out", run.File("icon.png")});
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.out, "wrote " + run.File("icon.png") + " (" + std::to_string(frames) +
                           " icon frame(s), indexed)\n");
      r = run({"icon-set", path, "--entry", "2", "--from", run.File("icon.png")});
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.out, "set the icon of the save at entry 2 (" + std::to_string(frames) +
                           " icon frame(s) and the palette)\n");
      // The whole file is compared, so whatever a layout puts around the card must come back the
      // same as well.
      EXPECT_EQ(CardBuilder::ReadFile(path), before);
    }
  }
}

// Entry 6 receives the icon of entry 2 and then its own again. IconCard(3) is used because both
// saves then have three icon frames, and icon-set refuses a picture whose frame count differs from
// the save's.
TEST(CliIconSet, AnIndexedIconSetBackOnTheCardLeavesItAsItWas) {
  Fixture run;
  const std::string cardPath = run.File("card.mcr");
  IconCard(3).WriteRaw(cardPath);
  // The virtual card is backed by the image file, so the test can read the card's bytes straight
  // from cardPath after a command.
  const std::string device = "virtual:" + cardPath;
  // The icon of entry 6 is saved first, since the write further down replaces it and the last step
  // needs it back.
  clitest::Result r = run({"icon", "card", "--entry", "6", "--indexed", "--out",
                           run.File("icon.png"), "--device", device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // The other save's icon onto this one, then its own back.
  r = run({"icon", "card", "--entry", "2", "--indexed", "--out", run.File("two.png"), "--device",
           device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  r = run({"icon-set", "card", "--entry", "6", "--from", run.File("two.png"), "--device", device});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(r.err,
                      "mekoru-cli: icon-set: writing to the memory card needs --yes; "
                      "nothing was written"))
      << r;
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), IconCard(3).RawBytes());
  r = run({"icon-set", "card", "--entry", "6", "--from", run.File("two.png"), "--device", device,
           "--yes"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const Bytes changed = CardBuilder::ReadFile(cardPath);
  // The title frame's palette and the three icon frames of block 6 are block 2's now.
  const Bytes original = IconCard(3).RawBytes();
  // The palette is the last 32 bytes of the title frame (96 to 127) and the icon frames follow
  // directly, so one run of 3 * 128 + 32 = 416 bytes covers both. For block 6 it starts at 6 *
  // 8192 + 96 = 49248.
  for (std::size_t i = 0; i < 3 * kFrame + 32; ++i) {
    const std::size_t at = 6 * kBlock + 96 + i;
    EXPECT_EQ(changed[at], original[2 * kBlock + 96 + i]) << at;
  }
  r = run({"icon-set", "card", "--entry", "6", "--from", run.File("icon.png"), "--device", device,
           "--yes"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // Comparing the whole card also shows that neither write left a change outside the icon, which
  // the loop above does not look at.
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), original);
}

// A picture of colours (not indexed): its colours take the palette's slots in the order of their
// first use, each slot keeping its semi-transparency bit.
TEST(CliIconSet, MapsAPictureOfColoursToThePalette) {
  Fixture run;
  const std::string path = run.File("card.mcr");
  IconCard(2).WriteRaw(path);
  const std::vector<std::uint32_t> colours = {0xF80000, 0x00F800, 0x0000F8, 0xFFFFFF};
  std::vector<std::uint32_t> strip(std::size_t{32} * 16);
  // Bars four pixels wide, moved on by one colour per row. Row 0 begins red, green, blue, white,
  // so the order of first use is the order of the list; pixel 32, the start of row 1, is (0 + 1) %
  // 4, green.
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = colours[(i % 32 / 4 + i / 32) % 4];
  CardBuilder::WriteFile(run.File("strip.png"), cli::EncodePng(32, 16, strip));
  // The strip again, as two separate frames.
  std::vector<std::uint32_t> left, right;
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 32; ++x) (x < 16 ? left : right).push_back(strip[y * 32 + x]);
  CardBuilder::WriteFile(run.File("left.png"), cli::EncodePng(16, 16, left));
  CardBuilder::WriteFile(run.File("right.png"), cli::EncodePng(16, 16, right));

  // Three ways to give the same two frames: one strip, two files after one option, and the option
  // repeated. They have 2, 3 and 4 arguments, which is why the size is enough to name the form in
  // a failure.
  const std::vector<std::vector<std::string>> forms = {
      {"--from", run.File("strip.png")},
      {"--from", run.File("left.png"), run.File("right.png")},
      {"--from", run.File("left.png"), "--from", run.File("right.png")},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.size());
    // The form before has already changed the file, so the card is written afresh; otherwise a
    // form that did nothing would still pass.
    IconCard(2).WriteRaw(path);
    std::vector<std::string> args = {"icon-set", path, "--entry", "2"};
    args.insert(args.end(), form.begin(), form.end());
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const Bytes after = CardBuilder::ReadFile(path);
    const testsupport::Palette old = OddPalette(2);
    // The four colours as palette entries, with five bits per channel and red lowest: 0xF80000
    // becomes 0x001F and 0x0000F8 becomes 0x7C00. White drops the low three bits of each channel
    // and becomes 0x7FFF.
    const std::vector<std::uint16_t> entries = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    for (std::size_t i = 0; i < 16; ++i) {
      const std::size_t at = 2 * kBlock + 96 + 2 * i;
      const auto word = static_cast<std::uint16_t>(after[at] | (after[at + 1] << 8));
      // Four colours fill slots 0 to 3 and the other twelve keep their old word. Slot 3 was
      // 0x9B65, so white keeps bit 15 there and reads 0xFFFF, not 0x7FFF.
      const std::uint16_t want =
          i < 4 ? static_cast<std::uint16_t>(entries[i] | (old[i] & 0x8000)) : old[i];
      EXPECT_EQ(word, want) << "slot " << i;
    }
    for (std::size_t k = 0; k < 2; ++k)
      for (std::size_t p = 0; p < 256; ++p) {
        // Icon frame k is frame k + 1 of the block, after the title frame. A byte holds two
        // pixels, the left one in the low four bits.
        const std::uint8_t pair = after[2 * kBlock + (k + 1) * kFrame + p / 2];
        const int index = p % 2 == 0 ? pair & 0x0F : pair >> 4;
        // The strip's formula for one frame: k * 4 counts the bars in the frames to the left. For
        // k = 1 and p = 20 it gives (4 + 1 + 1) % 4 = 2, the blue slot.
        EXPECT_EQ(index, static_cast<int>((k * 4 + p % 16 / 4 + p / 16) % 4)) << k << "," << p;
      }
    // Nothing else of the card changed.
    const Bytes before = IconCard(2).RawBytes();
    for (std::size_t at = 0; at < before.size(); ++at)
      if (at < 2 * kBlock + 96 || at >= 2 * kBlock + 3 * kFrame) {
        ASSERT_EQ(after[at], before[at]) << at;
      }
  }
}

// icon-set is a write of the history: undo puts the icon back.
TEST(CliIconSet, IsUndone) {
  Fixture run;
  const std::string path = run.File("card.gme");
  const Bytes before = card::FindImageFormat("gme")->write(IconCard(1).Image());
  CardBuilder::WriteFile(path, before);
  CardBuilder::WriteFile(run.File("red.png"),
                         cli::EncodePng(16, 16, std::vector<std::uint32_t>(256, 0xF80000)));
  clitest::Result r = run({"icon-set", path, "--entry", "2", "--from", run.File("red.png")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // Without this check, an icon-set that changed nothing would let the comparison after undo pass.
  ASSERT_NE(CardBuilder::ReadFile(path), before);
  r = run({"undo", path});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(CardBuilder::ReadFile(path), before);
}

// Pictures that do not fit: each refused with its reason, the file unchanged.
TEST(CliIconSet, RefusesPicturesThatDoNotFit) {
  Fixture run;
  const std::string path = run.File("card.mcr");
  const Bytes before = IconCard(2).RawBytes();
  CardBuilder::WriteFile(path, before);
  std::vector<std::uint32_t> many(std::size_t{16} * 16);
  // Values 0, 8, ... 128 in the blue channel. Steps of 8 keep the 17 colours apart even when the
  // low three bits are dropped for the palette.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint32_t>(i % 17) * 8;
  CardBuilder::WriteFile(run.File("many.png"), cli::EncodePng(16, 16, many));
  CardBuilder::WriteFile(run.File("one.png"),
                         cli::EncodePng(16, 16, std::vector<std::uint32_t>(256)));
  CardBuilder::WriteFile(run.File("three.png"),
                         cli::EncodePng(48, 16, std::vector<std::uint32_t>(768)));
  CardBuilder::WriteFile(run.File("tall.png"),
                         cli::EncodePng(16, 17, std::vector<std::uint32_t>(272)));
  CardBuilder::WriteFile(run.File("odd.png"),
                         cli::EncodePng(24, 16, std::vector<std::uint32_t>(384)));
  CardBuilder::WriteFile(run.File("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  // The first half of a valid PNG: it starts as a PNG does, so the refusal has to come from
  // reading on, unlike text.png.
  CardBuilder::WriteFile(run.File("cut.png"), [&] {
    Bytes b = cli::EncodePng(16, 16, many);
    b.resize(b.size() / 2);
    return b;
  }());
  struct Case {
    std::vector<std::string> files;
    std::string reason;
  };
  const std::string frames = "; the save has 2 (the frames after them hold the game's data)";
  // A save of two frames is the target throughout. The case of 17 colours gives exactly two
  // frames, so the frame count cannot be what refuses it; the black of one.png is already among
  // the colours of many.png, so the total stays 17.
  const std::vector<Case> cases = {
      {{"one.png"}, "the pictures hold 1 icon frame(s)" + frames},
      {{"three.png"}, "the pictures hold 3 icon frame(s)" + frames},
      {{"one.png", "one.png", "one.png"}, "the pictures hold 3 icon frame(s)" + frames},
      {{"many.png", "one.png"}, "the pictures have 17 colours; an icon has at most 16"},
      // The picture that does not fit is named.
      {{"tall.png", "one.png"},
       "the picture " + run.File("tall.png") +
           " of 16x17 pixels is no 16x16 icon frame nor a strip of them"},
      {{"one.png", "odd.png"},
       "the picture " + run.File("odd.png") +
           " of 24x16 pixels is no 16x16 icon frame nor a strip of them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> args = {"icon-set", path, "--entry", "2"};
    for (const std::string& f : c.files) {
      args.push_back("--from");
      args.push_back(run.File(f));
    }
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed);
    EXPECT_TRUE(HasLine(r.err, "mekoru-cli: icon-set: " + c.reason + "; nothing was written")) << r;
    EXPECT_EQ(CardBuilder::ReadFile(path), before);
  }
  for (const char* name : {"text.png", "cut.png"}) {
    SCOPED_TRACE(name);
    const clitest::Result r = run({"icon-set", path, "--entry", "2", "--from", run.File(name)});
    EXPECT_EQ(r.status, cli::kExitFailed);
    // The end of the message, after the colon, is left open; the test holds the command to naming
    // the file.
    EXPECT_TRUE(r.err.starts_with("mekoru-cli: icon-set: cannot read " + run.File(name) + ": "))
        << r;
    EXPECT_EQ(CardBuilder::ReadFile(path), before);
  }
}

// The indexed PNG holds the save's palette in its order and the save's indices.
TEST(CliIconSet, TheIndexedPngHoldsTheSavesPaletteAndIndices) {
  Fixture run;
  const std::string path = run.File("card.mcr");
  IconCard(2).WriteRaw(path);
  const clitest::Result r =
      run({"icon", path, "--entry", "2", "--indexed", "--out", run.File("icon.png")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  std::string reason;
  const Bytes file = CardBuilder::ReadFile(run.File("icon.png"));
  const auto picture = cli::DecodePicture(file, reason);
  ASSERT_TRUE(picture) << reason;
  ASSERT_EQ(picture->width, 32);
  ASSERT_EQ(picture->height, 16);
  ASSERT_TRUE(picture->palette);
  const testsupport::Palette palette = OddPalette(2);
  ASSERT_EQ(picture->palette->size(), 16u);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ((*picture->palette)[i], card::PaletteColour(palette[i])) << i;
  // In the strip, frame k starts at column k * 16 of rows 32 pixels wide. The seed k + 2 is the
  // one IconCard(2) gives to frame k.
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t x = 0; x < 16; ++x)
        ASSERT_EQ(picture->indices[y * 32 + k * 16 + x],
                  Pattern(static_cast<int>(k) + 2)[y * 16 + x])
            << k << "," << x << "," << y;
}

}  // namespace
