// mekoru-cli compare A B: which saves two cards share, or where two saves differ.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "card/SaveTitle.h"
#include "cli/Json.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "platform/SjisText.h"

namespace cli {
namespace {

// Compares two opened cards without writing to either. CompareCommand opens both sides, and
// CompareSides picks the mode: Cards pairs the saves of the two sides by file name and title,
// while Saves sets two chosen entries against each other byte by byte. Both modes load saves
// through SaveAt, which copies name, title and blocks out of the card view, so the comparing works
// on those copies alone. The result leaves twice, as text or JSON on the output and as the exit
// status, where 1 means a difference and not an error.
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
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error

Exit status: 0 the same; 1 something differs; 2 the command line is wrong, or an entry holds no
save's first block; 3 A or B, or a save of it, could not be read.
)HELP";

// One side of a comparison: an opened card view and the name it is shown by.
struct CompareSide {
  std::string name;
  // Borrowed, not owned: the opened Side behind it must outlive the comparison. CompareCommand
  // keeps both as locals until CompareSides has returned.
  core::CardCore& core;
};

// How many bytes of each side a difference shows, and how many differences of one block the
// text lists (--json lists them all).
constexpr std::size_t kShownBytes = 8;
// The ninth differing run of a block is replaced by a line with the number left over.
constexpr std::size_t kListedRuns = 8;
constexpr auto kBlock = static_cast<std::size_t>(card::kBlockSize);
constexpr auto kFrame = static_cast<std::size_t>(card::kFrameSize);

// One save copied out of a view. Name and title stay raw bytes here because saves are matched on
// the bytes; they are decoded only when shown.
struct SaveOf {
  std::uint8_t entry = 0;
  std::string name;   // the file name's bytes
  std::string title;  // the title's bytes, as the view holds them
  card::SingleSave save;
};

std::string Shown(std::string_view bytes) { return platform::DecodeShiftJis(bytes); }
// Trimming is for display only. Cards matches untrimmed titles, so two titles that look alike in
// the output can still count as different.
std::string ShownTitle(std::string_view bytes) { return Shown(card::TrimmedTitle(bytes)); }

// Always two digits, high half first: 0xa7 gives kDigits[10] and kDigits[7], "a7"; 5 gives "05".
std::string Hex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[value >> 4], kDigits[value & 15]};
}

// Bytes are separated by single blanks. A count that reaches past the end is cut short there
// rather than read beyond the vector.
std::string HexRun(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
  std::string text;
  for (std::size_t i = at; i < at + count && i < bytes.size(); ++i)
    text += (text.empty() ? "" : " ") + Hex(bytes[i]);
  return text;
}

// A run of differing bytes within one block of the two saves.
struct Run {
  // Because it counts from 1, code that indexes the bytes must take one off first, as bytesAt in
  // Saves does.
  std::size_t block = 0;   // from 1
  std::size_t offset = 0;  // within the block
  std::size_t length = 0;
};

// Both vectors must hold at least the given number of whole blocks, since the indexing is
// unchecked; Saves passes the smaller count of the two. Runs come out ordered by block and then
// offset, which the text listing relies on. A run never crosses a block's end: if the last byte of
// block 1 and the first of block 2 differ, that makes two runs.
std::vector<Run> DifferingRuns(const std::vector<std::uint8_t>& a,
                               const std::vector<std::uint8_t>& b, std::size_t blocks) {
  std::vector<Run> runs;
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t base = k * kBlock;
    // The header has no increment because the body moves i itself: by one over an equal byte, or
    // over a whole run. If bytes 5, 6 and 7 of the first block differ, the run is {1, 5, 3} and
    // the scan goes on at 8.
    for (std::size_t i = 0; i < kBlock;) {
      if (a[base + i] == b[base + i]) {
        ++i;
        continue;
      }
      Run run{k + 1, i, 0};
      while (i < kBlock && a[base + i] != b[base + i]) ++i, ++run.length;
      runs.push_back(run);
    }
  }
  return runs;
}

// Holds references to the options, output and console, and copies of the two sides whose cores are
// still references, so an object must not outlive the call that made it.
class Compare {
 public:
  Compare(const CliOptions& o, std::ostream& out, Console& console, const CompareSide& a,
          const CompareSide& b)
      : o_(o), out_(out), console_(console), a_(a), b_(b) {}

