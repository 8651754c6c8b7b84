#include "cli/CliArgs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace cli {

namespace {

// The options, as bits of a command's allowed set.
enum Option : unsigned {
  kJson = 1u << 0,
  kRecursive = 1u << 1,
  kMask = 1u << 2,
  kEntry = 1u << 3,
  kOut = 1u << 4,
  kYes = 1u << 5,
  kDevice = 1u << 6,
  kRetries = 1u << 7,
  kQuiet = 1u << 8,
};

struct OptionSpec {
  std::string_view name;  // without "--"
  Option bit;
  bool takesValue;
};

constexpr std::array<OptionSpec, 9> kOptions = {{
    {"json", kJson, false},
    {"recursive", kRecursive, false},
    {"mask", kMask, true},
    {"entry", kEntry, true},
    {"out", kOut, true},
    {"yes", kYes, false},
    {"device", kDevice, true},
    {"retries", kRetries, true},
    {"quiet", kQuiet, false},
}};

// What reaches the card: the device, the retry answers and the progress line.
constexpr unsigned kCardOptions = kDevice | kRetries | kQuiet;

struct CommandSpec {
  std::string_view name;
  std::size_t minOperands;
  std::size_t maxOperands;
  unsigned options;
  std::string_view help;
};

constexpr std::string_view kListHelp = R"HELP(Usage: mekoru-cli list SOURCE [--json] [--device DEV]

Lists the 15 directory entries of SOURCE, one line each: the entry number; its kind (first: the
first block of a save, continuation: a further block of a save, free: anything else); for a save,
its number of blocks; the next block of the chain; for a continuation, the entry of its first
block (head); the number of icon frames; and the title, decoded from Shift-JIS for display, with
blanks and control characters trimmed at both ends. A continuation's title is "(Link With N)",
N being its head.

  --json          one JSON document on standard output:
                  {"source": SOURCE, "format": "raw" | "psv" | "card", "entries": [15 objects]}
                  each entry object has "entry", "kind", "title", "title_hex" (the title bytes
                  as the card directory holds them, in hex: the 92 bytes of a first block, the
                  continuation title of a continuation, empty for a free entry), "link" (the
                  link word, as a number), "blocks", "next", "head" and "icon_frames", with null
                  where a value does not apply
  --device DEV    the port device for this run (SOURCE card)
)HELP";

constexpr std::string_view kBackupHelp = R"HELP(Usage: mekoru-cli backup OUT [--device DEV] [--retries N] [--quiet]

Reads all 1024 frames of the memory card into the raw card image file OUT (131072 bytes): the
window's All Copy from the card to a file, followed by saving the file. OUT is written only when
every frame was read, through a temporary file and a rename; a failed backup leaves no OUT, or
the old OUT as it was.

  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kRestoreHelp = R"HELP(Usage: mekoru-cli restore IN --yes [--device DEV] [--retries N] [--quiet]

Writes the whole card image IN (raw or "PSV") onto the memory card, all 1024 frames: the window's
All Copy from a file to the card. The card must answer as a formatted card first. Without --yes
nothing is written. A restore that fails part way leaves the frames written before the failure
on the card.

  --yes           write to the card
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kCopyHelp = R"HELP(Usage: mekoru-cli copy SOURCE TARGET --entry N [--entry M ...] [--yes] [--device DEV]
                       [--retries N] [--quiet]

Copies the saves whose first blocks are the entries N, M, ... of SOURCE into TARGET, in the order
given, each into the lowest free entries of TARGET, as the window copies a selected save: a save
whose title TARGET already holds ("same file already exist ") or that does not fit ("not enough
free block ") is refused, and the copy stops at the first refusal. Every entry must be the first
block of a save; a continuation or a free entry is refused before anything is copied.

A TARGET image file that does not exist yet is made from the copied saves. An image TARGET is
written only when every save was copied; saves copied onto the card before a refusal stay there.
Writing to the card needs --yes.

  --entry N       an entry (1..15) of SOURCE holding the first block of a save; repeatable
  --yes           write to the card (TARGET card)
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kDeleteHelp = R"HELP(Usage: mekoru-cli delete TARGET --entry N [--entry M ...] [--yes] [--device DEV]
                         [--retries N] [--quiet]

Marks the saves whose first blocks are the given entries of TARGET deleted, as the window does:
the state byte of every block of each save's chain becomes 0xA0 plus its low four bits, with the
check byte kept right; the blocks themselves are not touched. Every entry must be the first block
of a save; anything else is refused before anything changes. An image TARGET is written only when
every save was deleted. Writing to the card needs --yes.

  --entry N       an entry (1..15) of TARGET holding the first block of a save; repeatable
  --yes           write to the card (TARGET card)
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
)HELP";

