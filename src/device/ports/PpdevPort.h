#pragma once
// Port access through Linux ppdev (/dev/parportN).
//
// Claiming. Open asks for exclusive use of the port (PPEXCL): at the first claim the kernel then
// registers this program as the port's only user, and no other driver may use the port until the
// device is closed. The kernel refuses that exclusive registration while another driver is
// registered on the port, which is the case whenever the printer driver `lp` is loaded. The
// backend then falls back to a shared claim: it opens the device again without PPEXCL and claims
// the port for the length of one frame transfer (Claim .. Release), so the other driver can have
// it in between. A claim that fails even so names the device and the likely cause.
//
// Port addresses map onto the registers of the device: the data port onto the data register,
// the status port onto the status register (raw, BUSY still inverted), data port + 2 onto the
// control register, whose direction bit 5 is set through PPDATADIR. Any other port reads 0xFF
// and ignores writes, and so does every port while the device is not claimed.
#include <cstdint>
#include <optional>
#include <string>

#include "device/ports/PortIO.h"

namespace platform {

// The system calls the backend makes (open, ioctl, close, with errno on failure), so that tests
// can stand in for a parallel port; the real ones by default.
class PpdevSystem {
 public:
  virtual ~PpdevSystem() = default;
  virtual int Open(const std::string& path, int flags) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int Close(int fd) = 0;
};
PpdevSystem& SystemPpdev();

class PpdevPort final : public PortIO {
 public:
  explicit PpdevPort(PpdevSystem& system = SystemPpdev()) : system_(system) {}
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // Opens device (read-write) and asks for exclusive use. Answers false with the operating
  // system's own text when that fails (PPEXCL is refused by anything but a ppdev device).
  bool Open(const std::string& device, std::uint16_t dataPort, std::uint16_t statusPort,
            std::string& reason);

  // Claims the port: exclusively if the kernel allows it, else shared (see above). A failure
  // answers "<system's text>: <device>", followed by the likely cause when another driver
  // holds the port.
  bool Claim(std::string* reason) override;
  void Release() override;
  bool Claimed() const { return claimed_; }
  // Whether the port is used shared with other drivers (the exclusive claim was refused).
  bool Shared() const { return !exclusive_; }

  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

 private:
  void Close();
  int Ioctl(unsigned long request, void* arg = nullptr) { return system_.Ioctl(fd_, request, arg); }

  PpdevSystem& system_;
  std::string device_;
  int fd_ = -1;
  bool exclusive_ = true;
  bool claimed_ = false;
  std::uint16_t dataPort_ = 0;
  std::uint16_t statusPort_ = 0;
  std::optional<bool> reverse_;  // the direction last set; the control register does not show it
};

}  // namespace platform
