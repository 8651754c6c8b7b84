// mekoru-cli list SOURCE: the 15 directory entries.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/Json.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"
#include "platform/SjisText.h"

namespace cli {
namespace {

constexpr std::string_view kListHelp =
    R"HELP(Usage: mekoru-cli list SOURCE [--json] [--device DEV]

Lists the 15 directory entries of SOURCE, one line each: the entry number; its kind (first: the
first block of a save, continuation: a further block of a save, unreadable: the first block of a
save on the card whose title frame could not be read, free: anything else); for a save,
its number of blocks; the next block of the chain; for a continuation, the entry of its first
block (head); the number of icon frames; and the title, decoded from Shift-JIS for display, with
blanks and control characters trimmed at both ends. A continuation's title is "(Link With N)"
in an image file, N being its head, and "(Link)" on the card. The first block of a deleted save is listed as "deleted", with the size and
title undelete would bring back. The first line names the layout, and for a .vmp or PS3 .psv
whether its signature matches ("signature ok" or "signature bad": the file is read all the same,
and a write signs it anew). The saves' file names follow the entries, one line each: the region
prefix (BI Japan, BA America, BE Europe), the product code and the identifier after it ("edit"
rewrites them); then a .gme's comments, one line each; last, how many of the 15 blocks are
free. A frame of the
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
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
)HELP";

// The defaults describe a free entry. Describe fills in what the directory links tell,
// DescribeDirectory what the raw directory frame tells, and List adds comments and the data of
// deleted saves. An optional left empty becomes null in JSON and "-" in the table.
struct EntryInfo {
  int entry = 0;
  // Holds string literals, so comparisons go through std::string_view; comparing the pointers
  // would not compare the text.
  const char* kind = "free";
  std::string title;  // bytes as the accessor holds them
  std::uint32_t link = 0;
  std::optional<int> blocks, next, head, iconFrames;
  bool deleted = false;  // a free entry holding a deleted save's block
  std::optional<std::string> name, productCode, region;  // first blocks: from the file name
  std::string prefix, identifier;  // the name's first two bytes and what follows its product code
  std::string comment;  // the DexDrive comment of the entry (Shift-JIS bytes), "" for none
};

Json JsonText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// What the directory frame of an entry adds: the deleted mark, and for a first block the save's
// file name ("BASLUS-01234..."), the product code within it and the region its first two
// letters name.
void DescribeDirectory(const card::Frame& dir, EntryInfo& info) {
  // The state byte counts as deleted just for an entry whose links made it "free", so kind must be
  // settled by Describe before this runs.
  const std::uint8_t state = dir[card::kDirState];
  info.deleted = std::string_view(info.kind) == "free" && state >= card::kStateDeletedFirst &&
                 state <= card::kStateDeletedLast;
  // Other kinds leave name, productCode and region empty, which JSON shows as null. That includes
  // the first block of a deleted save, whose kind is still "free" at this point.
  if (std::string_view(info.kind) != "first" && std::string_view(info.kind) != "unreadable") return;
  // The name is cut up as raw bytes and each piece decoded afterwards, because decoding can change
  // the byte offsets. "BASLUS-01234GAME" gives the prefix "BA", the product code "SLUS-01234" (ten
  // bytes from offset 2) and the identifier "GAME" (from offset 12).
  const std::string name = RawFileName(dir);
  info.name = platform::DecodeShiftJis(name);
  // substr throws when its start lies beyond the end, so a name of two bytes or fewer gets an
  // empty code instead; the identifier below is guarded in the same way at 12.
  std::string code = name.size() > 2 ? name.substr(2, 10) : std::string();
  info.productCode = platform::DecodeShiftJis(code);
  const std::string prefix = name.substr(0, std::min<std::size_t>(2, name.size()));
  info.prefix = platform::DecodeShiftJis(prefix);
  info.identifier = platform::DecodeShiftJis(name.size() > 12 ? name.substr(12) : std::string());
  // A prefix other than these three is passed on as its own two characters, so region is set for
  // any name, though it may be empty when the name is.
  info.region = prefix == "BA"   ? "America"
                : prefix == "BE" ? "Europe"
                : prefix == "BI" ? "Japan"
                                 : platform::DecodeShiftJis(prefix);
}

// Builds the record of entry e from what the core knows of the directory and titles. The link word
// decides the kind, and the kind decides which of the other fields are filled.
EntryInfo Describe(const core::CardCore& core, std::uint8_t e) {
  EntryInfo info;
  info.entry = e;
  info.link = core.EntryLink(e);
  const bool first = card::IsFirstBlock(info.link);
  const bool continuation = card::IsContinuation(info.link);
  // A free entry returns with just its number and link word set; List looks at its directory frame
  // later for traces of a deleted save.
  if (!first && !continuation) return info;
  // A first block whose title frame could not be read: the save is there, what it is is not
  // known.
  info.kind = first ? (core.TitleUnread(e) ? "unreadable" : "first") : "continuation";
  core.EntryTitle(e, info.title);
  // The link word counts the next block from 0 while entries count from 1, so a stored 4 is shown
  // as entry 5. The end mark leaves next empty. The head below is used as stored, with nothing
  // added.
  if (card::LinkNext(info.link) != card::kNextEnd) info.next = card::LinkNext(info.link) + 1;
  if (first) info.blocks = core.ChainLength(e);
  if (continuation) info.head = card::LinkHead(info.link);
  // With an icon frame unread the count is left empty, so the table shows "-" rather than a number
  // that may be wrong.
  if (!core.UnreadIconFrame(e)) info.iconFrames = core.IconFrameCount(e);
  return info;
}

Json JsonNumber(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// Right-aligns a number: 7 in width 5 becomes four blanks and "7", and an empty value four blanks
// and "-". Text wider than the column is printed whole; the size test also keeps the unsigned
// subtraction from wrapping round.
std::string Column(const std::optional<int>& value, std::size_t width) {
  std::string text = value ? std::to_string(*value) : "-";
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// Collects all entries first, then the directory frames, and prints at the end, as JSON or as a
// table. A frame that cannot be read does not stop the listing: it leaves gaps in the entry and a
// line in unread, which listed() reports after the output and turns into the exit status.
int List(CommandRun& run) {
  const CliOptions& o = run.o;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  const std::string format = source.isCard ? "card" : FileFormat(*source.core);

  // Null for a card, which has no file layout; the signature is then kNone and the comments are
  // passed over.
  const card::FileLayout* layout =
      source.isCard ? nullptr : &source.core->FileAccessor()->LoadedLayout();
  const card::SignatureCheck signature = layout ? layout->signature : card::SignatureCheck::kNone;

  // Every frame the listing could not read, as the line that says so; any makes the listing fail
  // once it is shown.
  std::vector<std::string> unread;
  std::vector<EntryInfo> entries;
  bool anyComment = false;
  // Entries count from 1, since block 0 holds the directory; entries[i] therefore describes entry
  // i + 1.
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
    entries.push_back(Describe(*source.core, e));
    if (source.core->TitleUnread(e))
      unread.push_back("the title frame of entry " + std::to_string(e) + " (" +
                       FramePlaceWords(e, 0) + ") could not be read");
    // An unread icon frame is reported at the first block of a save, so a continuation adds no
    // line of its own.
    if (const auto icon = source.core->UnreadIconFrame(e);
        icon && card::IsFirstBlock(entries.back().link))
      unread.push_back("the icon of the save at entry " + std::to_string(e) +
                       " could not be read at " + FramePlaceWords(icon->block, icon->frame));
    // A comment is shown for a save (or a deleted save) that has one.
    if (layout && std::string_view(entries.back().kind) != "continuation")
      entries.back().comment = card::Comment(*layout, e);
    // Decides whether the table of comments is printed at all, heading included.
    anyComment = anyComment || !entries.back().comment.empty();
  }
  // Captures unread by reference, so failures added by the directory loop below are reported too.
  // It must be called after the listing has been written.
  const auto listed = [&] {
    for (const std::string& line : unread) run.Fail(line);
    return unread.empty() ? kExitOk : kExitFailed;
  };
  // The frames read and written at their replacements, which the broken-frame list names.
  const auto replaced = source.core->Accessor().BrokenFrameList().Replacements();

  // The directory frames: all of them for --json, the free entries' for the deleted saves
  // otherwise. A deleted save's first block is listed with its title and size, what undelete
  // would bring back.
  for (EntryInfo& x : entries) {
    // The text listing needs the directory frame for the names of saves and for finding deleted
    // ones, so continuations and unreadable entries are skipped, which spares a read for each.
    if (!o.json && std::string_view(x.kind) != "free" && std::string_view(x.kind) != "first")
      continue;
    const auto e = static_cast<std::uint8_t>(x.entry);
    // The directory frame of entry e is frame e of block 0, while its title frame is frame 0 of
    // block e.
    const auto dir = ReadFrame(*source.core, 0, e);
    if (!dir) {
      unread.push_back("the directory frame of entry " + std::to_string(e) + " (" +
                       FramePlaceWords(0, e) + ") could not be read");
      // The entry stays as Describe left it: a free one whose directory frame failed is listed as
      // plain "free", with nothing said of a deleted save.
      continue;
    }
    DescribeDirectory(*dir, x);
    // A later block of a deleted save gets just its deleted mark; title and size belong to the
    // first block.
    if (!x.deleted || (*dir)[card::kDirState] != card::kStateDeletedFirst) continue;
    // Describe left this title empty because the entry is free, so the text is taken from the
    // title frame itself. The fixed length copies embedded zero bytes too, which title_hex then
    // shows.
    if (const auto titleFrame = ReadFrame(*source.core, e, 0)) {
      x.title.assign(reinterpret_cast<const char*>(titleFrame->data()) + card::kTitleText,
                     card::kTitleLength);
    } else {
      unread.push_back("the title frame of the deleted save at entry " + std::to_string(e) + " (" +
                       FramePlaceWords(e, 0) + ") could not be read");
    }
    // JSON keeps the kind "free" and tells deleted saves by the "deleted" field; just the text
    // listing changes the kind and shows the size.
    if (!o.json) {
      x.kind = "deleted";
      // Sizes of live saves come from following the chain; for a deleted one the count is taken
      // from its own directory frame.
      x.blocks = card::BlockCount(*dir);
    }
  }

  // The outer object is written by hand and each entry through JsonLine, which puts one entry on a
  // line. Strings in the hand-written part have to pass through JsonString to be quoted.
  if (o.json) {
    run.out << "{\"source\": " << JsonString(source.operand)
            << ", \"format\": " << JsonString(format)
            << ", \"signature\": " << JsonString(std::string(card::SignatureWord(signature)))
            << ", \"entries\": [\n";
    // The index serves the separator: a comma follows each entry but the last, as JSON allows no
    // trailing one.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const EntryInfo& x = entries[i];
      // "title" is the decoded text for reading, "title_hex" the bytes as held, so a reader can
      // recover what decoding and trimming lose.
      const Json entry = {
          {"entry", x.entry},
          {"kind", x.kind},
          {"title", DisplayTitle(x.title)},
          {"title_hex", HexBytes(x.title)},
          {"link", x.link},
          {"blocks", JsonNumber(x.blocks)},
          {"next", JsonNumber(x.next)},
          {"head", JsonNumber(x.head)},
          {"icon_frames", JsonNumber(x.iconFrames)},
          {"deleted", x.deleted},
          {"name", JsonText(x.name)},
          {"product_code", JsonText(x.productCode)},
          {"region", JsonText(x.region)},
          {"comment",
           x.comment.empty() ? Json(nullptr) : Json(platform::DecodeShiftJis(x.comment))}};
      run.out << "  " << JsonLine(entry) << (i + 1 < entries.size() ? ",\n" : "\n");
    }
    run.out << "]";
    // The key is left out altogether when no frame is replaced, rather than given an empty array.
    if (!replaced.empty()) {
      run.out << ", \"replaced_frames\": [";
      for (std::size_t i = 0; i < replaced.size(); ++i) {
        const Json frame = {{"block", replaced[i].block},
                            {"frame", replaced[i].frame},
                            {"replacement", replaced[i].replacement}};
        run.out << (i > 0 ? ", " : "") << JsonLine(frame);
      }
      run.out << "]";
    }
    run.out << "}\n";
    // The document is closed before failures are reported, so standard output holds complete JSON
    // even when the exit status is kExitFailed.
    return listed();
  }

  run.out << source.operand << " (" << format;
  if (signature != card::SignatureCheck::kNone)
    run.out << ", signature " << card::SignatureWord(signature);
  run.out << ")\n";
  run.out << "ENTRY  KIND          BLOCKS  NEXT  HEAD  FRAMES  TITLE\n";
  for (const EntryInfo& x : entries) {
    // Padded to the 14 columns the heading gives KIND; the longest kind, "continuation", takes 12.
    // The widths of the numeric columns after BLOCKS include the two blanks between columns.
    std::string kind = x.kind;
    kind.resize(14, ' ');
    run.out << Column(x.entry, 5) << "  " << kind << Column(x.blocks, 6) << Column(x.next, 6)
            << Column(x.head, 6) << Column(x.iconFrames, 8);
    // Skipping an empty title avoids trailing blanks on the line of a free entry.
    if (!x.title.empty()) run.out << "  " << DisplayTitle(x.title);
    run.out << '\n';
  }
  // The saves' names: region, product code and identifier.
  bool anyName = false;
  // The heading is printed on meeting the first named save, so a card without one gets no empty
  // table. Deleted and unreadable entries are left out by the test on kind.
  for (const EntryInfo& x : entries) {
    if (std::string_view(x.kind) != "first" || !x.name) continue;
    if (!anyName) run.out << "ENTRY  REGION   PRODUCT     IDENTIFIER\n";
    anyName = true;
    std::string region = x.prefix;
    // The max makes resize pad but never cut, so a longer decoded text keeps all its bytes and
    // merely shifts the columns after it.
    region.resize(std::max<std::size_t>(region.size(), 7), ' ');
    // Dereferenced without a test because DescribeDirectory sets productCode whenever it sets
    // name, and name was tested above.
    std::string code = *x.productCode;
    code.resize(std::max<std::size_t>(code.size(), 10), ' ');
    run.out << Column(x.entry, 5) << "  " << region << "  " << code << "  " << x.identifier << '\n';
  }
  if (anyComment) {
    run.out << "ENTRY  COMMENT\n";
    for (const EntryInfo& x : entries)
      if (!x.comment.empty())
        run.out << Column(x.entry, 5) << "  " << platform::DecodeShiftJis(x.comment) << '\n';
  }
  for (const auto& r : replaced)
    run.out << "frame " << r.frame << " of block " << r.block << " is replaced by frame "
            << r.replacement << " of block 0 (the card's broken-frame list)\n";
  // Deleted entries count as free, since their blocks can be used again. With one save of three
  // blocks and a deleted save of two, the count is 12: one "deleted", eleven "free".
  const auto free = std::count_if(entries.begin(), entries.end(), [](const EntryInfo& x) {
    return std::string_view(x.kind) == "free" || std::string_view(x.kind) == "deleted";
  });
  // The conversion to int makes the count print as a number even if its type is byte-sized, which
  // a stream would print as a character.
  run.out << free << " of " << int{card::kEntryCount} << " blocks free\n";
  return listed();
}

}  // namespace

// One operand is required and no more, which List relies on when it reads operands[0] unchecked.
const Command kListCommand = {
    .name = "list",
    .synopsis = "SOURCE [--json]",
    .summary = "the 15 directory entries",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kJson | kCardOptions,
    .help = kListHelp,
    .run = List,
};

}  // namespace cli
