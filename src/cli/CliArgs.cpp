#include "cli/CliArgs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include <CLI/CLI.hpp>

#include "card/ImageFormats.h"
#include "device/PortDevice.h"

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
  kFormat = 1u << 9,
  kJsonLines = 1u << 10,
  kNoVerify = 1u << 11,
  kFold = 1u << 12,
  kDeep = 1u << 13,
  kRepair = 1u << 14,
  kDryRun = 1u << 15,
  kCapacity = 1u << 16,
  kProbe = 1u << 17,
  kSet = 1u << 18,
  kClear = 1u << 19,
  kNoHistory = 1u << 20,
  kHistoryGaps = 1u << 21,
  kForce = 1u << 22,
  kIndexed = 1u << 23,
  kFrom = 1u << 24,
  kEntryB = 1u << 25,
};

struct OptionRow {
  std::string_view name;  // without "--"
  Option bit;
  bool takesValue;
  std::string_view shortName = {};  // without "-"; "" for none
};

constexpr std::array<OptionRow, 26> kOptions = {{
    {"json", kJson, false},
    {"json-lines", kJsonLines, false},
    {"recursive", kRecursive, false},
    {"mask", kMask, true},
    {"entry", kEntry, true},
    {"out", kOut, true},
    {"yes", kYes, false},
    {"device", kDevice, true},
    {"retries", kRetries, true},
    {"quiet", kQuiet, false, "q"},
    {"format", kFormat, true},
    {"no-verify", kNoVerify, false},
    {"fold", kFold, false, "i"},
    {"deep", kDeep, false},
    {"repair", kRepair, false},
    {"dry-run", kDryRun, false},
    {"capacity", kCapacity, false},
    {"probe", kProbe, false},
    {"set", kSet, true},
    {"clear", kClear, false},
    {"no-history", kNoHistory, false},
    {"history-gaps", kHistoryGaps, false},
    {"force", kForce, false},
    {"indexed", kIndexed, false},
    {"from", kFrom, true},
    {"entry-b", kEntryB, true},
}};

// What reaches the card: the device, the retry answers and the progress line.
constexpr unsigned kCardOptions = kDevice | kRetries | kQuiet;
// What a command that writes an image file takes: no record in the write history.
constexpr unsigned kFileWriteOptions = kNoHistory;
// What a command that writes to the card takes besides.
constexpr unsigned kCardWriteOptions = kCardOptions | kYes | kNoVerify | kNoHistory | kHistoryGaps;

struct CommandRow {
  std::string_view name;
  std::size_t minOperands;
  std::size_t maxOperands;
  unsigned options;
  std::string_view help;
};

constexpr std::string_view kListHelp = R"HELP(Usage: mekoru-cli list SOURCE [--json] [--device DEV]

Lists the 15 directory entries of SOURCE, one line each: the entry number; its kind (first: the
first block of a save, continuation: a further block of a save, unreadable: the first block of a
save on the card whose title frame could not be read, free: anything else); for a save,
its number of blocks; the next block of the chain; for a continuation, the entry of its first
block (head); the number of icon frames; and the title, decoded from Shift-JIS for display, with
blanks and control characters trimmed at both ends. A continuation's title is "(Link With N)",
N being its head. The first block of a deleted save is listed as "deleted", with the size and
title undelete would bring back. The first line names the layout, and for a .vmp or PS3 .psv
whether its signature matches ("signature ok" or "signature bad": the file is read all the same,
and a write signs it anew); a .gme's comments follow the entries, one line each. A frame of the
card that could not be read, after the retries, is named on standard error once the listing is
written, and the exit status is then 1.
A frame that the card's broken-frame list (block 0, frames 16..35) names is read at its
replacement (block 0, frames 36..55), as the console reads it, by this and every other command
save a copy of the whole card; the list's frames follow the table, one line each.

  --json          one JSON document on standard output:
                  {"source": SOURCE, "format": FORMAT, "signature": SIGNATURE,
                   "entries": [15 objects]}
                  FORMAT is "card" or the layout SOURCE was read in: "raw", "psv-header",
                  "gme", "vgs", "vmp", "mcx-card", or for a single save "mcs", "psv", "ar" or
                  "raw-save" (a single save is listed as a card holding just it; "mekoru-cli
                  --help" lists the layouts); SIGNATURE is "ok", "bad" or "none"
                  each entry object has "entry", "kind", "title", "title_hex" (the title bytes
                  as the card directory holds them, in hex: the 92 bytes of a first block, the
                  continuation title of a continuation, empty for a free entry), "link" (the
                  link word, as a number), "blocks", "next", "head" and "icon_frames", with null
                  where a value does not apply; "deleted" (true for a free entry that holds a
                  block of a deleted save; the first block of a deleted save has its title);
                  for a first block "name" (the save's file name from its directory entry),
                  "product_code" and "region" (from that name: "America", "Europe", "Japan",
                  or its first two characters), null elsewhere; and "comment" (a .gme's
                  comment of the entry, null where there is none);
                  after "entries", when the broken-frame list names any frame,
                  "replaced_frames": [{"block", "frame", "replacement"}, ...]
  --device DEV    the port device for this run (SOURCE card)
)HELP";

constexpr std::string_view kBackupHelp =
    R"HELP(Usage: mekoru-cli backup OUT [--device DEV] [--retries N] [--quiet]

Reads all 1024 frames of the memory card into the raw card image file OUT (131072 bytes): the
window's All Copy from the card to a file, followed by saving the file. OUT is written only when
every frame was read, through a temporary file and a rename; a failed backup leaves no OUT, or
the old OUT as it was.

  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kRestoreHelp =
    R"HELP(Usage: mekoru-cli restore IN --yes [--device DEV] [--retries N] [--quiet] [--no-verify]

Writes the whole card image IN (in any layout list reads) onto the memory card, all 1024 frames:
the window's All Copy from a file to the card. The card must answer as a formatted card first.
A single-save file is refused (it would take the place of every save on the card): import puts
its save onto the card beside the others.
Without --yes nothing is written. A restore that fails part way leaves the frames written before the failure
on the card.

  --yes           write to the card
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  --no-verify     do not read back each frame written to the card and compare it
)HELP";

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
  --no-verify     do not read back each frame written to the card and compare it
)HELP";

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
)HELP";

