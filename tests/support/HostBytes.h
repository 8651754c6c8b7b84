#pragma once
// The bytes the host sends a card on the parallel-port adapter, decoded from the values it
// writes to the data port the way the card reads them: select low on bit 1, a bit on bit 7 at
// each rising clock edge on bit 0, least significant bit first. An edge in the write that
// selects does not count.
#include <cstdint>
#include <vector>

namespace testsupport {

class HostBytes {
 public:
  enum class Seen {
    Nothing,
    Unselected,  // the card is not selected (a selection's bytes are forgotten)
    Byte,        // a byte is complete: the last of Bytes()
  };

  // One write of value to the data port.
  Seen Watch(std::uint8_t value) {
    const bool select = (value & 0x02) == 0;
    const bool clock = (value & 0x01) != 0;
    Seen seen = Seen::Nothing;
    if (!select) {
      selected_ = false;
      bytes_.clear();
      bit_ = 0;
      shift_ = 0;
      seen = Seen::Unselected;
    } else if (!selected_) {
      selected_ = true;
    } else if (clock && !clock_) {
      shift_ = static_cast<std::uint8_t>(shift_ | (((value >> 7) & 1u) << bit_));
      if (++bit_ == 8) {
        bytes_.push_back(shift_);
        bit_ = 0;
        shift_ = 0;
        seen = Seen::Byte;
      }
    }
    clock_ = clock;
    return seen;
  }

  // The bytes of the running selection.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  bool selected_ = false;
  bool clock_ = false;
  std::vector<std::uint8_t> bytes_;
  unsigned bit_ = 0;
  std::uint8_t shift_ = 0;
};

}  // namespace testsupport
