// Save transfers between file views whose cards have frames the broken-frame list replaces:
// each named frame is read from and written to its replacement, as the console does, and a
// whole-card copy takes every frame where it lies.
#include <gtest/gtest.h>

#include <string>

#include "card/CardFormat.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/ViewTestSupport.h"

namespace {

using card::GetFrame;
using testsupport::CardBuilder;
using viewtest::ImageOf;
using viewtest::ShowImage;

std::string Title(const view::CardCore& core, std::uint8_t entry) {
  std::string title;
  core.EntryTitle(entry, title);
  return title.substr(0, title.find('\0'));
}

// Entry 3's save (3 -> 5), its title frame and one data frame replaced, and its directory
// frame too.
CardBuilder BrokenSource() {
  CardBuilder b;
  b.AddSave({.entries = {3, 5}, .title = "THROUGH THE LIST", .iconFrames = 2, .dataSeed = 4});
  b.AddSave({.entries = {1}, .title = "PLAIN", .dataSeed = 1});
  return b;
}

TEST(BrokenFrameTransfers, ACopyReadsTheReplacementsOfItsSource) {
  testsupport::ScriptedMessages boxes;
  const CardBuilder whole = BrokenSource();
  CardBuilder broken = whole;
  broken.BreakFrame(0, 3, 0).BreakFrame(1, 5, 33).BreakFrame(2, 0, 3);
  view::CardCore source, target;
  ShowImage(source, broken.Image());
  ShowImage(target, CardBuilder().Image());
  EXPECT_EQ(Title(source, 3), "THROUGH THE LIST");
  EXPECT_EQ(source.ChainLength(3), 2);
  ASSERT_TRUE(target.CopySelectedFrom(source, 3));
  // Entries 1 and 2 of the target hold the save as it was before its frames went bad.
  for (int f = 0; f < 64; ++f) {
    EXPECT_EQ(GetFrame(ImageOf(target), 1, f), whole.FrameAt(3, f)) << f;
    EXPECT_EQ(GetFrame(ImageOf(target), 2, f), whole.FrameAt(5, f)) << f;
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST(BrokenFrameTransfers, ACopyAndADeleteWriteTheReplacementsOfTheirTarget) {
  testsupport::ScriptedMessages boxes;
  CardBuilder source;
  source.AddSave({.entries = {9}, .title = "INCOMING", .dataSeed = 6});
  CardBuilder target;
  target.BreakFrame(0, 1, 0).BreakFrame(5, 1, 63).BreakFrame(6, 0, 1);
  const card::CardImage before = target.Image();
  view::CardCore from, to;
  ShowImage(from, source.Image());
  ShowImage(to, target.Image());
  ASSERT_TRUE(to.CopySelectedFrom(from, 9));
  const card::CardImage& after = ImageOf(to);
  EXPECT_EQ(GetFrame(after, 0, 36), source.FrameAt(9, 0)) << "the title, at its replacement";
  EXPECT_EQ(GetFrame(after, 0, 41), source.FrameAt(9, 63));
  EXPECT_EQ(GetFrame(after, 0, 42)[card::kDirState], card::kStateFirst) << "the directory frame";
  for (const auto& [b, f] : {std::pair{1, 0}, std::pair{1, 63}, std::pair{0, 1}})
    EXPECT_EQ(GetFrame(after, b, f), GetFrame(before, b, f)) << "damaged frame " << b << "." << f;
  EXPECT_EQ(Title(to, 1), "INCOMING");

  ASSERT_TRUE(to.DeleteSelected(1));
  EXPECT_EQ(GetFrame(ImageOf(to), 0, 42)[card::kDirState], 0xA1);
  EXPECT_EQ(GetFrame(ImageOf(to), 0, 1), GetFrame(before, 0, 1));
  EXPECT_TRUE(boxes.Shown().empty());
}

// A whole-card copy (backup, restore) copies frames as they are: the list, the replacements
// and the damaged frames alike, so the copy is the card byte for byte; and it leaves the
// views following the list again.
TEST(BrokenFrameTransfers, AWholeCardCopyTakesFramesAsTheyLie) {
  testsupport::ScriptedMessages boxes;
  CardBuilder broken = BrokenSource();
  broken.BreakFrame(0, 3, 0).BreakFrame(7, 5, 1);
  view::CardCore source, target;
  ShowImage(source, broken.Image());
  ShowImage(target, CardBuilder().Image());
  ASSERT_TRUE(target.CopyAllFrom(source));
  EXPECT_TRUE(ImageOf(target) == broken.Image());
  EXPECT_TRUE(target.Accessor().FollowBrokenFrames);
  EXPECT_TRUE(source.Accessor().FollowBrokenFrames);
  EXPECT_EQ(Title(target, 3), "THROUGH THE LIST");
}

}  // namespace
