#pragma once
// Port access through Linux ppdev (/dev/parportN). The device is opened for exclusive use; the
// port is claimed only for the length of one frame transfer (Claim .. Release), so the printer
// driver and other programs can have it in between.
//
// Port addresses map onto the registers of the device: the data port onto the data register,
// the status port onto the status register (raw, BUSY still inverted), data port + 2 onto the
// control register, whose direction bit 5 is set through PPDATADIR. Any other port reads 0xFF
// and ignores writes, and so does every port while the device is not claimed.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/PortIO.h"

namespace platform {

class PpdevPort final : public PortIO {
 public:
  PpdevPort() = default;
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // Opens device (read-write) and asks for exclusive use. Answers false with the operating
  // system's own text when that fails.
  bool Open(const std::string& device, std::uint16_t data_port, std::uint16_t status_port,
            std::string& reason);

  bool Claim(std::string* reason) override;
  void Release() override;
  bool Claimed() const { return claimed_; }

  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

 private:
  void Close();

  int fd_ = -1;
  bool claimed_ = false;
  std::uint16_t data_port_ = 0;
  std::uint16_t status_port_ = 0;
  std::optional<bool> reverse_;  // the direction last set; the control register does not show it
};

}  // namespace platform
