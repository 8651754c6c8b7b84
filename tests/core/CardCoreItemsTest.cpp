// Items, captions, icon images and tables built from a card, the chain walk and the selection
// rule of the card view core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/ViewTestSupport.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::SaveSpec;
using viewtest::ImageIndexesOf;
using viewtest::ItemEntriesOf;
using viewtest::ShowImage;

// The colour an icon image shows at (x, y) for icon frame k drawn with the builder's default
// picture and palette: each icon pixel covers 2 x 2 image pixels.
platform::Bitmap::Rgb ExpectedIconPixel(int k, int x, int y) {
  const auto picture = CardBuilder::IconPattern(k);
  const auto index =
      picture[static_cast<std::size_t>(y / 2) * 16 + static_cast<std::size_t>(x / 2)];
  return card::PaletteColour(CardBuilder::DefaultPalette()[index]);
}

void ExpectIconOfFrame(const platform::Bitmap& image, int k) {
  ASSERT_EQ(image.Width(), 32);
  ASSERT_EQ(image.Height(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(image.Pixel(x, y), ExpectedIconPixel(k, x, y))
          << "frame " << k << " at " << x << "," << y;
}

TEST(CardCoreItems, ThreeBlockSaveShowsTitleThenTwoLinksWithItsFirstImage) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ONE", .iconFrames = 3});
  b.AddSave({.entries = {2, 3, 4}, .title = "THREE BLOCKS", .iconFrames = 2});
  core::CardCore core;
  ShowImage(core, b.Image());

  ASSERT_EQ(core.Items().size(), 4u);
  EXPECT_EQ(core.Items()[0], (core::CardItem{1, "ONE", 0}));
  EXPECT_EQ(core.Items()[1], (core::CardItem{2, "THREE BL", 3}));
  EXPECT_EQ(core.Items()[2], (core::CardItem{3, "(Link)", 3}));
  EXPECT_EQ(core.Items()[3], (core::CardItem{4, "(Link)", 3}));
  EXPECT_EQ(core.FirstImages()[2], 3);
  EXPECT_EQ(core.FrameCounts()[1], 3);
  EXPECT_EQ(core.FrameCounts()[2], 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(core.ItemEntry(i), i + 1);
    EXPECT_EQ(core.EntryItems()[static_cast<std::size_t>(i + 1)], i);
  }
  EXPECT_EQ(core.IconImages().size(), 5u);
  EXPECT_EQ(core.ChainLength(2), 3);
  EXPECT_EQ(core.IconFrameCount(4), 2);  // a continuation answers for its save

  std::string title;
  core.EntryTitle(3, title);
  EXPECT_EQ(title, "(Link With 2)");
  EXPECT_EQ(core.EntryLink(3), card::ContinuationLink(2, 3));
}

TEST(CardCoreItems, GetIconFrameCopiesTheSavesImagesInTurnAndNothingPastTheLast) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "FIRST", .iconFrames = 3});
  b.AddSave({.entries = {2}, .title = "SECOND", .iconFrames = 1});
  b.AddSave({.entries = {5, 4}, .title = "ANIMATED", .iconFrames = 3});
  core::CardCore core;
  ShowImage(core, b.Image());
  ASSERT_EQ(core.FirstImages()[5], 4);  // images 0..2 for entry 1, 3 for entry 2

  for (int k = 0; k < 3; ++k) {
    platform::Bitmap frame;
    core.GetIconFrame(5, k, frame);
    EXPECT_EQ(frame.Pixels(), core.IconImages()[static_cast<std::size_t>(4 + k)].Pixels())
        << "k " << k;
    ExpectIconOfFrame(frame, k + 1);
    platform::Bitmap viaLink;
    core.GetIconFrame(4, k, viaLink);  // the continuation, listed first, shows the same
    EXPECT_EQ(viaLink.Pixels(), frame.Pixels());
  }
  platform::Bitmap untouched;
  untouched.SetSize(3, 3);
  untouched.SetPixel(1, 1, 0x123456);
  core.GetIconFrame(5, 3, untouched);
  core.GetIconFrame(5, -1, untouched);
  core.GetIconFrame(7, 0, untouched);  // a free entry
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(untouched.Pixel(1, 1), 0x123456u);
}

