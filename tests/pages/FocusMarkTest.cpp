// The keyboard focus mark: every dialog and page whose first focus is a button shows the mark
// on that button from its first show, before any key has been pressed (Return works the
// focused button, so the user must see which one it is).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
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

// Return works the focused button of a page, as Space does and as it does in Select Function:
// the key goes to the button, which the platform hands on when the button does not take it.
struct ReturnCase {
  const char* name;
  int tab;
  const char* button;
  bool opensFile;  // the button asks for a file (the dialog is cancelled); else it reads the card
};

class ReturnOnAPageButton : public pagestest::PageWindow,
                            public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnOnAPageButton, WorksTheFocusedButton) {
  const ReturnCase& c = GetParam();
  testsupport::CardBuilder card;
  card.AddSave({.entries = {1}, .title = "ON THE CARD"});
  UseVirtualCard(WriteCard(card, "card.mcr"));
  Start();
  W().TabSet1->setCurrentIndex(c.tab);
  auto* button = W().findChild<QPushButton*>(QString::fromLatin1(c.button));
  ASSERT_NE(button, nullptr);
  std::size_t asked = 0;
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    button->setFocus(Qt::TabFocusReason);  // a card read gives the focus to the card list
    if (c.opensFile) dialogs.ExpectOpen(std::nullopt);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    if (c.opensFile) {
      EXPECT_EQ(dialogs.Asked().size(), ++asked) << key;
    } else {
      EXPECT_EQ(List(1).count(), 1) << key;
      List(1).clear();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, ReturnOnAPageButton,
                         ::testing::Values(ReturnCase{"MemCardAccess", 0, "MemCard_Acc", false},
                                           ReturnCase{"FileOpen", 0, "File_Open", true},
                                           ReturnCase{"FileOpen1", 1, "Button8", true},
                                           ReturnCase{"FileOpen2", 1, "Button2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
