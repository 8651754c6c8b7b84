// mekoru-cli convert IN OUT: a whole card image into another layout; convert IN... --out-dir
// DIR: each into a file of its own in DIR.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "cli/commands/OutDir.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

// Reads a whole card from an image, a single save or the memory card and writes it in another
// layout. CheckLine settles which of two shapes the command line has; Convert then finds the
// layout and writes one OUT itself, or passes the list to ConvertIntoDir, which takes each IN in
// turn and goes on after one that fails. Both paths open a Side, demand the full image from it and
// turn it into bytes with ImageBytes, so an incomplete read writes no file.
constexpr std::string_view kConvertHelp =
    R"HELP(Usage: mekoru-cli convert IN OUT [--format NAME] [--device DEV] [--retries N] [--quiet]
       mekoru-cli convert IN... --out-dir DIR --format NAME [--force] [--device DEV]

Writes the whole card image of IN into OUT, in the layout OUT's extension names:
  .mcr .mcd .mc .srm .bin .ddf .ps .mko   raw (131072 bytes); so are .vm1 .vmc .sav .psm .mci
                                          (a .bin that holds the PS Vita's PocketStation card
                                          already is written as mcx-card)
  .gme                                    gme: DexDrive (3904-byte header)
  .mem .vgs                               vgs: Connectix Virtual Game Station (64-byte header)
  .vmp                                    vmp: PSP / PS Vita (128-byte header, signed as they
                                          check)
IN is a card image or single-save file of any layout mekoru-cli reads (a single save gives a
card holding just it), or "card" for the memory card, read in full. OUT is written through a
temporary file and a rename. Into the layout IN was read in, IN's header goes with the card:
a .gme's comments, a .vmp's seed (signed anew), the other bytes of a .mem's header.

With --out-dir, every IN is written into a file of its own in DIR, in the layout --format
names: IN's name without its directory and extension, then the layout's extension (raw .mcr,
psv-header and mcx-card .bin, gme .gme, vgs .mem, vmp .vmp; "card" gives card.EXT). In a name,
a character a file system refuses (/ \ : * ? " < > |), a control character or a byte that is
not UTF-8 becomes _, and so does a leading . or - and a trailing . or blank; a later IN whose
name is already taken in the run, in either case, gets ~2, ~3, ... before the extension. DIR is
created when it is not there ("created directory DIR"). A file already there is not replaced
without --force (it is named, and the others go on); with --force an ordinary file is, never a
symbolic link. Each IN that fails is named with the reason, and the others go on; a summary
line ends the run, and the exit status is 1 when a file was not written.

  --format NAME   the layout of OUT whatever its extension: raw, psv-header (a 256-byte
                  "PSV" header), gme, vgs, vmp or mcx-card (the PS Vita's PocketStation card,
                  AES-128-CBC encrypted with a SHA-256 check; it has no extension of its own)
  --out-dir DIR   write each IN into DIR, named after it (--format is then needed)
  --force         with --out-dir: replace the files that are there already
  --device DEV    the port device for this run (IN card)
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-history    record nothing in the write history ("mekoru-cli history --help")
)HELP";

// The card image of side in format, for a file in it: into the layout it was read in, the
// file's header goes with the card (the DexDrive comments, the other header bytes).
std::vector<std::uint8_t> ImageBytes(const Side& side, const card::CardImage& image,
                                     const card::ImageFormat& format) {
  // The memory card has no file layout behind it, so it gives null and takes the plain write
  // below.
  const card::FileLayout* read = side.isCard ? nullptr : &side.core->FileAccessor()->LoadedLayout();
  // Formats are compared by address, which works only while each layout has a single ImageFormat
  // object. A .gme into a .gme goes through WriteOver and keeps its comments; a .gme into raw gets
  // the plain write.
  return read && read->format == &format ? card::WriteOver(*read, image) : format.write(image);
}

std::string ReadAs(const Side& side) { return side.isCard ? "card" : FileFormat(*side.core); }

// convert IN... --out-dir DIR: each IN into DIR, the others going on after one that fails.
int ConvertIntoDir(CommandRun& run, const card::ImageFormat& format) {
  // Works from the layout already found by Convert, so an unknown --format is refused before the
  // directory is prepared.
  OutDir dir(run, *run.o.outDir);
  if (!dir.Prepare()) return kExitFailed;
  for (const std::string& in : run.o.operands) {
    // stem() drops the directory and the last extension only: "saves/a.b.mcr" gives "a.b". The
    // word "card" is taken as it is.
    const std::string stem =
        in == kCardWord ? std::string(kCardWord) : std::filesystem::path(in).stem().string();
    const std::string outPath = dir.PathFor(stem, FileExtension(format), "image");
    // Asked before IN is opened, so a name that may not be written costs no read, which matters
    // most when IN is the memory card.
    if (!dir.MayWrite(outPath)) continue;
    // Made anew for each IN, so nothing of the previous source is carried into the next.
    Side source;
    if (!run.Open(source, in, false)) {
      dir.Failed({});  // the line of the open names IN and says why
      continue;
    }
    const std::unique_ptr<card::CardImage> image = run.WholeImage(source);
    if (!image) {
      dir.Failed("the card was not read in full; " + outPath + " was not written");
      continue;
    }
    bool replaced = false;
    if (!dir.Write(outPath, ImageBytes(source, *image, format), replaced)) continue;
    run.out << "converted " << in << " (" << ReadAs(source) << ") to " << outPath << " ("
            << format.name << ")" << (replaced ? ", replacing the file there" : "") << '\n';
  }
  return dir.Finish("converted", "card images");
}

