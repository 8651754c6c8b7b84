#include "device/ports/TcpLine.h"

#include "device/ports/SerialLine.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Connects fd to address within the time left; 0 or the error.
int ConnectWithin(int fd, const addrinfo& a, Clock::time_point deadline) {
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  std::size_t colon = std::string::npos;
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
  }
  port = text.substr(colon + 1);
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  return !host.empty() && !port.empty() && ec == std::errc() && end == port.data() + port.size() &&
         number >= 1 && number <= 65535;
}

TcpLine::~TcpLine() { Close(); }

bool TcpLine::Open(const std::string& host, const std::string& port, unsigned baud, int timeoutMs,
                   std::string& reason) {
  Close();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    reason = std::string("cannot resolve ") + host + ": " + ::gai_strerror(e);
    return false;
  }
  int last = ECONNREFUSED;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    last = ConnectWithin(fd, *a, deadline);
    if (last == 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd_ = fd;
      break;
    }
    ::close(fd);
    if (last == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) {
    reason = last == ETIMEDOUT ? "no connection within " + std::to_string(timeoutMs) + " ms"
                               : std::string(std::strerror(last));
    return false;
  }
  gone_ = false;
  baud_ = baud;
  return true;
}

void TcpLine::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TcpLine::Failed(int error, std::string& reason) {
  if (error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == 0) {
    gone_ = true;
    reason = error == 0 ? "the bridge closed the connection"
                        : "the connection is gone (" + std::string(std::strerror(error)) + ")";
  } else {
    reason = std::strerror(error);
  }
  return false;
}

void TcpLine::DiscardInput() {
  if (fd_ < 0 || gone_) return;
  std::uint8_t sink[512];
  for (;;) {
    const ssize_t r = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (r > 0) continue;
    if (r == 0) gone_ = true;
    if (r < 0 && errno == EINTR) continue;
    return;
  }
}

bool TcpLine::Write(const std::uint8_t* bytes, std::size_t n, int timeoutMs, std::string& reason) {
  if (fd_ < 0) return Failed(EBADF, reason);
  if (gone_) return Failed(0, reason);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t w = ::send(fd_, bytes + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return Failed(errno, reason);
    pollfd p{fd_, POLLOUT, 0};
    const int left = MillisLeft(deadline);
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Failed(errno, reason);
    if (p.revents & (POLLHUP | POLLERR)) return Failed(ECONNRESET, reason);
    if (ready == 0 && left == 0) {
      reason = "could not send within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
  }
  return true;
}

bool TcpLine::Read(std::uint8_t* bytes, std::size_t n, int timeoutMs, std::size_t& got,
                   std::string& reason) {
  got = 0;
  if (fd_ < 0) return Failed(EBADF, reason);
  if (gone_) return Failed(0, reason);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < n) {
    const ssize_t r = ::recv(fd_, bytes + got, n - got, MSG_DONTWAIT);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return Failed(0, reason);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Failed(errno, reason);
    const int left = MillisLeft(deadline);
    if (left == 0) return true;  // timed out: got tells how far it came
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Failed(errno, reason);
  }
  return true;
}

std::unique_ptr<ByteLine> OpenByteLine(const std::string& path, unsigned baud, int timeoutMs,
                                       std::string& reason) {
  if (path.starts_with("tcp:")) {
    std::string host, port;
    if (!SplitHostPort(path.substr(4), host, port)) {
      reason = "expected tcp:HOST:PORT, not " + path;
      return nullptr;
    }
    auto tcp = std::make_unique<TcpLine>();
    if (!tcp->Open(host, port, baud, timeoutMs, reason)) return nullptr;
    return tcp;
  }
  auto serial = std::make_unique<SerialLine>();
  if (!serial->Open(path, baud, reason)) return nullptr;
  return serial;
}

}  // namespace platform
