// The card check over the damaged-card corpus: each damage gives its finding, and the repair
// plan mends the directory alone, keeps every save the damage left whole, checks clean
// afterwards and plans nothing a second time; a healthy card plans nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "core/CardCheck.h"
#include "support/CardBuilder.h"
#include "support/DamageCorpus.h"

namespace {

using card::FindingKind;
using testsupport::CardBuilder;

bool Has(const card::CheckReport& report, FindingKind kind, int entry) {
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [&](const card::Finding& f) { return f.kind == kind && f.entry == entry; });
}

std::string Listed(const card::CheckReport& report) {
  std::string text;
  for (const card::Finding& f : report.findings)
    text += std::string(card::KindName(f.kind)) + " " + card::Place(f) + ": " + card::Describe(f) +
            "\n";
  return text;
}

void Apply(const card::RepairPlan& plan, card::CardImage& image) {
  for (const card::RepairChange& c : plan.writes) card::PutFrame(image, 0, c.frame, c.after);
}

std::optional<std::vector<std::uint8_t>> SaveBlocks(const card::CardImage& image, int head) {
  const auto save = card::SaveAt(image, static_cast<std::uint8_t>(head));
  if (!save) return std::nullopt;
  return save->blocks;
}

TEST(CardCheck, AHealthyCardHasNoErrorsAndNothingToRepair) {
  const auto image = std::make_unique<card::CardImage>(testsupport::Healthy().Image());
  const card::CheckReport report = card::CheckImage(*image, true);
  EXPECT_FALSE(report.HasErrors()) << Listed(report);
  ASSERT_EQ(report.findings.size(), 1u) << Listed(report);
  EXPECT_EQ(report.findings[0].kind, FindingKind::kDeletedWhole);
  EXPECT_EQ(report.findings[0].entry, testsupport::kHealthyDeletedHead);
  EXPECT_EQ(report.findings[0].found, 2u);
  EXPECT_TRUE(card::PlanRepair(report.directory).writes.empty());
}

TEST(CardCheck, EachDamageGivesItsFinding) {
  for (const testsupport::Damage& d : testsupport::Damages()) {
    const auto image = std::make_unique<card::CardImage>(testsupport::Damaged(d).Image());
    const card::CheckReport report = card::CheckImage(*image);
    EXPECT_TRUE(Has(report, d.kind, d.entry)) << d.name << "\n" << Listed(report);
    EXPECT_TRUE(report.HasErrors()) << d.name;
    EXPECT_EQ(card::SeverityOf(d.kind), card::Severity::kError) << d.name;
  }
}

TEST(CardCheck, FindingsNameWhatIsWrong) {
  const struct {
    const char* damage;
    const char* words;
  } cases[] = {
      {"chain loop", "entry 3: its chain loops back to block 2"},
      {"chain into a free block",
       "entry 5: its chain leads to block 12, which holds no save's block (state 0xA0)"},
      {"two saves share a block",
       "entry 6: two saves share this block: the one at entry 5 and the one at entry 2"},
      {"size field longer than the chain",
       "entry 2: its size field says 40960 bytes; its chain holds 24576 (3 block(s))"},
      {"header without MC", "the header frame: it does not begin with \"MC\""},
  };
  for (const auto& c : cases) {
    const auto& rows = testsupport::Damages();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const testsupport::Damage& d) {
      return std::string(d.name) == c.damage;
    });
    ASSERT_NE(row, rows.end()) << c.damage;
    const auto image = std::make_unique<card::CardImage>(testsupport::Damaged(*row).Image());
    const std::string listed = Listed(card::CheckImage(*image));
    EXPECT_NE(listed.find(c.words), std::string::npos) << c.damage << "\n" << listed;
  }
}

