// mekoru-cli pocketstation serial | bios OUT | set-time: a PocketStation in a MemCARDuino.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Console.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "device/PocketStation.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

constexpr std::string_view kPocketStationHelp =
    R"HELP(Usage: mekoru-cli pocketstation serial | bios OUT | set-time [--device DEV] [--quiet]

A PocketStation in a MemCARDuino with firmware 0.8 or later, which passes the PocketStation's
own commands on (no other reader can: they are refused with the reason). Its saves are read and
written as any card's, by the other commands.

  serial          its serial number (the letter and eight digits printed on its back), and its
                  clock's date, time and day of the week
  bios OUT        its 16 KiB BIOS into the file OUT, with the checksum of its 32-bit words and
                  the release that checksum is known as (a read that matches none: read it again
                  and compare)
  set-time        sets its clock to this computer's local time

  --device DEV    the MemCARDuino: memcarduino:TTY[@BAUD] or memcarduino:tcp:HOST:PORT
  --quiet         no progress line while the BIOS is read
  --no-history    record nothing in the write history ("mekoru-cli history --help")

Exit status: 0 done; 1 refused (another reader, older firmware) or OUT cannot be written; 2 the
command line is wrong; 3 no PocketStation answers (a memory card, no card, no reader).
)HELP";

// The device the command talks to: --device, else the settings file's, "auto" the only reader.
std::optional<std::string> Device(CommandRun& run) {
  std::string device = run.CardDevice();
  if (device != kAutoDevice) return device;
  std::string reason;
  std::optional<std::string> found = AutoDevice(run.env, reason);
  if (!found) run.Fail(reason);
  return found;
}

std::string Hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

int PocketStation(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& what = o.operands[0];
  const std::size_t operands = what == "bios" ? 2 : 1;
  if (what != "serial" && what != "bios" && what != "set-time")
    return run.UsageError("pocketstation takes serial, bios OUT or set-time, not '" + what + "'");
  if (o.operands.size() != operands)
    return run.UsageError(what == "bios" ? "pocketstation bios needs OUT, the file to write"
                                         : "too many operands for pocketstation " + what + ": '" +
                                               o.operands[1] + "'");
  if (what == "bios" && (!run.CheckWritable(o.operands[1]) || !run.LockForWriting(o.operands[1])))
    return kExitFailed;
  const std::optional<std::string> device = Device(run);
  if (!device) return kExitFailed;
  std::string reason;
  bool refused = false;
  const std::unique_ptr<card::MemcarduinoReader> reader =
      card::OpenPocketStationReader(*device, reason, {}, &refused);
  if (!reader) {
    run.Fail(reason);
    return refused ? kExitFailed : kExitUnreadable;
  }

  if (what == "serial") {
    card::PocketStationInfo info;
    if (!card::ReadPocketStationInfo(*reader, info, reason)) {
      run.Fail(reason);
      return kExitUnreadable;
    }
    run.out << "serial " << info.serial << "\nclock " << info.date << ' ' << info.time
            << (info.weekday.empty() ? "" : " " + info.weekday) << '\n';
    return kExitOk;
  }

  if (what == "bios") {
    const std::string& outPath = o.operands[1];
    std::vector<std::uint8_t> bios;
    const auto start = std::chrono::steady_clock::now();
    const bool read = card::DumpPocketStationBios(
        *reader, bios, reason, [&](std::size_t done, std::size_t total) {
          const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
          run.console.Progress(ProgressText(o.command, 1, 1, static_cast<int>(done),
                                            static_cast<int>(total), elapsed.count()));
        });
    run.console.EndProgress();
    if (!read) {
      run.Fail(reason + "; " + outPath + " was not written");
      return kExitUnreadable;
    }
    platform::WriteFileAtomically(outPath, bios);
    const std::uint32_t checksum = card::PocketStationBiosChecksum(bios);
    const std::string release = card::KnownPocketStationBios(checksum);
    run.out << "wrote the PocketStation's BIOS to " << outPath << " (" << bios.size()
            << " bytes, checksum " << Hex32(checksum)
            << (release.empty() ? ", not a release known here: read it again and compare"
                                : ": " + release)
            << ")\n";
    return kExitOk;
  }

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (!card::SetPocketStationClock(*reader, local, reason)) {
    run.Fail(reason);
    return kExitUnreadable;
  }
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %A", &local);
  run.out << "set the PocketStation's clock to " << text << '\n';
  return kExitOk;
}

bool WritesAFile(const CliOptions& o) { return !o.operands.empty() && o.operands[0] == "bios"; }

}  // namespace

const Command kPocketStationCommand = {
    .name = "pocketstation",
    .synopsis = "serial|bios OUT|set-time",
    .summary = "a PocketStation's serial number, BIOS or clock",
    .minOperands = 1,
    .maxOperands = 2,
    .options = kDevice | kQuiet | kFileWriteOptions,
    .help = kPocketStationHelp,
    .run = PocketStation,
    .writes = WritesAFile,
};

}  // namespace cli
