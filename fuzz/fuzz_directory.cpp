// Directory and icon decoding behind the image view: the input is a card in the compact layout
// (header, directory, title and icon frames; see FuzzSupport.h). The view's tables, chains,
// items, captions and every icon pixel must agree with the card reference; the accessor's own
// range checks must hold for entries and icon frames out of range.
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "robust/ReferenceCard.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  core::CardCore core;
  card::TMko_F_Ac& accessor = *core.FileAccessor();
  fuzz::ExpandCompact(data, size, 0, accessor.Image.Bytes());
  const auto image = std::make_unique<card::CardImage>(accessor.Image.Bytes());

  core.RebuildItems();
  robust::Findings findings;
  robust::CheckView(core, *image, /*fileStyle=*/true, /*checkIcons=*/true, findings);
  FUZZ_CHECK(findings.Empty(), findings.Text());

  // Report style. Re-reading the titles changes captions only (on a directory whose chains
  // overlap the captions follow the order of re-reading, so they are held up against the card
  // after a rebuild).
  const std::vector<core::CardItem> items = core.Items();
  core.SetViewStyle(core::vsReport);
  core.RefreshTitles();
  FUZZ_CHECK(core.Items().size() == items.size(), "re-reading the titles changed the items");
  for (std::size_t i = 0; i < items.size(); ++i)
    FUZZ_CHECK(core.Items()[i].entry == items[i].entry &&
                   core.Items()[i].imageIndex == items[i].imageIndex,
               "re-reading the titles changed more than captions");
  core.RebuildItems();
  robust::CheckView(core, *image, true, false, findings);
  FUZZ_CHECK(findings.Empty(), findings.Text());

  // Entries and frames out of range answer failure and change nothing.
  const card::TBlockinf tables = accessor.BlockInf;
  FUZZ_CHECK(!accessor.ReadDirEntry(0) && !accessor.ReadDirEntry(16) && !accessor.ReadDirEntry(255),
             "an entry outside 1..15 was decoded");
  FUZZ_CHECK(accessor.LoadIconStrip(0) == 0 && accessor.LoadIconStrip(16) == 0,
             "an icon outside 1..15");
  FUZZ_CHECK(accessor.BlockInf.Links == tables.Links && accessor.BlockInf.Titles == tables.Titles,
             "a refused entry changed the tables");
  for (std::uint8_t e = 1; e <= 15; ++e) {
    const std::uint8_t n = accessor.LoadIconStrip(e);
    FUZZ_CHECK(n <= 15, "more than 15 icon frames");
    FUZZ_CHECK(accessor.IconStrip.Width() == 16 * accessor.IconCount || tables.Links[e] == 0,
               "icon strip width");
    for (int frame = 0; frame <= 17; ++frame) {
      const bool ok = accessor.SelectIconFrame(static_cast<std::uint8_t>(frame));
      if (accessor.IconStrip.Height() == 16)
        FUZZ_CHECK(ok == (frame >= 1 && frame <= accessor.IconCount + 1), "icon frame range check");
    }
  }
  FUZZ_CHECK(accessor.Image == *image, "decoding changed the image");
  return 0;
}
