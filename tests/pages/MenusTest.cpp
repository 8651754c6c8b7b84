// The File and Edit menus, the popup menus of the four lists, the Show Icon items and the
// shortcut rule: the opening handlers of the menus above an item run first, and a disabled
// menu or item runs nothing. Keys go the platform's way: a shortcut override to the focused
// control first, then the window's shortcuts.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "support/ViewTestSupport.h"
#include "window/OptionPage.h"

// QtGui's entry for a key press as the platform delivers it (QtTest's key clicks use it): the
// shortcut override to the object, then the shortcut map. Answers whether a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;

class Menus : public pagestest::PageWindow {
 protected:
  // A file of two saves, the second with a title longer than a large icon's caption.
  std::string TwoSaves(const std::string& name) {
    CardBuilder card;
    card.AddSave({.entries = {1}, .title = "SHORT"});
    card.AddSave({.entries = {2, 3}, .title = "A LONG SAVE TITLE", .iconFrames = 2});
    return WriteCard(card, name);
  }
  // The window started on a virtual card holding one save, at entry 3.
  void StartOnACardOfOneSave() {
    CardBuilder card;
    card.AddSave({.entries = {3}, .title = "ON CARD"});
    UseVirtualCard(WriteCard(card, "card.mcr"));
    Start();
  }
  void OpenFileList(const std::string& path) {
    dialogs.ExpectOpen(path);
    MF().File_OpenClick();
  }
  void Open(int list, const std::string& path) {
    dialogs.ExpectOpen(path);
    if (list == 3) {
      FF().Button8Click();
    } else {
      FF().Button2Click();
    }
  }
  void ToPage(int n) {
    W().TabSet1->setCurrentIndex(n);
    ASSERT_EQ(W().TabSet1->currentIndex(), n);
  }
  // Ctrl+key pressed where the focus is (in an open menu, when one is open).
  void CtrlKey(Qt::Key key) {
    QWidget* target = QApplication::activePopupWidget() != nullptr
                          ? QApplication::activePopupWidget()
                      : QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                               : window.get();
    if (qt_sendShortcutOverrideEvent(target, 0, key, Qt::ControlModifier)) return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QApplication::sendEvent(target, &release);
  }
  // A right click in the list: the context menu request of its viewport. The menu pops up.
  QMenu* RightClick(int n) {
    TMko_ListView& list = List(n);
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &event);
    QMenu* menu = W().PopupMenu(n - 1);
    EXPECT_TRUE(menu->isVisible());
    return menu;
  }
  static std::vector<std::string> Captions(const TMko_ListView& list) {
    std::vector<std::string> captions;
    captions.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) captions.push_back(list.item(i)->text().toStdString());
    return captions;
  }
  static bool Enabled(const QAction* a) { return a->isEnabled(); }
  using PageWindow::Enabled;
};

// --- Popup menus ------------------------------------------------------------------------------

TEST_F(Menus, PopupMenusHoldTheirItemsInOrder) {
  Start();
  const std::vector<std::vector<std::string>> expected{
      {"MemAcc1 Mem Acc", "N2", "Copy1 Copy", "AllCopy1 All Copy", "Delete1 Delete", "N3",
       "ShowIcon1 Show Icon", "N12", "Exit2 Exit"},
      {"FileOpen2 File Open", "FileSave2 File Save", "N4", "Copy2 Copy", "AllCopy2 All Copy",
       "Delete2 Delete", "N5", "ShowIcon2 Show Icon", "N13", "Exit3 Exit"},
      {"FileOpen3 File Open", "FileSave3 File Save", "N6", "Copy3 Copy", "Delete3 Delete", "N7",
       "ShowIcon3 Show Icon", "N10", "Exit4 Exit"},
      {"FileOpen4 File Open", "FileSave4 File Save", "N8", "Copy4 Copy", "Delete4 Delete", "N9",
       "ShowIcon4 Show Icon", "N11", "Exit5 Exit"}};
  for (int i = 0; i < 4; ++i) {
    const QMenu* menu = W().PopupMenu(i);
    EXPECT_EQ(menu->objectName().toStdString(), "PopupMenu" + std::to_string(i + 1));
    std::vector<std::string> items;
    for (const QAction* a : menu->actions())
      items.push_back(a->isSeparator()
                          ? a->objectName().toStdString()
                          : (a->objectName() + QLatin1Char(' ') + a->text()).toStdString());
    EXPECT_EQ(items, expected[static_cast<std::size_t>(i)]) << "PopupMenu" << i + 1;
    EXPECT_EQ(W().ShowIcon[static_cast<std::size_t>(i)]->isChecked(), true);
    EXPECT_EQ(List(i + 1).contextMenuPolicy(), Qt::CustomContextMenu);
  }
}

