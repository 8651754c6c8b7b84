#pragma once
// The byte transport of a USB card reader: bulk packets out and in, each with a bounded wait.
// LibusbTransport is the real one (libusb-1.0); tests put a fake in its place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class UsbTransport {
 public:
  virtual ~UsbTransport() = default;
  // Sends one packet. False with the reason when that fails.
  virtual bool Send(const std::uint8_t* bytes, std::size_t n, std::string& reason) = 0;
  // Receives one packet of at most capacity bytes into bytes; got tells its length. False with
  // the reason when nothing came (a timeout included).
  virtual bool Receive(std::uint8_t* bytes, std::size_t capacity, std::size_t& got,
                       std::string& reason) = 0;
  // True once the device has gone away (unplugged): nothing more can be sent.
  virtual bool Gone() const = 0;
};

// Where a USB device sits: its bus number and its address on that bus.
struct UsbLocation {
  int bus = 0;
  int address = 0;
};

// Opens the first device with vendor:product (or the one at location), claims interface 0
// (detaching a kernel driver that holds it) and talks to it over bulk endpoints outEndpoint and
// inEndpoint, waiting at most timeoutMs for each packet. Answers nullptr with the reason when
// that fails.
std::unique_ptr<UsbTransport> OpenLibusbTransport(std::uint16_t vendor, std::uint16_t product,
                                                  const std::optional<UsbLocation>& location,
                                                  std::uint8_t outEndpoint, std::uint8_t inEndpoint,
                                                  unsigned timeoutMs, std::string& reason);

}  // namespace platform
