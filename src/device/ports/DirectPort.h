#pragma once
// Port access by x86 I/O instructions (inw/outw), with the permission granted by ioperm(2) for
// exactly the ports the card link uses: the data, status and control ports (data + 2), and for
// the PC-98 port types (data port 0x40 or 0x140) the mode port 0x149. A 16-bit access covers a
// port and the one after it, so both bytes are granted. Needs CAP_SYS_RAWIO; x86 only.
//
// Accesses to ports outside the granted set read 0xFF and ignore writes instead of faulting.
// The permission is given back when the object goes.
#include <cstdint>
#include <string>
#include <vector>

#include "device/ports/PortIO.h"

namespace platform {

class DirectPort final : public PortIO {
 public:
  DirectPort() = default;
  ~DirectPort() override;
  DirectPort(const DirectPort&) = delete;
  DirectPort& operator=(const DirectPort&) = delete;

  // The byte addresses a link on these ports touches, sorted, without repeats.
  static std::vector<std::uint16_t> PortsInUse(std::uint16_t dataPort, std::uint16_t statusPort);

  // Asks for the permission. Answers false with the operating system's own text when refused
  // (nothing stays granted then), or why there is no port I/O on this machine.
  bool Open(std::uint16_t dataPort, std::uint16_t statusPort, std::string& reason);

  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;

 private:
  struct Range {
    std::uint16_t from;
    unsigned count;
  };
  bool Granted(std::uint16_t port) const;
  void Revoke();

  std::vector<std::uint16_t> ports_;  // granted byte addresses, sorted
  std::vector<Range> ranges_;         // as handed to ioperm
};

}  // namespace platform
