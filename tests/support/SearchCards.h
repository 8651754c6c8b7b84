#pragma once
// The card the search tests look through, in the core's search and on the search page.
#include "support/CardBuilder.h"

namespace testsupport {

// Saves: a two-block save whose continuation follows its first block (2 -> 3), one whose
// continuation comes first (7 -> 4), a single block with blanks around its title, a deleted one.
inline CardBuilder MixedCard() {
  CardBuilder b;
  b.AddSave({.entries = {2, 3}, .title = "ALPHA \x82\xA0\x82\xA2"});
  b.AddSave({.entries = {7, 4}, .title = "BETA ab"});
  b.AddSave({.entries = {9}, .title = "  GAMMA AB\t"});
  b.AddSave({.entries = {11}, .title = "DELETED", .deleted = true});
  return b;
}

}  // namespace testsupport
