#pragma once
// The link settings of a card view: where the adapter sits, which status bits carry the card's
// lines, the delay factor and the protocol tolerances. The main window fills them from the
// settings file and the Option page; the view copies them into a TLinkSettings record and hands
// that to its card accessor when it loads the card, so the link never reads this object itself.
//
// Each setter stores its value and does nothing else: no range check (the link makes
// out-of-range values safe on its own), no notification, no copy to the accessor.
#include <cstdint>

#include "device/LinkSettings.h"

namespace core {

class Tmko_MemInf {
 public:
  // owner: the view this object belongs to, kept as a reference only.
  explicit Tmko_MemInf(const void* owner = nullptr) : owner_(owner) {}

  const void* Owner() const { return owner_; }

  // Takes over the nine values of other (not its owner).
  void Assign(const Tmko_MemInf& other) { FromLinkSettings(other.ToLinkSettings()); }
  card::TLinkSettings ToLinkSettings() const { return values_; }
  void FromLinkSettings(const card::TLinkSettings& settings) { values_ = settings; }

  // Status port address (card data and acknowledge are read here). Default 889 (0x379).
  std::uint16_t state_io() const { return values_.state_io; }
  void Setstate_io(std::uint16_t value) { values_.state_io = value; }
  // Data port address (clock, select, command); data_io + 2 is the control port. Default 888.
  std::uint16_t data_io() const { return values_.data_io; }
  void Setdata_io(std::uint16_t value) { values_.data_io = value; }
  // Status bit carrying the card's data, read inverted. Default 7.
  std::uint8_t busy_bit() const { return values_.busy_bit; }
  void Setbusy_bit(std::uint8_t value) { values_.busy_bit = value; }
  // Status bit carrying the card's acknowledge. Default 6.
  std::uint8_t ack_bit() const { return values_.ack_bit; }
  void Setack_bit(std::uint8_t value) { values_.ack_bit = value; }
  // Delay factor of every timing loop of the link. Default 1.
  std::int32_t wait_c() const { return values_.wait_c; }
  void Setwait_c(std::int32_t value) { values_.wait_c = value; }
  // IBM PC-compatible (true) or NEC PC-98 (false) timing. Default true.
  bool dos_v() const { return values_.dos_v; }
  void Setdos_v(bool value) { values_.dos_v = value; }
  // The acknowledge wait samples the acknowledge bit (true) or is a plain delay. Default false.
  bool ack_use() const { return values_.ack_use; }
  void Setack_use(bool value) { values_.ack_use = value; }
  // Clear the direction bit of the control port while the card is selected. Default false.
  bool Mode_Change() const { return values_.Mode_Change; }
  void SetMode_Change(bool value) { values_.Mode_Change = value; }
  // With dos_v, an end flag of 0xC7 counts as an error. Default true.
  bool EF_Check() const { return values_.EF_Check; }
  void SetEF_Check(bool value) { values_.EF_Check = value; }

 private:
  const void* owner_ = nullptr;
  // The defaults are those of the record: 0x379, 0x378, 7, 6, 1, true, false, false, true.
  card::TLinkSettings values_{};
};

}  // namespace core
