// The keyboard focus mark: every dialog and page whose first focus is a button shows the mark
// on that button from its first show, before any key has been pressed (Return works the
// focused button, so the user must see which one it is).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <string>

#include "PagesTestSupport.h"
#include "window/AboutBox.h"

namespace {

// What the style reads to draw a button's focus frame: the button has the focus and its window
// shows keyboard focus marks.
bool ShowsFocusMark(const QWidget* button) {
  if (button == nullptr) return false;
  QStyleOption option;
  option.initFrom(button);
  return (option.state & QStyle::State_HasFocus) &&
         (option.state & QStyle::State_KeyboardFocusChange);
}

// Runs look on the modal dialog of type T as soon as it shows and has given a control the
// focus (or after some rounds of events without), then closes it with close.
template <typename T>
void WhenShown(const std::function<void(T&)>& look, const std::function<void(T&)>& close) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, look, close, rounds = 0]() mutable {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || (dialog->focusWidget() == nullptr && ++rounds < 200)) return;
    poll->stop();
    poll->deleteLater();
    look(*dialog);
    close(*dialog);
  });
  poll->start(0);
}

class FocusMark : public pagestest::PageWindow {};

TEST_F(FocusMark, FirstButtonOfTheCardPagesFromTheStart) {
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(MF().MemCard_Acc));
  EXPECT_TRUE(ShowsFocusMark(MF().MemCard_Acc));
  W().TabSet1->setCurrentIndex(1);
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(FF().Button8));
  EXPECT_TRUE(ShowsFocusMark(FF().Button8));
}

TEST_F(FocusMark, SelectFunctionFromItsFirstShow) {
  Start();
  selfunc->Mtofb->setEnabled(true);
  QWidget* focused = nullptr;
  bool marked = false;
  WhenShown<gui::Tselfunc_win>(
      [&](gui::Tselfunc_win& d) {
        focused = d.focusWidget();
        marked = ShowsFocusMark(focused);
      },
      [](gui::Tselfunc_win& d) { d.canbClick(); });
  selfunc->ShowModal();
  // The first enabled button in tab order has the focus, and Return would click it.
  EXPECT_EQ(focused, static_cast<QWidget*>(selfunc->Mtofb));
  EXPECT_TRUE(marked);
}

TEST_F(FocusMark, AboutBoxFromItsFirstShow) {
  Start();
  bool okFocused = false;
  bool marked = false;
  WhenShown<gui::TOKBottomDlg>(
      [&](gui::TOKBottomDlg& d) {
        okFocused = d.focusWidget() == d.OKBtn;
        marked = ShowsFocusMark(d.OKBtn);
      },
      [](gui::TOKBottomDlg& d) { d.accept(); });
  W().AboutMekoru1Click();
  EXPECT_TRUE(okFocused);
  EXPECT_TRUE(marked);
}

}  // namespace