TEST_F(Menus, FileListPopupOffersDeleteButNotCopyBeforeTheCardIsRead) {
  StartOnACardOfOneSave();
  OpenFileList(TwoSaves("file.mcr"));
  Select(List(2), {1});
  MF().MemCard_Acc->setFocus();
  QApplication::processEvents();

  QMenu* menu = RightClick(2);
  // The right click gave the list the focus first: its Enter handler ran.
  EXPECT_TRUE(MF().Label5->font().bold());
  EXPECT_TRUE(Enabled(MF().Delb));
  if (active) {
    EXPECT_EQ(QApplication::focusWidget(), &List(2));
  }
  const gui::Tmko_m::PopupItems& p = W().Popup[1];
  EXPECT_TRUE(Enabled(p.FileOpen));
  EXPECT_TRUE(Enabled(p.FileSave));
  EXPECT_FALSE(Enabled(p.Copy));
  EXPECT_TRUE(Enabled(p.Delete));
  EXPECT_FALSE(Enabled(p.AllCopy));
  menu->close();

  // Once the card has been read, entering the file list enables the copy towards the card.
  MF().MemCard_AccClick();
  MF().Mko_ListView2Enter();
  Select(List(2), {1});
  menu = RightClick(2);
  EXPECT_TRUE(Enabled(p.Copy));
  EXPECT_TRUE(Enabled(p.Delete));
  EXPECT_TRUE(Enabled(p.AllCopy));
  menu->close();
  // Nothing selected in the card list: its popup offers neither Copy nor Delete.
  List(1).clearSelection();
  menu = RightClick(1);
  EXPECT_TRUE(MF().Label4->font().bold());
  EXPECT_FALSE(Enabled(W().Popup[0].Copy));
  EXPECT_FALSE(Enabled(W().Popup[0].Delete));
  EXPECT_EQ(Enabled(W().Popup[0].AllCopy), Enabled(MF().alcopyb));
  EXPECT_TRUE(Enabled(W().Popup[0].MemAcc));
  menu->close();
}

struct PopupCase {
  const char* name;
  bool items;
  bool selected;
  bool copyAndDelete;
};

