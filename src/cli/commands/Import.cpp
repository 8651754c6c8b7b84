// mekoru-cli import FILE TARGET: a single-save file's save into TARGET.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"

namespace cli {
namespace {

constexpr std::string_view kImportHelp =
    R"HELP(Usage: mekoru-cli import FILE TARGET [--yes] [--device DEV] [--retries N] [--quiet]

Copies the save of the single-save file FILE (.mcs, .ps1, .psx, .mcb, .mcx, .pda, the PS3's
.psv or a raw save named as the save, recognised from its bytes) into the lowest free entries of TARGET, as copy does: a save
whose title TARGET already holds ("same file already exist ") or that does not fit ("not enough
free block ") is refused. A TARGET image file that does not exist yet is made (raw, or in the
layout its extension names); an existing one is written back in the layout it was read in.
Writing to the card needs --yes.

  --yes           write to the card (TARGET card)
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-verify     do not read back each frame written to the card and compare it
  --no-history    record nothing in the write history ("mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)
)HELP";

// Works in three stages: checks that can refuse, the copy inside target.core, then write-back and
// report. A refused run has not reached CopySelectedFrom, the call that puts the save into the
// target.
int Import(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& file = o.operands[0];
  const std::string& targetName = o.operands[1];
  if (file == kCardWord)
    return run.UsageError(
        "import FILE TARGET: FILE is a single-save file (write ./card for a file named card)");
  // An engaged optional carries the exit status to return; an empty one lets the run go on to open
  // both sides.
  if (auto refused = run.RefuseUnwritableTarget(targetName)) return *refused;
  Side source, target;
  if (!run.Open(source, file, false)) return run.OpenFailed();
  // A null pointer is treated like a card layout here: the import is refused and the name shows as
  // "?".
  const card::ImageFormat* read = source.core->FileAccessor()->LoadedFormat();
  if (!read || !read->IsSingleSave())
    return run.Fail(file + " is a card image (" + (read ? std::string(read->name) : "?") +
                    "), not a single save; copy takes saves out of card images");
  if (!run.Open(target, targetName, true)) return run.OpenFailed();
  if (!run.CheckHoldsACard(target) || !run.CheckWholeDirectory(target)) return kExitFailed;
  constexpr std::uint8_t kSave = 1;  // a single save reads as a card holding it from entry 1
  const int blocks = source.core->ChainLength(kSave);
  if (target.isCard) {
    // The frames the copy is going to write are worked out beforehand, so PreReadCard can read
    // them while they still hold their old contents. After the copy it would be too late. An image
    // file skips this step.
    const auto frames = target.core->FramesCopiesWrite(*source.core, {kSave});
    if (!run.PreReadCard(&frames)) return kExitFailed;
  }
  bool copied = false;
  {
    // The inner braces end the watch's lifetime as soon as the copy returns, before any outcome is
    // reported.
    CommandRun::Watch watch(run, *target.core, target.isCard, blocks);
    run.messages.BeginOperation(CliMessages::Mode::Forward);
    copied = target.core->CopySelectedFrom(*source.core, kSave);
  }
  // An image file is changed on disk by WriteBack, which this branch returns ahead of, so the file
  // can be called unwritten or unchanged. A card takes frames during the copy itself, so GaveUp
  // decides between a partial write and none.
  if (!copied) {
    std::string reason = "the save of " + file + " was not imported";
    if (!target.isCard)
      reason += "; " + targetName + (target.isNew ? " was not written" : " is unchanged");
    else if (run.messages.GaveUp())
      reason += " in full; the frames written before the failure stay on the card";
    else
      reason += "; nothing was written to the card";
    return run.Fail(reason + CardRefusal(target));
  }
  if (!target.isCard) run.WriteBack(target);
  if (target.isNew) run.out << "created " << targetName << '\n';
  std::string title;
  source.core->EntryTitle(kSave, title);
  // The copy does not say which entry it chose, so the entry is looked up by title. Copy refuses a
  // title the target already holds, so a match is the save just imported.
  const std::optional<std::uint8_t> at = EntryWithTitle(*target.core, title);
  run.out << "imported " << file << " to entry " << (at ? std::to_string(*at) : "?") << " of "
          << target.Name() << " (" << blocks << " block(s))\n";
  return kExitOk;
}

}  // namespace

// Both operand bounds are 2 because Import indexes operands[0] and operands[1] without a check of
// its own; inPlaceOperand 1 is the index of TARGET.
const Command kImportCommand = {
    .name = "import",
    .synopsis = "FILE TARGET",
    .summary = "a single-save file's save into TARGET",
    .minOperands = 2,
    .maxOperands = 2,
    .options = kCardWriteOptions,
    .help = kImportHelp,
    .run = Import,
    .writes = AlwaysWrites,
    .inPlaceOperand = 1,
};

}  // namespace cli
