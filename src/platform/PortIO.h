#pragma once
// Access to the I/O ports of the parallel-port adapter: the only thing the card link needs of
// the machine. Backends: direct x86 port I/O, Linux ppdev, the virtual card (vcard/), and a
// recording port for tests.
#include <cstdint>
#include <string>

namespace platform {

class PortIO {
 public:
  virtual ~PortIO() = default;
  // One 16-bit read / write at a port address. The link uses only the low byte of a read and
  // writes its byte as the low byte with a high byte of 0.
  virtual std::uint16_t In16(std::uint16_t port) = 0;
  virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
  // Brackets one frame transfer. A backend that shares the port with other programs (ppdev)
  // claims it here and releases it in Release; the others do nothing. Claim answers false with
  // a reason when the port cannot be had; the transfer then must not touch the port.
  virtual bool Claim(std::string* reason) {
    (void)reason;
    return true;
  }
  virtual void Release() {}
  // Why the device did not store the last frame it refused to store, when it knows more than
  // the protocol's end flag tells (the virtual card: the system's reason, naming its image file);
  // "" when it knows nothing more, or stored the last frame written.
  virtual std::string WriteRefusal() const { return {}; }
};

}  // namespace platform
