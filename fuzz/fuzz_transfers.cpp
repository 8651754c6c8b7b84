// The save transfers between two image views over damaged cards: copying a save each way,
// deleting, copying a whole card, refreshing, in an order the input chooses. Each operation
// must write only where it chose to and exactly what the transfer rules say (see
// tests/robust/TransferChecks.h); the source never changes; a refused copy changes nothing;
// after every rebuild the views show what the card reference reads.
//
// Input: 8 operation bytes, a 16-bit length L, then the first card in the compact layout
// (FuzzSupport.h, L bytes) and the second card (the rest).
#include <algorithm>
#include <array>

#include "FuzzSupport.h"
#include "robust/TransferChecks.h"

namespace {

void Check(const robust::Findings& findings) { FUZZ_CHECK(findings.Empty(), findings.Text()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  std::array<std::uint8_t, 8> ops{};
  for (auto& op : ops) op = in.Next();
  const std::size_t firstLength = std::min<std::size_t>(in.Next16(), in.Left());

  core::CardCore a, b;
  fuzz::ExpandCompact(in.Rest(), firstLength, 1, a.FileAccessor()->Image.Bytes());
  in.Skip(firstLength);
  fuzz::ExpandCompact(in.Rest(), in.Left(), 2, b.FileAccessor()->Image.Bytes());
  a.RebuildItems();
  b.RebuildItems();
  const robust::Side first = robust::FileSide(a, "first card");
  const robust::Side second = robust::FileSide(b, "second card");

  robust::Findings findings;
  robust::CheckShown(first, findings);
  robust::CheckShown(second, findings);
  Check(findings);

  // A delete leaves the tables as they were (the window refreshes afterwards); until a rebuild
  // the view is not held up against its card.
  bool aFresh = true, bFresh = true;
  for (std::size_t i = 0; i + 1 < ops.size(); i += 2) {
    const auto entry = static_cast<std::uint8_t>(ops[i + 1] % 17);
    switch (ops[i] % 8) {
      case 0:
        bFresh = robust::CheckedCopySave(second, first, entry, findings) || bFresh;
        break;
      case 1:
        aFresh = robust::CheckedCopySave(first, second, entry, findings) || aFresh;
        break;
      case 2:
        aFresh = !robust::CheckedDelete(first, entry, findings) && aFresh;
        break;
      case 3:
        bFresh = !robust::CheckedDelete(second, entry, findings) && bFresh;
        break;
      case 4:
        bFresh = robust::CheckedCopyAll(second, first, findings) || bFresh;
        break;
      case 5:
        aFresh = robust::CheckedCopyAll(first, second, findings) || aFresh;
        break;
      case 6:
        a.Refresh();
        b.Refresh();
        aFresh = bFresh = true;
        break;
      default:
        // Every save of the first card into the second, as the window does for a selection.
        for (const std::uint8_t h : robust::Heads(a))
          bFresh = robust::CheckedCopySave(second, first, h, findings) || bFresh;
        break;
    }
    if (aFresh) robust::CheckShown(first, findings);
    if (bFresh) robust::CheckShown(second, findings);
    Check(findings);
  }
  return 0;
}
