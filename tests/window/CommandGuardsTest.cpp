// The command guards (window/CommandGuards.h) over the real window: a command that throws on its
// way to the error box leaves the busy state, the icon animation, the cursor and any other
// put-back as they were before it, and the box shows the error's text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTabBar>
#include <QTimer>

#include <string>

#include "platform/Errors.h"
#include "support/MainWindowFixtures.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "window/CommandGuards.h"
#include "window/Tmko_m.h"

namespace {

using platform::BoxKind;
using windowtest::MainWindow;

// No override cursor at all: what the window shows when nothing runs.
bool Arrow() { return QApplication::overrideCursor() == nullptr; }

struct BusyCase {
  const char* name;
  gui::BusyKind kind;
};

class GuardedCommand : public MainWindow, public ::testing::WithParamInterface<BusyCase> {};

// The guards a transfer, All Copy or search holds, and an error out of its middle.
TEST_P(GuardedCommand, ThrowingCommandLeavesTheWindowAsItWas) {
  Start();
  W().show();
  W().Timer1->start();
  const int page = W().TabSet1->currentIndex();
  boxes.Expect(BoxKind::Error, "Write error on /tmp/card.mcr");
  bool insideBusy = false;
  bool timerStoppedInside = false;
  bool hourglassInside = false;
  int putBack = 0;
  gui::Reported([&] {
    const gui::BusyScope busy(W(), GetParam().kind);
    const gui::TimerStopped timer(*W().Timer1);
    const gui::OnExit count([&] { ++putBack; });
    insideBusy = W().Busy() && !W().TabSet1->isEnabled();
    timerStoppedInside = !W().Timer1->isActive();
    hourglassInside = !Arrow() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    throw platform::IoError("Write error on /tmp/card.mcr");
  });
  EXPECT_TRUE(insideBusy);
  EXPECT_TRUE(timerStoppedInside);
  EXPECT_TRUE(hourglassInside);
  EXPECT_FALSE(W().Busy());
  EXPECT_TRUE(W().TabSet1->isEnabled());
  EXPECT_EQ(W().TabSet1->currentIndex(), page);
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_TRUE(Arrow());
  EXPECT_EQ(putBack, 1);
  boxes.ExpectDone();
  W().Timer1->stop();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, GuardedCommand,
                         ::testing::Values(BusyCase{"Transfer", gui::BusyKind::Transfer},
                                           BusyCase{"AllCopy", gui::BusyKind::AllCopy},
                                           BusyCase{"Search", gui::BusyKind::Search}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two cursor guards, each with a cursor set before it: the wait cursor is popped off the
// application's stack (the cursor before it shows again), the hourglass ends with the arrow.
TEST(CursorGuards, ThrowingCommandPutsTheCursorBack) {
  windowtest::App();
  struct Case {
    const char* name;
    bool hourglass;
    bool crossAfter;  // the cross set before the guard is the cursor after it
  };
  for (const Case c : {Case{"WaitCursor", false, true}, Case{"Hourglass", true, false}}) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Read error on /dev/parport0");
    QApplication::setOverrideCursor(Qt::CrossCursor);
    Qt::CursorShape inside = Qt::ArrowCursor;
    gui::Reported([&] {
      if (c.hourglass) {
        const gui::Hourglass hourglass;
        inside = QApplication::overrideCursor()->shape();
        throw platform::IoError("Read error on /dev/parport0");
      }
      const gui::WaitCursor wait;
      inside = QApplication::overrideCursor()->shape();
      throw platform::IoError("Read error on /dev/parport0");
    });
    EXPECT_EQ(inside, Qt::WaitCursor);
    if (c.crossAfter) {
      ASSERT_FALSE(Arrow());
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    } else {
      EXPECT_TRUE(Arrow());
    }
    boxes.ExpectDone();
    gui::Hourglass::SetArrow();
  }
}

}  // namespace
