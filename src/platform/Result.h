#pragma once
// Result<T>: what an operation that can fail for a reason of the world outside gives back (a file
// that cannot be read, a device that is not there, several devices where one was wanted): its
// value, or the reason, a text for people that names the file or device ("/dev/ttyACM0:
// Permission denied"). It is C++23's std::expected<T, std::string> in the parts the project uses,
// with the same names, so that it can give way to it; Result<void> is "done, or why not".
//
//   platform::Result<FoundDevice> reader = card::OnlyCardReader();
//   if (!reader) return Refuse(reader.error());
//   Use(reader->device);
//
// value() of a failure throws platform::IoError with the reason, for a caller whose errors go to
// the event loop's error box (see docs/developer-guide.md, "Errors").
#include <string>
#include <utility>
#include <variant>

#include "platform/Errors.h"

namespace platform {

// The reason a Result holds instead of its value: Result<T> r = Failure{"why, naming what"}.
struct Failure {
  std::string reason;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // A value or a failure converts to a Result implicitly, as to std::expected.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(*-explicit-*)
  Result(Failure failure)                                                // NOLINT(*-explicit-*)
      : state_(std::in_place_index<1>, std::move(failure.reason)) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; a failure throws IoError(error()).
  T& value() & { return Checked(*this); }
  const T& value() const& { return Checked(*this); }
  T&& value() && { return std::move(Checked(*this)); }
  // The value, which must be there.
  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The value, or fallback for a failure.
  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

  // The reason of a failure; "" for a value.
  const std::string& error() const noexcept {
    static const std::string kNone;
    const std::string* reason = std::get_if<1>(&state_);
    return reason != nullptr ? *reason : kNone;
  }

 private:
  template <typename Self>
  static auto& Checked(Self& self) {
    if (!self.has_value()) throw IoError(std::get<1>(self.state_));
    return std::get<0>(self.state_);
  }

  std::variant<T, std::string> state_;
};

// Done, or the reason why not.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : reason_(std::move(failure.reason)), failed_(true) {}  // NOLINT

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  // Nothing when done; a failure throws IoError(error()).
  void value() const {
    if (failed_) throw IoError(reason_);
  }
  const std::string& error() const noexcept { return reason_; }

 private:
  std::string reason_;
  bool failed_ = false;
};

}  // namespace platform
