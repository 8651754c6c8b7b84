// Bringing back a deleted save: the directory becomes what it was before the delete, or the
// plan says why not.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "card/CardFormat.h"
#include "support/CardBuilder.h"

namespace {

using testsupport::CardBuilder;

std::array<card::Frame, 16> Directory(const card::CardImage& image) {
  std::array<card::Frame, 16> dir{};
  for (int e = 1; e <= 15; ++e) dir[static_cast<std::size_t>(e)] = card::GetFrame(image, 0, e);
  return dir;
}

card::UndeletePlan Plan(const card::CardImage& image, std::uint8_t head) {
  return card::PlanUndelete(Directory(image), head, [&image](std::uint8_t e) {
    const auto* t = image.data() + card::FrameOffset(e, 0) + 4;
    return std::string(reinterpret_cast<const char*>(t), 92);
  });
}

void Apply(const card::UndeletePlan& plan, card::CardImage& image) {
  for (const auto& [e, frame] : plan.writes) card::PutFrame(image, 0, e, frame);
}

CardBuilder Card(bool deleted) {
  CardBuilder b;
  b.AddSave({.entries = {2}, .title = "KEEP"});
  b.AddSave(
      {.entries = {6, 3, 11}, .title = "GONE", .iconFrames = 2, .deleted = deleted, .dataSeed = 7});
  return b;
}

TEST(Undelete, BringsTheSaveBackByteForByte) {
  const CardBuilder before = Card(false);
  CardBuilder after = Card(true);
  ASSERT_FALSE(before.Image() == after.Image());
  const card::UndeletePlan plan = Plan(after.Image(), 6);
  ASSERT_EQ(plan.refusal, "");
  ASSERT_EQ(plan.writes.size(), 3u);
  auto image = std::make_unique<card::CardImage>(after.Image());
  Apply(plan, *image);
  EXPECT_TRUE(*image == before.Image());
}

// The first block's entry is written last: an undelete cut short after any number of its
// writes leaves the save deleted, and undelete planned again on that card completes it.
TEST(Undelete, CutShortAtAnyWriteCanBeRunAgain) {
  const CardBuilder before = Card(false);
  CardBuilder pointersGone = Card(true);
  for (const int e : {6, 3, 11}) {
    pointersGone.SetDirNext(e, 0xFF);
    pointersGone.SetDirByte(e, 9, 0xFF);
  }
  const CardBuilder followed = Card(true);
  for (const CardBuilder* start : std::array<const CardBuilder*, 2>{&followed, &pointersGone}) {
    const bool rebuilt = start == &pointersGone;
    const card::UndeletePlan plan = Plan(start->Image(), 6);
    ASSERT_EQ(plan.refusal, "");
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.rebuilt, rebuilt);
    EXPECT_EQ(plan.writes.back().first, 6) << "the first block last";
    for (std::size_t done = 0; done < plan.writes.size(); ++done) {
      SCOPED_TRACE(std::string(rebuilt ? "pointers gone, " : "") + std::to_string(done) +
                   " write(s) done");
      auto image = std::make_unique<card::CardImage>(start->Image());
      for (std::size_t i = 0; i < done; ++i)
        card::PutFrame(*image, 0, plan.writes[i].first, plan.writes[i].second);
      EXPECT_EQ(card::GetFrame(*image, 0, 6)[0], 0xA1) << "the save is still deleted";
      const card::UndeletePlan again = Plan(*image, 6);
      ASSERT_EQ(again.refusal, "");
      Apply(again, *image);
      EXPECT_TRUE(*image == before.Image());
    }
  }
}