class FileListPopups : public Menus, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(FileListPopups, OfferCopyAndDeleteForASelection) {
  const PopupCase& c = GetParam();
  Start();
  ToPage(1);
  for (int n : {3, 4}) {
    if (c.items) Open(n, TwoSaves("file" + std::to_string(n) + ".mcr"));
    if (!c.selected) List(n).clearSelection();
    // The page's save buttons may be disabled: the popup's File Open and File Save never are.
    FF().Button9->setEnabled(false);
    FF().Button5->setEnabled(false);
    QMenu* menu = RightClick(n);
    const gui::Tmko_m::PopupItems& p = W().Popup[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(Enabled(p.Copy), c.copyAndDelete) << n;
    EXPECT_EQ(Enabled(p.Delete), c.copyAndDelete) << n;
    EXPECT_TRUE(Enabled(p.FileOpen)) << n;
    EXPECT_TRUE(Enabled(p.FileSave)) << n;
    EXPECT_TRUE(Enabled(p.Exit)) << n;
    menu->close();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileListPopups,
                         ::testing::Values(PopupCase{"EmptyList", false, false, false},
                                           PopupCase{"NothingSelected", true, false, false},
                                           PopupCase{"SaveSelected", true, true, true}),
                         [](const ::testing::TestParamInfo<PopupCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Menus, RightClickEntersTheListBeforeItsMenuOpensAndDeleteNamesThatList) {
  Start();
  ToPage(1);
  const std::string second = TwoSaves("two.mcr");
  Open(4, second);
  Open(3, TwoSaves("one.mcr"));
  ASSERT_TRUE(Enabled(FF().Button4));  // list 1 is the active list
  bool enteredFirst = false;
  QObject::connect(W().PopupMenu(3), &QMenu::aboutToShow, [&] {
    enteredFirst = Enabled(FF().Button3) && !Enabled(FF().Button4) && FF().Label15->font().bold();
  });
  QMenu* menu = RightClick(4);
  EXPECT_TRUE(enteredFirst);
  menu->close();

  Select(List(4), {1});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + second, false);
  W().Popup[3].Delete->trigger();
  boxes.ExpectDone();
}

TEST_F(Menus, PopupItemsRunThePageCommands) {
  Start();
  ToPage(1);
  Open(3, TwoSaves("one.mcr"));
  Select(List(3), {2});
  W().Popup[2].Copy->trigger();  // Copy 1→2
  EXPECT_EQ(Entries(List(4)), (std::vector<int>{1, 2}));
  FF().Button3->setEnabled(false);
  Select(List(4), {1});
  CardBuilder empty;
  viewtest::ShowImage(List(3), empty.Image());
  W().Popup[3].Copy->trigger();  // Copy 2→1, whatever Button3 says
  EXPECT_EQ(Entries(List(3)), (std::vector<int>{1, 2}));

  dialogs.ExpectSave(std::nullopt);
  W().Popup[3].FileSave->trigger();
  dialogs.ExpectOpen(std::nullopt);
  W().Popup[2].FileOpen->trigger();
  dialogs.ExpectDone();
  ASSERT_EQ(dialogs.Asked().size(), 3u);
  EXPECT_EQ(dialogs.Asked()[1].kind, testsupport::ScriptedDialogs::Kind::Save);
  EXPECT_EQ(dialogs.Asked()[2].kind, testsupport::ScriptedDialogs::Kind::Open);
}

// --- Edit menu --------------------------------------------------------------------------------

TEST_F(Menus, EditMenuOnPageOneFollowsTheActiveListAndItsSelection) {
  Start();
  ToPage(1);
  Open(3, TwoSaves("one.mcr"));
  Open(4, TwoSaves("two.mcr"));
  struct Case {
    const char* name;
    int active;            // list entered: 3 or 4
    std::vector<int> one;  // selected in list 1
    std::vector<int> two;  // selected in list 2
    bool copy, del;
  };
  const Case cases[] = {
      {"list1 with a selection", 3, {1}, {}, true, true},
      {"list1 without", 3, {}, {1}, false, false},
      {"list2 with a selection", 4, {}, {2}, true, true},
      {"list2 without", 4, {1}, {}, false, false},
  };
  for (const Case& c : cases) {
    if (c.active == 3) {
      FF().Mko_ListView3Enter();
    } else {
      FF().Mko_ListView4Enter();
    }
    Select(List(3), c.one);
    Select(List(4), c.two);
    W().Copy5->setEnabled(!c.copy);
    W().Delete5->setEnabled(!c.del);
    W().EditE1Click();
    EXPECT_EQ(Enabled(W().Copy5), c.copy) << c.name;
    EXPECT_EQ(Enabled(W().Delete5), c.del) << c.name;
  }
}

TEST_F(Menus, EditMenuOnPageZeroOffersDeleteAloneForTheFileListBeforeTheCardIsRead) {
  StartOnACardOfOneSave();
  OpenFileList(TwoSaves("file.mcr"));
  Select(List(2), {1});
  W().EditE1Click();
  EXPECT_FALSE(Enabled(W().Copy5));
  EXPECT_TRUE(Enabled(W().Delete5));

  MF().MemCard_AccClick();  // the card list is entered
  List(1).clearSelection();
  List(2).clearSelection();
  W().EditE1Click();
  EXPECT_FALSE(Enabled(W().Copy5));
  EXPECT_FALSE(Enabled(W().Delete5));
  // The rule for the file list asks only for Delb and a selection there, so it offers Delete
  // with the card list active too (Delete then asks about the card and finds nothing to do).
  Select(List(2), {1});
  W().EditE1Click();
  EXPECT_FALSE(Enabled(W().Copy5));
  EXPECT_TRUE(Enabled(W().Delete5));
  List(2).clearSelection();
  Select(List(1), {3});
  W().EditE1Click();
  EXPECT_TRUE(Enabled(W().Copy5));
  EXPECT_TRUE(Enabled(W().Delete5));
}

// --- Shortcuts ----------------------------------------------------------------------------------

// Real key presses: they reach the window's shortcuts only while it is the active window.
class Shortcuts : public Menus {};

TEST_F(Shortcuts, CtrlCAndCtrlDOnPageOne) {
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ToPage(1);
  const std::string second = TwoSaves("two.mcr");
  Open(3, TwoSaves("one.mcr"));
  // Nothing selected: neither key does anything (a box or dialog would fail the test).
  List(3).clearSelection();
  CtrlKey(Qt::Key_C);
  CtrlKey(Qt::Key_D);
  EXPECT_EQ(List(4).count(), 0);

  // The Edit menu's opening handler runs first, so a Copy left disabled by an earlier opening
  // does not stop the key.
  W().EditE1Click();
  ASSERT_FALSE(Enabled(W().Copy5));
  Select(List(3), {2});
  CtrlKey(Qt::Key_C);
  EXPECT_EQ(Entries(List(4)), (std::vector<int>{1, 2}));

  Open(4, second);
  Select(List(4), {1});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + second, false);
  CtrlKey(Qt::Key_D);
  boxes.ExpectDone();
}

TEST_F(Shortcuts, CtrlCAndCtrlDOnPageZero) {
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  const std::string file = TwoSaves("file.mcr");
  OpenFileList(file);
  // The file list active, a save selected, the card never read: Delete only.
  Select(List(2), {1});
  CtrlKey(Qt::Key_C);  // Copy is disabled: nothing happens
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + file, false);
  CtrlKey(Qt::Key_D);
  boxes.ExpectDone();

