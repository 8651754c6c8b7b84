// mekoru-cli comment TARGET: a save's comment in a DexDrive .gme.
#include <cstdint>
#include <string>
#include <string_view>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/SjisInput.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "platform/SjisText.h"

namespace cli {
namespace {

// Shows or changes one save's comment inside a DexDrive image. The command record at the end ties
// the parts together: CheckLine refuses option mixes that make no sense, Writes tells whether the
// options given make this a writing run, and Comment does the work. Comment puts its refusals
// first, then changes the layout already loaded in memory and hands the same side to WriteBack, so
// a refused run leaves the file as it was.
constexpr std::string_view kCommentHelp =
    R"HELP(Usage: mekoru-cli comment TARGET --entry N [--set TEXT | --clear]

Shows, sets or clears the comment of the save whose first block is entry N of TARGET. Only a
DexDrive card image (.gme) holds comments: 15 of them in its header, one for each directory
entry, of at most 255 bytes of Shift-JIS; any other TARGET is refused with the reason. Without
--set or --clear the comment is written to standard output. "list" shows the comments. A
comment goes with its save when the file is written again (copy, delete, import, undelete,
convert to a .gme) and is cleared when another save takes its entry.

  --entry N       the entry (1..15) of the save's first block
  --set TEXT      make TEXT the comment
  --clear         remove the comment
  --no-history    record nothing in the write history ("mekoru-cli history --help")
)HELP";

int Comment(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& targetName = o.operands[0];
  const bool writing = o.set || o.clear;
  if (targetName == kCardWord)
    return run.Fail("the memory card holds no comments: only a DexDrive card image (.gme) does");
  // Both steps come before the file is opened, so what is read, changed and written back is
  // covered by one lock. A run that only shows the comment skips them.
  if (writing && (!run.CheckWritable(targetName) || !run.LockForWriting(targetName)))
    return kExitFailed;
  Side target;
  if (!run.Open(target, targetName, false)) return run.OpenFailed();
  card::FileLayout& layout = target.core->FileAccessor()->LoadedLayout();
  if (!card::HoldsComments(layout))
    return run.Fail(targetName + " is a " + std::string(layout.format->description) +
                    ", which holds no comments: only a DexDrive card image (.gme) does" +
                    (writing ? "; nothing was changed" : ""));
  if (!run.CheckWholeSaves(target)) return kExitFailed;
  // front() needs a list that is not empty; CheckLine refuses a line without --entry.
  const std::uint8_t e = o.entries.front();
  if (!writing) {
    run.out << platform::DecodeShiftJis(card::Comment(layout, e)) << '\n';
    return kExitOk;
  }
  // Stays empty for --clear, so clearing is storing an empty comment. --set with an empty TEXT
  // ends the same way and is reported as cleared.
  std::string text;
  if (o.set && !ToShiftJis(*o.set, text))
    return run.UsageError("comment: TEXT holds a character that Shift-JIS has no bytes for: " +
                          CharacterWithoutShiftJis(*o.set));
  // The limit counts bytes after the conversion, not characters: 128 two-byte characters make 256
  // bytes and are refused, though 128 ASCII letters fit.
  if (text.size() > card::kMaxCommentLength)
    return run.Fail("the comment is " + std::to_string(text.size()) + " bytes long in Shift-JIS, " +
                    "where a .gme holds at most " + std::to_string(card::kMaxCommentLength) +
                    "; nothing was changed");
  card::SetComment(layout, e, text);
  run.WriteBack(target);
  run.out << (text.empty() ? "cleared the comment of entry " : "set the comment of entry ")
          << int{e} << " of " << targetName << '\n';
  return kExitOk;
}

bool Writes(const CliOptions& o) { return o.set.has_value() || o.clear; }

// Answers the reason for refusing the line, or an empty string when it is fine; the first reason
// found wins.
std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  if (o.set && o.clear) return "--set and --clear cannot be given together";
  return {};
}

}  // namespace

const Command kCommentCommand = {
    .name = "comment",
    .synopsis = "TARGET --entry N [--set TEXT | --clear]",
    .summary = "a save's comment in a DexDrive .gme",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kSet | kClear | kFileWriteOptions,
    .help = kCommentHelp,
    .run = Comment,
    .writes = Writes,
    .check = CheckLine,
    .inPlaceOperand = 0,
};

}  // namespace cli
