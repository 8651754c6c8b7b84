// mekoru-cli convert IN OUT: a whole card image into another layout.
#include <memory>
#include <string>
#include <string_view>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kConvertHelp =
    R"HELP(Usage: mekoru-cli convert IN OUT [--format NAME] [--device DEV] [--retries N] [--quiet]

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

  --format NAME   the layout of OUT whatever its extension: raw, psv-header (a 256-byte
                  "PSV" header), gme, vgs, vmp or mcx-card (the PS Vita's PocketStation card,
                  AES-128-CBC encrypted with a SHA-256 check; it has no extension of its own)
  --device DEV    the port device for this run (IN card)
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
)HELP";

int Convert(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& in = o.operands[0];
  const std::string& outPath = o.operands[1];
  if (outPath == kCardWord)
    return run.UsageError(
        "convert IN OUT: OUT is the image file to write (restore writes the card)");
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, false);
    if (!format)
      return run.UsageError("convert: --format takes " + card::WritableFormatNames(false) +
                            ", not '" + *o.format + "'");
  } else {
    format = card::CardLayoutForFile(outPath);
    if (!format)
      return run.Fail("the layout of " + outPath + " is not named by its extension (" +
                      card::CardExtensions() + "); give --format");
  }
  if (!run.CheckWritable(outPath) || !run.LockForWriting(outPath)) return kExitFailed;
  Side source;
  if (!run.Open(source, in, false)) return run.OpenFailed();
  const std::unique_ptr<card::CardImage> image = run.WholeImage(source);
  if (!image) return run.Fail("the card was not read in full; " + outPath + " was not written");
  // Into the layout it was read in, the file's header goes with the card: the DexDrive
  // comments, the other header bytes.
  const card::FileLayout* read =
      source.isCard ? nullptr : &source.core->FileAccessor()->LoadedLayout();
  if (!IsStandardStream(outPath) && !platform::FileExists(outPath))
    run.out << "created " << outPath << '\n';
  run.WriteOutput(outPath, read && read->format == format ? card::WriteOver(*read, *image)
                                                          : format->write(*image));
  run.Report(outPath) << "converted " << in << " ("
                      << (source.isCard ? "card" : FileFormat(*source.core)) << ") to " << outPath
                      << " (" << format->name << ")\n";
  return kExitOk;
}

}  // namespace

const Command kConvertCommand = {
    .name = "convert",
    .synopsis = "IN OUT [--format NAME]",
    .summary = "a whole card image into another layout",
    .minOperands = 2,
    .maxOperands = 2,
    .options = kFormat | kCardOptions | kFileWriteOptions,
    .help = kConvertHelp,
    .run = Convert,
    .writes = AlwaysWrites,
};

}  // namespace cli