  // The card list active with nothing in it: neither key does anything.
  List(1).setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(MF().Label4->font().bold());
  CtrlKey(Qt::Key_C);
  CtrlKey(Qt::Key_D);
}

TEST_F(Shortcuts, CtrlCAndCtrlDDoNothingOnTheSearchAndOptionPages) {
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ToPage(1);
  Open(3, TwoSaves("one.mcr"));
  Select(List(3), {1});
  for (int page : {2, 3}) {
    ToPage(page);
    CtrlKey(Qt::Key_C);
    CtrlKey(Qt::Key_D);
    EXPECT_FALSE(Enabled(W().EditE1->menuAction())) << page;
  }
  EXPECT_EQ(List(4).count(), 0);
  // The same through the rule itself, wherever the focus is.
  W().RunShortcut(W().Copy5);
  W().RunShortcut(W().Delete5);
  EXPECT_EQ(List(4).count(), 0);
}

TEST_F(Shortcuts, CtrlSDoesNothingWhileFileSaveIsDisabled) {
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ASSERT_FALSE(Enabled(MF().File_Save));
  ASSERT_TRUE(Enabled(W().FileSave1));
  CtrlKey(Qt::Key_S);  // a save dialog would fail the test
  EXPECT_FALSE(Enabled(W().FileSave1));

  OpenFileList(TwoSaves("file.mcr"));
  ASSERT_TRUE(Enabled(MF().File_Save));
  dialogs.ExpectSave(std::nullopt);
  CtrlKey(Qt::Key_S);
  dialogs.ExpectDone();
}

TEST_F(Shortcuts, CtrlOAndCtrlASwitchToPageZeroFirst) {
  StartOnACardOfOneSave();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ToPage(1);
  dialogs.ExpectOpen(std::nullopt);
  CtrlKey(Qt::Key_O);
  dialogs.ExpectDone();
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_TRUE(MF().Label5->font().bold());  // the file list was entered after the cancel

  ToPage(1);
  CtrlKey(Qt::Key_A);
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_EQ(Entries(List(1)), (std::vector<int>{3}));
}

// The window's shortcuts come before a text box's own keys (cut, select all, end of line).
TEST_F(Shortcuts, MenuKeysComeBeforeTheTextBoxesOwnKeys) {
  StartOnACardOfOneSave();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  CtrlKey(Qt::Key_P);
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);
  CtrlKey(Qt::Key_T);
  ASSERT_EQ(W().TabSet1->currentIndex(), 3);
  QLineEdit* edit = W().Option->dadd_edit;
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(edit));
  const QString text = edit->text();
  ASSERT_FALSE(text.isEmpty());
  edit->selectAll();
  // Ctrl+X is Exit, not cut.
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", false);
  CtrlKey(Qt::Key_X);
  boxes.ExpectDone();
  EXPECT_EQ(edit->text(), text);
  // Ctrl+C is the Edit menu's Copy, disabled on this page: the text box copies nothing either.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  CtrlKey(Qt::Key_C);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  // Ctrl+E switches to the search page, whose first focus is a text box too.
  CtrlKey(Qt::Key_E);
  ASSERT_EQ(W().TabSet1->currentIndex(), 2);
  ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
  // Ctrl+A reads the card (page 0 first) instead of selecting the search text.
  CtrlKey(Qt::Key_A);
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_EQ(Entries(List(1)), (std::vector<int>{3}));
}

