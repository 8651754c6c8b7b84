// mekoru-cli devices [--probe]: the card readers and ports this machine has.
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "device/DeviceDiscovery.h"
#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "device/SerialReader.h"

namespace cli {
namespace {

constexpr std::string_view kDevicesHelp =
    R"HELP(Usage: mekoru-cli devices [--probe]

Lists the card devices this machine has, as sysfs shows them, without opening anything: serial
ports (a USB one with its vendor and product id, its names and its driver), PS3 memory card
adaptors (by their USB id) and parallel ports, each with the device string that names it for
--device and for "mekoru-cli config set device". A USB serial port is named as a MemCARDuino or
PS1CardLink (memcarduino:/dev/ttyACM0); a DexDrive on it is dexdrive:/dev/ttyUSB0 instead, a
console cable ps1cardlink:/dev/ttyUSB0 (#2 for the console's second slot) or
unirom:/dev/ttyUSB0. The machine's own serial ports are named as a DexDrive's. A reader behind a
serial bridge on the network is not found here: name it as memcarduino:tcp:HOST:PORT,
ps1cardlink:tcp:HOST:PORT or unirom:tcp:HOST:PORT.

  --probe         open each reader, greet it and read its card's header frame once, and say
                  what answered or why nothing did (no answer, another greeting, no card, ...)

Exit status: 0 a device was found; 1 none was found; 2 the command line is wrong.
)HELP";

// What a reader says when it is opened and its card read once.
std::string Probe(const card::FoundDevice& found) {
  if (!found.Reader()) return "not probed: an adapter on a parallel port cannot be greeted";
  std::string reason;
  const auto reader = card::OpenCardDevice(found.device, card::TLinkSettings::Zero(), reason);
  if (!reader) return "no reader: " + reason;
  std::string greeting = "a reader";
  if (const auto* serial = dynamic_cast<const card::MemcarduinoReader*>(reader.get()))
    greeting = "a reader answering " + serial->Identifier();
  const card::TMem_data header = reader->ReadFrame(0, 0, card::TLinkSettings::Zero());
  if (!header.Ok) return greeting + ", but no card answers: " + header.ErrText;
  return greeting + ", and a card answers";
}

std::string Line(const card::FoundDevice& found) {
  std::string device = found.device;
  if (device.size() < 27) device.resize(27, ' ');
  return device + " " + card::DescribeDevice(found);
}

int Devices(CommandRun& run) {
  const CliOptions& o = run.o;
  std::ostream& out = run.out;
  const std::vector<card::FoundDevice> found = card::FindCardDevices(run.env.sysRoot);
  if (found.empty()) {
    run.console.Line(
        "mekoru-cli: devices: no serial port, PS3 memory card adaptor or parallel port "
        "found");
    return kExitFailed;
  }
  for (const card::FoundDevice& f : found) {
    out << Line(f) << '\n';
    if (o.probe) out << "    " << Probe(f) << '\n';
    out.flush();
  }
  return kExitOk;
}

}  // namespace

const Command kDevicesCommand = {
    .name = "devices",
    .synopsis = "[--probe]",
    .summary = "the card readers and ports this machine has",
    .minOperands = 0,
    .maxOperands = 0,
    .options = kProbe,
    .help = kDevicesHelp,
    .run = Devices,
};

}  // namespace cli
