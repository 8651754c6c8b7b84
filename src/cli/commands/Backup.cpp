// mekoru-cli backup OUT: the whole card into a raw image file.
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "cli/commands/WholeCard.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kBackupHelp =
    R"HELP(Usage: mekoru-cli backup OUT [--format NAME] [--device DEV] [--retries N] [--quiet]

Reads all 1024 frames of the memory card into the card image file OUT: the window's All Copy
from the card to a file, followed by saving the file. A new OUT is written in the layout its
extension names (raw, 131072 bytes, unless it is .gme, .mem, .vgs or .vmp), an existing card
image in the layout it has (its header kept, a .gme's comments of the saves that stay on the
card); a single-save file is refused. OUT is written only when
every frame was read, through a temporary file and a rename; a failed backup leaves no OUT, or
the old OUT as it was. A card whose header frame is damaged (it does not begin with "MC", or
the card was never formatted) is backed up all the same, every frame as it lies, with a warning:
"check card --repair" mends the header frame. Over Unirom (unirom:LINE), which moves whole cards
only, the card is read out whole in one stream, its checksum checked.

  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --format NAME   with OUT -: the layout written to standard output, raw, psv-header, gme,
                  vgs, vmp or mcx-card (raw without it)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-history    record nothing in the write history ("mekoru-cli history --help")
)HELP";

int Backup(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& outPath = o.operands[0];
  if (outPath == kCardWord)
    return run.UsageError(
        "backup OUT: OUT is the image file to write (write ./card for a file named card)");
  const card::ImageFormat* layout = nullptr;  // standard output's, by --format
  if (auto refused = run.StandardOutputLayout(outPath, layout)) return *refused;
  if (!run.CheckWritable(outPath) || !run.LockForWriting(outPath) ||
      !run.CheckReplaces(outPath, CommandRun::Output::kCardImage))
    return kExitFailed;
  if (const std::string device = run.CardDevice(); IsWholeCardDevice(device))
    return BackupWholeCard(run, device, outPath, layout);
  // A card whose header frame is damaged is backed up all the same: the backup is the copy to
  // rescue it from.
  Side cardSide;
  if (!run.OpenCard(cardSide, true)) return run.OpenFailed();
  card::TMko_M_Ac& accessor = *cardSide.core->CardAccessor();
  const bool damaged = !accessor.LoadedFormatted();
  if (damaged) {
    WarnOfDamagedHeader(run, cardSide.core->PortDevice);
    accessor.HeaderMustBeFormatted = false;
    // The copy's directory is decoded at the end, which a header without "MC" refuses entry by
    // entry ("Not assigned File !!"): the warning has said so once.
    run.messages.Hold();
  }

  core::CardCore image;  // an empty file view, filled by the copy
  bool copied = false;
  {
    CommandRun::Watch watch(run, image, true, card::kBlockCount);
    run.messages.BeginOperation(CliMessages::Mode::StepBack);
    copied = image.CopyAllFrom(*cardSide.core);
  }
  if (damaged)
    for (const std::string& box : run.messages.Release())
      if (box != "Not assigned File !!") run.console.Line(box);
  if (!copied) return run.Fail("the card was not read in full; " + outPath + " was not written");
  const card::CardImage& bytes = image.FileAccessor()->Image.Bytes();
  run.WriteOutput(outPath,
                  layout ? layout->write(bytes) : run.CardFileBytes(outPath, Bytes(bytes)));
  run.Report(outPath) << "backed up the memory card to " << outPath << '\n';
  return kExitOk;
}

}  // namespace

const Command kBackupCommand = {
    .name = "backup",
    .synopsis = "OUT",
    .summary = "the whole card into the image file OUT",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kFormat | kCardOptions | kFileWriteOptions,
    .help = kBackupHelp,
    .run = Backup,
    .writes = AlwaysWrites,
};

}  // namespace cli
