#pragma once
// A minimal host for driving the virtual card in tests, written from the card's bus rules: the
// clock idles high, the host sets the command bit with the clock low, the card answers on the
// falling edge and the host samples on the rising edge, least significant bit first. Between the
// bytes it watches the acknowledge line for a few status reads.
#include <cstdint>
#include <vector>

#include "device/virtual/VirtualCard.h"

namespace vcardtest {

struct Reply {
  std::uint8_t byte = 0;
  bool ack = false;  // the acknowledge line went low after the byte
};

class TestHost {
 public:
  static constexpr unsigned kAckWatch = 8;  // status reads watched after each byte

  TestHost(vcard::VirtualCard& card, const vcard::Wiring& wiring) : card_(card), w_(wiring) {}

  void Write(std::uint8_t value) { card_.Out16(w_.dataPort, value); }
  std::uint8_t Status() { return static_cast<std::uint8_t>(card_.In16(w_.statusPort)); }
  bool DataBitIsOne(std::uint8_t status) const { return (status & (1u << w_.busy_bit)) == 0; }
  bool AckHigh(std::uint8_t status) const { return (status & (1u << w_.ack_bit)) != 0; }

  // Select high, clock high; then select low with the clock still high.
  void Select() {
    Write(0x83);
    Write(0x81);
  }
  // Select high, then the idle state with every line low.
  void Release() {
    Write(0x83);
    Write(0x00);
  }

  Reply Exchange(std::uint8_t out) {
    Reply r;
    for (unsigned i = 0; i < 8; ++i) {
      const std::uint8_t cmd = ((out >> i) & 1) ? 0x80 : 0x00;
      Write(cmd);         // clock low, command bit, select low
      Write(cmd | 0x01);  // clock high: sample
      if (DataBitIsOne(Status())) r.byte |= static_cast<std::uint8_t>(1u << i);
    }
    for (unsigned k = 0; k < kAckWatch; ++k)
      if (!AckHigh(Status())) r.ack = true;
    return r;
  }

  // One whole selection: select, exchange every byte, release.
  std::vector<Reply> Run(const std::vector<std::uint8_t>& bytes) {
    Select();
    std::vector<Reply> replies;
    replies.reserve(bytes.size());
    for (const auto b : bytes) replies.push_back(Exchange(b));
    Release();
    return replies;
  }

  static std::vector<std::uint8_t> ReadCommand(std::uint16_t sector) {
    std::vector<std::uint8_t> c = {0x81,
                                   0x52,
                                   0x00,
                                   0x00,
                                   static_cast<std::uint8_t>(sector >> 8),
                                   static_cast<std::uint8_t>(sector & 0xFF)};
    c.resize(140, 0x00);
    return c;
  }

  static std::vector<std::uint8_t> WriteCommand(std::uint16_t sector,
                                                const std::vector<std::uint8_t>& data,
                                                int checksumDelta = 0) {
    const auto hi = static_cast<std::uint8_t>(sector >> 8);
    const auto lo = static_cast<std::uint8_t>(sector & 0xFF);
    std::vector<std::uint8_t> c = {0x81, 0x57, 0x00, 0x00, hi, lo};
    std::uint8_t sum = hi ^ lo;
    for (const auto b : data) {
      c.push_back(b);
      sum ^= b;
    }
    c.push_back(static_cast<std::uint8_t>(sum + checksumDelta));
    c.insert(c.end(), {0x00, 0x00, 0x00});
    return c;
  }

  static std::vector<std::uint8_t> IdCommand() {
    return {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  }

 private:
  vcard::VirtualCard& card_;
  vcard::Wiring w_;
};

inline std::vector<std::uint8_t> Bytes(const std::vector<Reply>& replies, std::size_t from,
                                       std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = from; i < from + count && i < replies.size(); ++i)
    out.push_back(replies[i].byte);
  return out;
}

}  // namespace vcardtest
