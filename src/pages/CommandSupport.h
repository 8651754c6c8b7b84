#pragma once
// Small helpers for the card pages' command handlers.
#include <QTimer>

#include <exception>
#include <utility>

#include "platform/Messages.h"

namespace gui {

// Keeps a timer stopped for a scope and starts it again on every way out.
class TimerStopped {
 public:
  explicit TimerStopped(QTimer& timer) : timer_(timer) { timer_.stop(); }
  ~TimerStopped() { timer_.start(); }
  TimerStopped(const TimerStopped&) = delete;
  TimerStopped& operator=(const TimerStopped&) = delete;

 private:
  QTimer& timer_;
};

// Runs a command; an error meant for the event loop (file input and output, number conversion,
// any other std::exception) is shown here, in the standard error box with its text, as the
// application would show it. On its way to the application it would unwind through the GUI
// toolkit's own frames, which are not built for exceptions.
template <typename Command>
void Reported(Command&& command) {
  try {
    std::forward<Command>(command)();
  } catch (const std::exception& error) {
    platform::messages().Error(error.what());
  }
}

}  // namespace gui
