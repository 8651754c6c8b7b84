#include "platform/Errors.h"

#include <string.h>

#include <array>

namespace platform {

IoError IoError::FromErrno(int err, const std::string& file) {
  // The system's own wording for the error (as strerror gives it), then the file it concerns.
  // strerror_r (the GNU form, which answers the text) keeps this safe on any thread.
  std::array<char, 256> buffer{};
  const char* text = ::strerror_r(err, buffer.data(), buffer.size());
  return IoError(std::string(text) + ": " + file, err);
}

}  // namespace platform
