#pragma once
// The errors that are meant to reach the event loop, which shows their text in the standard
// error box and carries on: file input/output errors and number conversion errors.
#include <stdexcept>
#include <string>

namespace platform {

class IoError : public std::runtime_error {
 public:
  // text: the operating system's own description (strerror), naming the file.
  explicit IoError(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
  // From errno and the file name: "<strerror(err)>: <file>".
  static IoError FromErrno(int err, const std::string& file);
  // The errno the error came from (0 when it has none).
  int Code() const { return code_; }

 private:
  int code_ = 0;
};

class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace platform
