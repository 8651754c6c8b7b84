#pragma once
// The virtual card behind a port that spoils chosen frame transfers, for the tests of every layer
// that reads a card (the command-line tool, the window).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/ports/PortIO.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "support/HostBytes.h"

namespace testsupport {

// The virtual card, behind a port that spoils chosen frame transfers: once the host has sent
// the address of a chosen frame in a read ('R') or write ('W') command, every bit the card sends
// for the rest of that command reads as 1, so the host sees the transfer fail (a write is still
// stored by the card). The host's bytes are decoded from the data port the way the card reads
// them (HostBytes).
class FaultyCard final : public platform::PortIO {
 public:
  // spoiled: counts the transfers spoiled (it outlives the card, which the run owns).
  FaultyCard(const vcard::Wiring& wiring, const std::string& image, int& spoiled)
      : wiring_(wiring), card_(wiring), spoiled_(spoiled) {
    std::string reason;
    EXPECT_TRUE(card_.Open(image, reason)) << reason;
  }

  // The next `times` transfers of frame (block, frame) by command fail, after the first `after`
  // of them passed; times < 0: all of them.
  void FailFrame(char command, int block, int frame, int times, int after = 0) {
    faults_[{static_cast<std::uint8_t>(command), card::FrameAddress(block, frame)}] = {after,
                                                                                       times};
  }

  std::uint16_t In16(std::uint16_t port) override {
    std::uint16_t value = card_.In16(port);
    if (port == wiring_.statusPort && spoiling_)
      value = static_cast<std::uint16_t>(value & ~(1u << wiring_.busy_bit));
    return value;
  }

  void Out16(std::uint16_t port, std::uint16_t value) override {
    if (port == wiring_.dataPort) Watch(static_cast<std::uint8_t>(value));
    card_.Out16(port, value);
  }

  std::string WriteRefusal() const override { return card_.WriteRefusal(); }
  std::string WriteProtection() const override { return card_.WriteProtection(); }

 private:
  void Watch(std::uint8_t value) {
    switch (host_.Watch(value)) {
      case HostBytes::Seen::Unselected:
        spoiling_ = false;
        break;
      case HostBytes::Seen::Byte:
        if (host_.Bytes().size() == 6) Addressed();
        break;
      case HostBytes::Seen::Nothing:
        break;
    }
  }

  void Addressed() {
    const std::vector<std::uint8_t>& bytes = host_.Bytes();
    if (bytes[0] != 0x81) return;
    const auto it = faults_.find({bytes[1], static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5])});
    if (it == faults_.end()) return;
    auto& [after, times] = it->second;
    if (after > 0) {
      --after;
      return;
    }
    if (times == 0) return;
    if (times > 0) --times;
    spoiling_ = true;
    ++spoiled_;
  }

  vcard::Wiring wiring_;
  vcard::VirtualCard card_;
  // (command, frame number) -> (transfers to pass first, transfers to fail then)
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::pair<int, int>> faults_;
  HostBytes host_;
  bool spoiling_ = false;
  int& spoiled_;
};

}  // namespace testsupport
