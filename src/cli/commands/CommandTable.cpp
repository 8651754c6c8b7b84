/*
 * Holds the fixed list of commands and builds the help texts from it. kCommands is the single
 * source for lookup by name, for the span given to other code and for the command lines of the
 * program's help, so its order is also the printed order. HelpText answers one command's own help,
 * or joins the fixed head, a line per command, the fixed tail and a table made from the card
 * layer's formats. Two small checks turn a wrong number of --entry values into a message. Nothing
 * here changes state or prints; callers get strings, pointers or a view.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "card/ImageFormats.h"
#include "cli/CliArgs.h"
#include "cli/commands/Command.h"

namespace cli {
namespace {

// The order of the program's help.
constexpr std::array<const Command*, 23> kCommands = {
    &kListCommand,       &kBackupCommand,  &kRestoreCommand,       &kCopyCommand,
    &kDeleteCommand,     &kSearchCommand,  &kIconCommand,          &kIconSetCommand,
    &kMakeSampleCommand, &kConvertCommand, &kExportCommand,        &kImportCommand,
    &kUndeleteCommand,   &kFormatCommand,  &kCheckCommand,         &kDevicesCommand,
    &kConfigCommand,     &kCommentCommand, &kEditCommand,          &kHistoryCommand,
    &kUndoCommand,       &kCompareCommand, &kPocketStationCommand,
};

// The program's help, before and after its list of the commands.
constexpr std::string_view kProgramHelpHead = R"HELP(Usage: mekoru-cli COMMAND ARGUMENTS [OPTIONS]

Backup, restore and save management for PlayStation memory cards and card image files, on the
same card code as the Mekoru window.

A SOURCE or TARGET is a card image file (raw 131072 bytes, behind a 256-byte "PSV" header, or
in the layouts of other tools: DexDrive .gme, VGS .mem/.vgs, PSP/Vita .vmp, the Vita's
PocketStation card mcx-card; a single-save file .mcs/.ps1, .psx/.mcb/.mcx/.pda, PS3 .psv or a
raw save (its blocks alone) reads as a card holding just its save; the layout is
recognised from the file's bytes and size, never from its name), or the word "card" for the
memory card on the configured port (write ./card for a file of that name). Entries are the directory entries 1..15, as "mekoru-cli list" shows them; commands act on
whole saves, named by the entries of their first blocks.

"-" is standard input where a command reads a whole file (a SOURCE, IN or FILE it does not
change: list -, convert - OUT, import - TARGET, ...), and standard output where it writes one
(convert IN - --format NAME, export ... --out - --format NAME, backup -, make-sample -, icon
... --out -; the layout is then given by --format, and the command's own lines are left out). A
command that changes a file in place (copy, delete, import, format, ... into TARGET) refuses
"-" as that file (exit status 2).

Commands:
)HELP";

// The raw literal opens with a line break, which leaves a blank line after the last command. Its
// HELP delimiter lets quotes and brackets stand unescaped. Unlike the command list and the layout
// table, this text is derived from nothing, so a changed option, default or exit status has to be
// edited here by hand.
constexpr std::string_view kProgramHelpTail = R"HELP(
Options of the commands that use the card:
  --device DEV    the port device for this run, in place of the settings file's: "direct",
                  a ppdev device such as /dev/parport0, virtual:IMAGE for the virtual card,
                  memcarduino:LINE (MemCARDuino or PS1CardLink), ps1cardlink:LINE[#2] (a
                  PS1CardLink on a console; #2 its second card slot, PS1CardLink 1.1 or
                  later), unirom:LINE[#2] (Unirom 8.0.E or later on a console: backup and
                  restore only, as it moves whole cards), dexdrive:TTY, or ps3mca /
                  ps3mca:BUS:ADDRESS (the PS3 adaptor); LINE is a serial device TTY[@BAUD]
                  (115200 baud unless given) or tcp:HOST:PORT, a serial bridge on the
                  network; "auto": the only card reader "mekoru-cli devices" finds
  --retries N     a frame that fails is tried again up to N times, then given up (default 3)
  --yes           allow writing to the card; without it a command stops before writing
  -q, --quiet     no progress line on standard error during card transfers (on a terminal:
                  where the transfer is, a bar, the share done, frames a second, time left)
  -v, --verbose   a trace of the card's device on standard error: what it answered when it
                  was opened, then a line for every frame transfer with it (its outcome, the
                  check and end bytes it answered, the try at that frame after a failure)
  --no-verify     frames written to the card are not read back and compared (they are
                  unless the settings file says Verify=0 in section "Port")
  --no-history    record nothing in the write history (see "mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first (that part of
                  the write cannot be undone); without it such a write is refused

  --help          this help; "mekoru-cli COMMAND --help" for one command
  --version       the program's version

The card's link settings (section "Mem Inf") and port device (section "Port", key "Device")
are read from the settings file Mekoru.ini, found as the window finds it: beside the program,
in $XDG_CONFIG_HOME/mekoru (~/.config/mekoru), or in the current directory. It is never written.

Messages the window shows in a box go to standard error with the same text; questions are never
asked. An image file (TARGET, OUT, FILE.png) is written only when the command succeeds, through a
temporary file and a rename, keeping the file's permissions; on failure it stays as it was.
An existing image file is written in the layout it has (its header, a .gme's comments, a .vmp
signed anew; raw and "PSV"-headered files raw); a new one in the layout its extension names.
A file that holds a single save is never made to hold anything else, and a card image is never
replaced by one save (icon replaces a file that holds no picture only with --force, recorded in
the write history). An image file a command only reads (list, compare, export, icon, search,
check without --repair, the SOURCE or IN of convert, copy, import and restore) is opened for
reading only: a read-only file, another user's or one on a read-only file system is read as any
other.

Exit status, for every command:
  0   done; for the commands that ask: check found no error, search matched a title,
      devices found one
  1   the action failed or was refused (a card write without --yes, a file that cannot be
      written, a frame that fails after the retries); for the commands that ask: check found
      errors, search matched no title or no file matched MASK, devices found none
  2   the command line is wrong: an unknown command or option, a missing operand or value, a
      bad --device
  3   the target could not be read: no such file, no card image, no card answering, a search
      DIR that cannot be searched, a card directory frame that fails
)HELP";

// Where a command's summary starts in its line of the program's help; a longer synopsis has
// the summary on a line of its own.
constexpr std::size_t kSummaryColumn = 47;

// The layouts, by their names, with what each is and its files' extensions.
std::string LayoutTable() {
  std::string table =
      "Layouts, by the names list shows and --format takes (a file is read in its layout whatever\n"
      "its name; a new file is written in the layout its extension names):\n";
  // kWidth is the longest line allowed before the extensions move to a line of their own; kIndent
  // is the column where descriptions start, and wrapped extensions line up under it.
  constexpr std::size_t kWidth = 100, kIndent = 14;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    // Either writer is enough to be listed: a format that writes only whole cards and one that
    // writes only single saves both stay in the table.
    if (!format.write && !format.writeSave) continue;  // a layout that is only refused
    std::string line = "  " + std::string(format.name);
    // resize pads a short name but would also cut a long one: with two leading spaces and an
    // indent of 14, a name may have at most 11 characters to keep a space before its description.
    line.resize(kIndent, ' ');
    line += format.description;
    std::string extensions;
    // The separator goes in front of every extension but the first, so the list has no space at
    // either end.
    for (const std::string_view extension : format.extensions)
      extensions += (extensions.empty() ? "" : " ") + std::string(extension);
    if (!extensions.empty()) {
      // The 8 is the length of "; files ". A line of 80 characters with 12 of extensions comes to
      // exactly 100 and stays whole; with 13 it is split.
      if (line.size() + 8 + extensions.size() > kWidth) {
        // The description line is finished first, then line is reused for the extensions; the
        // append after this block adds whichever line is left. The second line is not measured
        // again, so a very long list of extensions may run past kWidth.
        table += line + '\n';
        line = std::string(kIndent, ' ') + "files " + extensions;
      } else {
        line += "; files " + extensions;
      }
    }
    table += line + '\n';
  }
  return table;
}

}  // namespace

// The span views an array of static storage, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const Command* const> Commands() { return kCommands; }

// The match is exact, case included, and an unknown or empty name gives nullptr, which callers
// must test. The pointer is to a shared constant object and is not to be freed.
const Command* FindCommand(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [name](const Command* c) { return c->name == name; });
  return it == kCommands.end() ? nullptr : *it;
}

// An empty string means the check passed. Otherwise the message starts with the command's name, as
// in "delete needs --entry", and leaves out the program's name, which CommandRun::UsageError puts
// in front.
std::string EntryMissing(const CliOptions& o) {
  return o.entries.empty() ? o.command + " needs --entry" : std::string();
}

// No entry at all passes here too, so a command that needs exactly one has to ask EntryMissing as
// well.
std::string OneEntry(const CliOptions& o) {
  return o.entries.size() > 1 ? o.command + " takes one --entry" : std::string();
}

// A name that matches no command, the empty one included, falls through to the program's help
// instead of failing.
std::string HelpText(const std::string& command) {
  if (const Command* found = FindCommand(command)) return std::string(found->help);
  std::string text(kProgramHelpHead);
  // The pointers are used untested here and in FindCommand, so the array's declared size must
  // equal the number of its initialisers: a larger size would leave null pointers at the end.
  for (const Command* c : kCommands) {
    std::string line = "  " + std::string(c->name);
    if (!c->synopsis.empty()) line += " " + std::string(c->synopsis);
    // A line of 46 characters is padded by one space and the summary follows it; one of 47 would
    // touch the summary, so a line break and 47 spaces put it below, in the same column.
    if (line.size() < kSummaryColumn)
      line.resize(kSummaryColumn, ' ');
    else
      line += "\n" + std::string(kSummaryColumn, ' ');
    text += line + std::string(c->summary) + "\n";
  }
  // The tail already ends its last line, so the extra line break makes the blank line before the
  // layouts.
  return text + std::string(kProgramHelpTail) + '\n' + LayoutTable();
}

}  // namespace cli