  // Cards and Saves each print their result and answer the exit status.
  int Cards();
  int Saves();

 private:
  int Unreadable(const std::string& reason) {
    console_.Line("mekoru-cli: compare: " + reason);
    return kExitUnreadable;
  }
  // The saves of side; nullopt (reported) when one could not be read.
  std::optional<std::vector<SaveOf>> SavesOf(const CompareSide& side);
  // status is set only when nullopt comes back; on success it keeps the caller's value.
  std::optional<SaveOf> SaveAt(const CompareSide& side, std::uint8_t entry, int& status);

  const CliOptions& o_;
  std::ostream& out_;
  Console& console_;
  CompareSide a_, b_;
};

// Tells two failures apart through status: an entry that does not start a save is a wrong command
// line, while a save that starts there but cannot be read is kExitUnreadable. Each is reported
// here, so callers only pass the status on.
std::optional<SaveOf> Compare::SaveAt(const CompareSide& side, std::uint8_t e, int& status) {
  if (!card::IsFirstBlock(side.core.EntryLink(e))) {
    console_.Line("mekoru-cli: compare: entry " + std::to_string(e) + " of " + side.name +
                  " is not the first block of a save");
    status = kExitUsage;
    return std::nullopt;
  }
  SaveOf s;
  s.entry = e;
  side.core.EntryTitle(e, s.title);
  std::optional<card::SingleSave> save;
  // An entry whose title was not read counts as unreadable at once, without trying its blocks: an
  // incomplete title would spoil the matching in Cards.
  if (!side.core.TitleUnread(e)) save = ReadSave(side.core, e);
  if (!save) {
    status = Unreadable("the save at entry " + std::to_string(e) + " of " + side.name +
                        " could not be read");
    return std::nullopt;
  }
  s.save = std::move(*save);
  s.name = RawFileName(s.save.directory);
  return s;
}

// One unreadable save gives up the whole side, since a partial list would make saves look missing.
// Entries that start no save are skipped beforehand, so the local status can be dropped. A side
// without saves gives an empty list, not nullopt.
std::optional<std::vector<SaveOf>> Compare::SavesOf(const CompareSide& side) {
  std::vector<SaveOf> saves;
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
    if (!card::IsFirstBlock(side.core.EntryLink(e))) continue;
    int status = kExitOk;
    std::optional<SaveOf> s = SaveAt(side, e, status);
    if (!s) return std::nullopt;
    saves.push_back(std::move(*s));
  }
  return saves;
}