// Another tool cleared every block's pointer when it deleted the save: the chain is rebuilt
// from the blocks' states and the size field (middle blocks in ascending order, then the last),
// and the save comes back whole, or not at all.
TEST(Undelete, RebuildsAChainWhosePointersAreGone) {
  const CardBuilder before = Card(false);
  const auto clearPointers = [](CardBuilder& b, std::initializer_list<int> entries) {
    for (const int e : entries) {
      b.SetDirNext(e, 0xFF);
      b.SetDirByte(e, 9, 0xFF);
    }
  };
  CardBuilder gone = Card(true);
  clearPointers(gone, {6, 3, 11});
  const card::UndeletePlan plan = Plan(gone.Image(), 6);
  ASSERT_EQ(plan.refusal, "");
  EXPECT_TRUE(plan.rebuilt);
  auto image = std::make_unique<card::CardImage>(gone.Image());
  Apply(plan, *image);
  EXPECT_TRUE(*image == before.Image());
  EXPECT_FALSE(Plan(Card(true).Image(), 6).rebuilt) << "pointers there: followed, not rebuilt";

  const struct {
    const char* name;
    std::function<void(CardBuilder&)> change;
    const char* reason;
  } refusals[] = {
      {"the last block taken by a live save", [](CardBuilder& b) { b.SetDirState(11, 0x51); },
       "fewer than the 1 deleted middle block(s) and the deleted last block"},
      {"the middle block cleared", [](CardBuilder& b) { b.SetDirState(3, 0xA0); },
       "fewer than the 1 deleted middle block(s)"},
      {"a size field of more blocks than are left", [](CardBuilder& b) { b.SetBlockCount(6, 4); },
       "fewer than the 2 deleted middle block(s)"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    CardBuilder b = gone;
    c.change(b);
    const card::UndeletePlan refused = Plan(b.Image(), 6);
    EXPECT_NE(refused.refusal.find(c.reason), std::string::npos) << refused.refusal;
    EXPECT_TRUE(refused.writes.empty());
  }
}

TEST(Undelete, Refusals) {
  const struct {
    const char* name;
    std::function<void(CardBuilder&)> change;
    std::uint8_t head;
    const char* reason;
  } cases[] = {
      {"a save that is not deleted", [](CardBuilder&) {}, 2, "holds a save that is not deleted"},
      {"a free entry", [](CardBuilder&) {}, 9, "holds no deleted save"},
      {"a deleted continuation", [](CardBuilder&) {}, 3, "holds no deleted save"},
      {"a block taken by a new save",
       [](CardBuilder& b) { b.AddSave({.entries = {3}, .title = "NEW"}); }, 6,
       "block 3 of its chain is in use by another save"},
      {"a block cleared", [](CardBuilder& b) { b.SetDirState(11, 0xA0); }, 6,
       "block 11 of its chain no longer holds it"},
      {"a chain onto itself", [](CardBuilder& b) { b.SetDirNext(11, 5); }, 6,
       "its chain of blocks is broken after entry 11"},
      {"a chain off the card", [](CardBuilder& b) { b.SetDirNext(3, 0x20); }, 6,
       "its chain of blocks is broken after entry 3"},
      {"a chain shorter than its size field", [](CardBuilder& b) { b.SetBlockCount(6, 4); }, 6,
       "its chain holds 3 block(s) where its size field says 4"},
      {"a chain longer than its size field", [](CardBuilder& b) { b.SetBlockCount(6, 2); }, 6,
       "its chain holds 3 block(s) where its size field says 2"},
      {"a block reached from a live save's chain",
       [](CardBuilder& b) {
         b.AddSave({.entries = {9}, .title = "LIVE"});
         b.SetDirNext(9, 10);  // 9 -> 11
       },
       6, "block 11 of its chain is in use by another save"},
      {"the same title on the card",
       [](CardBuilder& b) { b.AddSave({.entries = {8}, .title = "GONE"}); }, 6,
       "its title is already on the card, at entry 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardBuilder b = Card(true);
    c.change(b);
    const card::UndeletePlan plan = Plan(b.Image(), c.head);
    EXPECT_NE(plan.refusal.find(c.reason), std::string::npos) << plan.refusal;
    EXPECT_TRUE(plan.writes.empty());
  }
}

}  // namespace