TEST(CardCheck, RepairMendsTheDirectoryAloneAndKeepsEveryWholeSave) {
  // The damages whose repair cannot give the healthy card back: the save they spoil is marked
  // deleted instead, or a byte no check reads stays as the damage left it.
  const std::set<std::string> notHealthyAgain = {"continuation without a first block",
                                                 "first block whose title frame is not a save's",
                                                 "check byte of a free entry, a byte off"};
  const auto healthy = std::make_unique<card::CardImage>(testsupport::Healthy().Image());
  for (const testsupport::Damage& d : testsupport::Damages()) {
    const auto damaged = std::make_unique<card::CardImage>(testsupport::Damaged(d).Image());
    const card::RepairPlan plan = card::PlanRepair(card::CheckImage(*damaged).directory);
    ASSERT_FALSE(plan.writes.empty()) << d.name;
    EXPECT_FALSE(plan.steps.empty()) << d.name;

    auto repaired = std::make_unique<card::CardImage>(*damaged);
    Apply(plan, *repaired);
    // Only directory frames changed: everything from frame 16 of block 0 on is as it was.
    const auto from = static_cast<std::ptrdiff_t>(card::FrameOffset(0, 16));
    EXPECT_TRUE(std::equal(damaged->begin() + from, damaged->end(), repaired->begin() + from))
        << d.name;

    const card::CheckReport after = card::CheckImage(*repaired);
    EXPECT_FALSE(after.HasErrors()) << d.name << "\n" << Listed(after);
    EXPECT_TRUE(card::PlanRepair(after.directory).writes.empty()) << d.name;

    // A save the damage left as it was reads the same after the repair.
    for (const int head : testsupport::kHealthyHeads) {
      const auto before = SaveBlocks(*damaged, head);
      if (!before || before != SaveBlocks(*healthy, head)) continue;
      EXPECT_EQ(SaveBlocks(*repaired, head), before) << d.name << ", save at " << head;
    }
    if (notHealthyAgain.count(d.name) == 0)
      EXPECT_TRUE(*repaired == *healthy) << d.name;
    else
      EXPECT_FALSE(*repaired == *healthy) << d.name;
  }
}

TEST(CardCheck, ASaveWhoseChainCannotBeMadeWholeIsMarkedDeletedWithItsBlocks) {
  // Entry 3 leads off the card and no loose run of the one block the size field asks for is
  // left: block 4 is taken by another save.
  CardBuilder b;
  b.AddSave({.entries = {2, 3, 4}, .title = "BROKEN"});
  b.SetDirNext(3, 0x30);
  b.SetDirState(4, 0x51);  // block 4 now heads a save of its own
  b.SetByte(card::FrameOffset(4, 0), 'S').SetByte(card::FrameOffset(4, 0) + 1, 'C');
  b.SetBlockCount(4, 1);
  auto image = std::make_unique<card::CardImage>(b.Image());
  const card::RepairPlan plan = card::PlanRepair(card::CheckImage(*image).directory);
  Apply(plan, *image);
  EXPECT_EQ((*image)[card::FrameOffset(0, 2)], 0xA1);
  EXPECT_EQ((*image)[card::FrameOffset(0, 3)], 0xA2);
  EXPECT_EQ((*image)[card::FrameOffset(0, 4)], 0x51);
  EXPECT_FALSE(card::CheckImage(*image).HasErrors());
  ASSERT_FALSE(plan.steps.empty());
  EXPECT_NE(std::find(plan.steps.begin(), plan.steps.end(),
                      "the save at entry 2 is marked deleted with its block(s) 2, 3: its chain "
                      "cannot be made whole"),
            plan.steps.end());
}

TEST(CardCheck, TwoLooseRunsThatFitAreNotGuessedBetween) {
  CardBuilder b = testsupport::Healthy();
  b.SetDirNext(5, 0xFF);  // save 5 -> 6 loses block 6 ...
  b.AddSave({.entries = {12}, .title = "X"}).SetDirState(12, 0x53);  // ... and 12 looks alike
  auto image = std::make_unique<card::CardImage>(b.Image());
  Apply(card::PlanRepair(card::CheckImage(*image).directory), *image);
  EXPECT_EQ((*image)[card::FrameOffset(0, 5) + card::kDirNext], 0xFF);
  EXPECT_EQ((*image)[card::FrameOffset(0, 6)], 0xA3);
  EXPECT_EQ((*image)[card::FrameOffset(0, 12)], 0xA3);
  EXPECT_FALSE(card::CheckImage(*image).HasErrors());
}

