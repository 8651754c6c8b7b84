#include "device/ports/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

speed_t SpeedOf(unsigned baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    default:
      return 0;
  }
}

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::string& path, unsigned baud, std::string& reason) {
  Close();
  const speed_t speed = SpeedOf(baud);
  if (speed == 0) {
    reason = "unsupported baud rate " + std::to_string(baud);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  termios tio{};
  if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
    reason = "not a serial device";
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | PARENB);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::ioctl(fd, TIOCEXCL);  // no second program on the same line; a pseudo-terminal may refuse
  fd_ = fd;
  gone_ = false;
  baud_ = baud;
  ::tcflush(fd_, TCIOFLUSH);
  return true;
}

void SerialLine::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SerialLine::DiscardInput() {
  if (fd_ >= 0 && !gone_) ::tcflush(fd_, TCIFLUSH);
}

bool SerialLine::LineFailed(int error, std::string& reason) {
  if (error == EIO || error == ENXIO || error == ENODEV || error == EPIPE) {
    gone_ = true;
    reason = "the device is gone (" + std::string(std::strerror(error)) + ")";
  } else {
    reason = std::strerror(error);
  }
  return false;
}

bool SerialLine::Write(const std::uint8_t* bytes, std::size_t n, int timeoutMs,
                       std::string& reason) {
  if (fd_ < 0) return LineFailed(EBADF, reason);
  if (gone_) return LineFailed(EIO, reason);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t w = ::write(fd_, bytes + sent, n - sent);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return LineFailed(errno, reason);
    pollfd p{fd_, POLLOUT, 0};
    const int left = MillisLeft(deadline);
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineFailed(errno, reason);
    if (p.revents & (POLLHUP | POLLERR)) return LineFailed(EIO, reason);
    if (ready == 0 && left == 0) {
      reason = "could not send within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
  }
  return true;
}

bool SerialLine::Read(std::uint8_t* bytes, std::size_t n, int timeoutMs, std::size_t& got,
                      std::string& reason) {
  got = 0;
  if (fd_ < 0) return LineFailed(EBADF, reason);
  if (gone_) return LineFailed(EIO, reason);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < n) {
    const ssize_t r = ::read(fd_, bytes + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return LineFailed(errno, reason);
    const int left = MillisLeft(deadline);
    if (left == 0) return true;  // timed out: got tells how far it came
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LineFailed(errno, reason);
    if (ready > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR)))
      return LineFailed(EIO, reason);
  }
  return true;
}

void SerialLine::SetModemLines(bool rts, bool dtr) {
  if (fd_ < 0) return;
  int set = 0, clear = 0;
  (rts ? set : clear) |= TIOCM_RTS;
  (dtr ? set : clear) |= TIOCM_DTR;
  if (set) ::ioctl(fd_, TIOCMBIS, &set);
  if (clear) ::ioctl(fd_, TIOCMBIC, &clear);
}

}  // namespace platform
