// Save transfers between two file views, checked on the bytes of the target image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/CardFormat.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/ViewTestSupport.h"

namespace {

using card::GetFrame;
using card::PutFrame;
using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using testsupport::Relinked;
using testsupport::SameImage;
using testsupport::SaveSpec;
using viewtest::ImageOf;
using viewtest::ItemEntriesOf;
using viewtest::ShowImage;

constexpr const char* kRetryFalse = "False. Retry This Flame ?";

// Counts the transfer events of a view.
struct EventCounter {
  explicit EventCounter(core::CardCore& core) {
    core.OnFlameLooped = [this](core::CardCore&) { ++frames; };
    core.OnBlockLooped = [this](core::CardCore&) { ++blocks; };
  }
  int frames = 0;
  int blocks = 0;
};

// A source card whose header frame carries bytes of its own, so a copied header shows.
CardBuilder SourceCard() {
  CardBuilder b;
  card::Frame header = b.FrameAt(0, 0);
  header[2] = 0x5A;
  header[card::kDirChecksum] = CardBuilder::Checksum(header);
  b.SetFrame(0, 0, header);
  return b;
}

// A target whose free entries are exactly those given.
CardBuilder TargetWithFree(const std::vector<int>& freeEntries) {
  CardBuilder b;
  for (int e = 1; e <= card::kEntryCount; ++e)
    if (std::find(freeEntries.begin(), freeEntries.end(), e) == freeEntries.end())
      b.AddSave({.entries = {e}, .title = "USED " + std::to_string(e), .dataSeed = 3});
  return b;
}

struct CopyCase {
  const char* name;
  std::vector<int> chain;        // the source save
  std::vector<int> freeEntries;  // free in the target
  std::vector<int> targets;      // where the save lands
};

class CopySelected : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopySelected, RelinksTheDirectoryAndCopiesTheBlocks) {
  testsupport::ScriptedMessages boxes;
  const CopyCase& c = GetParam();
  CardBuilder src = SourceCard();
  src.AddSave({.entries = c.chain, .title = "COPIED SAVE", .iconFrames = 2, .dataSeed = 9});
  const CardBuilder dst = TargetWithFree(c.freeEntries);
  core::CardCore source, target;
  ShowImage(source, src.Image());
  ShowImage(target, dst.Image());
  EventCounter events(target);

  ASSERT_TRUE(target.CopySelectedFrom(source, static_cast<std::uint8_t>(c.chain.front())));

  card::CardImage expected = dst.Image();
  PutFrame(expected, 0, 0, src.FrameAt(0, 0));
  for (std::size_t i = 0; i < c.targets.size(); ++i) {
    const std::uint8_t next =
        i + 1 < c.targets.size() ? static_cast<std::uint8_t>(c.targets[i + 1] - 1) : 0xFF;
    PutFrame(expected, 0, c.targets[i], Relinked(src.DirFrame(c.chain[i]), next));
    CopyBlock(expected, c.targets[i], src.Image(), c.chain[i]);
  }
  EXPECT_TRUE(SameImage(ImageOf(target), expected));
  for (const int t : c.targets) {
    const card::Frame dir = GetFrame(ImageOf(target), 0, t);
    EXPECT_EQ(dir[card::kDirChecksum], card::FrameChecksum(dir)) << "entry " << t;
  }
  EXPECT_EQ(events.frames, 64 * static_cast<int>(c.targets.size()));
  EXPECT_EQ(events.blocks, static_cast<int>(c.targets.size()));
  EXPECT_TRUE(target.ContentsAssigned());
  // Rebuilt: the new save is present, so copying it again is refused.
  const auto item =
      static_cast<std::size_t>(target.EntryItems()[static_cast<std::size_t>(c.targets[0])]);
  ASSERT_LT(item, target.Items().size());
  EXPECT_EQ(target.Items()[item].caption, "COPIED S");
  boxes.Expect(BoxKind::Error, "same file already exist ");
  EXPECT_FALSE(target.CopySelectedFrom(source, static_cast<std::uint8_t>(c.chain.front())));
}