constexpr std::string_view kSearchHelp = R"HELP(Usage: mekoru-cli search DIR [PATTERN] [--recursive] [--mask MASK] [--json]

The search of the window's search page. Lists the files of directory DIR that match MASK (default
"*.ps"; several masks separated by ";", letters without regard to case; hidden files are not
listed), loads each as a card image and prints every directory entry whose title matches PATTERN,
as "TITLE<tab>FILE", in search order. FILE is the file's name; with --recursive, its path.

PATTERN (default "*") matches where it occurs anywhere in the title: "*" stands for any run of
bytes, "?" for one byte; letters are told apart by case. It is taken as UTF-8 and matched as
Shift-JIS bytes, in which a Japanese character is two bytes. An empty PATTERN matches every
non-empty title. A continuation block's title is "(Link With N)", N its first block; it is found
only when N is the lower entry number, since the entries are read in order.

Files that are not card images are reported with the loader's message and passed over. When
files were searched and nothing matched, "Title Not Matched" is shown.

  --recursive     search DIR and every directory below it (not hidden ones, no symbolic links
                  to directories); MASK is then used as one single mask
  --mask MASK     the file mask (default "*.ps")
  --json          one JSON document: an array of {"title", "file"} objects
)HELP";

constexpr std::string_view kIconHelp = R"HELP(Usage: mekoru-cli icon SOURCE --entry N --out FILE.png [--device DEV]

Writes the icon frames of the save whose first block is entry N of SOURCE as a PNG image: the
frames side by side, 16 x n pixels wide and 16 pixels high, in the colours of the save's palette.
A save without icon frames is refused.

  --entry N       the entry (1..15) of the save's first block
  --out FILE.png  the PNG file to write (replaced only when the command succeeds)
  --device DEV    the port device for this run (SOURCE card)
)HELP";

constexpr std::string_view kMakeSampleHelp = R"HELP(Usage: mekoru-cli make-sample OUT

Writes the sample card image the program's demo uses into OUT (raw, 131072 bytes): a formatted
card with five saves, Japanese and ASCII Shift-JIS titles, icons animated in one, two and three
frames, and a save of three blocks. The image is the same on every run.
)HELP";

constexpr std::array<CommandSpec, 8> kCommands = {{
    {"list", 1, 1, kJson | kCardOptions, kListHelp},
    {"backup", 1, 1, kCardOptions, kBackupHelp},
    {"restore", 1, 1, kYes | kCardOptions, kRestoreHelp},
    {"copy", 2, 2, kEntry | kYes | kCardOptions, kCopyHelp},
    {"delete", 1, 1, kEntry | kYes | kCardOptions, kDeleteHelp},
    {"search", 1, 2, kRecursive | kMask | kJson, kSearchHelp},
    {"icon", 1, 1, kEntry | kOut | kCardOptions, kIconHelp},
    {"make-sample", 1, 1, 0, kMakeSampleHelp},
}};

constexpr std::string_view kProgramHelp = R"HELP(Usage: mekoru-cli COMMAND ARGUMENTS [OPTIONS]

Backup, restore and save management for PlayStation memory cards and card image files, on the
same card code as the Mekoru window.

A SOURCE or TARGET is a card image file (raw 131072 bytes, or behind a 256-byte "PSV" header),
or the word "card" for the memory card on the configured port (write ./card for a file of that
name). Entries are the directory entries 1..15, as "mekoru-cli list" shows them; commands act on
whole saves, named by the entries of their first blocks.

Commands:
  list SOURCE [--json]                         the 15 directory entries
  backup OUT                                   the whole card into the raw image file OUT
  restore IN --yes                             the whole image IN onto the card
  copy SOURCE TARGET --entry N [--entry M ...] copy saves into the free entries of TARGET
  delete TARGET --entry N [--entry M ...]      mark saves deleted
  search DIR [PATTERN] [--recursive] [--mask MASK] [--json]
                                               find the saves in image files by title
  icon SOURCE --entry N --out FILE.png         a save's icon frames as a PNG strip
  make-sample OUT                              write the sample card image

Options of the commands that use the card:
  --device DEV    the port device for this run, in place of the settings file's: "direct",
                  a ppdev device such as /dev/parport0, or virtual:IMAGE for the virtual card
  --retries N     a frame that fails is tried again up to N times, then given up (default 3)
  --yes           allow writing to the card; without it a command stops before writing
  --quiet         no progress line on standard error during card transfers

  --help          this help; "mekoru-cli COMMAND --help" for one command
  --version       the program's version

The card's link settings (section "Mem Inf") and port device (section "Port", key "Device")
are read from the settings file Mekoru.ini, found as the window finds it: beside the program,
in $XDG_CONFIG_HOME/mekoru (~/.config/mekoru), or in the current directory. It is never written.

