// The card check and its repair over any directory: the input is a card in the compact layout
// (FuzzSupport.h). The check must answer without fault; its repair plan is empty exactly when
// the check finds no error, writes only directory frames (block 0, frames 0..15), leaves a
// directory that checks with no errors, and plans nothing more the second time.
#include <algorithm>
#include <memory>

#include "FuzzSupport.h"
#include "core/CardCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = std::make_unique<card::CardImage>();
  fuzz::ExpandCompact(data, size, 0, *image);
  const card::CheckReport before = card::CheckImage(*image, /*deep=*/true);
  FUZZ_CHECK(!before.unreadDirFrame, "an image's directory frame did not read");
  const card::RepairPlan plan = card::PlanRepair(before.directory);
  FUZZ_CHECK(plan.writes.empty() == !before.HasErrors(),
             "the repair plan does not follow the errors found");

  const auto repaired = std::make_unique<card::CardImage>(*image);
  for (const card::RepairChange& c : plan.writes) {
    FUZZ_CHECK(c.frame >= 0 && c.frame <= card::kEntryCount,
               "the plan writes a frame beyond the directory");
    card::PutFrame(*repaired, 0, c.frame, c.after);
  }
  const auto from = static_cast<std::ptrdiff_t>(card::FrameOffset(0, 16));
  FUZZ_CHECK(std::equal(image->begin() + from, image->end(), repaired->begin() + from),
             "the repair changed more than the directory");
  const card::CheckReport after = card::CheckImage(*repaired);
  FUZZ_CHECK(!after.HasErrors(), "the repaired directory still has errors");
  FUZZ_CHECK(card::PlanRepair(after.directory).writes.empty(), "a second repair plans more");
  return 0;
}