INSTANTIATE_TEST_SUITE_P(
    Saves, CopySelected,
    ::testing::Values(CopyCase{"TwoBlocksIntoOneTwoFive", {8, 11}, {1, 2, 5}, {1, 2}},
                      CopyCase{"ChainSevenThreeNine", {7, 3, 9}, {2, 4, 6, 8}, {2, 4, 6}},
                      CopyCase{"IntoHigherEntries", {1, 2}, {14, 15}, {14, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopySelected, IntoAnImageWithoutCardGivesAFormattedCard) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src = SourceCard();
  src.AddSave({.entries = {7, 3}, .title = "INTO EMPTY", .dataSeed = 4});
  core::CardCore source, target;
  ShowImage(source, src.Image());
  ASSERT_FALSE(target.HasCard());

  ASSERT_TRUE(target.CopySelectedFrom(source, 7));

  CardBuilder fresh;  // a freshly formatted card, as built independently for tests
  card::CardImage expected = fresh.Image();
  PutFrame(expected, 0, 0, src.FrameAt(0, 0));
  PutFrame(expected, 0, 1, Relinked(src.DirFrame(7), 1));
  PutFrame(expected, 0, 2, Relinked(src.DirFrame(3), 0xFF));
  CopyBlock(expected, 1, src.Image(), 7);
  CopyBlock(expected, 2, src.Image(), 3);
  EXPECT_TRUE(SameImage(ImageOf(target), expected));
  EXPECT_EQ(ItemEntriesOf(target), (std::vector<int>{1, 2}));

  // The next copy finds the other entries free.
  CardBuilder more;
  more.AddSave({.entries = {5}, .title = "SECOND"});
  core::CardCore second;
  ShowImage(second, more.Image());
  ASSERT_TRUE(target.CopySelectedFrom(second, 5));
  EXPECT_EQ(ItemEntriesOf(target), (std::vector<int>{1, 2, 3}));
}

TEST(CardFormat, LaysOutTheFreshCard) {
  card::CardImage image;
  image.fill(0x77);
  card::FormatCard(image);
  EXPECT_TRUE(SameImage(image, CardBuilder().Image()));
}

TEST(CopySelected, RefusalsWriteNothing) {
  testsupport::ScriptedMessages boxes;
  struct Refusal {
    const char* message;
    CardBuilder target;
    SaveSpec save;
  };
  CardBuilder sameTitle;
  sameTitle.AddSave({.entries = {5}, .title = "SAME TITLE", .dataSeed = 1});
  Refusal cases[] = {
      {"same file already exist ",
       sameTitle,
       {.entries = {2}, .title = "SAME TITLE", .dataSeed = 2}},
      {"not enough free block ", TargetWithFree({4, 12}), {.entries = {1, 2, 3}, .title = "THREE"}},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.message);
    CardBuilder src;
    src.AddSave(r.save);
    core::CardCore source, target;
    ShowImage(source, src.Image());
    ShowImage(target, r.target.Image());
    EventCounter events(target);
    const auto items = target.Items();
    boxes.Expect(BoxKind::Error, r.message);
    EXPECT_FALSE(
        target.CopySelectedFrom(source, static_cast<std::uint8_t>(r.save.entries.front())));
    EXPECT_TRUE(SameImage(ImageOf(target), r.target.Image()));
    EXPECT_EQ(target.Items(), items);
    EXPECT_EQ(events.frames, 0);
  }
}

// The source loses its card after the tenth data frame: every further read of it fails.
TEST(CopySelected, NoAtTheRetryPromptKeepsWhatWasWritten) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src = SourceCard();
  src.AddSave({.entries = {6, 9}, .title = "BROKEN", .dataSeed = 5});
  CardBuilder dst;
  dst.AddSave({.entries = {1}, .title = "OLD"});
  core::CardCore source, target;
  ShowImage(source, src.Image());
  ShowImage(target, dst.Image());
  const auto items = target.Items();
  EventCounter events(target);
  target.OnFlameLooped = [&](core::CardCore&) {
    if (++events.frames == 10) ImageOf(source)[0] = 0;
  };

  boxes.Expect(BoxKind::Error, "Not assigned File(f) !!");
  boxes.Expect(BoxKind::Retry, kRetryFalse, true);
  boxes.Expect(BoxKind::Error, "Not assigned File(f) !!");
  boxes.Expect(BoxKind::Retry, kRetryFalse, false);
  EXPECT_FALSE(target.CopySelectedFrom(source, 6));

  // The data frames written stay; the directory frames, written only after all the data, were
  // not, so entries 2 and 3 still read as free.
  card::CardImage expected = dst.Image();
  PutFrame(expected, 0, 0, src.FrameAt(0, 0));
  for (int f = 0; f < 10; ++f) PutFrame(expected, 2, f, src.FrameAt(6, f));
  EXPECT_TRUE(SameImage(ImageOf(target), expected));
  EXPECT_EQ(events.frames, 10);
  EXPECT_EQ(events.blocks, 0);
  EXPECT_EQ(target.Items(), items);  // not rebuilt
  EXPECT_FALSE(target.ContentsAssigned());
}

