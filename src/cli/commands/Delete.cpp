// mekoru-cli delete TARGET: saves marked deleted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"

namespace cli {
namespace {

constexpr std::string_view kDeleteHelp =
    R"HELP(Usage: mekoru-cli delete TARGET --entry N [--entry M ...] [--yes] [--device DEV]
                         [--retries N] [--quiet] [--no-verify]

Marks the saves whose first blocks are the given entries of TARGET deleted, as the window does:
the state byte of every block of each save's chain becomes 0xA0 plus its low four bits, with the
check byte kept right; the blocks themselves are not touched. Every entry must be the first block
of a save; anything else is refused before anything changes. An image TARGET is written only when
every save was deleted, in the layout it has (as copy writes it); a single-save file is refused.
Writing to the card needs --yes.

  --entry N       an entry (1..15) of TARGET holding the first block of a save; repeatable
  --yes           write to the card (TARGET card)
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --no-verify     do not read back each frame written to the card and compare it
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-history    record nothing in the write history ("mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)
)HELP";

int Delete(CommandRun& run) {
  const CliOptions& o = run.o;
  Side target;
  if (auto refused = run.OpenTargetForWriting(target, o.operands[0])) return *refused;
  if (!run.CheckWholeDirectory(target) || !run.CheckHoldsACard(target) ||
      !run.CheckWholeSaves(target))
    return kExitFailed;
  if (target.isCard) {
    const auto frames = target.core->FramesDeletesWrite(o.entries);
    if (!run.PreReadCard(&frames)) return kExitFailed;
  }

  std::vector<std::string> done;
  for (const std::uint8_t e : o.entries) {
    run.messages.BeginOperation(CliMessages::Mode::Forward);
    const int blocks = target.core->ChainLength(e);
    if (!target.core->DeleteSelected(e)) {
      std::string reason = "the save at entry " + std::to_string(e) + " was not deleted";
      if (!target.isCard)
        reason += "; " + target.operand + " is unchanged";
      else
        reason += " in full" + (done.empty() ? std::string()
                                             : "; the " + std::to_string(done.size()) +
                                                   " save(s) deleted before it stay deleted");
      return run.Fail(reason + CardRefusal(target));
    }
    done.push_back("deleted entry " + std::to_string(e) + " (" + std::to_string(blocks) +
                   " block(s))");
  }
  target.core->Refresh();
  if (!target.isCard) run.WriteBack(target);
  for (const std::string& line : done) run.out << line << '\n';
  return kExitOk;
}

std::string CheckLine(CliOptions& o) { return EntryMissing(o); }

}  // namespace

const Command kDeleteCommand = {
    .name = "delete",
    .synopsis = "TARGET --entry N [--entry M ...]",
    .summary = "mark saves deleted",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kCardWriteOptions,
    .help = kDeleteHelp,
    .run = Delete,
    .writes = AlwaysWrites,
    .check = CheckLine,
    .inPlaceOperand = 0,
};

}  // namespace cli
