// mekoru-cli undo [ID | TARGET]: what a write replaced, put back.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/WriteHistory.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kUndoHelp =
    R"HELP(Usage: mekoru-cli undo [ID | TARGET] [--yes] [--device DEV] [--force] [--no-history]

Puts back what one entry of the write history replaced: the entry ID, the newest entry of TARGET
(an image file, or "card"), or with neither the newest entry. The target is checked first: a
file must hold what the write left (its hash); on the card every recorded frame must hold its old
or its new content (so a write cut short is undone too) and the directory must be that card's.
Otherwise nothing is written and what differs is said, unless --force; a different card is
always refused, and so is a damaged entry (one that "history" marks so): what it kept is never
put back. The undo is a write of its own, recorded in the history, so it can be undone.
Writing to the card needs --yes.

  --yes           write to the card
  --force         put the recorded contents back although the target changed since
  --device DEV    the port device for the card
  --no-history    do not record the undo
)HELP";

int Undo(CommandRun& run) {
  const CliOptions& o = run.o;
  const core::WriteHistory history = run.OpenHistory();
  const std::vector<core::HistoryEntry> entries = history.Entries();
  std::optional<core::HistoryEntry> entry;
  const std::string operand = o.operands.empty() ? std::string() : o.operands[0];
  if (operand.empty()) {
    if (!entries.empty()) entry = entries.front();
  } else if (std::all_of(operand.begin(), operand.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) &&
             !platform::FileExists(operand)) {
    for (const core::HistoryEntry& e : entries)
      if (std::to_string(e.id) == operand) entry = e;
    if (!entry) return run.Fail("the history has no entry " + operand);
  } else {
    const std::string target = run.HistoryTarget(operand);
    for (const core::HistoryEntry& e : entries)
      if (!entry && e.target == target) entry = e;
    if (!entry) return run.Fail("the history has no entry for " + target);
  }
  if (!entry) return run.Fail("the history is empty");
  core::CheckEntryHashes(*entry);
  const core::HistoryEntry& e = *entry;
  const std::string which = "entry " + std::to_string(e.id) + " (" +
                            (e.command.empty() ? "?" : e.command) + ", " + LocalTime(e.time) + ")";
  // What it kept cannot be trusted: it is never put back, --force or not.
  if (!e.damage.empty())
    return run.Fail("cannot undo " + which + ": the entry is damaged (" + e.damage +
                    "); nothing was written");
  const auto refuse = [&](const std::vector<std::string>& differences) {
    std::string text;
    for (const std::string& d : differences) text += (text.empty() ? "" : "; ") + d;
    return run.Fail("cannot undo " + which + ": " + text +
                    "; nothing was written (--force puts it back anyway)");
  };

  if (e.kind == core::HistoryEntry::Kind::File) {
    const core::UndoCheck check = core::CheckFileUndo(e);
    if (!check.nothingToDo.empty()) {
      run.out << "nothing to undo: " << check.nothingToDo << '\n';
      return kExitOk;
    }
    if (!check.differences.empty() && !o.force) return refuse(check.differences);
    if (!run.LockForWriting(e.target)) return kExitFailed;
    core::UndoFile(e);
    run.out << "undid " << which << ": " << e.target
            << (e.existed ? " holds what it held before"
                          : " is removed, as it was not there before")
            << '\n';
    return kExitOk;
  }

  if (auto refused = run.RefuseCardWriteWithoutYes(kCardWord)) return *refused;
  if (!o.device) run.undoDevice = e.target;
  Side cardSide;
  if (!run.OpenCard(cardSide, true)) return run.OpenFailed();
  core::CardCore& core = *cardSide.core;
  const core::UndoCheck check =
      core::CheckCardUndo(e, [&core](std::uint8_t b, std::uint8_t f, card::Frame& out) {
        return core.ReadBlockWithRetry(b, f, out);
      });
  if (check.differentCard)
    return run.Fail("the card on " + core.PortDevice + " is not the card " + which +
                    " wrote to (its directory matches neither what was there before nor what the "
                    "write left); nothing was written");
  if (!check.nothingToDo.empty()) {
    run.out << "nothing to undo: " << check.nothingToDo << '\n';
    return kExitOk;
  }
  if (!check.differences.empty() && !o.force) return refuse(check.differences);
  std::vector<card::TMko_Act::FramePlace> frames;
  for (const core::HistoryFrame& f : check.restore) frames.push_back({f.block, f.frame});
  if (!run.PreReadCard(&frames)) return kExitFailed;
  std::string err;
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  if (!core::UndoCard(core, check, err))
    return run.Fail("the undo of " + which + " was not written in full: " + err +
                    "; undo can be run again to finish it");
  run.out << "undid " << which << ": " << check.restore.size()
          << " frames of the memory card put back";
  if (check.gaps > 0)
    run.out << "; " << check.gaps << " frames that could not be read first were left as they are";
  run.out << '\n';
  return kExitOk;
}

}  // namespace

const Command kUndoCommand = {
    .name = "undo",
    .synopsis = "[ID | TARGET] [--yes] [--force]",
    .summary = "put back what a write replaced",
    .minOperands = 0,
    .maxOperands = 1,
    .options = kCardWriteOptions | kForce,
    .help = kUndoHelp,
    .run = Undo,
    .writes = AlwaysWrites,
    .inPlaceOperand = 0,
};

}  // namespace cli
