// mekoru-cli icon-set TARGET: a save's icon frames and palette from pictures.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/IconImage.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

// Replaces a save's icon frames and palette with those of PNG pictures. CheckLine first gathers
// the pictures into one list, and IconSet decodes them all before it opens the target. It then
// converts them to the save's frame count, reads the frames to be changed, patches the new icon
// into them and writes them back, palette last. A card receives the frames directly after its old
// ones have been read for the history, while an image file is changed in memory and written as a
// whole at the end.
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
  --retries N      a frame that fails is tried again up to N times (default 3)
  --quiet          no progress line
  -v, --verbose    a trace of every frame transfer with the device on standard error
  --no-verify      do not read back each frame written to the card and compare it
  --no-history     record nothing in the write history ("mekoru-cli history --help")
  --history-gaps   write although frames of the card could not be read first
                   (that part of the write cannot be undone)
)HELP";

// Limits the operands as well: TARGET and up to three pictures, 1 + 3 = 4.
constexpr int kMaxIconFrames = 3;

int IconSet(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& targetName = o.operands[0];
  if (auto refused = run.RefuseCardWriteWithoutYes(targetName)) return *refused;
  // The pictures first: a picture that does not fit changes nothing, on no medium.
  std::vector<Picture> pictures;
  for (const std::string& from : o.from) {
    // "-": the picture on standard input.
    const std::optional<std::string> path = run.InputPath(from);
    if (!path) return kExitFailed;
    // The name is for messages only; the picture itself is read from path, which differs from it
    // when the picture comes from standard input.
    const std::string name = IsStandardStream(from) ? kStandardInputName : from;
    std::string reason;
    const std::string bytes = platform::ReadWholeFile(*path, std::size_t{1} << 24);
    // The decoder gets a view into bytes, not a copy, so bytes has to stay alive and unchanged
    // through this call.
    const auto picture =
        DecodePicture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, reason);
    if (!picture) {
      std::string why = "cannot read " + name;
      why += ": " + reason + "; nothing was written";
      return run.Fail(why);
    }
    // Checks the shape alone. Whether the pictures together give the right number of frames is
    // settled later, when the save's own count is known.
    if (!IsIconStrip(*picture))
      return run.Fail("the picture " + name + " of " + std::to_string(picture->width) + "x" +
                      std::to_string(picture->height) +
                      " pixels is no 16x16 icon frame nor a strip of them; nothing was written");
    pictures.push_back(*picture);
  }
  Side target;
  if (auto refused = run.OpenTargetForWriting(target, targetName)) return *refused;
  if (!run.CheckWholeSaves(target) || !run.CheckTitlesRead(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  const int frames = target.core->IconFrameCount(e);
  if (frames == 0)
    return run.Fail("the save at entry " + std::to_string(e) +
                    " has no icon frames; nothing was written");
  // The old icon is read for its palette: IconFromPictures needs it to keep each slot's
  // semi-transparency bit.
  const std::optional<SaveIcon> before = run.ReadIcon(target, e, "nothing was written");
  if (!before) return kExitFailed;
  std::string reason;
  const std::optional<SaveIcon> icon = IconFromPictures(pictures, frames, before->palette, reason);
  if (!icon) return run.Fail(reason + "; nothing was written");

  // Ends up with frames + 1 entries: data[0] is the block's first frame, which holds the palette,
  // and data[k] is icon frame k. A save with three icon frames gives four.
  std::vector<card::Frame> data;
  for (int k = 0; k <= frames; ++k) {
    const auto frame = ReadFrame(*target.core, e, static_cast<std::uint8_t>(k));
    if (!frame)
      return run.Fail("the save at entry " + std::to_string(e) +
                      " could not be read again; nothing was written");
    data.push_back(*frame);
  }
  // Patches the frames just read instead of building new ones, so the other bytes of the first
  // frame, such as the title, are kept.
  IconToFrames(*icon, data.front(), std::span(data).subspan(1));
  if (target.isCard) {
    // Lists just the frames that will be written, in the same order as the write loop: for two
    // icon frames 2, 1, 0. Both loops must cover the same frames, or the history would lack one
    // that gets overwritten.
    std::vector<card::TMko_Act::FramePlace> places;
    for (int k = frames; k >= 0; --k) places.push_back({e, static_cast<std::uint8_t>(k)});
    if (!run.PreReadCard(&places)) return kExitFailed;
  }
  run.messages.BeginOperation(CliMessages::Mode::Forward);
  // The icon frames first, the palette last.
  for (int k = frames; k >= 0; --k) {
    std::string err;
    // For an image file this changes the copy in memory; the file itself is written by WriteBack
    // after the last frame has succeeded.
    target.core->WriteBlock(e, static_cast<std::uint8_t>(k), data[static_cast<std::size_t>(k)],
                            err);
    // A failure ends the loop at once. Frames already written to a card stay changed, which is why
    // the promise that the target is unchanged is made for a file only.
    if (!err.empty())
      return run.Fail("the icon of the save at entry " + std::to_string(e) +
                      " was not written in full (" + FramePlaceWords(e, k) + ": " + err + ")" +
                      (target.isCard ? std::string() : "; " + targetName + " is unchanged"));
  }
  target.core->Refresh();
  if (!target.isCard) run.WriteBack(target);
  run.out << "set the icon of the save at entry " << int{e} << " (" << frames
          << " icon frame(s) and the palette)\n";
  return kExitOk;
}

// Besides checking, this rewrites the options. For "card.mcr --entry 1 --from a.png b.png" the
// operands are card.mcr and b.png; afterwards from holds a.png and b.png, and card.mcr is the one
// operand left.
std::string CheckLine(CliOptions& o) {
  std::string reason = EntryMissing(o);
  if (reason.empty()) reason = OneEntry(o);
  if (o.operands.size() > 1) {
    // The pictures after TARGET: "--from a.png b.png".
    o.from.insert(o.from.end(), o.operands.begin() + 1, o.operands.end());
    // Cut only after the copy above, which still reads these operands.
    o.operands.resize(1);
  }
  // Tested after the move, so that pictures given as operands count too.
  if (reason.empty() && o.from.empty()) reason = "icon-set needs --from FILE.png";
  return reason;
}

}  // namespace

// The operand limit is wider than what IconSet uses, because CheckLine moves the extra operands
// into the picture list before the command runs.
const Command kIconSetCommand = {
    .name = "icon-set",
    .synopsis = "TARGET --entry N --from FILE.png...",
    .summary = "replace a save's icon frames and palette",
    .minOperands = 1,
    .maxOperands = 1 + kMaxIconFrames,
    .options = kEntry | kFrom | kCardWriteOptions,
    .help = kIconSetHelp,
    .run = IconSet,
    .writes = AlwaysWrites,
    .check = CheckLine,
    .inPlaceOperand = 0,
};

}  // namespace cli
