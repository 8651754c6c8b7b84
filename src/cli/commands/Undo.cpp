// mekoru-cli undo [ID | TARGET]: what a write replaced, put back.
#include <algorithm>
#include <cstdint>
#include <cstring>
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
put back. The undo is a write of its own, recorded in the history, so it can be undone: a file
the write made is removed, its contents kept in the history first (a file already gone is said to
be, and left so).

Writing to the card needs --yes, to the virtual card too: "undo card" and the undo of an entry
the virtual card wrote (by its ID, or the newest) put its image file back through the card, in
place, as the card's writes go (its hard links see it); "undo FILE" replaces the file whole, as
every write of an image file does. On a reader, "card" also finds the entries recorded on another
device string of the same kind of reader (memcarduino:/dev/ttyACM0 for memcarduino:/dev/ttyACM1:
the reader plugged in again) when the card in it is the one they wrote to; the undo says where
the entry was recorded.

  --yes           write to the card
  --force         put the recorded contents back although the target changed since
  --device DEV    the port device for the card
  --no-history    do not record the undo
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-verify     do not read back each frame written to the card and compare it
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)
)HELP";

// An operand of digits that names no file is an entry's id.
bool NamesAnId(const std::string& operand) {
  return !operand.empty() &&
         std::all_of(operand.begin(), operand.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         !platform::FileExists(operand);
}

// The newest entry an operand names (an ID, a TARGET, none: the newest of all), opening the card
// into cardSide when the entries of the card on a reader need its directory; nullopt after saying
// why there is none, with the status to end with.
std::optional<core::HistoryEntry> Chosen(CommandRun& run, const std::string& operand,
                                         Side& cardSide, int& status) {
  status = kExitFailed;
  const std::vector<core::HistoryEntry> entries = run.OpenHistory().Entries();
  if (operand.empty()) {
    if (entries.empty()) run.Fail("the history is empty");
    return entries.empty() ? std::nullopt : std::optional(entries.front());
  }
  if (NamesAnId(operand)) {
    for (const core::HistoryEntry& e : entries)
      if (std::to_string(e.id) == operand) return e;
    run.Fail("the history has no entry " + operand);
    return std::nullopt;
  }
  const std::string target = run.HistoryTarget(operand);
  std::vector<core::HistoryEntry> found;
  if (operand == kCardWord && !run.CardDevice().starts_with(card::kVirtualPrefix)) {
    if (!run.CardEntries(entries, cardSide, found)) {
      status = run.OpenFailed();
      return std::nullopt;
    }
  } else {
    for (const core::HistoryEntry& e : entries)
      if (e.target == target) found.push_back(e);
  }
  if (found.empty()) run.Fail("the history has no entry for " + target);
  return found.empty() ? std::nullopt : std::optional(found.front());
}

// The frames of the virtual card's image file that entry's write changed and the file's contents
// now differ in from what entry kept: what the undo puts back through the card.
core::UndoCheck FramesToPutBack(const core::HistoryEntry& e, core::UndoCheck check) {
  const std::string now = platform::ReadWholeFile(e.target);
  for (std::size_t at = 0; at + card::kFrameSize <= e.before.size(); at += card::kFrameSize) {
    if (now.size() >= at + card::kFrameSize &&
        std::memcmp(e.before.data() + at, now.data() + at, card::kFrameSize) == 0)
      continue;
    core::HistoryFrame f;
    f.block = static_cast<std::uint8_t>(at / card::kBlockSize);
    f.frame = static_cast<std::uint8_t>(at % card::kBlockSize / card::kFrameSize);
    std::copy_n(e.before.begin() + static_cast<std::ptrdiff_t>(at), card::kFrameSize,
                f.before.begin());
    check.restore.push_back(f);
  }
  return check;
}

int Undo(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string operand = o.operands.empty() ? std::string() : o.operands[0];
  // "undo card" writes the card, the virtual card too.
  if (auto refused = run.RefuseCardWriteWithoutYes(operand)) return *refused;
  Side cardSide;
  int status = kExitFailed;
  std::optional<core::HistoryEntry> entry = Chosen(run, operand, cardSide, status);
  if (!entry) return status;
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

  // The virtual card's image file goes back through the card, in place, as the card's writes
  // went: named as the card, or an entry the card wrote named by its id. An image file named as
  // such is replaced whole, as every write of an image file is.
  const bool virtualCardEntry = e.kind == core::HistoryEntry::Kind::File && !e.frames.empty();
  const bool throughTheCard =
      e.kind == core::HistoryEntry::Kind::File && e.existed && !e.removed &&
      e.before.size() == card::kCardSize &&
      (operand == kCardWord || (virtualCardEntry && (operand.empty() || NamesAnId(operand))));
  if (e.kind == core::HistoryEntry::Kind::File && !throughTheCard) {
    // Checked with the writers' lock held, so that what is checked is what is replaced.
    if (!run.LockForWriting(e.target)) return kExitFailed;
    const core::UndoCheck check = core::CheckFileUndo(e);
    if (!check.nothingToDo.empty()) {
      run.out << "nothing to undo: " << check.nothingToDo << '\n';
      return kExitOk;
    }
    if (!check.differences.empty() && !o.force) return refuse(check.differences);
    core::UndoFile(e, run.Recorder());
    run.out << "undid " << which << ": " << e.target
            << (e.existed ? " holds what it held before"
                          : " is removed, as it was not there before")
            << '\n';
    return kExitOk;
  }

  if (auto refused = run.RefuseCardWriteWithoutYes(kCardWord)) return *refused;
  const std::string device =
      throughTheCard ? std::string(card::kVirtualPrefix) + e.target : e.target;
  if (throughTheCard && o.device && run.HistoryTarget(kCardWord) != e.target)
    return run.Fail(which + " is of " + e.target + ", not of the card on " + *o.device +
                    "; nothing was written");
  if (!o.device) run.undoDevice = device;
  if (!cardSide.core && !run.OpenCard(cardSide, true)) return run.OpenFailed();
  core::CardCore& core = *cardSide.core;
  core::UndoCheck check;
  if (throughTheCard) {
    // The card holds its image file's writers' lock: the file is checked as it is written.
    check = core::CheckFileUndo(e);
    if (check.differences.empty() || o.force) check = FramesToPutBack(e, check);
  } else {
    check = core::CheckCardUndo(e, core);
  }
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
  // The undo puts each frame back where it lies: it is read first there too.
  const card::FramesWhereTheyLie asTheyLie(core.Accessor());
  if (!run.PreReadCard(&frames)) return kExitFailed;
  std::string err;
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  if (!core::UndoCard(core, check, err))
    return run.Fail("the undo of " + which + " was not written in full: " + err +
                    "; undo can be run again to finish it");
  // An entry of the card recorded on another device string (the reader plugged in again).
  const std::string recordedOn =
      throughTheCard || e.target == core.PortDevice ? "" : ", recorded on " + e.target;
  run.out << "undid " << which << recordedOn << ": " << check.restore.size()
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
