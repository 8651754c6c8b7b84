// mekoru-cli export SOURCE: one save into a single-save file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/ImageFormats.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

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

int Export(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& file = *o.out;
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, true);
    if (!format)
      return run.UsageError("export: --format takes " + card::WritableFormatNames(true) +
                            ", not '" + *o.format + "'");
  } else {
    format = card::FormatForExtension(file, true);
    if (!format || !format->writeSave)
      return run.Fail("the single-save layout of " + file +
                      " is not named by its extension (.mcs .ps1 .psx .mcb .mcx .pda .psv); give "
                      "--format");
  }
  if (!run.CheckWritable(file) || !run.LockForWriting(file)) return kExitFailed;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  if (!run.CheckWholeSaves(source)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  const std::optional<card::SingleSave> save = ReadSave(*source.core, e);
  if (!save)
    return run.Fail("the save at entry " + std::to_string(e) + " could not be read; " + file +
                    " was not written");
  run.WriteOutput(file, format->writeSave(*save));
  run.Report(file) << "exported entry " << int{e} << " (" << save->BlockCount() << " block(s)) to "
                   << file << " (" << format->name << ")\n";
  return kExitOk;
}

std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  if (!o.out) return "export needs --out FILE";
  return {};
}

}  // namespace

const Command kExportCommand = {
    .name = "export",
    .synopsis = "SOURCE --entry N --out FILE",
    .summary = "one save into a single-save file",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kOut | kFormat | kCardOptions | kFileWriteOptions,
    .help = kExportHelp,
    .run = Export,
    .writes = AlwaysWrites,
    .check = CheckLine,
};

}  // namespace cli
