#include "device/ports/DirectPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/CardBus.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define MEKORU_HAVE_PORT_IO 1
#else
#define MEKORU_HAVE_PORT_IO 0
#endif

namespace platform {

std::vector<std::uint16_t> DirectPort::PortsInUse(std::uint16_t dataPort,
                                                  std::uint16_t statusPort) {
  std::vector<std::uint16_t> words = {dataPort, statusPort,
                                      static_cast<std::uint16_t>(dataPort + 2)};
  if (card::bus::IsPc98DataPort(dataPort)) words.push_back(card::bus::kPc98ModePort);
  std::vector<std::uint16_t> bytes;
  for (const auto w : words) {
    bytes.push_back(w);
    if (w != 0xFFFF) bytes.push_back(static_cast<std::uint16_t>(w + 1));
  }
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  return bytes;
}

DirectPort::~DirectPort() { Revoke(); }

bool DirectPort::Open(std::uint16_t dataPort, std::uint16_t statusPort, std::string& reason) {
  Revoke();
#if MEKORU_HAVE_PORT_IO
  const auto bytes = PortsInUse(dataPort, statusPort);
  std::vector<Range> ranges;
  for (const auto b : bytes) {
    if (!ranges.empty() && ranges.back().from + ranges.back().count == b)
      ++ranges.back().count;
    else
      ranges.push_back({b, 1});
  }
  for (const auto& r : ranges) {
    if (::ioperm(r.from, r.count, 1) != 0) {
      reason = std::strerror(errno);
      Revoke();
      return false;
    }
    ranges_.push_back(r);
  }
  ports_ = bytes;
  return true;
#else
  (void)dataPort;
  (void)statusPort;
  reason = "direct port access needs an x86 machine";
  return false;
#endif
}

void DirectPort::Revoke() {
#if MEKORU_HAVE_PORT_IO
  for (const auto& r : ranges_) (void)::ioperm(r.from, r.count, 0);
#endif
  ranges_.clear();
  ports_.clear();
}

bool DirectPort::Granted(std::uint16_t port) const {
  return port != 0xFFFF && std::binary_search(ports_.begin(), ports_.end(), port) &&
         std::binary_search(ports_.begin(), ports_.end(), static_cast<std::uint16_t>(port + 1));
}

std::uint16_t DirectPort::In16(std::uint16_t port) {
#if MEKORU_HAVE_PORT_IO
  if (Granted(port)) return ::inw(port);
#endif
  (void)port;
  return 0xFF;
}

void DirectPort::Out16(std::uint16_t port, std::uint16_t value) {
#if MEKORU_HAVE_PORT_IO
  if (Granted(port)) ::outw(value, port);
#endif
  (void)port;
  (void)value;
}

}  // namespace platform
