#include "cli/DeviceCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/Cli.h"
#include "core/SettingsFile.h"
#include "device/DeviceDiscovery.h"
#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "device/SerialReader.h"
#include "platform/AppPaths.h"
#include "platform/ProfileFile.h"

namespace cli {
namespace {

constexpr const char* kPortSection = "Port";
constexpr const char* kDeviceKey = "Device";
constexpr const char* kDeviceName = "device";  // the key as config names it

// What a reader says when it is opened and its card read once.
std::string Probe(const card::FoundDevice& found) {
  if (!found.Reader()) return "not probed: an adapter on a parallel port cannot be greeted";
  card::OpenedDevice opened;
  std::string reason;
  if (!card::OpenCardDevice(found.device, card::TLinkSettings::Zero(), opened, reason))
    return "no reader: " + reason;
  std::string greeting = "a reader";
  if (const auto* serial = dynamic_cast<const card::MemcarduinoReader*>(opened.reader.get()))
    greeting = "a reader answering " + serial->Identifier();
  const card::TMem_data header = opened.reader->ReadFrame(0, 0);
  if (!header.Ok) return greeting + ", but no card answers: " + header.ErrText;
  return greeting + ", and a card answers";
}

std::string Line(const card::FoundDevice& found) {
  std::string device = found.device;
  if (device.size() < 27) device.resize(27, ' ');
  return device + " " + card::DescribeDevice(found);
}

// The settings file the card commands read.
std::string ReadingFile(const Environment& env) {
  return env.settingsPath.empty() ? platform::SettingsFileForReading(env.paths) : env.settingsPath;
}

}  // namespace

int DevicesCommand(const CliOptions& o, std::ostream& out, Console& console,
                   const Environment& env) {
  const std::vector<card::FoundDevice> found = card::FindCardDevices(env.sysRoot);
  if (found.empty()) {
    console.Line(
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

std::optional<std::string> AutoDevice(const Environment& env, std::string& reason) {
  std::vector<card::FoundDevice> readers = card::FindCardDevices(env.sysRoot);
  std::erase_if(readers, [](const card::FoundDevice& f) { return !f.Reader(); });
  if (readers.size() == 1) return readers.front().device;
  if (readers.empty()) {
    reason = "--device auto: no card reader found (mekoru-cli devices lists what there is)";
  } else {
    reason = "--device auto: " + std::to_string(readers.size()) + " card readers found, name one:";
    for (const card::FoundDevice& f : readers) reason += " " + f.device;
  }
  return std::nullopt;
}

int ConfigCommand(const CliOptions& o, std::ostream& out, Console& console,
                  const Environment& env) {
  const auto fail = [&console](const std::string& reason) {
    console.Line("mekoru-cli: config: " + reason);
    return kExitFailed;
  };
  const std::vector<std::string>& args = o.operands;
  if (args[0] == "get") {
    if (args.size() > 2) return fail("get takes at most one key");
    if (args.size() == 2 && args[1] != kDeviceName)
      return fail("unknown key '" + args[1] + "' (the key is: device)");
    const std::string file = ReadingFile(env);
    std::string refusal;
    const platform::ProfileText text = platform::ProfileFile(file).LoadSettings(refusal);
    if (!refusal.empty()) console.Line("mekoru-cli: config: " + refusal);
    std::string device = text.ReadString(kPortSection, kDeviceKey, "");
    if (device.empty()) device = card::kDefaultPortDevice;
    out << (args.size() == 2 ? device : std::string(kDeviceName) + "=" + device) << '\n';
    return kExitOk;
  }
  if (args[0] != "set") return fail("unknown action '" + args[0] + "' (get or set)");
  if (args.size() != 3 || args[1] != kDeviceName)
    return fail("set takes a key and its value: config set device DEV");
  const std::string& device = args[2];
  if (device == kAutoDevice)
    return fail(
        "auto is for one run (--device auto); set the device itself (mekoru-cli devices "
        "lists them)");
  const std::string dir = platform::UserConfigDirectory(env.paths);
  if (dir.empty()) return fail("no per-user configuration directory ($XDG_CONFIG_HOME, $HOME)");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot make " + dir + ": " + ec.message());
  const std::string file = dir + "/" + platform::kSettingsFileName;
  platform::ProfileFile profile(file);
  if (!profile.WriteString(kPortSection, kDeviceKey, device))
    return fail("cannot write " + file + ": " + profile.LastError());
  out << "device=" << device << " written to " << file << '\n';
  // The window and the card commands read a settings file beside the program first.
  if (const std::string first = ReadingFile(env); first != file && std::filesystem::exists(first))
    console.Line("mekoru-cli: config: " + first + " is read before it and says device=" +
                 platform::ProfileFile(first).ReadString(kPortSection, kDeviceKey,
                                                         card::kDefaultPortDevice));
  return kExitOk;
}

}  // namespace cli
