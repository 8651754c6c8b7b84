// mekoru-cli copy SOURCE TARGET: saves into the free entries of TARGET.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"

namespace cli {
namespace {

constexpr std::string_view kCopyHelp =
    R"HELP(Usage: mekoru-cli copy SOURCE TARGET --entry N [--entry M ...] [--yes] [--device DEV]
                       [--retries N] [--quiet] [--no-verify]

Copies the saves whose first blocks are the entries N, M, ... of SOURCE into TARGET, in the order
given, each into the lowest free entries of TARGET, as the window copies a selected save: a save
whose title TARGET already holds ("same file already exist ") or that does not fit ("not enough
free block ") is refused, and the copy stops at the first refusal. Every entry must be the first
block of a save; a continuation or a free entry is refused before anything is copied.

A TARGET image file that does not exist yet is made from the copied saves (raw, or in the card
layout its extension names); an existing one is written in the layout it has (its header, a
.gme's comments of the saves that stay, a .vmp signed anew; a "PSV"-headered file raw). A TARGET
that holds a single save, or a new name of a single-save layout, is refused: import puts a save
into a card image, export writes one to a single-save file. An image TARGET is written only when
every save was copied; saves copied onto the card before a refusal stay there. Writing to the
card needs --yes.

  --entry N       an entry (1..15) of SOURCE holding the first block of a save; repeatable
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

int Copy(CommandRun& run) {
  const CliOptions& o = run.o;
  if (auto refused = run.RefuseUnwritableTarget(o.operands[1])) return *refused;
  Side source, target;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  if (!run.CheckWholeSaves(source) || !run.CheckTitlesRead(source)) return kExitFailed;
  if (!run.Open(target, o.operands[1], true)) return run.OpenFailed();
  if (!run.CheckWholeDirectory(target) || !run.CheckHoldsACard(target)) return kExitFailed;

  int totalBlocks = 0;
  for (const std::uint8_t e : o.entries) totalBlocks += source.core->ChainLength(e);
  const bool cardInvolved = source.isCard || target.isCard;
  if (target.isCard) {
    const auto frames = target.core->FramesCopiesWrite(*source.core, o.entries);
    if (!run.PreReadCard(&frames)) return kExitFailed;
  }

  std::vector<std::string> done;
  {
    CommandRun::Watch watch(run, *target.core, cardInvolved, totalBlocks);
    for (const std::uint8_t e : o.entries) {
      run.messages.BeginOperation(CliMessages::Mode::Forward);
      if (!target.core->CopySelectedFrom(*source.core, e)) {
        std::string reason =
            "entry " + std::to_string(e) + " of " + source.Name() + " was not copied";
        const std::string before = std::to_string(done.size()) + " save(s) copied before it";
        // The card's directory, read again after the save before, did not come through.
        // The source is read once: only a directory frame it did not read stops a copy from it.
        const std::optional<std::string> unread = target.isCard ? UnreadDirectory(*target.core)
                                                  : source.isCard && source.core->UnreadDirFrame()
                                                      ? UnreadDirectory(*source.core)
                                                      : std::nullopt;
        if (unread)
          reason += ": the directory of the memory card could not be read at " + *unread + "; " +
                    (target.isCard
                         ? "the " + before + " stay on the card"
                         : target.operand + (target.isNew ? " was not written" : " is unchanged"));
        else if (!target.isCard)
          reason += "; " + target.operand + (target.isNew ? " was not written" : " is unchanged");
        else if (run.messages.GaveUp())
          reason += " in full; the frames written before the failure stay on the card" +
                    (done.empty() ? std::string() : ", as do the " + before);
        else
          reason += done.empty() ? "; nothing was written to the card"
                                 : "; the " + before + " stay on the card";
        return run.Fail(reason + CardRefusal(target));
      }
      std::string title;
      source.core->EntryTitle(e, title);
      const std::optional<std::uint8_t> at = EntryWithTitle(*target.core, title);
      done.push_back("copied entry " + std::to_string(e) + " to entry " +
                     (at ? std::to_string(*at) : "?") + " (" +
                     std::to_string(source.core->ChainLength(e)) + " block(s))");
    }
  }
  if (!target.isCard) run.WriteBack(target);
  // A mistyped name shows.
  if (target.isNew) run.out << "created " << target.operand << '\n';
  for (const std::string& line : done) run.out << line << '\n';
  return kExitOk;
}

std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (o.operands.size() == 2 && o.operands[0] == kCardWord && o.operands[1] == kCardWord)
    return "copy needs two different cards: SOURCE and TARGET are both the memory card";
  return {};
}

}  // namespace

const Command kCopyCommand = {
    .name = "copy",
    .synopsis = "SOURCE TARGET --entry N [--entry M ...]",
    .summary = "copy saves into the free entries of TARGET",
    .minOperands = 2,
    .maxOperands = 2,
    .options = kEntry | kCardWriteOptions,
    .help = kCopyHelp,
    .run = Copy,
    .writes = AlwaysWrites,
    .check = CheckLine,
    .inPlaceOperand = 1,
};

}  // namespace cli