TEST(CardCheck, FramesThatFailAndReplacedFramesAreNotes) {
  CardBuilder b = testsupport::Healthy();
  card::Frame slot = b.FrameAt(0, 16);
  slot[0] = 0x23;  // frame 0x123: block 4, frame 35
  slot[1] = 0x01;
  slot[2] = slot[3] = 0x00;
  slot[card::kDirChecksum] = card::FrameChecksum(slot);  // a list slot counts with its check byte
  b.SetFrame(0, 16, slot);
  const auto image = std::make_unique<card::CardImage>(b.Image());
  const std::set<std::pair<int, int>> failing = {{3, 7}, {9, 63}, {6, 0}};
  const card::FrameSource read = [&](int block, int frame) -> std::optional<card::Frame> {
    if (failing.count({block, frame})) return std::nullopt;
    return card::GetFrame(*image, block, frame);
  };

  const card::CheckReport shallow = card::CheckCard(read, false);
  EXPECT_FALSE(shallow.HasErrors()) << Listed(shallow);
  EXPECT_TRUE(std::any_of(shallow.findings.begin(), shallow.findings.end(), [](const auto& f) {
    return f.kind == FindingKind::kFrameReplaced && f.block == 4 && f.frame == 35 && f.found == 16u;
  })) << Listed(shallow);

  const card::CheckReport deep = card::CheckCard(read, true);
  std::set<std::pair<int, int>> unread;
  for (const card::Finding& f : deep.findings)
    if (f.kind == FindingKind::kUnreadFrame) unread.insert({f.block, f.frame});
  EXPECT_EQ(unread, failing) << Listed(deep);
  EXPECT_FALSE(deep.HasErrors());
}

// The broken-frame list as the console reads it: a save's title frame that the list names is
// checked at its replacement (the frame where it lies holds no save's title any more), each frame
// the list replaces is a note, and a slot whose check byte is wrong names nothing.
TEST(CardCheck, FollowsTheBrokenFrameListForTheSavesFrames) {
  CardBuilder b;
  b.AddSave({.entries = {2, 6}, .title = "MENDED"});
  b.AddSave({.entries = {4}, .title = "PLAIN"});
  b.BreakFrame(0, 2, 0).BreakFrame(3, 6, 40);
  card::Frame wrong = b.FrameAt(0, 17);  // names block 4, frame 0, but its check byte is off
  wrong[0] = 0x00;                       // 0x100: block 4, frame 0
  wrong[1] = 0x01;
  wrong[2] = wrong[3] = 0x00;
  wrong[card::kDirChecksum] = static_cast<std::uint8_t>(card::FrameChecksum(wrong) ^ 0x01);
  b.SetFrame(0, 17, wrong);
  const auto image = std::make_unique<card::CardImage>(b.Image());

  const card::CheckReport report = card::CheckImage(*image);
  EXPECT_FALSE(report.HasErrors()) << Listed(report);
  ASSERT_TRUE(report.directory.titles[2].has_value());
  EXPECT_EQ(*report.directory.titles[2], b.FrameAt(0, 36)) << "the title at its replacement";
  std::set<std::tuple<int, int, std::uint32_t>> replaced;  // block, frame, list frame
  for (const card::Finding& f : report.findings)
    if (f.kind == FindingKind::kFrameReplaced) replaced.insert({f.block, f.frame, *f.found});
  EXPECT_EQ(replaced, (std::set<std::tuple<int, int, std::uint32_t>>{{2, 0, 16}, {6, 40, 19}}))
      << Listed(report);
  // Block 0 is checked as it lies: the directory frames are the card's own.
  for (int e = 0; e <= 15; ++e)
    EXPECT_EQ(report.directory.frames[static_cast<std::size_t>(e)], b.FrameAt(0, e)) << e;
}

TEST(CardCheck, ADirectoryFrameThatFailsStopsTheCheck) {
  const auto image = std::make_unique<card::CardImage>(testsupport::Healthy().Image());
  const card::CheckReport report = card::CheckCard(
      [&](int block, int frame) -> std::optional<card::Frame> {
        if (block == 0 && frame == 9) return std::nullopt;
        return card::GetFrame(*image, block, frame);
      },
      false);
  EXPECT_EQ(report.unreadDirFrame, 9);
  EXPECT_TRUE(report.findings.empty());
}