int Compare::Cards() {
  const std::optional<std::vector<SaveOf>> inA = SavesOf(a_);
  if (!inA) return kExitUnreadable;
  const std::optional<std::vector<SaveOf>> inB = SavesOf(b_);
  if (!inB) return kExitUnreadable;

  // The pointers lead into inA and inB, which stay unchanged until Cards returns. At least one of
  // them is set in each row; both are for "same" and "differ".
  struct Row {
    const char* status;
    const SaveOf* a;
    const SaveOf* b;
  };
  std::vector<Row> rows;
  // Marks the saves of B already paired, so that each is used once. With two saves of one name and
  // title in A and one in B, the first in entry order gets the twin and the second is "only_a",
  // whatever their blocks hold.
  std::vector<bool> matched(inB->size(), false);
  for (const SaveOf& s : *inA) {
    const SaveOf* twin = nullptr;
    for (std::size_t k = 0; k < inB->size() && !twin; ++k) {
      const SaveOf& t = (*inB)[k];
      if (matched[k] || t.name != s.name || t.title != s.title) continue;
      matched[k] = true;
      twin = &t;
    }
    // Comparing the vectors compares their sizes too, so a twin with another number of blocks is
    // "differ".
    rows.push_back({!twin                                ? "only_a"
                    : twin->save.blocks == s.save.blocks ? "same"
                                                         : "differ",
                    &s, twin});
  }
  for (std::size_t k = 0; k < inB->size(); ++k)
    if (!matched[k]) rows.push_back({"only_b", nullptr, &(*inB)[k]});
  // Two sides without any saves give no rows, for which all_of is true: they count as the same.
  const bool same = std::all_of(rows.begin(), rows.end(),
                                [](const Row& r) { return std::string_view(r.status) == "same"; });

  if (o_.json) {
    Json saves = Json::array();
    for (const Row& r : rows) {
      const SaveOf& s = r.a ? *r.a : *r.b;
      saves.push_back({{"status", r.status},
                       {"name", Shown(s.name)},
                       {"title", ShownTitle(s.title)},
                       {"entry_a", r.a ? Json(r.a->entry) : Json(nullptr)},
                       {"entry_b", r.b ? Json(r.b->entry) : Json(nullptr)}});
    }
    // The outer object is put together by hand so that each save stands on a line of its own.
    out_ << "{\"a\": " << JsonString(a_.name) << ", \"b\": " << JsonString(b_.name)
         << ", \"same\": " << (same ? "true" : "false") << ", \"saves\": [\n";
    for (std::size_t i = 0; i < saves.size(); ++i)
      out_ << "  " << JsonLine(saves[i]) << (i + 1 < saves.size() ? ",\n" : "\n");
    out_ << "]}\n";
    return same ? kExitOk : kExitFailed;
  }

  // In the order of the summary line: same, differ, only in A, only in B.
  int counts[4] = {};
  for (const Row& r : rows) {
    const std::string_view status = r.status;
    const SaveOf& s = r.a ? *r.a : *r.b;
    std::string where;
    if (status == "only_a") {
      where = "only in " + a_.name + " (entry " + std::to_string(r.a->entry) + ")";
      ++counts[2];
    } else if (status == "only_b") {
      where = "only in " + b_.name + " (entry " + std::to_string(r.b->entry) + ")";
      ++counts[3];
    } else {
      where = std::string(status == "same" ? "same" : "differ") + " (entry " +
              std::to_string(r.a->entry) + " / entry " + std::to_string(r.b->entry) + ")";
      ++counts[status == "same" ? 0 : 1];
    }
    out_ << where << ": " << Shown(s.name) << "  " << ShownTitle(s.title) << '\n';
  }
  out_ << counts[0] << " same, " << counts[1] << " differ, " << counts[2] << " only in " << a_.name
       << ", " << counts[3] << " only in " << b_.name << '\n';
  return same ? kExitOk : kExitFailed;
}