constexpr std::string_view kSearchHelp =
    R"HELP(Usage: mekoru-cli search DIR [PATTERN] [--fold] [--recursive] [--mask MASK] [--json | --json-lines]

The search of the window's search page. Lists the files of directory DIR that match MASK (default
"*.ps"; several masks separated by ";", letters without regard to case; hidden files are not
listed), loads each as a card image and prints every directory entry whose title matches PATTERN,
as "TITLE<tab>FILE", in search order. FILE is the file's name; with --recursive, its path.
The hits of each file are written as soon as the file has been searched.

PATTERN (default "*") matches where it occurs anywhere in the title: "*" stands for any run of
bytes, "?" for one byte; letters are told apart by case. It is taken as UTF-8 and matched as
Shift-JIS bytes, in which a Japanese character is two bytes. An empty PATTERN matches every
non-empty title. A continuation block's title is "(Link With N)", N its first block; it is found
only when N is the lower entry number, since the entries are read in order.

With --fold (-i) PATTERN matches as it is typed: by characters, "?" being one character (a
two-byte one too); letters without regard to case; full-width letters, digits and symbols
("ＳＴＡＧＥ １") as their ASCII forms, half-width katakana ("ｽﾃｰｼﾞ") as full-width ones.

Files that are not card images are reported with the loader's message and passed over; with the
mask "*" every file is tried and those whose content is no card image or save of a layout read
(see "mekoru-cli --help") are passed over without a word. When no file matched MASK, "no file
matched MASK" is said; when files were searched and nothing matched, "Title Not Matched".

Exit status: 0 a title matched; 1 no title matched, or no file matched MASK; 2 the command line
is wrong; 3 DIR could not be searched.

  -i, --fold      match case- and width-folded, by characters (see above)
  --recursive     search DIR and every directory below it (not hidden ones, no symbolic links
                  to directories)
  --mask MASK     the file mask (default "*.ps"); "*" takes every file whose content is a card
  --json          one JSON document: an array of {"title", "file"} objects
  --json-lines    one {"title", "file"} JSON object on each line
)HELP";

constexpr std::string_view kIconHelp =
    R"HELP(Usage: mekoru-cli icon SOURCE --entry N --out FILE.png [--indexed] [--device DEV]

Writes the icon frames of the save whose first block is entry N of SOURCE as a PNG image: the
frames side by side, 16 x n pixels wide and 16 pixels high, in the colours of the save's palette.
A save without icon frames is refused. With --indexed the PNG is indexed: its palette is the
save's own 16 colours, in the save's order, and each pixel is the save's palette index, so that
icon-set takes it back unchanged.

  --entry N       the entry (1..15) of the save's first block
  --out FILE.png  the PNG file to write (replaced only when the command succeeds)
  --indexed       an indexed PNG with the save's own palette
  --device DEV    the port device for this run (SOURCE card)
)HELP";

constexpr int kMaxIconFrames = 3;

constexpr std::string_view kIconSetHelp =
    R"HELP(Usage: mekoru-cli icon-set TARGET --entry N --from FILE.png [FILE.png ...] [--yes]
                         [--device DEV]

Replaces the icon of the save whose first block is entry N of TARGET: its icon frames and its
16-colour palette. The pictures are PNG files of 16 x 16 pixels (one icon frame each) or strips
of them side by side, in order; together they give exactly as many frames as the save has icon
frames (one to three), never more, since the frames after them hold the game's data. An indexed
PNG's palette (at most 16 colours) is taken as it is, index for index, when every picture has the
same one (as `icon --indexed` writes); other pictures may have at most 16 colours, and more are
refused with their count. Each palette slot keeps the save's semi-transparency bit. An image
file keeps its layout; nothing else of the save changes.

  --entry N        the entry (1..15) of the save's first block
  --from FILE.png  a picture; more may follow it, or be given with more --from
  --yes            needed to write to the memory card
  --device DEV     the port device for this run (TARGET card)
)HELP";

