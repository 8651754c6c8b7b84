#pragma once
// Helpers of the mekoru-cli tests: running a command line in process, looking at the frames of
// image files, and a virtual card whose chosen frame transfers fail.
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
#include "device/ports/PortIO.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/CardImages.h"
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

inline card::CardImage ImageFromFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = testsupport::CardBuilder::ReadFile(path);
  card::CardImage image{};
  EXPECT_EQ(bytes.size(), image.size()) << path;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

// The virtual card, behind a port that spoils chosen frame transfers: once the host has sent
// the address of a chosen frame in a read ('R') or write ('W') command, every bit the card sends
// for the rest of that command reads as 1, so the host sees the transfer fail (a write is still
// stored by the card). The host's bytes are decoded from the data port the way the card reads
// them.
class FaultyCard final : public platform::PortIO {
 public:
  // spoiled: counts the transfers spoiled (it outlives the card, which the run owns).
  FaultyCard(const vcard::TWiring& wiring, const std::string& image, int& spoiled)
      : wiring_(wiring), card_(wiring), spoiled_(spoiled) {
    std::string reason;
    EXPECT_TRUE(card_.Open(image, reason)) << reason;
  }

  // The next `times` transfers of frame (block, frame) by command fail; times < 0: all of them.
  void FailFrame(char command, int block, int frame, int times) {
    faults_[{static_cast<std::uint8_t>(command), card::FrameAddress(block, frame)}] = times;
  }

  std::uint16_t In16(std::uint16_t port) override {
    std::uint16_t value = card_.In16(port);
    if (port == wiring_.status_port && spoiling_)
      value = static_cast<std::uint16_t>(value & ~(1u << wiring_.busy_bit));
    return value;
  }

  void Out16(std::uint16_t port, std::uint16_t value) override {
    if (port == wiring_.data_port) Watch(static_cast<std::uint8_t>(value));
    card_.Out16(port, value);
  }

  std::string WriteRefusal() const override { return card_.WriteRefusal(); }

 private:
  void Watch(std::uint8_t value) {
    const bool select = (value & 0x02) == 0;
    const bool clock = (value & 0x01) != 0;
    if (!select) {
      selected_ = false;
      spoiling_ = false;
      bytes_.clear();
      bit_ = 0;
      shift_ = 0;
    } else if (!selected_) {
      selected_ = true;  // an edge in the write that selects does not count
    } else if (clock && !clock_) {
      shift_ = static_cast<std::uint8_t>(shift_ | (((value >> 7) & 1u) << bit_));
      if (++bit_ == 8) {
        bytes_.push_back(shift_);
        bit_ = 0;
        shift_ = 0;
        if (bytes_.size() == 6) Addressed();
      }
    }
    clock_ = clock;
  }

  void Addressed() {
    if (bytes_[0] != 0x81) return;
    const auto it =
        faults_.find({bytes_[1], static_cast<std::uint16_t>(bytes_[4] << 8 | bytes_[5])});
    if (it == faults_.end() || it->second == 0) return;
    if (it->second > 0) --it->second;
    spoiling_ = true;
    ++spoiled_;
  }

  vcard::TWiring wiring_;
  vcard::VirtualCard card_;
  std::map<std::pair<std::uint8_t, std::uint16_t>, int> faults_;
  bool selected_ = false;
  bool clock_ = false;
  bool spoiling_ = false;
  std::vector<std::uint8_t> bytes_;
  unsigned bit_ = 0;
  std::uint8_t shift_ = 0;
  int& spoiled_;
};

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
          std::make_unique<FaultyCard>(vcard::TWiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit},
                                       device.substr(prefix.size()), spoiled);
      if (arm) arm(*port);
      return port;
    };
  }

  Result operator()(const std::vector<std::string>& args) const { return Run(args, env); }
};

}  // namespace clitest
