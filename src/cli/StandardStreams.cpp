#include "cli/StandardStreams.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace cli {

StandardInputFile::~StandardInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool StandardInputFile::Read(std::istream& in, std::string& reason) {
  if (fd_ < 0) fd_ = ::memfd_create("mekoru-standard-input", MFD_CLOEXEC);
  if (fd_ < 0) {
    reason = std::string("cannot keep standard input: ") + std::strerror(errno);
    return false;
  }
  std::array<char, 65536> buffer{};
  std::size_t total = 0;
  while (in) {
    in.read(buffer.data(), buffer.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    total += got;
    if (total > kLimit) {
      reason = "standard input holds more than " + std::to_string(kLimit) +
               " bytes, more than a card image of any layout";
      return false;
    }
    for (std::size_t done = 0; done < got;) {
      const ssize_t n = ::write(fd_, buffer.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        reason = std::string("cannot keep standard input: ") + std::strerror(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (in.bad()) {
    reason = "standard input could not be read";
    return false;
  }
  return true;
}

std::string StandardInputFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace cli