TEST(CardCoreItems, ContinuationBeforeItsFirstBlockShowsTheFirstImage) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "A", .iconFrames = 2});
  b.AddSave({.entries = {5, 2}, .title = "B", .iconFrames = 3});
  core::CardCore core;
  ShowImage(core, b.Image());

  ASSERT_EQ(ItemEntriesOf(core), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(ImageIndexesOf(core), (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(core.Items()[1].caption, "(Link)");
  EXPECT_EQ(core.IconFrameCount(2), 3);
  EXPECT_EQ(core.IconFrameCount(5), 3);
}

// A save without icon frames must not hide the saves after it: hidden saves would look free
// and be overwritten by the next copy.
TEST(CardCoreItems, SaveWithoutIconFramesIsShownBlankAndLaterSavesStay) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "BEFORE", .iconFrames = 1});
  b.AddSave({.entries = {2}, .title = "NO ICON", .iconFrames = 0});
  b.AddSave({.entries = {3, 5}, .title = "AFTER", .iconFrames = 2});
  core::CardCore core;
  ShowImage(core, b.Image());

  ASSERT_EQ(ItemEntriesOf(core), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(ImageIndexesOf(core), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(core.Items()[1].caption, "NO ICON");
  ASSERT_EQ(core.IconImages().size(), 4u);
  const platform::Bitmap& blank = core.IconImages()[1];
  ASSERT_EQ(blank.Width(), 32);
  ASSERT_EQ(blank.Height(), 32);
  for (const auto pixel : blank.Pixels()) ASSERT_EQ(pixel, 0u);
  EXPECT_EQ(core.IconFrameCount(2), 0);
  platform::Bitmap untouched;
  core.GetIconFrame(2, 0, untouched);
  EXPECT_EQ(untouched.Width(), 0);
  ExpectIconOfFrame(core.IconImages()[3], 2);  // the later save's own second frame

  // A copy into this view goes to the first entry really free.
  CardBuilder other;
  other.AddSave({.entries = {9}, .title = "NEW"});
  core::CardCore source;
  ShowImage(source, other.Image());
  ASSERT_TRUE(core.CopySelectedFrom(source, 9));
  EXPECT_EQ(core.EntryLink(4), card::FirstBlockLink(card::kNextEnd));
  EXPECT_EQ(ItemEntriesOf(core), (std::vector<int>{1, 2, 3, 4, 5}));
}

struct CaptionCase {
  const char* name;
  std::string title;
  core::TViewStyle style;
  std::string caption;
};

class CardCoreCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CardCoreCaption, FollowsTheCaptionRule) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = GetParam().title});
  core::CardCore core;
  core.SetViewStyle(GetParam().style);
  ShowImage(core, b.Image());
  ASSERT_EQ(core.Items().size(), 1u);
  EXPECT_EQ(core.Items()[0].caption, GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, CardCoreCaption,
    ::testing::Values(CaptionCase{"LongIconCut", "ABCDEFGHIJKLMNOPQRST", core::vsIcon, "ABCDEFGH"},
                      CaptionCase{"ShortTrimmed", "ABCDE     ", core::vsIcon, "ABCDE"},
                      CaptionCase{"ReportWhole", "ABCDEFGHIJKLMNOPQRST  ", core::vsReport,
                                  "ABCDEFGHIJKLMNOPQRST"},
                      CaptionCase{"ControlBytesTrimmed", "AB C\x01\x1f \t", core::vsReport, "AB C"},
                      CaptionCase{"NoHalfCharacter", "ABCDEFG\x82\xa0XYZ", core::vsIcon, "ABCDEFG"},
                      CaptionCase{"FourWideCharacters", "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8",
                                  core::vsIcon, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6"},
                      CaptionCase{"WideAfterOdd", "A\x82\xa0\x82\xa2\x82\xa4\x82\xa6", core::vsIcon,
                                  "A\x82\xa0\x82\xa2\x82\xa4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardCoreItems, RefreshTitlesRecaptionsFirstBlocksInTheNewStyleOnly) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {4, 2}, .title = "A LONG TITLE HERE", .iconFrames = 2});
  core::CardCore core;
  ShowImage(core, b.Image());
  ASSERT_EQ(core.Items().size(), 2u);
  ASSERT_EQ(core.Items()[1].caption, "A LONG T");
  const auto images = ImageIndexesOf(core);

  core.SetViewStyle(core::vsReport);
  EXPECT_EQ(core.Items()[1].caption, "A LONG T");  // captions follow only on RefreshTitles
  core.RefreshTitles();
  EXPECT_EQ(core.Items()[0].caption, "(Link)");
  EXPECT_EQ(core.Items()[1].caption, "A LONG TITLE HERE");
  EXPECT_EQ(ImageIndexesOf(core), images);
  EXPECT_EQ(core.EntryLink(2), card::ContinuationLink(4, card::kNextEnd));
}

// A card view reads its titles from the card again, letting events through between the reads:
// whatever those events paint, the captions are already those of the new style.
class WatchedCaptions : public core::CardCore {
 public:
  std::vector<std::string> wrong;  // "style: caption" of each caption of the other style seen

 protected:
  void ProcessPendingEvents() override {
    for (const core::CardItem& item : Items()) {
      if (item.caption == "(Link)") continue;
      const bool whole = item.caption.size() > 8;
      if (whole != (ViewStyle() == core::vsReport))
        wrong.push_back(std::to_string(ViewStyle()) + ": " + item.caption);
    }
  }
};

TEST(CardCoreItems, RefreshTitlesOfACardShowsNoCaptionOfTheOtherStyle) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  CardBuilder b;
  b.AddSave({.entries = {1, 2}, .title = "A LONG TITLE HERE"});
  b.AddSave({.entries = {3}, .title = "ANOTHER LONG TITLE"});
  b.WriteRaw(dir.File("card.mcr"));
  WatchedCaptions core;
  viewtest::ViewTheCardOn(core, "virtual:" + dir.File("card.mcr"));
  ASSERT_TRUE(core.LoadContents());
  for (const core::TViewStyle style : {core::vsReport, core::vsIcon, core::vsReport}) {
    core.SetViewStyle(style);
    core.RefreshTitles();
  }
  EXPECT_EQ(core.wrong, std::vector<std::string>{});
  EXPECT_EQ(core.Items()[0].caption, "A LONG TITLE HERE");
  EXPECT_EQ(core.Items()[2].caption, "ANOTHER LONG TITLE");
}

TEST(CardCoreItems, LoadContentsFailureKeepsTheOldItems) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  CardBuilder b;
  b.AddSave({.entries = {3}, .title = "KEPT"});
  b.WriteRaw(dir.File("card.mcr"));
  CardBuilder::WriteFile(dir.File("notcard.bin"), std::vector<std::uint8_t>(card::kCardSize, 0x11));

  core::CardCore core;
  core.FileName = dir.File("card.mcr");
  ASSERT_TRUE(core.LoadContents());
  EXPECT_TRUE(core.ContentsAssigned());
  ASSERT_EQ(ItemEntriesOf(core), (std::vector<int>{3}));

  core.FileName = dir.File("missing.mcr");
  boxes.ExpectAny(BoxKind::Error);  // the system's own text for the failed open
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  EXPECT_FALSE(core.LoadContents());
  EXPECT_FALSE(core.ContentsAssigned());
  EXPECT_EQ(ItemEntriesOf(core), (std::vector<int>{3}));

  ASSERT_EQ(core.Items().size(), 1u);
  core.FileName = dir.File("notcard.bin");
  boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  EXPECT_FALSE(core.LoadContents());
  EXPECT_EQ(core.Items()[0].caption, "KEPT");
}

// --- Chains --------------------------------------------------------------------------------

TEST(CardCoreChain, DamagedDirectoriesGiveBoundedChains) {
  testsupport::ScriptedMessages boxes;
  {
    CardBuilder b;  // 7 -> 3 -> 9 -> back to 3
    b.AddSave({.entries = {7, 3, 9}, .title = "LOOP"}).SetDirNext(9, 2);
    core::CardCore core;
    ShowImage(core, b.Image());
    EXPECT_EQ(core.Chain(7), (std::vector<std::uint8_t>{7, 3, 9}));
  }
  {
    CardBuilder b;  // 7 -> 3 -> an index that names no entry
    b.AddSave({.entries = {7, 3, 9}, .title = "OUT"}).SetDirNext(3, 0x20);
    core::CardCore core;
    ShowImage(core, b.Image());
    EXPECT_EQ(core.ChainLength(7), 2);
  }
}

struct WalkCase {
  const char* name;
  std::vector<std::pair<int, std::uint32_t>> links;  // entry, link word
  std::vector<std::uint8_t> chain;                   // the walk from entry 1
};

class CardCoreWalk : public ::testing::TestWithParam<WalkCase> {};

// Tables as a damaged card or a stale rebuild can leave them.
TEST_P(CardCoreWalk, StopsWhereTheChainLeavesTheSave) {
  core::CardCore core;
  for (const auto& [entry, link] : GetParam().links)
    core.Accessor().BlockInf.Links[static_cast<std::size_t>(entry)] = link;
  EXPECT_EQ(core.Chain(1), GetParam().chain);
  EXPECT_EQ(core.ChainLength(1), GetParam().chain.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CardCoreWalk,
    ::testing::Values(WalkCase{"Single", {{1, card::FirstBlockLink(0xFF)}}, {1}},
                      WalkCase{"Proper",
                               {{1, card::FirstBlockLink(4)},
                                {5, card::ContinuationLink(1, 1)},
                                {2, card::ContinuationLink(1, 0xFF)}},
                               {1, 5, 2}},
                      WalkCase{"BackToHead",
                               {{1, card::FirstBlockLink(1)}, {2, card::ContinuationLink(1, 0)}},
                               {1, 2}},
                      WalkCase{"RingOfContinuations",
                               {{1, card::FirstBlockLink(1)},
                                {2, card::ContinuationLink(1, 2)},
                                {3, card::ContinuationLink(1, 1)}},
                               {1, 2, 3}},
                      WalkCase{"IntoFreeEntry", {{1, card::FirstBlockLink(4)}}, {1}},
                      WalkCase{"IntoAnotherSave",
                               {{1, card::FirstBlockLink(1)}, {2, card::FirstBlockLink(0xFF)}},
                               {1}},
                      WalkCase{"IntoAnotherSavesBlock",
                               {{1, card::FirstBlockLink(1)}, {2, card::ContinuationLink(6, 0xFF)}},
                               {1}},
                      WalkCase{"PastEntry15",
                               {{1, card::FirstBlockLink(14)}, {15, card::ContinuationLink(1, 15)}},
                               {1, 15}},
                      WalkCase{"FifteenBlocks",
                               {{1, card::FirstBlockLink(1)},
                                {2, card::ContinuationLink(1, 2)},
                                {3, card::ContinuationLink(1, 3)},
                                {4, card::ContinuationLink(1, 4)},
                                {5, card::ContinuationLink(1, 5)},
                                {6, card::ContinuationLink(1, 6)},
                                {7, card::ContinuationLink(1, 7)},
                                {8, card::ContinuationLink(1, 8)},
                                {9, card::ContinuationLink(1, 9)},
                                {10, card::ContinuationLink(1, 10)},
                                {11, card::ContinuationLink(1, 11)},
                                {12, card::ContinuationLink(1, 12)},
                                {13, card::ContinuationLink(1, 13)},
                                {14, card::ContinuationLink(1, 14)},
                                {15, card::ContinuationLink(1, 0)}},
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Selection -----------------------------------------------------------------------------

struct SelectionCase {
  const char* name;
  std::vector<bool> before;
  std::vector<bool> after;
};

class CardCoreSelection : public ::testing::TestWithParam<SelectionCase> {};

// Items: 0 = entry 1 "(Link)" of 5, 1 = entry 2 head of 2-3-4, 2 = entry 3, 3 = entry 4,
// 4 = entry 5 head of 5-1, 5 = entry 6 single.
TEST_P(CardCoreSelection, KeepsASavesBlocksTogether) {
  testsupport::ScriptedMessages boxes;
  CardBuilder b;
  b.AddSave({.entries = {2, 3, 4}, .title = "THREE"});
  b.AddSave({.entries = {5, 1}, .title = "TWO"});
  b.AddSave({.entries = {6}, .title = "ONE"});
  core::CardCore core;
  ShowImage(core, b.Image());
  ASSERT_EQ(ItemEntriesOf(core), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(core.CoupleSelection(GetParam().before), GetParam().after);
}

// After a card of fifteen saves, one of two whose second entry is left a link of a save that
// is not listed (tables as a stale rebuild leaves them): the link alone is dropped, and only the
// two items there are now are looked at.
TEST(CardCoreSelection, ALinkOfASaveNotListedIsDroppedAfterALargerCard) {
  testsupport::ScriptedMessages boxes;
  CardBuilder full;
  for (int e = 1; e <= card::kEntryCount; ++e)
    full.AddSave({.entries = {e}, .title = "FULL " + std::to_string(e)});
  core::CardCore core;
  ShowImage(core, full.Image());
  ASSERT_EQ(core.Items().size(), 15u);
  CardBuilder two;
  two.AddSave({.entries = {1}, .title = "ONE"});
  two.AddSave({.entries = {2}, .title = "TWO"});
  ShowImage(core, two.Image());
  ASSERT_EQ(ItemEntriesOf(core), (std::vector<int>{1, 2}));
  core.Accessor().BlockInf.Links[2] = card::ContinuationLink(12, card::kNextEnd);
  const struct { std::vector<bool> before, after; } cases[] = {{{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}};
  for (const auto& c : cases) EXPECT_EQ(core.CoupleSelection(c.before), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, CardCoreSelection,
    ::testing::Values(SelectionCase{"HeadSelectsChain", {0, 1, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0}},
                      SelectionCase{"LinkAloneDropped", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
                      SelectionCase{
                          "HeadDeselectedDropsLinks", {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
                      SelectionCase{"HeadAfterItsLink", {0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}},
                      SelectionCase{"EarlierLinkAlone", {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
                      SelectionCase{"TwoSaves", {0, 1, 0, 0, 0, 1}, {0, 1, 1, 1, 0, 1}},
                      SelectionCase{"ShortVector", {0, 1}, {0, 1, 1, 1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
