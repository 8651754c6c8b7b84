#pragma once
// The nine link settings as they travel to the card accessor.
#include <cstdint>

namespace card {

struct TLinkSettings {
  std::uint16_t state_io = 0x379;
  std::uint16_t data_io = 0x378;
  std::uint8_t busy_bit = 7;
  std::uint8_t ack_bit = 6;
  std::int32_t wait_c = 1;
  bool dos_v = true;
  bool ack_use = false;
  bool Mode_Change = false;
  bool EF_Check = true;

  // The all-zero record a new card accessor holds before its first hand-over.
  static constexpr TLinkSettings Zero() {
    return TLinkSettings{0, 0, 0, 0, 0, false, false, false, false};
  }
  friend bool operator==(const TLinkSettings&, const TLinkSettings&) = default;
};

}  // namespace card
