#pragma once
// The text of the platform::IoError a call raises, for the tests of the file layer.
#include <string>

#include "platform/Errors.h"

namespace testsupport {

// The text of the IoError fn raises, or "" when it raises none.
template <typename Fn>
std::string IoErrorText(Fn fn) {
  try {
    fn();
  } catch (const platform::IoError& e) {
    return e.what();
  }
  return "";
}

}  // namespace testsupport