// With a menu open the keys go to the menu; a shortcut typed there runs its command once.
TEST_F(Shortcuts, ShortcutTypedWhileAMenuIsOpenRunsItsCommandOnce) {
  UseVirtualCard(File("no-such-card.mcr"));  // every read fails with its boxes
  Start();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  for (QMenu* open : {W().FileF1, W().Menu1}) {
    SCOPED_TRACE(open->objectName().toStdString());
    W().menuBar()->setActiveAction(open->menuAction());
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(open));
    boxes.ClearShown();
    boxes.AllowAll(true);
    CtrlKey(Qt::Key_A);
    QApplication::processEvents();
    const auto& shown = boxes.Shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const auto& box) { return box.text == "Assign Failed!!"; }),
              1);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    W().menuBar()->setActiveAction(nullptr);
    QApplication::processEvents();
  }
}

// A popup menu of another window takes the keys typed while it is open as its own: a shortcut
// of the main window typed there runs nothing.
TEST_F(Shortcuts, ShortcutTypedInAnotherWindowsMenuRunsNothing) {
  StartOnACardOfOneSave();
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  QWidget other;
  other.show();
  QMenu menu(&other);
  menu.addAction(QStringLiteral("Other item"));
  menu.popup(other.mapToGlobal(QPoint(5, 5)));
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(&menu));
  CtrlKey(Qt::Key_A);
  CtrlKey(Qt::Key_T);
  QApplication::processEvents();
  EXPECT_EQ(List(1).count(), 0) << "the card was read";
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  menu.close();
  QApplication::processEvents();
}

TEST_F(Menus, ShortcutRuleRunsTheOpeningHandlersFirst) {
  // The rule without keys: it holds whether or not the window is the active one.
  Start();
  ToPage(1);
  Open(3, TwoSaves("one.mcr"));
  Select(List(3), {1});
  W().Copy5->setEnabled(false);
  W().RunShortcut(W().Copy5);
  EXPECT_EQ(Entries(List(4)), (std::vector<int>{1}));
  // File_Save disabled: the submenu's opening handler disables File Save and nothing runs.
  W().FileSave1->setEnabled(true);
  W().RunShortcut(W().FileSave1);
  EXPECT_FALSE(Enabled(W().FileSave1));
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);
  // A disabled menu on the way runs nothing, not even the opening handlers below it.
  ToPage(2);
  W().Copy5->setEnabled(true);
  W().RunShortcut(W().Copy5);
  EXPECT_TRUE(Enabled(W().Copy5));
}

// --- File menu ----------------------------------------------------------------------------------

TEST_F(Menus, SubmenuOpeningMirrorsTheSaveButtons) {
  Start();
  for (const bool fileSave : {true, false}) {
    MF().File_Save->setEnabled(fileSave);
    W().MemCardPSFile2Click();
    EXPECT_EQ(Enabled(W().FileSave1), fileSave);
  }
  for (const bool b9 : {true, false})
    for (const bool b5 : {true, false}) {
      FF().Button9->setEnabled(b9);
      FF().Button5->setEnabled(b5);
      W().PsFilePsFile2Click();
      EXPECT_EQ(Enabled(W().FileSave11), b9);
      EXPECT_EQ(Enabled(W().FileSave21), b5);
    }
}

TEST_F(Menus, FileMenuItemsSwitchThePageAndEnterTheList) {
  Start();
  dialogs.ExpectOpen(std::nullopt);
  W().FileOpen21Click();
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);
  // The Enter handler runs after the dialog, even a cancelled one.
  EXPECT_TRUE(FF().Label15->font().bold());
  dialogs.ExpectOpen(std::nullopt);
  W().FileOpen11Click();
  EXPECT_TRUE(FF().Label14->font().bold());
  dialogs.ExpectOpen(std::nullopt);
  W().FileOpen1Click();
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_TRUE(MF().Label5->font().bold());

  const std::string one = TwoSaves("one.mcr");
  W().PsFilePsFile1Click();
  Open(3, one);
  W().MemCardPSFile1Click();
  dialogs.ExpectSave(std::nullopt);
  W().FileSave11Click();
  dialogs.ExpectDone();
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);
  EXPECT_EQ(dialogs.Asked().back().defaultName, one);
}

