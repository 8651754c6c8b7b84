// mekoru-cli export SOURCE: one save into a single-save file; with --out-dir, saves each into
// a file of its own in a directory, named after the save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "card/SaveName.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "cli/commands/OutDir.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kExportHelp =
    R"HELP(Usage: mekoru-cli export SOURCE --entry N --out FILE [--format NAME] [--device DEV]
       mekoru-cli export SOURCE --all --out-dir DIR [--format NAME] [--force] [--device DEV]

Writes the save whose first block is entry N of SOURCE into the single-save file FILE, in the
layout FILE's extension names:
  .mcs .ps1              mcs: the save's directory frame (128 bytes), then its blocks
  .psx .mcb .mcx .pda    ar: a 54-byte header (the save's file name and title), then its blocks
  .psv                   psv: the PS3's signed header (0x84 bytes), then its blocks
(Action Replay, GameShark and Xploder use ar.) FILE is written through a temporary file
and a rename.

With --out-dir, every save of SOURCE (--all), or the saves of the entries given, is written into
a file of its own in DIR, in the layout --format names (mcs unless given). Each file is named
after the save's file name on the card (its 20 bytes, such as BASLUS-00067DRACULA; "list" shows
it), then the layout's extension (mcs .mcs, psv .psv, ar .psx; raw-save none, as its name is
the save's). In a name, a character a file system refuses (/ \ : * ? " < > |), a control
character or a byte that is not UTF-8 becomes _, and so does a leading . or - and a trailing .
or blank; a save with no name is named entry-N; a later save whose name is already taken in the
run, in either case, gets ~2, ~3, ... before the extension. DIR is created when it is not there
("created directory DIR"). A file already there is not replaced without --force (it is named,
and the others go on); with --force an ordinary file is, never a symbolic link. Each save that
cannot be read is named with the reason, and the others go on; a summary line ends the run, and
the exit status is 1 when a file was not written.

  --entry N       the entry (1..15) of the save's first block (with --out-dir: repeatable)
  --out FILE      the single-save file to write
  --all           with --out-dir: every save of SOURCE
  --out-dir DIR   write the saves into DIR, each named after the save
  --force         with --out-dir: replace the files that are there already
  --format NAME   the layout of FILE whatever its extension: mcs, psv, ar, or raw-save (the
                  save's blocks alone; its name is carried by the file's name only, so name
                  FILE as the save is named: "list --json" shows it as "name")
  --device DEV    the port device for this run (SOURCE card)
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
  --no-history    record nothing in the write history ("mekoru-cli history --help")
)HELP";

// export SOURCE --all | --entry N... --out-dir DIR: each save into DIR, the others going on
// after one that fails.
int ExportIntoDir(CommandRun& run, const card::ImageFormat& format) {
  const CliOptions& o = run.o;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  if (!run.CheckWholeSaves(source)) return kExitFailed;
  std::vector<std::uint8_t> entries = o.entries;
  if (o.all) {
    for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
      if (card::IsFirstBlock(source.core->EntryLink(e))) entries.push_back(e);
    if (entries.empty()) {
      run.out << source.Name() << " holds no save; nothing was written\n";
      return kExitOk;
    }
  }
  OutDir dir(run, *o.outDir);
  if (!dir.Prepare()) return kExitFailed;
  for (const std::uint8_t e : entries) {
    const std::string entry = std::to_string(e);
    const std::optional<card::Frame> head = ReadFrame(*source.core, 0, e);
    if (!head) {
      dir.Failed("the directory frame of entry " + entry + " (" + FramePlaceWords(0, e) +
                 ") could not be read; its save was not written");
      continue;
    }
    const std::string name = card::SaveName(*head);
    const std::string file = dir.PathFor(name, FileExtension(format), "entry-" + entry);
    if (!dir.MayWrite(file)) continue;
    const std::optional<card::SingleSave> save = ReadSave(*source.core, e);
    if (!save) {
      dir.Failed(std::string("the save at entry ")
                     .append(entry)
                     .append(" could not be read; ")
                     .append(file)
                     .append(" was not written"));
      continue;
    }
    bool replaced = false;
    if (!dir.Write(file, format.writeSave(*save), replaced)) continue;
    run.out << "exported entry " << entry << " (" << save->BlockCount() << " block(s)) to " << file
            << " (" << format.name << ")" << (replaced ? ", replacing the file there" : "") << '\n';
    // A raw save is read under its file's name, which here is not the save's own.
    if (format.namedByFileName && std::filesystem::path(file).filename().string() != name)
      run.console.Line(std::string("mekoru-cli: export: the save at entry ")
                           .append(entry)
                           .append(" is named \"")
                           .append(ShownName(name))
                           .append("\", which is not its file's name: ")
                           .append(file)
                           .append(" is read as a save of that file's name"));
  }
  return dir.Finish("exported", "saves");
}

int Export(CommandRun& run) {
  const CliOptions& o = run.o;
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, true);
    if (!format)
      return run.UsageError("export: --format takes " + card::WritableFormatNames(true) +
                            ", not '" + *o.format + "'");
  }
  if (o.outDir) return ExportIntoDir(run, format ? *format : *card::FindImageFormat("mcs"));
  const std::string& file = *o.out;
  if (!format) {
    // Standard output has no name to take a layout from: export ... --out - --format NAME.
    if (IsStandardStream(file))
      return run.UsageError(
          "export: the layout written to standard output (--out -) is given by "
          "--format: " +
          card::WritableFormatNames(true));
    format = card::FormatForExtension(file, true);
    if (!format || !format->writeSave)
      return run.Fail("the single-save layout of " + file +
                      " is not named by its extension (.mcs .ps1 .psx .mcb .mcx .pda .psv); give "
                      "--format");
  }
  if (!run.CheckWritable(file) || !run.LockForWriting(file) ||
      !run.CheckReplaces(file, CommandRun::Output::kSingleSave))
    return kExitFailed;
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
  if (o.outDir) {
    if (o.out) return "export takes --out FILE or --out-dir DIR, not both";
    if (o.all && !o.entries.empty()) return "export --all takes no --entry: it exports every save";
    if (!o.all && o.entries.empty()) return "export --out-dir DIR needs --all or --entry";
    if (IsStandardStream(*o.outDir)) return "export: --out-dir takes a directory, not -";
    return {};
  }
  if (o.all) return "export --all needs --out-dir DIR";
  if (o.force) return "export: --force goes with --out-dir (export --out FILE replaces FILE)";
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
    .options = kEntry | kOut | kFormat | kAll | kOutDir | kForce | kCardOptions | kFileWriteOptions,
    .help = kExportHelp,
    .run = Export,
    .writes = AlwaysWrites,
    .check = CheckLine,
};

}  // namespace cli