Messages the window shows in a box go to standard error with the same text; questions are never
asked. An image file (TARGET, OUT, FILE.png) is written only when the command succeeds, through a
temporary file and a rename, keeping the file's permissions; on failure it stays as it was.
Images are written raw.

Exit status: 0 success; 1 the operation failed or was refused; 2 the command line is wrong.
)HELP";

const CommandSpec* FindCommand(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [name](const CommandSpec& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

const OptionSpec* FindOption(std::string_view name) {
  const auto it = std::find_if(kOptions.begin(), kOptions.end(),
                               [name](const OptionSpec& o) { return o.name == name; });
  return it == kOptions.end() ? nullptr : &*it;
}

// A whole decimal number from min to max.
bool ParseNumber(std::string_view text, int min, int max, int& value) {
  if (text.empty()) return false;
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  value = v;
  return true;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  ParsedArgs result;
  CliOptions& o = result.options;
  const auto fail = [&result](std::string reason) {
    if (result.error.empty()) result.error = std::move(reason);
  };

  std::size_t i = 0;
  // The program's own options before a command.
  for (; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      o.help = true;
    } else if (args[i] == "--version") {
      o.version = true;
    } else {
      break;
    }
  }
  if (i == args.size()) {
    if (!o.help && !o.version) fail("no command given");
    return result;
  }
  if (args[i] == "help") {
    o.help = true;
    if (i + 1 < args.size()) {
      if (!FindCommand(args[i + 1])) fail("unknown command " + Quoted(args[i + 1]));
      else o.command = args[i + 1];
    }
    return result;
  }
  const CommandSpec* command = FindCommand(args[i]);
  if (!command) {
    fail(args[i].starts_with("-") ? "unknown option " + Quoted(args[i]) + " before the command"
                                  : "unknown command " + Quoted(args[i]));
    return result;
  }
  o.command = args[i++];

  unsigned given = 0;
  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      fail("unknown option " + Quoted(arg));
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionSpec* option = FindOption(name);
    if (!option) {
      fail("unknown option " + Quoted("--" + std::string(name)));
      continue;
    }
    if (!(command->options & option->bit)) {
      fail("option --" + std::string(name) + " does not apply to " + o.command);
      continue;
    }
    std::string value;
    if (option->takesValue) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        fail("option --" + std::string(name) + " needs a value");
        continue;
      }
    } else if (eq != std::string::npos) {
      fail("option --" + std::string(name) + " takes no value");
      continue;
    }
    if (option->bit != kEntry && (given & option->bit) && option->takesValue) {
      fail("option --" + std::string(name) + " given twice");
      continue;
    }
    given |= option->bit;

    switch (option->bit) {
      case kJson: o.json = true; break;
      case kRecursive: o.recursive = true; break;
      case kYes: o.yes = true; break;
      case kQuiet: o.quiet = true; break;
      case kMask: o.mask = value; break;
      case kOut: o.out = value; break;
      case kDevice: o.device = value; break;
      case kRetries:
        if (!ParseNumber(value, 0, 1000, o.retries)) fail("--retries takes a number from 0 to 1000, not " + Quoted(value));
        break;
      case kEntry: {
        int entry = 0;
        if (!ParseNumber(value, 1, 15, entry)) fail("--entry takes an entry number from 1 to 15, not " + Quoted(value));
        else o.entries.push_back(static_cast<std::uint8_t>(entry));
        break;
      }
    }
  }
  if (o.help) {
    result.error.clear();  // the help is wanted, whatever else is wrong
    return result;
  }

  if (o.operands.size() < command->minOperands) {
    fail(o.command + " needs " +
         (command->minOperands == 1 ? std::string("an operand") : std::to_string(command->minOperands) + " operands") +
         " (mekoru-cli " + o.command + " --help)");
  } else if (o.operands.size() > command->maxOperands) {
    fail("too many operands for " + o.command + ": " + Quoted(o.operands[command->maxOperands]));
  }
  if ((command->options & kEntry) && o.entries.empty()) fail(o.command + " needs --entry");
  if (o.command == "icon" && o.entries.size() > 1) fail("icon takes one --entry");
  if (o.command == "icon" && !o.out) fail("icon needs --out FILE.png");
  if (o.command == "copy" && o.operands.size() == 2 && o.operands[0] == kCardWord && o.operands[1] == kCardWord)
    fail("copy needs two different cards: SOURCE and TARGET are both the memory card");
  return result;
}

std::string HelpText(const std::string& command) {
  if (const CommandSpec* found = FindCommand(command)) return std::string(found->help);
  return std::string(kProgramHelp);
}

}  // namespace cli
