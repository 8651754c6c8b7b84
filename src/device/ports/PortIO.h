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
  // Reads port count times in a row, with nothing written between the reads. Answers how many
  // of the reads had a bit of mask set in their low byte, and leaves the low byte of the last
  // read in last (unchanged when count is 0). Here the reads are made one by one, as the link
  // waits on a real port by reading it. A backend whose reads take no time of their own (the
  // virtual card) may answer them all at once, provided its answer and its state afterwards are
  // what the reads one by one would have given.
  virtual std::uint32_t SampleStatus(std::uint16_t port, std::uint8_t mask, std::uint32_t count,
                                     std::uint8_t& last) {
    std::uint32_t set = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      last = static_cast<std::uint8_t>(In16(port) & 0xFF);
      if ((last & mask) != 0) ++set;
    }
    return set;
  }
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
  // Why the device refuses every write, whatever is sent (the virtual card's image file that may
  // not be written: the system's reason, naming the file); "" when it may take writes.
  virtual std::string WriteProtection() const { return {}; }
};

}  // namespace platform