TEST(CopySelected, NoAtTheFirstPromptWritesNothing) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src;
  src.AddSave({.entries = {2}, .title = "GONE"});
  core::CardCore source, target;
  ShowImage(source, src.Image());
  ImageOf(source)[1] = 0;  // no card any more: the header read fails
  boxes.Expect(BoxKind::Error, "Not assigned File(f) !!");
  boxes.Expect(BoxKind::Retry, kRetryFalse, false);
  EXPECT_FALSE(target.CopySelectedFrom(source, 2));
  EXPECT_TRUE(SameImage(ImageOf(target), CardBuilder::Blank().Image()));
  EXPECT_TRUE(target.Items().empty());
}

// A damaged source chain copies the blocks the walk reaches and nothing else.
TEST(CopySelected, DamagedSourceChainWritesOnlyTheChosenEntries) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src;
  src.AddSave({.entries = {7, 3, 9}, .title = "LOOP", .blockCount = 15}).SetDirNext(9, 2);
  CardBuilder dst;
  dst.AddSave({.entries = {2}, .title = "KEEP"});
  core::CardCore source, target;
  ShowImage(source, src.Image());
  ShowImage(target, dst.Image());
  ASSERT_TRUE(target.CopySelectedFrom(source, 7));

  card::CardImage expected = dst.Image();
  PutFrame(expected, 0, 1, Relinked(src.DirFrame(7), 2));
  PutFrame(expected, 0, 3, Relinked(src.DirFrame(3), 3));
  PutFrame(expected, 0, 4, Relinked(src.DirFrame(9), 0xFF));
  CopyBlock(expected, 1, src.Image(), 7);
  CopyBlock(expected, 3, src.Image(), 3);
  CopyBlock(expected, 4, src.Image(), 9);
  EXPECT_TRUE(SameImage(ImageOf(target), expected));
}

// --- Whole card ----------------------------------------------------------------------------

// A target that takes the source's card away at one frame and gives it back at the next one
// (its pending-event hook runs before every frame).
class FlakyTarget : public core::CardCore {
 public:
  FlakyTarget(core::CardCore& source, int failAt) : source_(source), failAt_(failAt) {}
  int calls = 0;

 protected:
  void ProcessPendingEvents() override {
    if (calls == failAt_) ImageOf(source_)[0] = 0;
    if (calls == failAt_ + 1) ImageOf(source_)[0] = 'M';
    ++calls;
  }

 private:
  core::CardCore& source_;
  int failAt_;
};

struct CopyAllCase {
  const char* name;
  int failBlock, failFrame;
  int expectedFrames;  // one more than 1024 when the frame before the failed one is redone
};

class CopyAll : public ::testing::TestWithParam<CopyAllCase> {};

