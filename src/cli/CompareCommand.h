#pragma once
// mekoru-cli compare A B: which saves two cards share, or where two saves differ.
#include <ostream>
#include <string>

#include "cli/CliArgs.h"
#include "cli/Console.h"
#include "core/CardCore.h"

namespace cli {

// One side of a comparison: an opened card view and the name it is shown by.
struct CompareSide {
  std::string name;
  view::CardCore& core;
};

// Without --entry: the saves of a and b by file name and title, each only in a, only in b, the
// same or differing. With --entry N [--entry-b M]: the save at entry N of a against the one at
// entry M (N unless given) of b, block by block. Answers 0 when all is the same, 1 when anything
// differs, 2 when an entry names no save, 3 when a save could not be read.
int CompareCommand(const CliOptions& o, std::ostream& out, Console& console, const CompareSide& a,
                   const CompareSide& b);

}  // namespace cli
