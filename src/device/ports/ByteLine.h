#pragma once
// A line of bytes to a card reader: a serial line (SerialLine) or a TCP connection to a bridge
// that passes the bytes on to one (TcpLine). Every wait is bounded: reads and writes take a
// timeout; nothing blocks without one.
//
// A line that goes away (the reader unplugged, the bridge closing the connection) shows as
// Gone(), and from then on every call fails at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ByteLine {
 public:
  virtual ~ByteLine() = default;
  virtual bool IsOpen() const = 0;
  virtual bool Gone() const = 0;
  // Bits per second of the reader's own serial line (for a bridge, the rate it is set to): the
  // time the bytes of an answer take on a wire.
  virtual unsigned Baud() const = 0;
  // Drops whatever has been received and not read yet.
  virtual void DiscardInput() = 0;
  // Sends all n bytes within timeoutMs. False with the reason when that fails.
  virtual bool Write(const std::uint8_t* bytes, std::size_t n, int timeoutMs,
                     std::string& reason) = 0;
  // Receives up to n bytes, waiting at most timeoutMs in all; got tells how many came. False
  // with the reason only when the line failed (not on a timeout).
  virtual bool Read(std::uint8_t* bytes, std::size_t n, int timeoutMs, std::size_t& got,
                    std::string& reason) = 0;
  // Sets the RTS and DTR lines where the line has them.
  virtual void SetModemLines(bool /*rts*/, bool /*dtr*/) {}
};

// Opens path: "tcp:HOST:PORT" as a TcpLine (connected within timeoutMs, baud the rate behind
// the bridge), anything else as a SerialLine at baud. nullptr with the reason when it cannot.
std::unique_ptr<ByteLine> OpenByteLine(const std::string& path, unsigned baud, int timeoutMs,
                                       std::string& reason);

}  // namespace platform
