#pragma once
// The scope guards of the window's and the pages' commands. Each puts one part of the window's
// state back on every way out of its scope, an exception on its way to the error box included,
// so that an error never leaves the window disabled, its icons stopped or the hourglass up:
//
//   BusyScope      the busy state of one kind (CardWindow::EnterBusy ... LeaveBusy)
//   TimerStopped   a timer (the icon animation) stopped, started again
//   WaitCursor     the wait cursor pushed onto the application's cursor stack, popped again
//   Hourglass      the window's hourglass, then the arrow (no override cursor at all)
//   OnExit         any other put-back (the progress bars to 0)
//   Reported       runs a command and shows an error meant for the event loop in the error box
//
// Guards end in the reverse order of their declaration: declare them in the order the state is
// entered.
#include <QTimer>

#include <exception>
#include <utility>

#include "platform/Messages.h"
#include "window/CardWindow.h"

namespace gui {

// The busy state of kind for the guard's lifetime.
class BusyScope {
 public:
  BusyScope(CardWindow& window, BusyKind kind) : window_(window), kind_(kind) {
    window_.EnterBusy(kind_);
  }
  ~BusyScope() { window_.LeaveBusy(kind_); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CardWindow& window_;
  BusyKind kind_;
};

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

// The wait cursor while it lives, pushed onto the application's override-cursor stack and popped
// again: a cursor set before it is shown again after it.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The application-wide hourglass (SetHourglass) while it lives, then the arrow (SetArrow).
class Hourglass {
 public:
  Hourglass() { SetHourglass(); }
  ~Hourglass() { SetArrow(); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;

  // The hourglass: the override cursor becomes the wait cursor, or one is set.
  static void SetHourglass();
  // The arrow: every override cursor goes.
  static void SetArrow();
};

// Runs putBack on every way out of its scope.
template <typename PutBack>
class OnExit {
 public:
  explicit OnExit(PutBack putBack) : putBack_(std::move(putBack)) {}
  ~OnExit() { putBack_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  PutBack putBack_;
};

// Runs a command; an error meant for the event loop (file input and output, number conversion,
// any other std::exception) is shown here, in the standard error box with its text, as the
// application would show it. On its way to the application it would unwind through the GUI
// toolkit's own frames, which are not built for exceptions. The guards inside the command have
// put the window back before the box shows.
template <typename Command>
void Reported(Command&& command) {
  try {
    std::forward<Command>(command)();
  } catch (const std::exception& error) {
    platform::messages().Error(error.what());
  }
}

}  // namespace gui