int Convert(CommandRun& run) {
  const CliOptions& o = run.o;
  // Stays null when --format is not given, which is the sign further down to take the layout from
  // OUT's extension. A given --format wins over that extension.
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, false);
    if (!format)
      return run.UsageError("convert: --format takes " + card::WritableFormatNames(false) +
                            ", not '" + *o.format + "'");
  }
  // The layout cannot be null here: CheckLine refuses --out-dir without --format, and a name that
  // is not found has already been answered above.
  if (o.outDir) return ConvertIntoDir(run, *format);
  const std::string& in = o.operands[0];
  const std::string& outPath = o.operands[1];
  if (outPath == kCardWord)
    return run.UsageError(
        "convert IN OUT: OUT is the image file to write (restore writes the card)");
  if (!format) {
    // Standard output has no name to take a layout from: convert IN - --format NAME.
    if (IsStandardStream(outPath))
      return run.UsageError(
          "convert: the layout written to standard output (OUT -) is given by "
          "--format: " +
          card::WritableFormatNames(false));
    format = card::CardLayoutForFile(outPath);
    if (!format)
      return run.Fail("the layout of " + outPath + " is not named by its extension (" +
                      card::CardExtensions() + "); give --format");
  }
  // OUT is checked and locked before IN is opened, so a refusal comes before a read of the card
  // rather than after it.
  if (!run.CheckWritable(outPath) || !run.LockForWriting(outPath) ||
      !run.CheckReplaces(outPath, CommandRun::Output::kCardImage))
    return kExitFailed;
  Side source;
  if (!run.Open(source, in, false)) return run.OpenFailed();
  // Null when the card was not read in full. This is tested before WriteOutput, so a failed read
  // leaves an existing OUT alone.
  const std::unique_ptr<card::CardImage> image = run.WholeImage(source);
  if (!image) return run.Fail("the card was not read in full; " + outPath + " was not written");
  // Has to be asked before the write, because afterwards the file is there in either case.
  const bool created = !IsStandardStream(outPath) && !platform::FileExists(outPath);
  run.WriteOutput(outPath, ImageBytes(source, *image, *format));
  // Said once the file is there, as copy and import say it.
  if (created) run.out << "created " << outPath << '\n';
  run.Report(outPath) << "converted " << in << " (" << ReadAs(source) << ") to " << outPath << " ("
                      << format->name << ")\n";
  return kExitOk;
}

// Counts the operands itself because the command record lets any number through: two exactly
// without --out-dir, one or more with it. It also keeps the promises the run depends on, above all
// that --out-dir comes with --format. An empty answer means the line is fine.
std::string CheckLine(CliOptions& o) {
  if (!o.outDir) {
    if (o.operands.size() < 2) return "convert needs 2 operands (mekoru-cli convert --help)";
    if (o.operands.size() > 2) return "too many operands for convert: '" + o.operands[2] + "'";
    if (o.force) return "convert: --force goes with --out-dir (convert IN OUT replaces OUT)";
    return {};
  }
  if (o.operands.empty()) return "convert --out-dir DIR needs an IN (mekoru-cli convert --help)";
  if (!o.format) return "convert --out-dir DIR needs --format NAME (the layout of its files)";
  if (IsStandardStream(*o.outDir)) return "convert: --out-dir takes a directory, not -";
  // A single - among several INs refuses the whole line before anything is converted, as its
  // output file would have no name.
  for (const std::string& in : o.operands)
    if (IsStandardStream(in))
      return "convert --out-dir: - (standard input) has no name to name its file after; "
             "convert - OUT writes it";
  return {};
}

}  // namespace

const Command kConvertCommand = {
    .name = "convert",
    .synopsis = "IN OUT [--format NAME]",
    .summary = "a whole card image into another layout",
    // Two, or with --out-dir one or more: the check says.
    .minOperands = 0,
    .maxOperands = std::numeric_limits<std::size_t>::max(),
    .options = kFormat | kOutDir | kForce | kCardOptions | kFileWriteOptions,
    .help = kConvertHelp,
    .run = Convert,
    .writes = AlwaysWrites,
    .check = CheckLine,
};

}  // namespace cli
