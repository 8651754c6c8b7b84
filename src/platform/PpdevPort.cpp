#include "platform/PpdevPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::uint8_t kDirectionBit = 0x20;
}

PpdevPort::~PpdevPort() { Close(); }

bool PpdevPort::Open(const std::string& device, std::uint16_t data_port, std::uint16_t status_port,
                     std::string& reason) {
  Close();
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (::ioctl(fd, PPEXCL) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  data_port_ = data_port;
  status_port_ = status_port;
  return true;
}

void PpdevPort::Close() {
  Release();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reverse_.reset();
}

bool PpdevPort::Claim(std::string* reason) {
  if (claimed_) return true;
  if (fd_ < 0) {
    if (reason) *reason = std::strerror(EBADF);
    return false;
  }
  if (::ioctl(fd_, PPCLAIM) != 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  claimed_ = true;
  return true;
}

void PpdevPort::Release() {
  if (!claimed_) return;
  (void)::ioctl(fd_, PPRELEASE);
  claimed_ = false;
}

std::uint16_t PpdevPort::In16(std::uint16_t port) {
  if (!claimed_) return 0xFF;
  unsigned char value = 0xFF;
  if (port == status_port_) {
    if (::ioctl(fd_, PPRSTATUS, &value) != 0) value = 0xFF;
  } else if (port == data_port_) {
    if (::ioctl(fd_, PPRDATA, &value) != 0) value = 0xFF;
  } else if (port == static_cast<std::uint16_t>(data_port_ + 2)) {
    if (::ioctl(fd_, PPRCONTROL, &value) != 0) return 0xFF;
    value = static_cast<unsigned char>(value & ~kDirectionBit);
    if (reverse_.value_or(false)) value |= kDirectionBit;
  }
  return value;
}

void PpdevPort::Out16(std::uint16_t port, std::uint16_t value) {
  if (!claimed_) return;
  unsigned char byte = static_cast<unsigned char>(value & 0xFF);
  if (port == data_port_) {
    (void)::ioctl(fd_, PPWDATA, &byte);
  } else if (port == static_cast<std::uint16_t>(data_port_ + 2)) {
    const bool reverse = (byte & kDirectionBit) != 0;
    if (reverse_ != reverse) {
      int mode = reverse ? 1 : 0;
      if (::ioctl(fd_, PPDATADIR, &mode) == 0) reverse_ = reverse;
    }
    byte = static_cast<unsigned char>(byte & ~kDirectionBit);
    (void)::ioctl(fd_, PPWCONTROL, &byte);
  }
}

}  // namespace platform