TEST_F(Menus, MenuCommandsAreRefusedWhileTheWindowIsWorking) {
  Start();
  const gui::Tmko_m::WorkScope work(W());
  // Dialogs or boxes would fail the test; no page switch happens either.
  for (auto command :
       {&gui::Tmko_m::FileOpen11Click, &gui::Tmko_m::FileOpen21Click, &gui::Tmko_m::FileSave11Click,
        &gui::Tmko_m::FileSave21Click, &gui::Tmko_m::MemCardAccess1Click,
        &gui::Tmko_m::FileOpen1Click, &gui::Tmko_m::FileSave1Click, &gui::Tmko_m::Copy5Click,
        &gui::Tmko_m::Delete5Click, &gui::Tmko_m::MemAcc1Click, &gui::Tmko_m::ShowIcon2Click})
    (W().*command)();
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_TRUE(W().ShowIcon[1]->isChecked());
  EXPECT_TRUE(dialogs.Asked().empty());
}

// --- Show Icon ----------------------------------------------------------------------------------

class ShowIconOfAList : public Menus, public ::testing::WithParamInterface<int> {};

TEST_P(ShowIconOfAList, SwitchesBetweenCutAndWholeTitles) {
  const int n = GetParam();
  const std::string path = TwoSaves("saves.mcr");
  if (n == 1) UseVirtualCard(path);
  Start();
  switch (n) {
    case 1:
      MF().MemCard_AccClick();
      break;
    case 2:
      OpenFileList(path);
      break;
    default:
      ToPage(1);
      Open(n, path);
      break;
  }
  TMko_ListView& list = List(n);
  QAction* item = W().ShowIcon[static_cast<std::size_t>(n - 1)];
  const std::vector<std::string> cut{"SHORT", "A LONG S", "(Link)"};
  const std::vector<std::string> whole{"SHORT", "A LONG SAVE TITLE", "(Link)"};
  ASSERT_EQ(Captions(list), cut);

  item->trigger();  // as a click on the item does
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(list.ViewStyle(), core::vsReport);
  EXPECT_EQ(Captions(list), whole);
  EXPECT_TRUE(list.item(0)->icon().isNull());

  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(list.ViewStyle(), core::vsIcon);
  EXPECT_EQ(Captions(list), cut);
  EXPECT_FALSE(list.item(0)->icon().isNull());
}

INSTANTIATE_TEST_SUITE_P(Lists, ShowIconOfAList, ::testing::Values(1, 2, 3, 4));

TEST_F(Menus, ViewMenuShowIconActsOnTheActiveListAndKeepsItsOwnMark) {
  Start();
  ToPage(1);
  Open(4, TwoSaves("two.mcr"));
  Open(3, TwoSaves("one.mcr"));
  ASSERT_TRUE(Enabled(FF().Button4));
  W().Menu1Click();
  ASSERT_TRUE(W().ShowIcon5->isChecked());
  W().ShowIcon5->trigger();
  EXPECT_FALSE(W().ShowIcon[2]->isChecked());
  EXPECT_TRUE(W().ShowIcon[3]->isChecked());
  EXPECT_EQ(List(3).ViewStyle(), core::vsReport);
  EXPECT_TRUE(W().ShowIcon5->isChecked());  // copied again only when the View menu opens
  W().Menu1Click();
  EXPECT_FALSE(W().ShowIcon5->isChecked());

  FF().Mko_ListView4Enter();
  W().ShowIcon5Click();
  EXPECT_FALSE(W().ShowIcon[3]->isChecked());
  EXPECT_EQ(List(4).ViewStyle(), core::vsReport);

  // Page 0 before the card is read: the file list, once entered.
  W().MemCardPSFile1Click();
  OpenFileList(TwoSaves("file.mcr"));
  W().ShowIcon5Click();
  EXPECT_FALSE(W().ShowIcon[1]->isChecked());
  EXPECT_TRUE(W().ShowIcon[0]->isChecked());
  // Other pages: nothing.
  ToPage(3);
  W().ShowIcon5Click();
  EXPECT_FALSE(W().ShowIcon[1]->isChecked());
  EXPECT_FALSE(W().ShowIcon[2]->isChecked());
}

TEST_F(Menus, ShowIconIsRefusedWhileTheWindowIsWorking) {
  Start();
  ToPage(1);
  Open(3, TwoSaves("one.mcr"));
  const gui::Tmko_m::WorkScope work(W());
  W().ShowIcon[2]->trigger();
  EXPECT_TRUE(W().ShowIcon[2]->isChecked());
  EXPECT_EQ(List(3).ViewStyle(), core::vsIcon);
}

}  // namespace