constexpr std::string_view kMakeSampleHelp = R"HELP(Usage: mekoru-cli make-sample OUT

Writes the sample card image the program's demo uses into OUT (raw, 131072 bytes): a formatted
card with five saves, Japanese and ASCII Shift-JIS titles, icons animated in one, two and three
frames, and a save of three blocks. The image is the same on every run.
)HELP";

constexpr std::string_view kConvertHelp =
    R"HELP(Usage: mekoru-cli convert IN OUT [--format NAME] [--device DEV] [--retries N] [--quiet]

Writes the whole card image of IN into OUT, in the layout OUT's extension names:
  .mcr .mcd .mc .srm .bin .ddf .ps .mko   raw (131072 bytes)
  .gme                                    gme: DexDrive (3904-byte header)
  .mem .vgs                               vgs: Connectix Virtual Game Station (64-byte header)
  .vmp                                    vmp: PSP / PS Vita (128-byte header, signed as they
                                          check)
IN is a card image or single-save file of any layout mekoru-cli reads (a single save gives a
card holding just it), or "card" for the memory card, read in full. OUT is written through a
temporary file and a rename. Into the layout IN was read in, IN's header goes with the card:
a .gme's comments, a .vmp's seed (signed anew), the other bytes of a .mem's header.

  --format NAME   the layout of OUT whatever its extension: raw, psv-header (a 256-byte
                  "PSV" header), gme, vgs, vmp or mcx-card (the PS Vita's PocketStation card,
                  AES-128-CBC encrypted with a SHA-256 check; it has no extension of its own)
  --device DEV    the port device for this run (IN card)
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kExportHelp =
    R"HELP(Usage: mekoru-cli export SOURCE --entry N --out FILE [--format NAME] [--device DEV]

Writes the save whose first block is entry N of SOURCE into the single-save file FILE, in the
layout FILE's extension names:
  .mcs .ps1              mcs: the save's directory frame (128 bytes), then its blocks
  .psx .mcb .mcx .pda    ar: a 54-byte header (the save's file name and title), then its blocks
  .psv                   psv: the PS3's signed header (0x84 bytes), then its blocks
(Action Replay, GameShark and Xploder use ar.) FILE is written through a temporary file
and a rename.

  --entry N       the entry (1..15) of the save's first block
  --out FILE      the single-save file to write
  --format NAME   the layout of FILE whatever its extension: mcs, psv, ar, or raw-save (the
                  save's blocks alone; its name is carried by the file's name only, so name
                  FILE as the save is named: "list --json" shows it as "name")
  --device DEV    the port device for this run (SOURCE card)
)HELP";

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
)HELP";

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
)HELP";

constexpr std::string_view kFormatHelp =
    R"HELP(Usage: mekoru-cli format TARGET [--yes] [--device DEV] [--retries N] [--quiet]

Makes TARGET a freshly formatted card: the header frame "MC", the 15 directory entries free
(state 0xA0, next 0xFFFF), the broken-frame list empty, frame 63 a copy of the header, every
other byte zero. An image file TARGET that holds a card is written in the layout it has (its
header kept, its comments cleared); any other is created or replaced (raw, or in the layout its
extension names, as for convert); a single-save file is refused. On the card all 1024 frames are written, which needs --yes; the card
need only answer: a blank, never formatted or damaged card is formatted as well (the other card
commands refuse such a card).

  --yes           write to the card (TARGET card)
  --device DEV    the port device for this run
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
)HELP";

constexpr std::string_view kCheckHelp =
    R"HELP(Usage: mekoru-cli check TARGET [--json] [--deep] [--device DEV] [--retries N]
                        [--repair [--dry-run] [--yes]] [--capacity --yes]

Reads the whole directory of TARGET (an image file of any layout, or "card") and reports every
finding, one line each: its severity, the entry, block or frame it is about, and what is wrong.
Nothing is written unless --repair or --capacity asks for it.

