#pragma once
// A serial line (a USB serial adapter, an Arduino's /dev/ttyACM0, a pseudo-terminal) in raw
// mode, 8 data bits, no parity, one stop bit, no flow control. Every wait is bounded: reads and
// writes take a timeout and poll(2) for it; nothing blocks without one.
//
// A device that goes away (unplugged) shows as Gone(): the operating system reports it on the
// next read or write (EIO, ENXIO or a hang-up), and from then on every call fails at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/ports/ByteLine.h"

namespace platform {

class SerialLine final : public ByteLine {
 public:
  SerialLine() = default;
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens path at baud bits per second. Answers false with the reason: the operating system's
  // own text, "not a serial device" or "unsupported baud rate N".
  bool Open(const std::string& path, unsigned baud, std::string& reason);
  void Close();
  bool IsOpen() const override { return fd_ >= 0; }
  bool Gone() const override { return gone_; }
  unsigned Baud() const override { return baud_; }

  // Drops whatever has been received and not read yet.
  void DiscardInput() override;
  // Sends all n bytes within timeoutMs. False with the reason when that fails.
  bool Write(const std::uint8_t* bytes, std::size_t n, int timeoutMs, std::string& reason) override;
  // Receives up to n bytes, waiting at most timeoutMs in all; got tells how many came. False
  // with the reason only when the line failed (not on a timeout).
  bool Read(std::uint8_t* bytes, std::size_t n, int timeoutMs, std::size_t& got,
            std::string& reason) override;
  // Sets the RTS and DTR lines where the device has them (a pseudo-terminal has none).
  void SetModemLines(bool rts, bool dtr) override;

 private:
  bool LineFailed(int error, std::string& reason);

  int fd_ = -1;
  bool gone_ = false;
  unsigned baud_ = 0;
};

}  // namespace platform
