#pragma once
// Helpers of the mekoru-cli tests: running a command line in process, looking at the frames of
// image files, and the virtual card whose chosen frame transfers fail behind the card's port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/CardImages.h"
#include "support/FaultyCard.h"
#include "support/TempDir.h"

namespace clitest {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "status " << r.status << "\n--- out ---\n" << r.out << "--- err ---\n" << r.err;
}

// Runs one command line. The settings file is env.settingsPath, which a test always points into
// its own directory (missing unless the test writes it), never at the user's.
inline Result Run(const std::vector<std::string>& args, const cli::Environment& env) {
  EXPECT_FALSE(env.settingsPath.empty()) << "a test must name its settings file";
  std::ostringstream out, err;
  Result r;
  r.status = cli::RunCli(args, out, err, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The card image in a file (tests/support/CardImages.h).
using testsupport::ImageFromFile;

// The virtual card whose chosen frame transfers fail (tests/support/FaultyCard.h).
using testsupport::FaultyCard;

// A test's surroundings: its directory, a settings file in it, and optionally a faulty card
// in place of the virtual card's port.
struct Fixture {
  testsupport::TempDir dir;
  cli::Environment env;
  int spoiled = 0;  // transfers the faulty cards of all runs spoiled
  std::function<void(FaultyCard&)> arm;

  Fixture() { env.settingsPath = dir.File("Mekoru.ini"); }
  std::string File(const std::string& name) const { return dir.File(name); }

  // Card runs open the virtual card at path through FaultyCard; arm sets up its faults.
  void UseFaultyCard(std::function<void(FaultyCard&)> setUp) {
    arm = std::move(setUp);
    env.openPort = [this](const std::string& device,
                          const card::TLinkSettings& s) -> std::unique_ptr<platform::PortIO> {
      const std::string prefix = "virtual:";
      if (!device.starts_with(prefix)) return nullptr;
      auto port =
          std::make_unique<FaultyCard>(vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit},
                                       device.substr(prefix.size()), spoiled);
      if (arm) arm(*port);
      return port;
    };
  }

  Result operator()(const std::vector<std::string>& args) const { return Run(args, env); }
};

}  // namespace clitest