TEST_P(CopyAll, RetryAnsweredYesGoesOnAndCopiesEverything) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src = SourceCard();
  src.AddSave({.entries = {3, 1}, .title = "ALL", .dataSeed = 8});
  src.SetFrame(0, 40, card::Frame{1, 2, 3});  // block 0 beyond the directory is copied too
  CardBuilder dst;
  dst.AddSave({.entries = {5}, .title = "OVERWRITTEN"});
  core::CardCore source;
  ShowImage(source, src.Image());
  const CopyAllCase& c = GetParam();
  FlakyTarget target(source, c.failBlock * 64 + c.failFrame);
  ShowImage(target, dst.Image());
  EventCounter events(target);

  boxes.Expect(BoxKind::Error, "Not assigned File(f) !!");
  boxes.Expect(BoxKind::Retry, kRetryFalse, true);
  ASSERT_TRUE(target.CopyAllFrom(source));

  EXPECT_TRUE(SameImage(ImageOf(target), src.Image()));
  EXPECT_EQ(events.frames, c.expectedFrames);
  EXPECT_EQ(events.blocks, 16);
  EXPECT_EQ(target.calls, c.expectedFrames + 1);
  EXPECT_TRUE(target.ContentsAssigned());
  EXPECT_EQ(ItemEntriesOf(target), (std::vector<int>{1, 3}));
}

INSTANTIATE_TEST_SUITE_P(Failures, CopyAll,
                         ::testing::Values(CopyAllCase{"FrameZeroTriedAgain", 1, 0, 1024},
                                           CopyAllCase{"StepsBackOneFrame", 2, 5, 1025}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopyAll, NoEndsWithFalseAndKeepsTheItems) {
  testsupport::ScriptedMessages boxes;
  CardBuilder src;
  CardBuilder dst;
  dst.AddSave({.entries = {5}, .title = "STAYS"});
  core::CardCore source;
  ShowImage(source, src.Image());
  FlakyTarget target(source, 70);
  ShowImage(target, dst.Image());
  boxes.Expect(BoxKind::Error, "Not assigned File(f) !!");
  boxes.Expect(BoxKind::Retry, kRetryFalse, false);
  EXPECT_FALSE(target.CopyAllFrom(source));
  EXPECT_EQ(ItemEntriesOf(target), (std::vector<int>{5}));
  EXPECT_FALSE(target.ContentsAssigned());
  // Block 0 (the directory) was overwritten before the failure: the save is gone on the image.
  EXPECT_EQ(GetFrame(ImageOf(target), 0, 5), src.DirFrame(5));
}

// --- Delete --------------------------------------------------------------------------------

TEST(DeleteSelected, MarksEachBlockOfTheChainAndNothingElse) {
  testsupport::ScriptedMessages boxes;
  struct DeleteCase {
    const char* name;
    SaveSpec save;
    int dirNextDamage = 0;  // entry whose next byte points back to 3 (a loop), 0 = none
    std::vector<std::pair<int, std::uint8_t>> states;
  };
  const DeleteCase cases[] = {
      {"OneBlock", {.entries = {4}, .title = "DEL"}, 0, {{4, 0xA1}}},
      {"ThreeBlocks", {.entries = {6, 2, 9}, .title = "DEL"}, 0, {{6, 0xA1}, {2, 0xA2}, {9, 0xA3}}},
      {"Loop",
       {.entries = {7, 3, 9}, .title = "DEL", .blockCount = 15},
       9,
       {{7, 0xA1}, {3, 0xA2}, {9, 0xA3}}},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = "NEIGHBOUR"});
    b.AddSave(c.save);
    if (c.dirNextDamage != 0) b.SetDirNext(c.dirNextDamage, 2);
    b.AddSave({.entries = {12, 13}, .title = "OTHER"});
    core::CardCore core;
    ShowImage(core, b.Image());
    EventCounter events(core);
    const auto items = core.Items();

    ASSERT_TRUE(core.DeleteSelected(static_cast<std::uint8_t>(c.save.entries.front())));

    CardBuilder expected = b;
    for (const auto& [entry, state] : c.states) expected.SetDirState(entry, state);
    EXPECT_TRUE(SameImage(ImageOf(core), expected.Image()));
    EXPECT_EQ(events.frames + events.blocks, 0);
    EXPECT_EQ(core.Items(), items);  // the window refreshes after deleting
  }
}

}  // namespace
