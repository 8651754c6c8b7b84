// mekoru-cli check TARGET: what is wrong with the directory, and its repair.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/ImageFormats.h"
#include "cli/Json.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/CardCheck.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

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
                  printed; a TARGET with no error is never written. An image is written back
                  in the layout it was read in.
  --dry-run       with --repair: print the plan, write nothing
  --yes           write to the card (TARGET card)
  --capacity      the card only, with --yes: tell a card that holds half of what it claims (its
                  upper 64 KiB mirror its lower half) by writing a marker into a free frame of the
                  lower half, reading the frame 64 KiB above it, and putting the frame back as it
                  was; refused when the card has no free block in its lower half
  --device DEV    the port device for this run (TARGET card)
  --retries N     a frame that fails to read is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-verify     do not read back each frame written to the card and compare it
  --no-history    record nothing in the write history ("mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)

Exit status: 0 no errors; 1 errors found (after --repair: errors left), the repair or the
capacity test refused, or a half-capacity card; 2 the command line is wrong; 3 TARGET could not
be read (no such file, no card image, no card answering, or a directory frame that fails).
)HELP";

// One frame a check writes: where, what it held and what it gets.
struct CheckWrite {
  int block = 0;
  int frame = 0;
  card::Frame before{};
  card::Frame after{};
};

// What check works on: an image file's card held in memory, or the card read frame by frame.
struct CheckTarget {
  std::string name;
  std::string where;                          // name, and for the card its device, for failures
  std::string format;                         // "card", or the layout the file was read in
  const card::ImageFormat* layout = nullptr;  // an image file's layout
  card::FileLayout file;                      // what that file held besides its card
  std::unique_ptr<card::CardImage> image;     // an image file's card
  Side card;                                  // the memory card
};

std::string CheckSeverity(card::Severity severity) {
  return severity == card::Severity::kError ? "error" : "note";
}

std::string HexByte(std::uint8_t value) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
}

Json JsonFinding(const card::Finding& f) {
  const auto opt = [](int v, int none) { return v == none ? Json(nullptr) : Json(v); };
  const auto num = [](const std::optional<std::uint32_t>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  return {{"severity", CheckSeverity(card::SeverityOf(f.kind))},
          {"kind", card::KindName(f.kind)},
          {"entry", f.block >= 0 ? Json(nullptr) : Json(f.entry)},
          {"block", opt(f.block, -1)},
          {"frame", opt(f.frame, -1)},
          {"other", opt(f.other, 0)},
          {"expected", num(f.expected)},
          {"found", num(f.found)},
          {"text", card::Place(f) + ": " + card::Describe(f)}};
}

bool OpenCheckTarget(CommandRun& run, CheckTarget& t) {
  const CliOptions& o = run.o;
  const std::string& operand = o.operands[0];
  t.name = operand;
  t.where = operand;
  if (operand == kCardWord) {
    t.name = "the memory card";
    t.format = "card";
    // Any card that answers: a damaged header frame is one of the things to find.
    if (!run.OpenCard(t.card, true)) return false;
    t.where = "the memory card on " + t.card.core->PortDevice;
    // The check reads and repairs every frame where it lies (it follows the broken-frame list
    // itself), as it does in an image file, and whatever the header frame holds.
    t.card.core->Accessor().FollowBrokenFrames = false;
    t.card.core->CardAccessor()->HeaderMustBeFormatted = false;
    return true;
  }
  const std::optional<std::string> path = run.InputPath(operand);
  if (!path) return false;
  if (IsStandardStream(operand)) t.name = t.where = kStandardInputName;
  card::ImageFileRead read = card::ReadImageFile(*path, nullptr, run.OpenFor(operand));
  if (read.openError) {
    run.Fail(*read.openError);
    return false;
  }
  if (read.format && read.image) {
    t.layout = read.format;
    t.file = std::move(read.layout);
    t.format = std::string(read.format->name);
    t.image = std::move(read.image);
    return true;
  }
  // A raw image whose header frame lost its "MC" is no card image to the layouts, but still
  // a card to check.
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec) &&
      std::filesystem::file_size(*path, ec) == card::kCardSize) {
    const std::string bytes = platform::ReadWholeFile(*path, card::kCardSize);
    if (bytes.size() == card::kCardSize) {
      t.layout = card::FindImageFormat("raw");
      t.format = "raw";
      t.image = std::make_unique<card::CardImage>();
      std::copy(bytes.begin(), bytes.end(), t.image->begin());
      return true;
    }
  }
  run.Fail("cannot read " + t.name + " as a card image: " +
           (read.refusal ? read.refusal->reason : std::string("not a card image")));
  return false;
}

