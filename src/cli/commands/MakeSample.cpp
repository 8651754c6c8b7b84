// mekoru-cli make-sample OUT: the sample card image.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "card/SampleCard.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kMakeSampleHelp =
    R"HELP(Usage: mekoru-cli make-sample OUT [--format NAME]

Writes the sample card image the program's demo uses into OUT: a formatted card with five saves,
Japanese and ASCII Shift-JIS titles, icons animated in one, two and three frames, and a save of
three blocks. The image is the same on every run. A new OUT is written in the layout its
extension names (raw, 131072 bytes, unless it is .gme, .mem, .vgs or .vmp), an existing card
image in the layout it has; a single-save file is refused.

  --format NAME   with OUT -: the layout written to standard output, raw, psv-header, gme,
                  vgs, vmp or mcx-card (raw without it)
  --no-history    record nothing in the write history ("mekoru-cli history --help")
)HELP";

// Goes through the refusals first and builds the card after them, so a refused run leaves OUT as
// it was.
int MakeSample(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& outPath = o.operands[0];
  if (outPath == kCardWord)
    return run.UsageError(
        "make-sample OUT: OUT is the image file to write (write ./card for a file named card)");
  // Stays null unless StandardOutputLayout sets it; null later means that the layout follows from
  // the path.
  const card::ImageFormat* layout = nullptr;  // standard output's, by --format
  if (auto refused = run.StandardOutputLayout(outPath, layout)) return *refused;
  // The order matters: the lock is taken before CheckReplaces looks at what is there, so the
  // answer holds against other writers that respect the lock. A failing step keeps the later ones
  // from running.
  if (!run.CheckWritable(outPath) || !run.LockForWriting(outPath) ||
      !run.CheckReplaces(outPath, CommandRun::Output::kCardImage))
    return kExitFailed;
  const auto image = std::make_unique<card::CardImage>(card::MakeSampleCard());
  // With a layout chosen by --format its own writer makes the bytes; otherwise CardFileBytes makes
  // them from the path and the raw image.
  run.WriteOutput(outPath,
                  layout ? layout->write(*image) : run.CardFileBytes(outPath, Bytes(*image)));
  run.Report(outPath) << "wrote the sample card to " << outPath << '\n';
  return kExitOk;
}

}  // namespace

// The single operand is guaranteed by the two bounds, so MakeSample indexes it directly; kFormat
// admits --format beside the file-writing options.
const Command kMakeSampleCommand = {
    .name = "make-sample",
    .synopsis = "OUT",
    .summary = "write the sample card image",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kFormat | kFileWriteOptions,
    .help = kMakeSampleHelp,
    .run = MakeSample,
    .writes = AlwaysWrites,
};

}  // namespace cli
