#pragma once
// mekoru-cli devices [--probe], the device "auto" of --device, and config get / config set.
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliArgs.h"
#include "cli/Console.h"

namespace cli {

struct Environment;

// The device string "auto" stands for.
inline constexpr const char* kAutoDevice = "auto";

// Lists the card devices sysfs shows (env.sysRoot), and with --probe greets each reader.
int DevicesCommand(const CliOptions& o, std::ostream& out, Console& console,
                   const Environment& env);

// The only card reader found (serial ports and PS3 adaptors); nullopt with the reason (none
// found, or which ones when there are several) otherwise.
std::optional<std::string> AutoDevice(const Environment& env, std::string& reason);

// config get [device] / config set device DEV: the user's own settings file, which the window
// reads too.
int ConfigCommand(const CliOptions& o, std::ostream& out, Console& console, const Environment& env);

}  // namespace cli
