#include "device/ports/PpdevPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr std::uint8_t kDirectionBit = 0x20;

class RealPpdev final : public PpdevSystem {
 public:
  int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
  int Ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  int Close(int fd) override { return ::close(fd); }
};

// What most likely stands in the way when the kernel refuses a claim with err.
std::string LikelyCause(int err) {
  if (err == ENXIO || err == EBUSY)
    return " is held by another driver (most likely the printer driver lp: sudo modprobe -r lp)";
  return "";
}
}  // namespace

PpdevSystem& SystemPpdev() {
  static RealPpdev system;
  return system;
}

PpdevPort::~PpdevPort() { Close(); }

bool PpdevPort::Open(const std::string& device, std::uint16_t dataPort, std::uint16_t statusPort,
                     std::string& reason) {
  Close();
  const int fd = system_.Open(device, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (system_.Ioctl(fd, PPEXCL, nullptr) != 0) {
    reason = std::strerror(errno);
    system_.Close(fd);
    return false;
  }
  fd_ = fd;
  device_ = device;
  exclusive_ = true;
  dataPort_ = dataPort;
  statusPort_ = statusPort;
  return true;
}

void PpdevPort::Close() {
  Release();
  if (fd_ >= 0) system_.Close(fd_);
  fd_ = -1;
  reverse_.reset();
}

bool PpdevPort::Claim(std::string* reason) {
  if (claimed_) return true;
  if (fd_ < 0) {
    if (reason) *reason = std::strerror(EBADF);
    return false;
  }
  if (Ioctl(PPCLAIM) == 0) {
    claimed_ = true;
    return true;
  }
  int err = errno;
  if (exclusive_) {
    // The exclusive registration was refused: share the port instead, through a descriptor
    // that does not ask for exclusive use (PPEXCL cannot be taken back on this one).
    const int shared = system_.Open(device_, O_RDWR | O_CLOEXEC);
    if (shared >= 0) {
      system_.Close(fd_);
      fd_ = shared;
      exclusive_ = false;
      reverse_.reset();
      if (Ioctl(PPCLAIM) == 0) {
        claimed_ = true;
        return true;
      }
      err = errno;
    }
  }
  if (reason) *reason = std::string(std::strerror(err)) + ": " + device_ + LikelyCause(err);
  return false;
}

void PpdevPort::Release() {
  if (!claimed_) return;
  (void)Ioctl(PPRELEASE);
  claimed_ = false;
}

std::uint16_t PpdevPort::In16(std::uint16_t port) {
  if (!claimed_) return 0xFF;
  unsigned char value = 0xFF;
  if (port == statusPort_) {
    if (Ioctl(PPRSTATUS, &value) != 0) value = 0xFF;
  } else if (port == dataPort_) {
    if (Ioctl(PPRDATA, &value) != 0) value = 0xFF;
  } else if (port == static_cast<std::uint16_t>(dataPort_ + 2)) {
    if (Ioctl(PPRCONTROL, &value) != 0) return 0xFF;
    value = static_cast<unsigned char>(value & ~kDirectionBit);
    if (reverse_.value_or(false)) value |= kDirectionBit;
  }
  return value;
}

void PpdevPort::Out16(std::uint16_t port, std::uint16_t value) {
  if (!claimed_) return;
  unsigned char byte = static_cast<unsigned char>(value & 0xFF);
  if (port == dataPort_) {
    (void)Ioctl(PPWDATA, &byte);
  } else if (port == static_cast<std::uint16_t>(dataPort_ + 2)) {
    const bool reverse = (byte & kDirectionBit) != 0;
    if (reverse_ != reverse) {
      int mode = reverse ? 1 : 0;
      if (Ioctl(PPDATADIR, &mode) == 0) reverse_ = reverse;
    }
    byte = static_cast<unsigned char>(byte & ~kDirectionBit);
    (void)Ioctl(PPWCONTROL, &byte);
  }
}

}  // namespace platform
