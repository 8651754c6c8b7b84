#pragma once
// A TCP connection to a serial bridge (ser2net, an ESP-Link, a Wi-Fi serial adapter): the bytes
// go to and come from the reader's serial line as they are. Nagle's delay is off, so a short
// command goes out at once.
#include "device/ports/ByteLine.h"

namespace platform {

class TcpLine final : public ByteLine {
 public:
  TcpLine() = default;
  ~TcpLine() override;
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  // Connects to host:port within timeoutMs; baud is the rate of the serial line behind the
  // bridge. Answers false with the reason: the resolver's or the operating system's own text,
  // or "no connection within N ms".
  bool Open(const std::string& host, const std::string& port, unsigned baud, int timeoutMs,
            std::string& reason);
  void Close();
  bool IsOpen() const override { return fd_ >= 0; }
  bool Gone() const override { return gone_; }
  unsigned Baud() const override { return baud_; }

  void DiscardInput() override;
  bool Write(const std::uint8_t* bytes, std::size_t n, int timeoutMs, std::string& reason) override;
  bool Read(std::uint8_t* bytes, std::size_t n, int timeoutMs, std::size_t& got,
            std::string& reason) override;

 private:
  bool Failed(int error, std::string& reason);

  int fd_ = -1;
  bool gone_ = false;
  unsigned baud_ = 0;
};

// Splits "HOST:PORT" ("[::1]:PORT" for an IPv6 address); false when either part is missing or
// the port is not a number from 1 to 65535.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);

}  // namespace platform
