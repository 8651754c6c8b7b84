// mekoru-cli format TARGET: a freshly formatted card.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

// Puts an empty, formatted card into an image file or onto the memory card, as the operand
// decides. Format refuses a card write without --yes first, then takes the file branch for any
// operand but the card word. There it builds the blank image in memory, reads the file already in
// place to learn its layout, and replaces that file atomically. The card branch builds the blank
// card in a second core, reads the old frames first, and then copies the whole card across under a
// watch that counts the frames written. The command table at the end binds the function to its
// operand limits and options.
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
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-verify     do not read back each frame written to the card and compare it
  --no-history    record nothing in the write history ("mekoru-cli history --help")
  --history-gaps  write although frames of the card could not be read first
                  (that part of the write cannot be undone)
)HELP";

int Format(CommandRun& run) {
  const CliOptions& o = run.o;
  // Safe to index: the command table below demands exactly one operand.
  const std::string& targetName = o.operands[0];
  if (auto refused = run.RefuseCardWriteWithoutYes(targetName)) return *refused;
  if (targetName != kCardWord) {
    // The two lookups differ in their flag alone. A name found with true but not with false
    // belongs to a single-save format and is refused by name, before the file is opened. An
    // extension known to neither lookup leaves single null and goes on.
    const card::ImageFormat* single = card::FormatForExtension(targetName, true);
    if (single && !card::FormatForExtension(targetName, false))
      return run.Fail(targetName +
                      " names a single-save file, which holds no card; nothing was written");
    // The lock is taken before the file is read below, so the layout and the saves found there are
    // judged under it.
    if (!run.CheckWritable(targetName) || !run.LockForWriting(targetName)) return kExitFailed;
    const auto image = std::make_unique<card::CardImage>();
    card::FormatCard(*image);
    // An existing card image keeps its layout; a file of no layout is replaced, in the layout
    // its name's extension names.
    card::ImageFileRead existing;
    if (platform::FileExists(targetName)) existing = card::ReadImageFile(targetName);
    // The second single-save test goes by content, for a save stored under a name that the
    // extension test let through.
    if (existing.format && existing.format->IsSingleSave())
      return run.Fail(targetName + " is a single save (" + std::string(existing.format->name) +
                      "), which holds no card: `convert` makes a card image of it; nothing was "
                      "written");
    // A card image that holds saves is formatted only as a card is: with --yes.
    if (existing.image && !o.yes) {
      // Entry e has its directory frame at e * kFrameSize, since frame 0 is the header. Adding the
      // comparison counts 1 for a save's first block and 0 for any other state, so one save over
      // three blocks counts once, not three times.
      int saves = 0;
      for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
        saves += (*existing.image)[e * card::kFrameSize + card::kDirState] == card::kStateFirst;
      if (saves > 0)
        return run.Fail(targetName + " holds " + std::to_string(saves) +
                        " save(s): formatting it needs --yes; nothing was written");
    }
    // No save is left for a comment to go with.
    for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) card::SetComment(existing.layout, e, "");
    // With an existing layout this supplies just the name for the message, as WriteOver does the
    // writing. Without one it also does the writing.
    const card::ImageFormat* format =
        existing.format ? &card::LayoutWrittenOver(existing.layout) : CardLayoutFor(targetName);
    // WriteOver gets the layout whose comments were cleared above, so the clearing has to come
    // before this call.
    platform::WriteFileAtomically(targetName, existing.format
                                                  ? card::WriteOver(existing.layout, *image)
                                                  : format->write(*image));
    run.out << "formatted " << targetName << " (" << format->name << ")\n";
    return kExitOk;
  }
  // A blank or unformatted card is what a format is for: the card need only answer.
  Side cardSide;
  if (!run.OpenCard(cardSide, true)) return run.OpenFailed();
  // This core is opened on no medium. FormatCard fills its image bytes directly, so RebuildItems
  // has to follow to bring the core's items in line with them.
  core::CardCore formatted;
  card::FormatCard(formatted.FileAccessor()->Image.Bytes());
  formatted.RebuildItems();
  // No list of places means the whole card, unlike a command that writes a few frames. It has to
  // run before the copy, which overwrites what the history is to keep.
  if (!run.PreReadCard(nullptr, &formatted.FileAccessor()->Image.Bytes())) return kExitFailed;
  bool copied = false;
  int written = 0;
  {
    // The inner scope ends the watch before a result is reported. The frame count must therefore
    // be fetched inside it, into a variable that outlives it.
    CommandRun::Watch watch(run, *cardSide.core, true, card::kBlockCount);
    run.messages.BeginOperation(CliMessages::Mode::StepBack);
    // The command ends with the write: the card's directory is not read again for items.
    copied = cardSide.core->CopyAllFrom(formatted, core::CardCore::AfterCopy::KeepItems);
    written = watch.FramesWritten();
  }
  // The number of frames written goes into the message, since a copy that stops halfway leaves the
  // card partly formatted.
  if (!copied) return run.Fail(WholeCardWriteFailure(written) + CardRefusal(cardSide));
  run.out << "formatted the memory card\n";
  return kExitOk;
}

}  // namespace

const Command kFormatCommand = {
    .name = "format",
    .synopsis = "TARGET",
    .summary = "a freshly formatted card",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kCardWriteOptions,
    .help = kFormatHelp,
    .run = Format,
    .writes = AlwaysWrites,
    .inPlaceOperand = 0,
};

}  // namespace cli
