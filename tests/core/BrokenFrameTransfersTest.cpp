// Save transfers between views whose cards have frames the broken-frame list replaces, file
// views and card views (the virtual card, the MemCARDuino model): each named frame is read from
// and written to its replacement, as the console does, and a whole-card copy takes every frame
// where it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "card/CardFormat.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/ViewTestSupport.h"

namespace {

using card::GetFrame;
using testsupport::CardBuilder;
using viewtest::ImageOf;
using viewtest::ShowImage;

std::string Title(const core::CardCore& core, std::uint8_t entry) {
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
  core::CardCore source, target;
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
  core::CardCore from, to;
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
  core::CardCore source, target;
  ShowImage(source, broken.Image());
  ShowImage(target, CardBuilder().Image());
  ASSERT_TRUE(target.CopyAllFrom(source));
  EXPECT_TRUE(ImageOf(target) == broken.Image());
  EXPECT_TRUE(target.Accessor().FollowBrokenFrames);
  EXPECT_TRUE(source.Accessor().FollowBrokenFrames);
  EXPECT_EQ(Title(target, 3), "THROUGH THE LIST");
}

// A card view on a card in a reader: the virtual card or the MemCARDuino model, over the image
// file at path.
enum class Reader { VirtualCard, Memcarduino };
const Reader kReaders[] = {Reader::VirtualCard, Reader::Memcarduino};
const char* Name(Reader r) { return r == Reader::VirtualCard ? "virtual card" : "MemCARDuino"; }

struct CardInReader {
  CardInReader(Reader reader, const CardBuilder& card) {
    card.WriteRaw(path);
    using M = testsupport::SerialReaderModel;
    if (reader == Reader::Memcarduino) model = std::make_unique<M>(M::Kind::Memcarduino, path);
    viewtest::ViewTheCardOn(view, model ? model->Device() : "virtual:" + path);
  }
  card::CardImage Card() const { return testsupport::ImageFromFile(path); }
  testsupport::TempDir dir;
  std::string path = dir.File("card.mcr");
  std::unique_ptr<testsupport::SerialReaderModel> model;
  core::CardCore view;  // last: it lets go of the reader before the model stops
};

// The card's list read with its directory: the card view shows the save whose title frame and
// directory frame are replaced, a copy off the card takes the replacements, and a copy onto it
// writes a frame the list names into its replacement, leaving the damaged frame alone.
TEST(BrokenFrameTransfers, ACardViewReadsAndWritesTheReplacements) {
  const CardBuilder whole = BrokenSource();
  CardBuilder broken = whole;
  broken.BreakFrame(0, 3, 0).BreakFrame(1, 5, 33).BreakFrame(2, 0, 3).BreakFrame(3, 2, 7);
  CardBuilder incoming;
  incoming.AddSave({.entries = {9}, .title = "INCOMING", .dataSeed = 6});
  for (const Reader reader : kReaders) {
    SCOPED_TRACE(Name(reader));
    testsupport::ScriptedMessages boxes;
    CardInReader card(reader, broken);
    ASSERT_TRUE(card.view.LoadContents());
    EXPECT_EQ(card.view.Accessor().BrokenFrameList().Replacements().size(), 4u);
    EXPECT_EQ(Title(card.view, 3), "THROUGH THE LIST");
    EXPECT_EQ(card.view.ChainLength(3), 2);

    core::CardCore off;
    ShowImage(off, CardBuilder().Image());
    ASSERT_TRUE(off.CopySelectedFrom(card.view, 3));
    for (int f = 0; f < 64; ++f) {
      EXPECT_EQ(GetFrame(ImageOf(off), 1, f), whole.FrameAt(3, f)) << f;
      EXPECT_EQ(GetFrame(ImageOf(off), 2, f), whole.FrameAt(5, f)) << f;
    }

    core::CardCore from;
    ShowImage(from, incoming.Image());
    ASSERT_TRUE(card.view.CopySelectedFrom(from, 9));  // into entry 2, the lowest free one
    const card::CardImage after = card.Card();
    EXPECT_EQ(GetFrame(after, 0, 39), incoming.FrameAt(9, 7)) << "frame 7, at its replacement";
    EXPECT_EQ(GetFrame(after, 2, 7), broken.FrameAt(2, 7)) << "the damaged frame is left alone";
    for (int f = 0; f < 64; ++f)
      if (f != 7) {
        EXPECT_EQ(GetFrame(after, 2, f), incoming.FrameAt(9, f)) << f;
      }
    EXPECT_EQ(Title(card.view, 2), "INCOMING");
    EXPECT_TRUE(boxes.Shown().empty());
  }
}

// A whole-card copy off the card read with its directory (and so its list), and onto it, takes
// every frame where it lies.
TEST(BrokenFrameTransfers, AWholeCardCopyWithACardTakesFramesAsTheyLie) {
  CardBuilder broken = BrokenSource();
  broken.BreakFrame(0, 3, 0).BreakFrame(7, 5, 1);
  for (const Reader reader : kReaders) {
    SCOPED_TRACE(Name(reader));
    testsupport::ScriptedMessages boxes;
    CardInReader card(reader, broken);
    ASSERT_TRUE(card.view.LoadContents());
    core::CardCore backup;
    ShowImage(backup, CardBuilder().Image());
    ASSERT_TRUE(backup.CopyAllFrom(card.view));
    EXPECT_TRUE(ImageOf(backup) == broken.Image());

    CardInReader other(reader, CardBuilder());
    ASSERT_TRUE(other.view.LoadContents());
    ASSERT_TRUE(other.view.CopyAllFrom(backup));
    EXPECT_TRUE(other.Card() == broken.Image());
    EXPECT_EQ(Title(other.view, 3), "THROUGH THE LIST");
    EXPECT_TRUE(boxes.Shown().empty());
  }
}

}  // namespace