TEST(CardCheck, TheCapacityTestTakesAFreeFrameOfTheLowerHalfAndAMarkerUnlikeBoth) {
  CardBuilder b;
  b.AddSave({.entries = {1, 2, 4}, .title = "LOW"});
  b.AddSave({.entries = {3}, .title = "DELETED", .deleted = true});
  const auto at = [](const CardBuilder& card) {
    const auto image = std::make_unique<card::CardImage>(card.Image());
    return card::CapacityTestFrame(card::CheckImage(*image).directory);
  };
  // Not the deleted save's block 3: block 5, the lowest free one.
  const std::optional<card::CapacityFrame> frame = at(b);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->block, 5);
  EXPECT_EQ(frame->frame, 63);
  b.AddSave({.entries = {5, 6, 7}, .title = "FULL"});
  b.AddSave({.entries = {9}, .title = "UPPER HALF FREE ABOVE"});
  EXPECT_FALSE(at(b)) << "no free block in 1..7";

  card::Frame lower{};
  lower.fill(0x11);
  card::Frame upper = lower;
  for (std::uint8_t& x : upper) x ^= 0x5A;  // the first marker's bytes
  const card::Frame marker = card::CapacityMarker(lower, upper);
  EXPECT_NE(marker, upper);
  for (std::size_t i = 0; i < marker.size(); ++i) EXPECT_NE(marker[i], lower[i]) << i;
}

// Directories damaged at random, many of them (the same ones on every run): the repair's
// promises hold for each.
TEST(CardCheck, RepairPromisesHoldOverRandomDamage) {
  std::mt19937 random(20270101);
  const auto pick = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const std::uint8_t states[] = {0x51, 0x52, 0x53, 0xA0, 0xA1, 0xA2, 0xA3, 0x00, 0xFF, 0x57};
  for (int round = 0; round < 3000; ++round) {
    CardBuilder b = testsupport::Healthy();
    const int damages = 1 + pick(5);
    for (int k = 0; k < damages; ++k) {
      const int e = 1 + pick(15);
      const bool fix = pick(4) != 0;
      switch (pick(6)) {
        case 0:
          b.SetDirState(e, states[pick(10)], fix);
          break;
        case 1:
          b.SetDirNext(
              e, pick(4) == 0 ? 0xFF : static_cast<std::uint8_t>(pick(pick(8) == 0 ? 256 : 15)),
              fix);
          break;
        case 2:
          b.SetBlockCount(e, static_cast<std::uint8_t>(pick(17)), fix);
          break;
        case 3:
          b.SetDirByte(e, pick(127), static_cast<std::uint8_t>(pick(256)), fix);
          break;
        case 4:
          b.SetByte(card::FrameOffset(e, 0) + static_cast<std::size_t>(pick(2)), 0x00);
          break;
        case 5:
          b.SetByte(card::FrameOffset(0, 0) + static_cast<std::size_t>(pick(128)),
                    static_cast<std::uint8_t>(pick(256)));
          break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const auto damaged = std::make_unique<card::CardImage>(b.Image());
    const card::CheckReport before = card::CheckImage(*damaged);
    const card::RepairPlan plan = card::PlanRepair(before.directory);
    ASSERT_EQ(plan.writes.empty(), !before.HasErrors()) << Listed(before);

    auto repaired = std::make_unique<card::CardImage>(*damaged);
    Apply(plan, *repaired);
    const auto from = static_cast<std::ptrdiff_t>(card::FrameOffset(0, 16));
    ASSERT_TRUE(std::equal(damaged->begin() + from, damaged->end(), repaired->begin() + from));
    const card::CheckReport after = card::CheckImage(*repaired);
    ASSERT_FALSE(after.HasErrors()) << "before:\n" << Listed(before) << "after:\n" << Listed(after);
    ASSERT_TRUE(card::PlanRepair(after.directory).writes.empty());
    // A save's block taken out of its chain is marked deleted, never freed.
    for (int e = 1; e <= card::kEntryCount; ++e) {
      const std::uint8_t was = (*damaged)[card::FrameOffset(0, e)];
      const std::uint8_t now = (*repaired)[card::FrameOffset(0, e)];
      if (was >= 0x51 && was <= 0x53) {
        ASSERT_NE(now, 0xA0) << "entry " << e;
      }
    }
  }
}

}  // namespace
