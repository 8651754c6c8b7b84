// mekoru-cli history [TARGET]: the write history, newest first.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Json.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/WriteHistory.h"
#include "layout/CardLayout.h"

namespace cli {
namespace {

// Prints the recorded writes as text lines or as one JSON array. History loads the entries, then
// narrows them by the optional operand: a card on a real reader goes through CardEntries, which
// can match it across device strings, while any other target is compared as a string. What remains
// is printed in the order it was loaded. EntryWords builds the last column of the text form; the
// JSON form gives the same facts as separate fields.
constexpr std::string_view kHistoryHelp =
    R"HELP(Usage: mekoru-cli history [TARGET] [--json] [--device DEV]

Lists the entries of the write history, newest first, one line each: the entry's id, its time,
the command, its target (an image file's canonical path, or the card's device) and what changed
in words. With TARGET only the entries of that image file, or for "card" those of the card on the
device (a virtual card: those of its image file), with those recorded on another device string of
the same kind of reader (memcarduino:/dev/ttyACM0 for memcarduino:/dev/ttyACM1: the reader plugged
in again) whose card it is, its directory holding what it held before one of their writes or
what the write left. An entry the command did not finish (a killed
write) is marked "(cut short)", one that cannot be undone "(damaged: WHY)": its file cannot be
read, it is not whole, or what it kept does not match its hash.

Every command that writes records what it replaces before its first byte goes out: an image file
whole, the card's frames read first (a whole-card write reads all 1024; copy, import and delete
the frames they will write), all before the first is written. The history is in
$XDG_STATE_HOME/mekoru/history (~/.local/state/mekoru/history; as root, root's own), or where
"Dir" of section "History" of the settings file says; it keeps the newest entries up to MaxMiB
(256) and Days (90) there; Keep=0 or --no-history records nothing.

  --json          one JSON document: an array of {"id", "time", "command", "target", "kind",
                  "changed", "finished", "unreadable_frames", "damaged"} objects ("damaged":
                  why the entry cannot be undone, "" when it can)
  --device DEV    the port device for TARGET card
)HELP";

// Damage outranks the other marks: a damaged entry shows its words and the reason, but neither
// "(cut short)" nor the count of gaps. With words "format" and damage "bad hash" the result is
// "format (damaged: bad hash)"; with no words it is the bracket alone. An undamaged, unfinished
// entry with 3 unread frames gives "format (cut short) (3 frames could not be read first)".
std::string EntryWords(const core::HistoryEntry& e) {
  if (!e.damage.empty())
    return (e.words.empty() ? std::string() : e.words + " ") + "(damaged: " + e.damage + ")";
  std::string words = e.words.empty() ? std::string("(no words)") : e.words;
  if (!e.finished) words += " (cut short)";
  if (const std::size_t gaps = e.UnreadableFrames())
    words += " (" + std::to_string(gaps) + " frames could not be read first)";
  return words;
}

int History(CommandRun& run) {
  const CliOptions& o = run.o;
  const core::WriteHistory history = run.OpenHistory();
  std::vector<core::HistoryEntry> entries = history.Entries(true);
  // A virtual card does not take this branch. It goes to the string comparison below, because its
  // entries are those of its image file.
  if (!o.operands.empty() && o.operands[0] == kCardWord &&
      !run.CardDevice().starts_with(card::kVirtualPrefix)) {
    // The card on a reader: its entries are those of its device string, and those of another
    // device string of the same kind of reader whose card it is (a reader plugged in again).
    Side cardSide;
    std::vector<core::HistoryEntry> found;
    // A false result is no failure of the command: the console line says that the list is
    // narrower, and found is used all the same.
    if (!run.CardEntries(entries, cardSide, found))
      run.console.Line("mekoru-cli: history: only the entries recorded on " + run.CardDevice() +
                       " are listed");
    entries = std::move(found);
  } else if (!o.operands.empty()) {
    // The operand is first turned into the form in which targets are recorded, since the
    // comparison is exact. A relative path would otherwise match no entry. A target without
    // entries gives an empty list and still exits with success.
    const std::string target = run.HistoryTarget(o.operands[0]);
    std::erase_if(entries, [&](const core::HistoryEntry& e) { return e.target != target; });
  }
  if (o.json) {
    // Created as an array so that a list without entries still prints as an array rather than
    // null.
    Json list = Json::array();
    for (const core::HistoryEntry& e : entries) {
      Json item = Json::object();
      item["id"] = e.id;
      item["time"] = e.time;
      item["command"] = e.command;
      item["target"] = e.target;
      // Any kind other than Card is reported as "file".
      item["kind"] = e.kind == core::HistoryEntry::Kind::Card ? "card" : "file";
      // The bare words, without the marks EntryWords adds: unfinished, unread and damaged have
      // fields of their own here, so a script need not parse text.
      item["changed"] = e.words;
      item["finished"] = e.finished;
      item["unreadable_frames"] = e.UnreadableFrames();
      item["damaged"] = e.damage;
      list.push_back(std::move(item));
    }
    run.out << cli::JsonText(list) << '\n';
    return kExitOk;
  }
  // An empty command or target prints as "?", so that the columns keep their places. The time is
  // converted for reading here, while the JSON form carries the stored value.
  for (const core::HistoryEntry& e : entries)
    run.out << e.id << "  " << LocalTime(e.time) << "  " << (e.command.empty() ? "?" : e.command)
            << "  " << (e.target.empty() ? "?" : e.target) << "  " << EntryWords(e) << '\n';
  return kExitOk;
}

}  // namespace

// No operand is needed, so History must test operands for emptiness before it looks at the first
// one.
const Command kHistoryCommand = {
    .name = "history",
    .synopsis = "[TARGET] [--json]",
    .summary = "the write history, newest first",
    .minOperands = 0,
    .maxOperands = 1,
    .options = kJson | kDevice,
    .help = kHistoryHelp,
    .run = History,
};

}  // namespace cli