std::optional<card::Frame> CheckRead(CommandRun& run, CheckTarget& t, int block, int frame) {
  const CliOptions& o = run.o;
  if (t.image) return card::GetFrame(*t.image, block, frame);
  // The card: a frame that fails is tried again, as a transfer would be.
  for (int attempt = 0; attempt <= o.retries; ++attempt)
    if (auto data = ReadFrame(*t.card.core, static_cast<std::uint8_t>(block),
                              static_cast<std::uint8_t>(frame)))
      return data;
  return std::nullopt;
}

// Every frame check writes goes through here, after ReadFirst of the card's. An image file is
// written whole, in the layout it was read in, only when every frame is in place; the card frame by
// frame (each read back unless --no-verify).
bool ApplyCheckWrites(CommandRun& run, CheckTarget& t, const std::vector<CheckWrite>& writes) {
  const CliOptions& o = run.o;
  if (t.image) {
    for (const CheckWrite& w : writes) card::PutFrame(*t.image, w.block, w.frame, w.after);
    // The file keeps its layout: its header, comments and signature.
    const card::ImageFormat* layout =
        t.layout && t.layout->write ? t.layout : CardLayoutFor(t.name);
    platform::WriteFileAtomically(t.name, t.file.format && t.file.format->write
                                              ? card::WriteOver(t.file, *t.image)
                                              : layout->write(*t.image));
    return true;
  }
  for (const CheckWrite& w : writes) {
    std::string err;
    for (int attempt = 0; attempt <= o.retries; ++attempt) {
      t.card.core->WriteBlock(static_cast<std::uint8_t>(w.block),
                              static_cast<std::uint8_t>(w.frame), w.after, err);
      if (err.empty() || t.card.core->WriteStopped()) break;
    }
    if (!err.empty()) {
      run.Fail("block " + std::to_string(w.block) + ", frame " + std::to_string(w.frame) +
               " could not be written; the frames written before it stay on " + t.where +
               CardRefusal(t.card));
      return false;
    }
  }
  return true;
}

// Before the writes of the card: the frames they replace are read first and recorded in the
// write history (PreReadCard); false after saying why the writes are not to go ahead.
bool ReadFirst(CommandRun& run, const CheckTarget& t, const std::vector<CheckWrite>& writes) {
  if (t.image) return true;
  std::vector<card::TMko_Act::FramePlace> frames;
  frames.reserve(writes.size());
  for (const CheckWrite& w : writes)
    frames.push_back({static_cast<std::uint8_t>(w.block), static_cast<std::uint8_t>(w.frame)});
  return run.PreReadCard(&frames);
}