// Needs at least one entry, which CompareSides ensures by choosing Cards when there is none. A is
// loaded first, so when both entries are bad only A's is reported.
int Compare::Saves() {
  const std::uint8_t entryA = o_.entries.front();
  const std::uint8_t entryB = o_.entryB.value_or(entryA);
  int status = kExitOk;
  const std::optional<SaveOf> a = SaveAt(a_, entryA, status);
  if (!a) return status;
  const std::optional<SaveOf> b = SaveAt(b_, entryB, status);
  if (!b) return status;

  const std::size_t blocksA = a->save.blocks.size() / kBlock;
  const std::size_t blocksB = b->save.blocks.size() / kBlock;
  // Only the blocks both saves have are compared byte by byte; blocks beyond them show up through
  // the unequal counts, which alone are enough to deny equality.
  const std::vector<Run> runs =
      DifferingRuns(a->save.blocks, b->save.blocks, std::min(blocksA, blocksB));
  const bool sameName = a->name == b->name;
  const bool equal = sameName && blocksA == blocksB && runs.empty();
  const std::string head = "entry " + std::to_string(entryA) + " of " + a_.name + " and entry " +
                           std::to_string(entryB) + " of " + b_.name;
  const auto bytesAt = [](const SaveOf& s, const Run& r, std::size_t count) {
    return HexRun(s.save.blocks, (r.block - 1) * kBlock + r.offset, count);
  };

  if (o_.json) {
    Json differences = Json::array();
    for (const Run& r : runs) {
      // Only the bytes shown are cut to eight; the length written beside them is that of the full
      // run.
      const std::size_t shown = std::min(r.length, kShownBytes);
      differences.push_back({{"block", r.block},
                             {"offset", r.offset},
                             {"length", r.length},
                             {"a", bytesAt(*a, r, shown)},
                             {"b", bytesAt(*b, r, shown)}});
    }
    const Json doc = {{"a", a_.name},
                      {"b", b_.name},
                      {"entry_a", entryA},
                      {"entry_b", entryB},
                      {"equal", equal},
                      {"name_a", Shown(a->name)},
                      {"name_b", Shown(b->name)},
                      {"blocks_a", blocksA},
                      {"blocks_b", blocksB},
                      {"differences", differences}};
    out_ << JsonLine(doc) << '\n';
    return equal ? kExitOk : kExitFailed;
  }

  if (equal) {
    out_ << head << ": equal\n";
    return kExitOk;
  }
  out_ << head << " differ\n";
  if (!sameName) out_ << "file name: " << Shown(a->name) << " / " << Shown(b->name) << '\n';
  if (blocksA != blocksB) {
    out_ << "blocks: " << blocksA << " / " << blocksB << '\n';
    // Starts after the last common block: with 1 block against 3, blocks 2 and 3 are named as
    // being only in the longer save.
    for (std::size_t k = std::min(blocksA, blocksB) + 1; k <= std::max(blocksA, blocksB); ++k)
      out_ << "block " << k << ": only in " << (blocksA > blocksB ? a_.name : b_.name) << '\n';
  }
  std::size_t listed = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    if (i > 0 && runs[i - 1].block != r.block) listed = 0;
    // The count is raised after the test, so the first eight runs see 0 to 7 and are listed. The
    // ninth sees 8 and prints how many remain, itself included: 11 runs give eight lines and "3
    // more". Later runs of the block see higher counts and are passed over below.
    if (listed++ == kListedRuns) {
      const auto more = static_cast<std::size_t>(
          std::count_if(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.end(),
                        [&r](const Run& x) { return x.block == r.block; }));
      out_ << "block " << r.block << ": " << more << " more difference(s)\n";
    }
    if (listed > kListedRuns) continue;
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%04zx", r.offset);
    const std::size_t shown = std::min(r.length, kShownBytes);
    out_ << "block " << r.block << ", offset " << offset << " (frame " << r.offset / kFrame
         << ", byte " << r.offset % kFrame << "): " << r.length
         << " byte(s) differ: " << bytesAt(*a, r, shown) << (shown < r.length ? " ..." : "")
         << " / " << bytesAt(*b, r, shown) << (shown < r.length ? " ..." : "") << '\n';
  }
  return kExitFailed;
}

// Without --entry: the saves of a and b by file name and title, each only in a, only in b, the
// same or differing. With --entry N [--entry-b M]: the save at entry N of a against the one at
// entry M (N unless given) of b, block by block. Answers 0 when all is the same, 1 when anything
// differs, 2 when an entry names no save, 3 when a save could not be read.
int CompareSides(const CliOptions& o, std::ostream& out, Console& console, const CompareSide& a,
                 const CompareSide& b) {
  Compare compare(o, out, console, a, b);
  return o.entries.empty() ? compare.Cards() : compare.Saves();
}

int CompareCommand(CommandRun& run) {
  const CliOptions& o = run.o;
  Side a, b;
  // Does not go through the usual open failure answer: here 1 already means that something
  // differs, so an unreadable side must answer 3.
  if (!run.Open(a, o.operands[0], false) || !run.Open(b, o.operands[1], false))
    return kExitUnreadable;
  return CompareSides(o, run.out, run.console, {a.Name(), *a.core}, {b.Name(), *b.core});
}

// Without --entry compare takes whole cards.
std::string CheckLine(CliOptions& o) {
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  // Without --entry whole cards are compared and --entry-b would be ignored in silence.
  if (o.entryB && o.entries.empty()) return "--entry-b goes with --entry";
  // One card cannot be read twice at once, and is the same as itself.
  if (o.operands.size() == 2 && o.operands[0] == kCardWord && o.operands[1] == kCardWord)
    return "compare card card compares the memory card with itself: give an image file (a backup "
           "of it) for A or B";
  return {};
}

}  // namespace

const Command kCompareCommand = {
    .name = "compare",
    .synopsis = "A B [--entry N [--entry-b M]] [--json]",
    .summary = "the saves two cards share, or two saves' bytes",
    .minOperands = 2,
    .maxOperands = 2,
    .options = kEntry | kEntryB | kJson | kCardOptions,
    .help = kCompareHelp,
    .run = CompareCommand,
    .check = CheckLine,
};

}  // namespace cli