Errors (the directory disagrees with itself): a check byte that is wrong (with the right value);
the header frame damaged (no "MC", or a wrong check byte); a chain that loops, that names no
block, or that leads into a free block or into another save; two saves sharing a block; a block
marked used that no chain reaches; a continuation whose first block is gone; a size field that
disagrees with the chain's length; a state byte that disagrees with its place in the chain, or
that no directory holds; a first block whose title frame is not a save's (no "SC").
Notes (worth knowing, nothing to mend): a deleted save whose blocks are still whole (undelete
brings it back), a frame replaced through the card's broken-frame list, a frame that failed to
read.

  --json          one JSON document: {"target", "format", "errors", "notes", "findings": [...]},
                  each finding {"severity", "kind", "entry", "block", "frame", "other",
                  "expected", "found", "text"} (null where a value does not apply), and with
                  --repair a "repair" object {"steps", "frames", "changes", "written"}
                  ("changes": per frame written, each byte's "offset", "before", "after")
  --deep          read every frame of every block too: on the card, the frames that fail to
                  read are named
  --repair        write the smallest change to the directory that makes it consistent and keeps
                  every save that can be kept: check bytes set; a size field set from a whole
                  chain; a broken chain joined again to the one run of loose blocks its size
                  field asks for; a block two saves share given to the save whose chain reaches
                  it first; a save whose chain cannot be made whole marked deleted with the
                  blocks it reaches, and reported; loose blocks marked deleted, never freed (so
                  undelete and export still reach them). Only directory frames change (and the
                  header frame when it is damaged); save blocks and the broken-frame list are
                  never written. The plan, each byte it changes and each frame written are
                  printed; a TARGET with no error is never written. An image is written back in the layout it was read in.
  --dry-run       with --repair: print the plan, write nothing
  --yes           write to the card (TARGET card)
  --capacity      the card only, with --yes: tell a card that holds half of what it claims (its
                  upper 64 KiB mirror its lower half) by writing a marker into a free frame of the
                  lower half, reading the frame 64 KiB above it, and putting the frame back as it
                  was; refused when the card has no free block in its lower half
  --device DEV    the port device for this run (TARGET card)
  --retries N     a frame that fails to read is tried again up to N times (default 3)

Exit status: 0 no errors; 1 errors found (after --repair: errors left), the repair or the
capacity test refused, or a half-capacity card; 2 the command line is wrong; 3 TARGET could not
be read (no such file, no card image, no card answering, or a directory frame that fails).
)HELP";

constexpr std::string_view kDevicesHelp =
    R"HELP(Usage: mekoru-cli devices [--probe]

Lists the card devices this machine has, as sysfs shows them, without opening anything: serial
ports (a USB one with its vendor and product id, its names and its driver), PS3 memory card
adaptors (by their USB id) and parallel ports, each with the device string that names it for
--device and for "mekoru-cli config set device". A USB serial port is named as a MemCARDuino or
PS1CardLink (memcarduino:/dev/ttyACM0); a DexDrive on it is dexdrive:/dev/ttyUSB0 instead. The
machine's own serial ports are named as a DexDrive's.

  --probe         open each reader, greet it and read its card's header frame once, and say
                  what answered or why nothing did (no answer, another greeting, no card, ...)

Exit status: 0 a device was found; 1 none was found; 2 the command line is wrong.
)HELP";

constexpr std::string_view kConfigHelp =
    R"HELP(Usage: mekoru-cli config get [device]
       mekoru-cli config set device DEV

The card device kept for the window and for mekoru-cli, in section "Port", key "Device" of the
settings file. "get" prints the device the card commands would use (the default /dev/parport0
when the settings file names none); "set" writes DEV into the user's own settings file,
$XDG_CONFIG_HOME/mekoru/Mekoru.ini (~/.config/mekoru/Mekoru.ini), which the window reads too,
and says so when a settings file beside the program is read before it.

Exit status: 0 done; 1 the file could not be written, or the key is unknown; 2 the command line
is wrong.
)HELP";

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
)HELP";

constexpr std::string_view kHistoryHelp =
    R"HELP(Usage: mekoru-cli history [TARGET] [--json] [--device DEV]

Lists the entries of the write history, newest first, one line each: the entry's id, its time,
the command, its target (an image file's canonical path, or the card's device) and what changed
in words. With TARGET only the entries of that image file, or for "card" those of the card on the
device (a virtual card: those of its image file). An entry the command did not finish (a killed
write) is marked "(cut short)".

Every command that writes records what it replaces before its first byte goes out: an image file
whole, the card's frames read first (a whole-card write reads all 1024). The history is in
$XDG_STATE_HOME/mekoru/history (~/.local/state/mekoru/history; as root, root's own), or where
"Dir" of section "History" of the settings file says; it keeps the newest entries up to MaxMiB
(256) and Days (90) there; Keep=0 or --no-history records nothing.

  --json          one JSON document: an array of {"id", "time", "command", "target", "kind",
                  "changed", "finished", "unreadable_frames"} objects
  --device DEV    the port device for TARGET card
)HELP";

constexpr std::string_view kUndoHelp =
    R"HELP(Usage: mekoru-cli undo [ID | TARGET] [--yes] [--device DEV] [--force] [--no-history]

Puts back what one entry of the write history replaced: the entry ID, the newest entry of TARGET
(an image file, or "card"), or with neither the newest entry. The target is checked first: a
file must hold what the write left (its hash); on the card every recorded frame must hold its old
or its new content (so a write cut short is undone too) and the directory must be that card's.
Otherwise nothing is written and what differs is said, unless --force; a different card is
always refused. The undo is a write of its own, recorded in the history, so it can be undone.
Writing to the card needs --yes.

  --yes           write to the card
  --force         put the recorded contents back although the target changed since
  --device DEV    the port device for the card
  --no-history    do not record the undo
)HELP";

constexpr std::string_view kCompareHelp =
    R"HELP(Usage: mekoru-cli compare A B [--entry N [--entry-b M]] [--json] [--device DEV]

