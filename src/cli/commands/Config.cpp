// mekoru-cli config get [device] | config set device DEV: the card device kept in the user's own
// settings file, which the window reads too.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/SettingsFile.h"
#include "device/PortDevice.h"
#include "platform/AppPaths.h"
#include "platform/ProfileFile.h"

namespace cli {
namespace {

constexpr std::string_view kConfigHelp =
    R"HELP(Usage: mekoru-cli config get [device]
       mekoru-cli config set device DEV

The card device kept for the window and for mekoru-cli, in section "Port", key "Device" of the
settings file. "get" prints the device the card commands would use (the default /dev/parport0
when the settings file names none); "set" writes DEV into the user's own settings file,
$XDG_CONFIG_HOME/mekoru/Mekoru.ini (~/.config/mekoru/Mekoru.ini), which the window reads too,
and says so when a settings file beside the program is read before it.

A new settings file is written whole, every key at its default beside the device, as the
window writes it. A DEV that is none of the device forms is refused.

Exit status: 0 done; 1 the file could not be written, or the key is unknown; 2 the command line
is wrong (DEV none of the device forms).
)HELP";

constexpr const char* kPortSection = "Port";
constexpr const char* kDeviceKey = "Device";
constexpr const char* kDeviceName = "device";  // the key as config names it

// The settings file the card commands read.
std::string ReadingFile(const Environment& env) {
  return env.settingsPath.empty() ? platform::SettingsFileForReading(env.paths) : env.settingsPath;
}

int Config(CommandRun& run) {
  const CliOptions& o = run.o;
  std::ostream& out = run.out;
  Console& console = run.console;
  const Environment& env = run.env;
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
  // A value no card command could open is not kept: it would fail every later run.
  if (!card::IsCardDeviceForm(device))
    return run.UsageError("config: the device is " + std::string(card::kCardDeviceForms) +
                          "; not " + device);
  const std::string dir = platform::UserConfigDirectory(env.paths);
  if (dir.empty()) return fail("no per-user configuration directory ($XDG_CONFIG_HOME, $HOME)");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot make " + dir + ": " + ec.message());
  const std::string file = dir + "/" + platform::kSettingsFileName;
  platform::ProfileFile profile(file);
  if (!profile.Exists()) {
    // A new file is the one the window would write: every key at its default, of this version,
    // so the window takes it as its own and does not ask to create it.
    core::SettingsValues values;
    values.version = core::kSettingsVersion;
    values.portDevice = device;
    platform::ProfileText text;
    if (!core::WriteSettings(text, values) || !profile.Save(text))
      return fail("cannot write " + file + ": " + profile.LastError());
  } else if (!profile.WriteString(kPortSection, kDeviceKey, device)) {
    return fail("cannot write " + file + ": " + profile.LastError());
  }
  out << "device=" << device << " written to " << file << '\n';
  // The window and the card commands read a settings file beside the program first.
  if (const std::string first = ReadingFile(env); first != file && std::filesystem::exists(first))
    console.Line("mekoru-cli: config: " + first + " is read before it and says device=" +
                 platform::ProfileFile(first).ReadString(kPortSection, kDeviceKey,
                                                         card::kDefaultPortDevice));
  return kExitOk;
}

}  // namespace

const Command kConfigCommand = {
    .name = "config",
    .synopsis = "get [device] | config set device DEV",
    .summary = "the card device kept in the user's settings",
    .minOperands = 1,
    .maxOperands = 3,
    .options = 0,
    .help = kConfigHelp,
    .run = Config,
};

}  // namespace cli
