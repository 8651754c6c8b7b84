// mekoru-cli restore IN: a whole image onto the card.
#include <string_view>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "cli/commands/WholeCard.h"
#include "layout/CardLayout.h"

namespace cli {
namespace {

constexpr std::string_view kRestoreHelp =
    R"HELP(Usage: mekoru-cli restore IN --yes [--device DEV] [--retries N] [--quiet] [--no-verify]

Writes the whole card image IN (in any layout list reads) onto the memory card, all 1024 frames:
the window's All Copy from a file to the card. The card must answer as a formatted card first.
A single-save file is refused (it would take the place of every save on the card): import puts
its save onto the card beside the others.
Over Unirom (unirom:LINE), which moves whole cards only, the card is read first, the image sent
whole in checked chunks, and the card then read back whole and compared with it.
Without --yes nothing is written. A restore that fails part way leaves the frames written before the failure
on the card.

  --yes           write to the card
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-verify     do not read back each frame written to the card and compare it
  --no-history    record nothing in the write history ("mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)
)HELP";

int Restore(CommandRun& run) {
  const CliOptions& o = run.o;
  if (o.operands[0] == kCardWord)
    return run.UsageError("restore IN: IN is an image file (write ./card for a file named card)");
  if (auto refused = run.RefuseCardWriteWithoutYes(kCardWord)) return *refused;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  // A single save reads as a card holding just it: restored, it would take the place of every
  // save on the card.
  if (const card::ImageFormat* read = source.core->FileAccessor()->LoadedFormat();
      read && read->IsSingleSave())
    return run.Fail(source.operand +
                    " is a single save; `import` puts it onto the card beside the saves there");
  if (const std::string device = run.CardDevice(); IsWholeCardDevice(device))
    return RestoreWholeCard(run, device, source);
  Side cardSide;
  if (!run.Open(cardSide, kCardWord, false)) return run.OpenFailed();
  // The card takes the image frame by frame, each where it lies.
  if (!run.PreReadCard(nullptr, &source.core->FileAccessor()->Image.Bytes())) return kExitFailed;

  bool copied = false;
  int written = 0;
  {
    CommandRun::Watch watch(run, *cardSide.core, true, card::kBlockCount);
    run.messages.BeginOperation(CliMessages::Mode::StepBack);
    // The command ends with the write: the card's directory is not read again for items.
    copied = cardSide.core->CopyAllFrom(*source.core, core::CardCore::AfterCopy::KeepItems);
    written = watch.FramesWritten();
  }
  if (!copied) return run.Fail(WholeCardWriteFailure(written) + CardRefusal(cardSide));
  run.out << "restored " << source.operand << " onto the memory card\n";
  return kExitOk;
}

}  // namespace

const Command kRestoreCommand = {
    .name = "restore",
    .synopsis = "IN --yes",
    .summary = "the whole image IN onto the card",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kCardWriteOptions,
    .help = kRestoreHelp,
    .run = Restore,
    .writes = AlwaysWrites,
};

}  // namespace cli
