// Bringing back a deleted save: the directory becomes what it was before the delete, or the
// plan says why not.
#include <gtest/gtest.h>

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