Compares two cards or image files (either may be the word "card") and writes to neither.
Without --entry, whole cards: every save of A and of B, known by its file name
and title, is listed as "only in A", "only in B", "same" (its blocks are byte for byte the same)
or "differ", with the entries it has on each side, followed by the counts. With --entry, the
save whose first block is entry N of A against the one at entry M of B (entry N unless
--entry-b is given): "equal", or what differs: the file names, the number of blocks, and in each
block the runs of bytes that differ, by offset within the block (and frame and byte), with the
first 8 bytes of each side (at most 8 runs of a block are listed, then how many more).

  --entry N       the entry (1..15) of the save's first block in A
  --entry-b M     the entry (1..15) of the save's first block in B (default: N)
  --json          one JSON document: for whole cards {"a", "b", "same", "saves": [{"status":
                  "same", "differ", "only_a" or "only_b", "name", "title", "entry_a",
                  "entry_b"}]}; for two saves {"a", "b", "entry_a", "entry_b", "equal",
                  "name_a", "name_b", "blocks_a", "blocks_b", "differences": [{"block",
                  "offset", "length", "a", "b"}]}, the bytes in hex, every run listed
  --device DEV    the port device for this run (A or B card)

Exit status: 0 the same; 1 something differs; 2 the command line is wrong, or an entry holds no
save's first block; 3 A or B, or a save of it, could not be read.
)HELP";

constexpr std::array<CommandRow, 21> kCommands = {{
    {"list", 1, 1, kJson | kCardOptions, kListHelp},
    {"backup", 1, 1, kCardOptions | kFileWriteOptions, kBackupHelp},
    {"restore", 1, 1, kCardWriteOptions, kRestoreHelp},
    {"copy", 2, 2, kEntry | kCardWriteOptions, kCopyHelp},
    {"delete", 1, 1, kEntry | kCardWriteOptions, kDeleteHelp},
    {"search", 1, 2, kFold | kRecursive | kMask | kJson | kJsonLines, kSearchHelp},
    {"icon", 1, 1, kEntry | kOut | kIndexed | kCardOptions, kIconHelp},
    {"icon-set", 1, 1 + kMaxIconFrames,
     kEntry | kFrom | kCardOptions | kYes | kNoHistory | kHistoryGaps, kIconSetHelp},
    {"make-sample", 1, 1, kFileWriteOptions, kMakeSampleHelp},
    {"convert", 2, 2, kFormat | kCardOptions | kFileWriteOptions, kConvertHelp},
    {"export", 1, 1, kEntry | kOut | kFormat | kCardOptions | kFileWriteOptions, kExportHelp},
    {"import", 2, 2, kCardWriteOptions, kImportHelp},
    {"undelete", 1, 1, kEntry | kCardWriteOptions, kUndeleteHelp},
    {"format", 1, 1, kCardWriteOptions, kFormatHelp},
    {"check", 1, 1,
     kJson | kDeep | kRepair | kDryRun | kCapacity | kCardOptions | kYes | kNoHistory |
         kHistoryGaps,
     kCheckHelp},
    {"devices", 0, 0, kProbe, kDevicesHelp},
    {"config", 1, 3, 0, kConfigHelp},
    {"comment", 1, 1, kEntry | kSet | kClear | kFileWriteOptions, kCommentHelp},
    {"history", 0, 1, kJson | kDevice, kHistoryHelp},
    {"undo", 0, 1, kCardWriteOptions | kForce, kUndoHelp},
    {"compare", 2, 2, kEntry | kEntryB | kJson | kCardOptions, kCompareHelp},
}};

constexpr std::string_view kProgramHelp = R"HELP(Usage: mekoru-cli COMMAND ARGUMENTS [OPTIONS]

Backup, restore and save management for PlayStation memory cards and card image files, on the
same card code as the Mekoru window.

