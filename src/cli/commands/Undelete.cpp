// mekoru-cli undelete TARGET: a deleted save brought back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/CardFormat.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"

namespace cli {
namespace {

constexpr std::string_view kUndeleteHelp =
    R"HELP(Usage: mekoru-cli undelete TARGET --entry N [--yes] [--device DEV] [--retries N]

Brings back the deleted save whose first block is entry N of TARGET: the state byte of every
block of its chain goes back from 0xA1/0xA2/0xA3 to 0x51/0x52/0x53, with the check byte kept
right, so the card is again what it was before the delete. Refused, with the reason, when entry
N holds no deleted save, when a block of its chain is reached from a live save's chain or has
been cleared since, when its chain is not as long as its size field says, or when a save with
its title is on the card. Where another tool cleared the chain's pointers, the chain is rebuilt
from the blocks' states and the size field: the deleted middle blocks in ascending order (the
order went with the pointers; undelete says so), then the deleted last block. The last block's
entry is written first and the first block's last, so an undelete cut short leaves the save
deleted and can be run again. An image TARGET is written back in the layout it was read in.
Writing to the card needs --yes.

  --entry N       the entry (1..15) of the deleted save's first block ("list" shows "deleted")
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

int Undelete(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& targetName = o.operands[0];
  Side target;
  if (auto refused = run.OpenTargetForWriting(target, targetName)) return *refused;
  if (!run.CheckHoldsACard(target) || !run.CheckWholeDirectory(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();

  std::array<card::Frame, card::kEntryCount + 1> directory{};
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    const auto dir = ReadFrame(*target.core, 0, k);
    if (!dir)
      return run.Fail("the directory of " + target.Name() +
                      " could not be read; nothing was changed");
    directory[k] = *dir;
  }
  bool readFailed = false;
  const auto title = [&](std::uint8_t block) {
    const auto frame = ReadFrame(*target.core, block, 0);
    if (!frame) {
      readFailed = true;
      return std::string();
    }
    std::string text(reinterpret_cast<const char*>(frame->data()) + card::kTitleText,
                     card::kTitleLength);
    return text.substr(0, text.find('\0'));
  };
  const card::UndeletePlan plan = card::PlanUndelete(directory, e, title);
  if (readFailed)
    return run.Fail("the titles of " + target.Name() + " could not be read; nothing was changed");
  if (!plan.refusal.empty())
    return run.Fail("the save at entry " + std::to_string(e) + " of " + target.Name() +
                    " cannot be brought back: " + plan.refusal + "; nothing was changed");
  if (target.isCard) {
    std::vector<card::TMko_Act::FramePlace> frames;
    for (const auto& [entry, frame] : plan.writes) frames.push_back({0, entry});
    if (!run.PreReadCard(&frames)) return kExitFailed;
  }
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  for (const auto& [entry, frame] : plan.writes) {
    std::string err;
    target.core->WriteBlock(0, entry, frame, err);
    // The first block is written last: until then the save is still deleted, and an undelete
    // run again finishes the work.
    if (!err.empty())
      return run.Fail("the save at entry " + std::to_string(e) + " of " + target.Name() +
                      " was not brought back" +
                      (target.isCard ? " in full; undelete can be run again to finish it"
                                     : "; " + targetName + " is unchanged"));
  }
  target.core->Refresh();
  if (!target.isCard) run.WriteBack(target);
  run.out << "brought back the save at entry " << int{e} << " (" << plan.writes.size()
          << " block(s))";
  if (plan.rebuilt) {
    // The writes run from the last block to the first.
    run.out << "; its chain's pointers were gone and were rebuilt from the blocks' states (the "
               "middle blocks in ascending order): entries";
    for (std::size_t i = plan.writes.size(); i-- > 0;) run.out << ' ' << int{plan.writes[i].first};
  }
  run.out << '\n';
  return kExitOk;
}

std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  return OneEntry(o);
}

}  // namespace

const Command kUndeleteCommand = {
    .name = "undelete",
    .synopsis = "TARGET --entry N",
    .summary = "bring back a deleted save",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kCardWriteOptions,
    .help = kUndeleteHelp,
    .run = Undelete,
    .writes = AlwaysWrites,
    .check = CheckLine,
    .inPlaceOperand = 0,
};

}  // namespace cli
