#pragma once
// The damaged-card corpus: one card with saves of one, two and three blocks, a deleted save
// and free blocks (Healthy), and a table of damages done to it, each with the finding the card
// check must give for it. Every test of the check and its repair takes its cards from here.
//
//   for (const testsupport::Damage& d : testsupport::Damages()) {
//     const card::CardImage image = testsupport::Damaged(d).Image();
//     ...  // d.kind at d.entry is among the check's findings
//   }
#include <functional>
#include <vector>

#include "core/CardCheck.h"
#include "support/CardBuilder.h"

namespace testsupport {

struct Damage {
  const char* name;
  card::FindingKind kind;  // the finding it gives ...
  int entry;               // ... at this entry (0: the header frame)
  std::function<void(CardBuilder&)> apply;
};

// The first blocks of the saves on the healthy card: 1 (one block), 2 -> 3 -> 4, 5 -> 6, 8
// (one block); 10 -> 11 is a deleted save; 7, 9 and 12..15 are free.
inline constexpr int kHealthyHeads[] = {1, 2, 5, 8};
inline constexpr int kHealthyDeletedHead = 10;

CardBuilder Healthy();
// Every error the check knows, one row each (some kinds in more than one form).
const std::vector<Damage>& Damages();
// The healthy card with the damage done.
CardBuilder Damaged(const Damage& damage);

}  // namespace testsupport
