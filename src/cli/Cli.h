#pragma once
// mekoru-cli: backup, restore and save management from scripts, on the card view core the
// window uses (the same decoding, duplicate and free-block checks, relinking, checksums and
// retries). RunCli is the whole program but for the process around it, so tests run it in
// process; main() only hands it the process's arguments and streams.
#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/LinkSettings.h"
#include "device/ports/PortIO.h"
#include "platform/AppPaths.h"
#include "platform/BinaryFile.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed or was refused
inline constexpr int kExitUsage = 2;   // the command line is wrong
inline constexpr int kExitUnreadable =
    3;  // the target (a file, the card, a directory) could not be read

// What the program takes from its surroundings.
struct Environment {
  // The settings file to read the card link settings from; "" for the one the window reads.
  std::string settingsPath;
  // Whether standard error is a terminal (progress lines are shown only then).
  bool stderrIsTerminal = false;
  // Whether standard output is a terminal: a search writes each file's hits at once there, and
  // gathers them for at most gatherDelay into a pipe or a file.
  bool stdoutIsTerminal = false;
  std::chrono::milliseconds gatherDelay{20};
  // When set, opens the port of the card in place of the backend the device names (tests:
  // a virtual card with faults). Answers nullptr to let the device be opened as usual.
  std::function<std::unique_ptr<platform::PortIO>(const std::string& device,
                                                  const card::TLinkSettings& settings)>
      openPort;
  // Where sysfs is, for the devices found (devices, --device auto).
  std::string sysRoot = "/sys";
  // Where the user's own settings file is (config set).
  platform::PathEnvironment paths;
  // Where "-" reads a whole file from; nullptr for the process's standard input.
  std::istream* standardInput = nullptr;
  // How long a command waits for another writer of the image file it writes.
  std::chrono::milliseconds lockWait = platform::kLockWait;

  static Environment FromProcess();
};

// The exit status once out, the command's standard output, has been flushed: a write to it that
// failed (a full disk) is reported on err with the system's reason (errno as the write left it)
// and fails the command; a closed pipe (EPIPE) ends it without a word, as head expects.
int FinishOutput(std::ostream& out, std::ostream& err, int status);

// Runs one command line (args without the program name). Writes results to out, message box
// texts, progress and reasons to err, and answers the exit status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env);

}  // namespace cli