A SOURCE or TARGET is a card image file (raw 131072 bytes, behind a 256-byte "PSV" header, or
in the layouts of other tools: DexDrive .gme, VGS .mem/.vgs, PSP/Vita .vmp, the Vita's
PocketStation card mcx-card; a single-save file .mcs/.ps1, .psx/.mcb/.mcx/.pda, PS3 .psv or a
raw save (its blocks alone) reads as a card holding just its save; the layout is
recognised from the file's bytes and size, never from its name), or the word "card" for the
memory card on the configured port (write ./card for a file of that name). Entries are the directory entries 1..15, as "mekoru-cli list" shows them; commands act on
whole saves, named by the entries of their first blocks.

Commands:
  list SOURCE [--json]                         the 15 directory entries
  backup OUT                                   the whole card into the raw image file OUT
  restore IN --yes                             the whole image IN onto the card
  copy SOURCE TARGET --entry N [--entry M ...] copy saves into the free entries of TARGET
  delete TARGET --entry N [--entry M ...]      mark saves deleted
  search DIR [PATTERN] [-i] [--recursive] [--mask MASK] [--json | --json-lines]
                                               find the saves in image files by title
  icon SOURCE --entry N --out FILE.png [--indexed]
                                               a save's icon frames as a PNG strip
  icon-set TARGET --entry N --from FILE.png... replace a save's icon frames and palette
  make-sample OUT                              write the sample card image
  convert IN OUT [--format NAME]               a whole card image into another layout
  export SOURCE --entry N --out FILE           one save into a single-save file
  import FILE TARGET                           a single-save file's save into TARGET
  undelete TARGET --entry N                    bring back a deleted save
  format TARGET                                a freshly formatted card
  check TARGET [--json] [--deep] [--repair [--dry-run]] [--capacity]
                                               what is wrong with the directory, and its repair
  devices [--probe]                            the card readers and ports this machine has
  config get [device] | config set device DEV  the card device kept in the user's settings
  comment TARGET --entry N [--set TEXT | --clear]
                                               a save's comment in a DexDrive .gme
  history [TARGET] [--json]                    the write history, newest first
  undo [ID | TARGET] [--yes] [--force]         put back what a write replaced
  compare A B [--entry N [--entry-b M]] [--json]
                                               the saves two cards share, or two saves' bytes

Options of the commands that use the card:
  --device DEV    the port device for this run, in place of the settings file's: "direct",
                  a ppdev device such as /dev/parport0, virtual:IMAGE for the virtual card,
                  memcarduino:TTY[@BAUD] (MemCARDuino or PS1CardLink, 115200 baud unless
                  given), dexdrive:TTY, or ps3mca / ps3mca:BUS:ADDRESS (the PS3 adaptor);
                  "auto": the only card reader "mekoru-cli devices" finds
  --retries N     a frame that fails is tried again up to N times, then given up (default 3)
  --yes           allow writing to the card; without it a command stops before writing
  -q, --quiet     no progress line on standard error during card transfers (on a terminal:
                  where the transfer is, a bar, the share done, frames a second, time left)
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
A file that holds a single save is never made to hold anything else.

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

const CommandRow* FindCommand(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [name](const CommandRow& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

const OptionRow* FindOption(std::string_view name) {
  const auto it = std::find_if(kOptions.begin(), kOptions.end(),
                               [name](const OptionRow& o) { return o.name == name; });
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

// What CLI11 records for a flag given as "--NAME"; "--NAME=VALUE" records VALUE.
constexpr const char* kFlagGiven = "\x01given";

// One command as CLI11 reads it. Every command knows every option, so that an option of another
// command takes its value as it would there and is refused by name afterwards.
struct CommandParser {
  const CommandRow* row = nullptr;
  CLI::App* app = nullptr;
  std::array<CLI::Option*, kOptions.size()> options{};
};

// The place in kOptions of an option CLI11 found, or kOptions.size() for the operands.
std::size_t OptionIndex(const CommandParser& parser, const CLI::Option* option) {
  return static_cast<std::size_t>(std::find(parser.options.begin(), parser.options.end(), option) -
                                  parser.options.begin());
}

// ParseArgs with the options set up for every command (allCommands), or for the command only
// (nullptr: for none). parsedRow: the command CLI11 took, nullptr when it took none.
ParsedArgs ParseWith(const std::vector<std::string>& args, bool allCommands, const CommandRow* only,
                     const CommandRow*& parsedRow) {
  parsedRow = nullptr;
  ParsedArgs result;
  CliOptions& o = result.options;
  const auto fail = [&result](std::string reason) {
    if (result.error.empty()) result.error = std::move(reason);
  };

  // "--" ends the options: what follows it is all operands, and CLI11 reads what stands before.
  const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
  const std::vector<std::string> afterDashes(dashes == args.end() ? dashes : dashes + 1,
                                             args.end());
  // CLI11 takes its arguments last first. "--NAME=" gives an option the empty value, which CLI11
  // reads only as a word of its own.
  std::vector<std::string> reversed;
  for (auto it = std::make_reverse_iterator(dashes); it != args.rend(); ++it) {
    const OptionRow* option = it->starts_with("--") && it->ends_with("=")
                                  ? FindOption(std::string_view(*it).substr(2, it->size() - 3))
                                  : nullptr;
    if (option && option->takesValue) {
      reversed.emplace_back();
      reversed.push_back(it->substr(0, it->size() - 1));
    } else {
      reversed.push_back(*it);
    }
  }

  CLI::App app{"mekoru-cli"};
  app.set_help_flag("-h,--help");
  app.allow_extras();
  app.require_subcommand(0, 1);  // after the command, a command's name is an operand
  app.add_flag("--version", o.version);
  CLI::App* helpCommand = app.add_subcommand("help");
  helpCommand->set_help_flag();  // "help --help" asks for the help of a command named "--help"
  helpCommand->allow_extras();
  std::vector<std::string> helpTopic;
  helpCommand->add_option("command", helpTopic);

  std::vector<CommandParser> parsers;
  for (const CommandRow& row : kCommands) {
    CommandParser& parser = parsers.emplace_back();
    parser.row = &row;
    parser.app = app.add_subcommand(std::string(row.name));
    parser.app->set_help_flag("-h,--help");
    parser.app->allow_extras();
    parser.app->add_option("operands", o.operands);
    if (!allCommands && &row != only) continue;
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
      // A flag's names each give the same mark, so that "--NAME=VALUE" can be told from it.
      const std::string mark = kOptions[k].takesValue ? "" : "{" + std::string(kFlagGiven) + "}";
      std::string name = "--" + std::string(kOptions[k].name) + mark;
      if (!kOptions[k].shortName.empty())
        name.insert(0, std::string("-").append(kOptions[k].shortName).append(mark).append(","));
      parser.options[k] = kOptions[k].takesValue
                              ? parser.app->add_option(name)->expected(1)->multi_option_policy(
                                    CLI::MultiOptionPolicy::TakeAll)
                              : parser.app->add_flag(name);
    }
  }
  const auto parsedCommand = [&parsers]() -> const CommandParser* {
    for (const CommandParser& parser : parsers)
      if (parser.app->parsed()) return &parser;
    return nullptr;
  };

  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    o.help = true;
  } catch (const CLI::ArgumentMismatch& e) {
    // An option that takes a value stands last, or has an empty one: "--NAME: ...".
    const std::string what = e.what();
    const std::string name = what.substr(0, what.find(':'));
    const CommandParser* command = parsedCommand();
    const OptionRow* option =
        name.starts_with("--") ? FindOption(std::string_view(name).substr(2)) : nullptr;
    if (command && option && !(command->row->options & option->bit))
      fail("option " + name + " does not apply to " + std::string(command->row->name));
    else
      fail("option " + name + " needs a value");
    if (command && command->app->get_help_ptr()->count() > 0) o.help = true;
  } catch (const CLI::ParseError& e) {
    fail(e.what());
  }
  if (const CommandParser* taken = parsedCommand()) parsedRow = taken->row;

  // Anything CLI11 did not take before the command.
  if (const std::vector<std::string> stray = app.remaining(); !stray.empty()) {
    result.error.clear();
    fail(stray.front().starts_with("-")
             ? "unknown option " + Quoted(stray.front()) + " before the command"
             : "unknown command " + Quoted(stray.front()));
    return result;
  }
  if (helpCommand->parsed()) {
    o.help = true;
    if (const std::vector<std::string> extra = helpCommand->remaining();
        helpTopic.empty() && !extra.empty()) {
      fail("unknown command " + Quoted(extra.front()));
    } else if (!helpTopic.empty()) {
      if (!FindCommand(helpTopic.front()))
        fail("unknown command " + Quoted(helpTopic.front()));
      else
        o.command = helpTopic.front();
    }
    return result;
  }
  const CommandParser* command = parsedCommand();
  if (!command) {
    if (dashes != args.end())
      fail("unknown option '--' before the command");
    else if (!o.help && !o.version)
      fail("no command given");
    return result;
  }
  o.command = std::string(command->row->name);
  o.operands.insert(o.operands.end(), afterDashes.begin(), afterDashes.end());

  // Options CLI11 does not know.
  for (const std::string& arg : command->app->remaining()) {
    const std::size_t eq = arg.find('=');
    fail("unknown option " + Quoted(arg.starts_with("--") ? arg.substr(0, eq) : arg));
  }
  // The options given, in order, with their values.
  std::array<std::size_t, kOptions.size()> seen{};
  for (const CLI::Option* given : command->app->parse_order()) {
    const std::size_t k = OptionIndex(*command, given);
    if (k == kOptions.size()) continue;  // the operands
    const OptionRow& option = kOptions[k];
    const std::string name(option.name);
    const std::size_t occurrence = seen[k]++;
    const std::vector<std::string>& values = given->results();
    const std::string value = occurrence < values.size() ? values[occurrence] : std::string();
    if (!(command->row->options & option.bit)) {
      fail("option --" + name + " does not apply to " + o.command);
      continue;
    }
    if (!option.takesValue) {
      if (value != kFlagGiven) fail("option --" + name + " takes no value");  // "--NAME=VALUE"
    } else if (option.bit != kEntry && option.bit != kFrom && occurrence > 0) {
      fail("option --" + name + " given twice");
      continue;
    }

    switch (option.bit) {
      case kJson:
        o.json = true;
        break;
      case kJsonLines:
        o.jsonLines = true;
        break;
      case kRecursive:
        o.recursive = true;
        break;
      case kFold:
        o.fold = true;
        break;
      case kProbe:
        o.probe = true;
        break;
      case kYes:
        o.yes = true;
        break;
      case kQuiet:
        o.quiet = true;
        break;
      case kNoVerify:
        o.noVerify = true;
        break;
      case kDeep:
        o.deep = true;
        break;
      case kRepair:
        o.repair = true;
        break;
      case kDryRun:
        o.dryRun = true;
        break;
      case kCapacity:
        o.capacity = true;
        break;
      case kNoHistory:
        o.noHistory = true;
        break;
      case kHistoryGaps:
        o.historyGaps = true;
        break;
      case kForce:
        o.force = true;
        break;
      case kMask:
        o.mask = value;
        break;
      case kOut:
        o.out = value;
        break;
      case kFormat:
        o.format = value;
        break;
      case kSet:
        o.set = value;
        break;
      case kClear:
        o.clear = true;
        break;
      case kIndexed:
        o.indexed = true;
        break;
      case kFrom:
        o.from.push_back(value);
        break;
      case kDevice:
        if (value != "auto" && !card::IsCardDeviceForm(value))
          fail("--device takes " + std::string(card::kCardDeviceForms) + ", or auto; not " +
               Quoted(value));
        o.device = value;
        break;
      case kRetries:
        if (!ParseNumber(value, 0, 1000, o.retries))
          fail("--retries takes a number from 0 to 1000, not " + Quoted(value));
        break;
      case kEntryB: {
        int entry = 0;
        if (!ParseNumber(value, 1, 15, entry))
          fail("--entry-b takes an entry number from 1 to 15, not " + Quoted(value));
        else
          o.entryB = static_cast<std::uint8_t>(entry);
        break;
      }
      case kEntry: {
        int entry = 0;
        if (!ParseNumber(value, 1, 15, entry))
          fail("--entry takes an entry number from 1 to 15, not " + Quoted(value));
        else
          o.entries.push_back(static_cast<std::uint8_t>(entry));
        break;
      }
    }
  }
  if (o.help) {
    result.error.clear();  // the help is wanted, whatever else is wrong
    return result;
  }

  if (o.operands.size() < command->row->minOperands) {
    fail(o.command + " needs " +
         (command->row->minOperands == 1
              ? std::string("an operand")
              : std::to_string(command->row->minOperands) + " operands") +
         " (mekoru-cli " + o.command + " --help)");
  } else if (o.operands.size() > command->row->maxOperands) {
    fail("too many operands for " + o.command + ": " +
         Quoted(o.operands[command->row->maxOperands]));
  }
  // compare takes whole cards without --entry.
  if ((command->row->options & kEntry) && o.entries.empty() && o.command != "compare")
    fail(o.command + " needs --entry");
  if (o.command == "compare" && o.entries.size() > 1) fail("compare takes one --entry");
  if (o.entryB && o.entries.empty()) fail("--entry-b goes with --entry");
  if (o.command == "icon" && o.entries.size() > 1) fail("icon takes one --entry");
  if (o.command == "icon" && !o.out) fail("icon needs --out FILE.png");
  if (o.command == "icon-set" && o.entries.size() > 1) fail("icon-set takes one --entry");
  if (o.command == "icon-set" && o.operands.size() > 1) {
    // The pictures after TARGET: "--from a.png b.png".
    o.from.insert(o.from.end(), o.operands.begin() + 1, o.operands.end());
    o.operands.resize(1);
  }
  if (o.command == "icon-set" && o.from.empty()) fail("icon-set needs --from FILE.png");
  if ((o.command == "export" || o.command == "undelete" || o.command == "comment") &&
      o.entries.size() > 1)
    fail(o.command + " takes one --entry");
  if (o.command == "export" && !o.out) fail("export needs --out FILE");
  if (o.json && o.jsonLines) fail("--json and --json-lines cannot be given together");
  if (o.dryRun && !o.repair) fail("--dry-run goes with --repair");
  if (o.capacity && o.repair) fail("--capacity and --repair cannot be given together");
  if (o.capacity && !o.operands.empty() && o.operands[0] != kCardWord)
    fail("--capacity tests the memory card, not an image file (TARGET card)");
  if (o.set && o.clear) fail("--set and --clear cannot be given together");
  if (o.command == "copy" && o.operands.size() == 2 && o.operands[0] == kCardWord &&
      o.operands[1] == kCardWord)
    fail("copy needs two different cards: SOURCE and TARGET are both the memory card");
  return result;
}

}  // namespace

// Setting up CLI11's options for every command takes longer than the rest of the parse, and only
// the command CLI11 takes needs them (the others' options are never looked at): they are set up
// for the first word that names a command. A command line that CLI11 reads as any other (after
// "help", say) is read again with every command's options, as it always was.
ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
  const CommandRow* named = nullptr;
  for (auto it = args.begin(); it != dashes && named == nullptr; ++it) named = FindCommand(*it);
  const CommandRow* parsed = nullptr;
  ParsedArgs result = ParseWith(args, false, named, parsed);
  if (parsed != named) result = ParseWith(args, true, nullptr, parsed);
  return result;
}

std::string LayoutTable() {
  std::string table =
      "Layouts, by the names list shows and --format takes (a file is read in its layout whatever\n"
      "its name; a new file is written in the layout its extension names):\n";
  constexpr std::size_t kWidth = 100, kIndent = 14;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (!format.write && !format.writeSave) continue;  // a layout that is only refused
    std::string line = "  " + std::string(format.name);
    line.resize(kIndent, ' ');
    line += format.description;
    std::string extensions;
    for (const std::string_view extension : format.extensions)
      extensions += (extensions.empty() ? "" : " ") + std::string(extension);
    if (!extensions.empty()) {
      if (line.size() + 8 + extensions.size() > kWidth) {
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

std::string HelpText(const std::string& command) {
  if (const CommandRow* found = FindCommand(command)) return std::string(found->help);
  return std::string(kProgramHelp) + '\n' + LayoutTable();
}

}  // namespace cli