int Capacity(CommandRun& run, CheckTarget& t, const card::CheckReport& report, Json& json) {
  const CliOptions& o = run.o;
  const auto say = [&](const std::string& line) {
    if (!o.json) run.out << line << '\n';
  };
  const std::optional<card::CapacityFrame> test = card::CapacityTestFrame(report.directory);
  if (!test) {
    run.Fail(
        "the capacity test needs a free block in the lower half of the card (blocks 1..7); "
        "there is none, nothing was written");
    return kExitFailed;
  }
  if (!o.yes) {
    run.Fail(
        "the capacity test writes a frame of the card and puts it back; it needs --yes, "
        "nothing was written");
    return kExitFailed;
  }
  if (!run.CheckCardTakesWrites(t.card)) return kExitFailed;
  const int block = test->block;
  const int frame = test->frame;
  const int mirror = block + card::kMirrorBlocks;
  const auto lower = CheckRead(run, t, block, frame);
  const auto upper = CheckRead(run, t, mirror, frame);
  if (!lower || !upper) {
    run.Fail("the frames of the capacity test could not be read; nothing was written");
    return kExitFailed;
  }
  run.SetHistoryWords("tested the capacity: a marker written to " + FramePlaceWords(block, frame) +
                      ", then what it held put back");
  const card::Frame marker = card::CapacityMarker(*lower, *upper);
  const std::vector<CheckWrite> markerWrite = {{block, frame, *lower, marker}};
  if (!ReadFirst(run, t, markerWrite)) return kExitFailed;
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  if (!ApplyCheckWrites(run, t, markerWrite)) return kExitFailed;
  const auto above = CheckRead(run, t, mirror, frame);
  const bool putBack = ApplyCheckWrites(run, t, {{block, frame, marker, *lower}});
  if (!putBack) return kExitFailed;
  const auto lowerAfter = CheckRead(run, t, block, frame);
  const auto upperAfter = CheckRead(run, t, mirror, frame);
  if (!above || lowerAfter != lower || upperAfter != upper) {
    run.Fail("the capacity test could not tell: the frames did not read back as they should");
    return kExitFailed;
  }
  const bool mirrored = *above == marker;
  const std::string where = "block " + std::to_string(block) + ", frame " + std::to_string(frame);
  const std::string above64 =
      "block " + std::to_string(mirror) + ", frame " + std::to_string(frame);
  json["capacity"] = {{"half", mirrored}, {"frame", where}, {"mirror", above64}};
  if (mirrored)
    say("error capacity: the card holds half of what it claims: a marker written to " + where +
        " read back at " + above64 + ", 64 KiB above it (its upper 64 KiB mirror the lower)");
  else
    say("capacity: the card holds all 128 KiB: a marker written to " + where + " did not show at " +
        above64);
  say("capacity: " + where + " was put back as it was");
  return mirrored ? kExitFailed : kExitOk;
}

