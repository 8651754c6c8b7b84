// mekoru-cli icon SOURCE: a save's icon frames as a PNG strip.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/IconImage.h"
#include "cli/Png.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "platform/BinaryFile.h"
#include "platform/Bitmap.h"

namespace cli {
namespace {

constexpr std::string_view kIconHelp =
    R"HELP(Usage: mekoru-cli icon SOURCE --entry N --out FILE.png [--indexed] [--device DEV]

Writes the icon frames of the save whose first block is entry N of SOURCE as a PNG image: the
frames side by side, 16 x n pixels wide and 16 pixels high, in the colours of the save's palette.
A save without icon frames is refused. With --indexed the PNG is indexed: its palette is the
save's own 16 colours, in the save's order, and each pixel is the save's palette index, so that
icon-set takes it back unchanged.

  --entry N       the entry (1..15) of the save's first block
  --out FILE.png  the PNG file to write (replaced only when the command succeeds)
  --indexed       an indexed PNG with the save's own palette
  --device DEV    the port device for this run (SOURCE card)
)HELP";

constexpr int kIconPixels = 16;  // an icon frame is 16 x 16; the view's images are doubled

int Icon(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& png = *o.out;
  if (!run.CheckWritable(png)) return kExitFailed;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  if (!run.CheckWholeSaves(source)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  if (const auto unread = source.core->UnreadIconFrame(e))
    return run.Fail("the icon of the save at entry " + std::to_string(e) +
                    " could not be read at " + FramePlaceWords(unread->block, unread->frame) +
                    "; nothing was written");
  const int frames = source.core->IconFrameCount(e);
  if (frames == 0)
    return run.Fail("the save at entry " + std::to_string(e) +
                    " has no icon frames; nothing was written");

  const int width = kIconPixels * frames;
  if (o.indexed) {
    const std::optional<SaveIcon> icon = run.ReadIcon(source, e, "nothing was written");
    if (!icon) return kExitFailed;
    const std::vector<std::uint8_t> indices = StripIndices(*icon);
    run.WriteOutput(png, EncodeIndexedPng(width, kIconPixels, indices, icon->palette, false));
    run.Report(png) << "wrote " << png << " (" << frames << " icon frame(s), indexed)\n";
    return kExitOk;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * kIconPixels));
  const auto at = [width](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  for (int k = 0; k < frames; ++k) {
    platform::Bitmap frame;
    source.core->GetIconFrame(e, k, frame);
    for (int y = 0; y < kIconPixels; ++y)
      for (int x = 0; x < kIconPixels; ++x)
        pixels[at(k * kIconPixels + x, y)] = frame.Pixel(2 * x, 2 * y);
  }
  const std::vector<std::uint8_t> bytes = EncodePng(width, kIconPixels, pixels);
  run.WriteOutput(png, bytes);
  run.Report(png) << "wrote " << png << " (" << frames << " icon frame(s))\n";
  return kExitOk;
}

std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  if (!o.out) return "icon needs --out FILE.png";
  return {};
}

}  // namespace

const Command kIconCommand = {
    .name = "icon",
    .synopsis = "SOURCE --entry N --out FILE.png [--indexed]",
    .summary = "a save's icon frames as a PNG strip",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kOut | kIndexed | kCardOptions,
    .help = kIconHelp,
    .run = Icon,
    .check = CheckLine,
};

}  // namespace cli
