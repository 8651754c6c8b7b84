// mekoru-cli edit TARGET: a save's file name (region, product code, identifier).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "card/SaveName.h"
#include "card/TMko_F_Ac.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"

namespace cli {
namespace {

constexpr std::string_view kEditHelp =
    R"HELP(Usage: mekoru-cli edit TARGET --entry N [--region R] [--product-code CODE]
                         [--identifier NAME] [--name RAW] [--yes] [--device DEV]
                         [--retries N] [--quiet] [--no-verify]

Rewrites the file name of the save whose first block is entry N of TARGET, in its directory
frame (with the frame's check byte): the region prefix, the product code and the game's
identifier after it, each as given and the others as they were; or the whole name with --name.
"list" shows the three. Each is printable ASCII, as the directory holds the name in ASCII: a
value with another byte is refused. A name that another save on TARGET has already is refused.
The game finds its saves by this name: one of another region may not load the save. An image
file keeps its layout; nothing else of the save changes.

  --entry N            the entry (1..15) of the save's first block
  --region R           BI (Japan), BA (America) or BE (Europe)
  --product-code CODE  the product code, at most 10 characters, such as SLUS-01234
  --identifier NAME    the game's own name for the save, after the product code
  --name RAW           the whole name instead, 1 to 20 bytes (for a longer product code)
  --yes                needed to write to the memory card
  --device DEV         the port device for this run (TARGET card)
  --retries N          a frame that fails is tried again up to N times (default 3)
  --quiet              no progress line
  -v, --verbose        a trace of every frame transfer with the device on standard error
  --no-verify          do not read back each frame written to the card and compare it
  --no-history         record nothing in the write history ("mekoru-cli history --help")
  --history-gaps       write although frames of the card could not be read first
                       (that part of the write cannot be undone)
)HELP";

int Edit(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& targetName = o.operands[0];
  Side target;
  if (auto refused = run.OpenTargetForWriting(target, targetName)) return *refused;
  if (!run.CheckWholeSaves(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  if (!card::IsFirstBlock(target.core->EntryLink(e)))
    return run.Fail("entry " + std::to_string(e) +
                    " is not the first block of a save; nothing was written");
  std::optional<card::Frame> dir = ReadFrame(*target.core, 0, e);
  if (!dir)
    return run.Fail("the directory frame of entry " + std::to_string(e) + " (" +
                    FramePlaceWords(0, e) + ") could not be read; nothing was written");
  const std::string old = card::SaveName(*dir);
  std::string reason;
  const std::optional<std::string> name = card::EditedSaveName(
      old,
      {.region = o.region, .productCode = o.productCode, .identifier = o.identifier, .raw = o.name},
      reason);
  if (!name) return run.UsageError("edit: " + reason);
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    if (k == e || !card::IsFirstBlock(target.core->EntryLink(k))) continue;
    const std::optional<card::Frame> other = ReadFrame(*target.core, 0, k);
    if (!other)
      return run.Fail("the directory frame of entry " + std::to_string(k) + " (" +
                      FramePlaceWords(0, k) + ") could not be read; nothing was written");
    if (card::SaveName(*other) == *name)
      return run.Fail("the save at entry " + std::to_string(k) + " is named " + *name +
                      " already; nothing was written");
  }
  if (*name == old) {
    run.out << "the save at entry " << int{e} << " is named " << old << " already\n";
    return kExitOk;
  }
  if (target.isCard) {
    const std::vector<card::TMko_Act::FramePlace> frames = {{0, e}};
    if (!run.PreReadCard(&frames)) return kExitFailed;
  }
  card::SetSaveName(*dir, *name);
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  std::string err;
  target.core->WriteBlock(0, e, *dir, err);
  if (!err.empty())
    return run.Fail("the directory frame of entry " + std::to_string(e) + " was not written (" +
                    FramePlaceWords(0, e) + ": " + err + ")" +
                    (target.isCard ? std::string() : "; " + targetName + " is unchanged"));
  target.core->Refresh();
  if (!target.isCard) {
    // The renamed save is the same save: its DexDrive comment stays with it.
    target.core->FileAccessor()->LoadedLayout().directory[e] = *dir;
    run.WriteBack(target);
  }
  run.out << "renamed the save at entry " << int{e} << " from " << old << " to " << *name << '\n';
  if (old.substr(0, 2) != name->substr(0, 2))
    run.out << "the region is now " << name->substr(0, 2) << " (was " << old.substr(0, 2)
            << "): the game may not load the save in another region\n";
  return kExitOk;
}

std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  if (o.name && (o.region || o.productCode || o.identifier))
    return "--name gives the whole name: not with --region, --product-code or --identifier";
  if (!o.name && !o.region && !o.productCode && !o.identifier)
    return "edit needs --region, --product-code, --identifier or --name";
  return {};
}

}  // namespace

const Command kEditCommand = {
    .name = "edit",
    .synopsis = "TARGET --entry N [--region R] [--product-code CODE] [--identifier NAME]",
    .summary = "rewrite a save's file name (region, product code, identifier)",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kRegion | kProductCode | kIdentifier | kName | kCardWriteOptions,
    .help = kEditHelp,
    .run = Edit,
    .writes = AlwaysWrites,
    .check = CheckLine,
};

}  // namespace cli