int Check(CommandRun& run) {
  const CliOptions& o = run.o;
  if (o.operands[0] != kCardWord && (o.repair && !o.dryRun) &&
      (!run.CheckWritable(o.operands[0]) || !run.LockForWriting(o.operands[0])))
    return kExitFailed;
  CheckTarget t;
  if (!OpenCheckTarget(run, t)) return kExitUnreadable;
  if (o.repair && t.layout && t.layout->IsSingleSave())
    return run.Fail(t.name + " is a single-save file (" + std::string(t.layout->name) +
                    "), not a card image; nothing was done");
  const auto read = [&run, &t](int block, int frame) { return CheckRead(run, t, block, frame); };
  card::CheckReport report = card::CheckCard(read, o.deep);
  if (report.unreadDirFrame) {
    run.Fail("the directory of " + t.where + " could not be read at block 0, frame " +
             std::to_string(*report.unreadDirFrame) + "; nothing was checked");
    return kExitUnreadable;
  }

  Json json = {{"target", o.operands[0]}, {"format", t.format}};
  const auto show = [&](const card::CheckReport& r) {
    if (o.json) {
      Json findings = Json::array();
      for (const card::Finding& f : r.findings) findings.push_back(JsonFinding(f));
      json["errors"] = r.Count(card::Severity::kError);
      json["notes"] = r.Count(card::Severity::kNote);
      json["findings"] = findings;
      return;
    }
    for (const card::Finding& f : r.findings) {
      std::string severity = CheckSeverity(card::SeverityOf(f.kind));
      severity.resize(6, ' ');
      run.out << severity << card::Place(f) << ": " << card::Describe(f) << '\n';
    }
    run.out << t.name << " (" << t.format << "): " << r.Count(card::Severity::kError)
            << " error(s), " << r.Count(card::Severity::kNote) << " note(s)\n";
  };
  const auto finish = [&](int status) {
    if (o.json) run.out << json.dump(2) << '\n';
    return status;
  };
  show(report);
  int status = report.HasErrors() ? kExitFailed : kExitOk;

  if (o.capacity) return finish(Capacity(run, t, report, json) == kExitOk ? status : kExitFailed);
  if (!o.repair) return finish(status);

  const card::RepairPlan plan = card::PlanRepair(report.directory);
  Json frames = Json::array();
  Json changes = Json::array();
  std::vector<CheckWrite> writes;
  std::vector<std::string> changeLines;
  for (const card::RepairChange& c : plan.writes) {
    writes.push_back({0, c.frame, c.before, c.after});
    frames.push_back(c.frame);
    // Each byte the write changes, as offset, before and after.
    Json bytes = Json::array();
    std::string line = "change: block 0, frame " + std::to_string(c.frame) + ":";
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      if (c.before[i] == c.after[i]) continue;
      bytes.push_back({{"offset", i}, {"before", c.before[i]}, {"after", c.after[i]}});
      line += (bytes.size() > 1 ? ", byte " : " byte ") + std::to_string(i) + " " +
              HexByte(c.before[i]) + " -> " + HexByte(c.after[i]);
    }
    changes.push_back({{"frame", c.frame}, {"bytes", bytes}});
    changeLines.push_back(line);
  }
  json["repair"] = {
      {"steps", plan.steps}, {"frames", frames}, {"changes", changes}, {"written", false}};
  if (!o.json) {
    for (const std::string& s : plan.steps) run.out << "repair: " << s << '\n';
    for (const std::string& line : changeLines) run.out << line << '\n';
  }
  if (writes.empty()) {
    if (!o.json) run.out << "nothing to repair; " << t.name << " was not written\n";
    return finish(status);
  }
  if (o.dryRun) {
    if (!o.json) run.out << "dry run: nothing was written\n";
    return finish(status);
  }
  if (t.card.isCard && !o.yes) {
    run.Fail("writing to the memory card needs --yes; nothing was written");
    return finish(kExitFailed);
  }
  if (t.card.isCard && !run.CheckCardTakesWrites(t.card)) return finish(kExitFailed);
  if (!ReadFirst(run, t, writes)) return finish(kExitFailed);
  // What the history's entry says: "mended 2 directory frames (block 0, frames 3, 7)".
  std::string frameList;
  for (const CheckWrite& w : writes)
    frameList += (frameList.empty() ? "" : ", ") + std::to_string(w.frame);
  run.SetHistoryWords("mended " + std::to_string(writes.size()) + " directory frames (block 0, " +
                      (writes.size() == 1 ? "frame " : "frames ") + frameList + ")");
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  if (!ApplyCheckWrites(run, t, writes)) return finish(kExitFailed);
  json["repair"]["written"] = true;
  if (!o.json)
    for (const CheckWrite& w : writes) run.out << "wrote block 0, frame " << w.frame << '\n';

  report = card::CheckCard(read, false);
  if (report.unreadDirFrame || report.HasErrors()) {
    run.Fail(t.where + " still has errors after the repair");
    return finish(kExitFailed);
  }
  if (!o.json) run.out << t.name << " now checks with no errors\n";
  return finish(kExitOk);
}

bool Writes(const CliOptions& o) { return o.repair || o.capacity; }

std::string CheckLine(CliOptions& o) {
  if (o.dryRun && !o.repair) return "--dry-run goes with --repair";
  if (o.capacity && o.repair) return "--capacity and --repair cannot be given together";
  if (o.capacity && !o.operands.empty() && o.operands[0] != kCardWord)
    return "--capacity tests the memory card, not an image file (TARGET card)";
  return {};
}

}  // namespace

const Command kCheckCommand = {
    .name = "check",
    .synopsis = "TARGET [--json] [--deep] [--repair [--dry-run]] [--capacity]",
    .summary = "what is wrong with the directory, and its repair",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kJson | kDeep | kRepair | kDryRun | kCapacity | kCardWriteOptions,
    .help = kCheckHelp,
    .run = Check,
    .writes = Writes,
    .check = CheckLine,
    .inPlaceOperand = 0,
};

}  // namespace cli
