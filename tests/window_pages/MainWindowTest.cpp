// The main window with its card pages, as the program makes it: the first focus, the start's
// load of a command-line file and its texts, page switching with its focus memory, the busy
// state, the icon animation of both card pages, the View menu's Show Icon and F1 help over the
// pages' controls. The window on its own: test_window.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>
#include <set>
#include <string>

#include "card/TMko_F_Ac.h"
#include "core/Tmko_MemInf.h"
#include "pages/FilePage.h"
#include "pages/MemCardPage.h"
#include "platform/qt/JapaneseFont.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixtures.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "view/TMko_ListView.h"
#include "window/AboutBox.h"
#include "window/HelpContext.h"
#include "window/HelpWindow.h"
#include "window/OptionPage.h"
#include "window/SearchPage.h"
#include "window/TImage.h"
#include "window/TRadioGroup.h"
#include "window/Tmko_m.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using windowtest::Help;
using windowtest::MainWindow;
using windowtest::ReadText;
using windowtest::Tick;
using windowtest::WriteText;

// --- Start ------------------------------------------------------------------------------

TEST_F(MainWindow, FirstStartWithoutSettingsFile) {
  noIni = true;
  boxes.Expect(BoxKind::Information, "Not Ini File for this Version");
  Start();
  EXPECT_EQ(W().size(), QSize(640, 480));
  EXPECT_EQ(W().pos(), QPoint(0, 0));
  EXPECT_EQ(W().windowTitle().toStdString(), "Mekoru");
  EXPECT_EQ(W().TabSet1->currentIndex(), 0);
  EXPECT_EQ(W().TabSet1->height(), 16);
  // The search page is not made at start; asked for, it is made as the hidden pages are.
  EXPECT_FALSE(W().SearchPageMade());
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(W().Page(n)->size(), QSize(632, 441)) << n;
    EXPECT_EQ(W().Page(n)->isVisibleTo(&W()), n == 0) << n;
    EXPECT_EQ(Enabled(W().Page(n)), n == 0) << n;
    EXPECT_EQ(W().PageFocus[static_cast<std::size_t>(n)], nullptr);
  }
  EXPECT_EQ(W().focusWidget(), W().M_F->MemCard_Acc);
  EXPECT_EQ(W().Mko_ListView1()->MemInf().ToLinkSettings(), card::TLinkSettings{});
  EXPECT_EQ(W().Mko_ListView1()->PortDevice, "/dev/parport0");
  EXPECT_EQ(W().Timer1->interval(), 250);
  EXPECT_EQ(W().Help().HelpFile().toStdString(), dirs.program + "/Mekoru.hlp");

  // The first close asks for the file.
  W().show();
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  EXPECT_TRUE(W().close());
  EXPECT_NE(ReadText(ProgramIni()).find("[Mem Inf]\nstate_io=$0379\ndata_io=$0378\n"),
            std::string::npos);
}

TEST_F(MainWindow, MalformedAddressIsReportedAndTheStartGoesOn) {
  WriteText(ProgramIni(),
            "[Zelvio Version]\nVer=1.1\n[Main Form]\nLeft=5\n[Mem Inf]\ndata_io=0x378\nwait_c=8\n");
  boxes.Expect(BoxKind::Error, "'0x378' is not a valid integer value");
  // The command-line file is still loaded after the failed settings read.
  boxes.Expect(BoxKind::Error, "No such file or directory: /no/such/card.ps");
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  Start("/no/such/card.ps");
  EXPECT_EQ(W().pos(), QPoint(5, 0));
  EXPECT_EQ(W().Mko_ListView1()->MemInf().wait_c(), 1);  // the read stopped before it
  EXPECT_EQ(W().size(), QSize(640, 480));
  EXPECT_TRUE(W().M_F->isVisibleTo(&W()));
  EXPECT_FALSE(W().Option->isVisibleTo(&W()));
  EXPECT_EQ(W().Mko_ListView2()->FileName, "");  // it failed to load: the view holds no image
}

TEST_F(MainWindow, CommandLineFileGoesToTheFileViewOfPageZeroOnly) {
  boxes.Expect(BoxKind::Error, "No such file or directory: /no/such/card.ps");
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  Start("/no/such/card.ps");
  EXPECT_EQ(W().Mko_ListView2()->FileName, "");  // it failed to load: the view holds no image
  EXPECT_EQ(W().Mko_ListView3()->FileName, "");
  EXPECT_EQ(W().Mko_ListView4()->FileName, "");
}

TEST_F(MainWindow, JapaneseGothicFontAtTwelvePixels) {
  Start();
  const QString family = platform::JapaneseGothicFamily();
  if (family.isEmpty()) GTEST_SKIP() << "no Japanese Gothic font installed";
  for (const QWidget* w :
       {static_cast<QWidget*>(W().Mko_ListView1()), static_cast<QWidget*>(W().F_F->Label14),
        static_cast<QWidget*>(W().Option->bbrg)}) {
    const QFontInfo info(w->font());
    EXPECT_EQ(info.family(), family) << w->objectName().toStdString();
    EXPECT_EQ(info.pixelSize(), 12) << w->objectName().toStdString();
  }
  // The Option page's own sizes, as it shows: the address edits at 13 pixels, the "H" after
  // them at 16, sized to its text.
  W().show();
  W().Option1->trigger();
  for (const QWidget* edit : {W().Option->dadd_edit, W().Option->sadd_edit})
    EXPECT_EQ(QFontInfo(edit->font()).pixelSize(), 13) << edit->objectName().toStdString();
  EXPECT_EQ(QFontInfo(W().Option->wait_edit->font()).pixelSize(), 12);
  for (const QLabel* h : {W().Option->Label7, W().Option->Label9}) {
    EXPECT_EQ(QFontInfo(h->font()).pixelSize(), 16) << h->objectName().toStdString();
    EXPECT_EQ(h->size(), h->sizeHint()) << h->objectName().toStdString();
    EXPECT_GE(h->height(), 16) << h->objectName().toStdString();
  }
}

TEST_F(MainWindow, CaptionLabelsAreEmptiedAtStart) {
  Start();
  for (const QLabel* label : {W().M_F->Label4, W().M_F->Label5, W().M_F->Label27, W().F_F->Label14,
                              W().F_F->Label15, W().F_F->Label25, W().F_F->Label26})
    EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
}

// --- Pages ------------------------------------------------------------------------------

TEST_F(MainWindow, PageSwitchRemembersTheFocus) {
  Start();
  W().Mko_ListView2()->setFocus();
  W().PsFileSeach1->trigger();  // page 2
  EXPECT_EQ(W().TabSet1->currentIndex(), 2);
  EXPECT_EQ(W().PageFocus[0], W().Mko_ListView2());
  EXPECT_TRUE(W().FileSeach().isVisibleTo(&W()));
  EXPECT_FALSE(W().M_F->isVisibleTo(&W()));
  EXPECT_FALSE(Enabled(W().M_F));
  EXPECT_FALSE(W().EditE1->menuAction()->isEnabled());

  W().MemCardPSFile1->trigger();  // back to page 0
  EXPECT_EQ(W().focusWidget(), W().Mko_ListView2());
  EXPECT_TRUE(W().EditE1->menuAction()->isEnabled());

  W().Option1->trigger();  // never shown before: its default control
  EXPECT_EQ(W().focusWidget(), W().Option->dadd_edit);
  W().PsFilePsFile1->trigger();
  EXPECT_EQ(W().focusWidget(), W().F_F->Button8);
  EXPECT_TRUE(W().EditE1->menuAction()->isEnabled());
}

// The search page is made when first shown, and from then on is a page like the others:
// hidden and disabled while another page shows or the window is busy, its edit box focused when
// shown, the Tab key going round its controls and the tab strip.
TEST_F(MainWindow, SearchPageIsMadeWhenFirstShown) {
  Start();
  ASSERT_FALSE(W().SearchPageMade());
  W().M_F->MemCard_Acc->setFocus();
  W().EnterBusy(gui::BusyKind::Transfer);
  W().LeaveBusy(gui::BusyKind::Transfer);
  EXPECT_FALSE(W().SearchPageMade()) << "the busy state left it alone";

  W().PsFileSeach1->trigger();
  ASSERT_TRUE(W().SearchPageMade());
  gui::SearchPage& page = W().FileSeach();
  EXPECT_EQ(page.geometry(), QRect(0, 0, 632, 441));
  EXPECT_TRUE(page.isVisibleTo(&W()));
  EXPECT_TRUE(Enabled(&page));
  EXPECT_EQ(W().focusWidget(), page.Edit2);
  EXPECT_EQ(W().Page(2), &page);
  // Below the tab strip, as the pages made at start are, so that it never takes the strip's
  // clicks.
  const QObjectList stacking = W().centralWidget()->children();
  EXPECT_LT(stacking.indexOf(&page), stacking.indexOf(W().TabSet1));

  W().show();
  std::set<QWidget*> visited;
  for (int i = 0; i < 40; ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(W().focusWidget(), &tab);
    visited.insert(W().focusWidget());
  }
  EXPECT_TRUE(visited.count(W().TabSet1) == 1 && visited.count(page.Edit1) == 1 &&
              visited.count(page.Button7) == 1);
  for (QWidget* w : visited)
    EXPECT_TRUE(w == W().TabSet1 || page.isAncestorOf(w)) << w->objectName().toStdString();

  W().EnterBusy(gui::BusyKind::Search);
  EXPECT_FALSE(Enabled(&page));
  W().LeaveBusy(gui::BusyKind::Search);
  EXPECT_TRUE(Enabled(&page));
  W().MemCardPSFile1->trigger();
  EXPECT_FALSE(page.isVisibleTo(&W()));
  EXPECT_FALSE(Enabled(&page));
  EXPECT_EQ(&W().FileSeach(), &page) << "made once";
}

TEST_F(MainWindow, RememberedControlThatCannotTakeTheFocusGivesWayToTheDefault) {
  Start();
  W().PsFilePsFile1->trigger();
  W().F_F->Button9->setEnabled(true);
  W().F_F->Button9->setFocus();
  W().MemCardPSFile1->trigger();
  EXPECT_EQ(W().PageFocus[1], W().F_F->Button9);
  W().F_F->Button9->setEnabled(false);
  W().PsFilePsFile1->trigger();
  EXPECT_EQ(W().focusWidget(), W().F_F->Button8);
}

// Back on each page, a remembered control that was disabled or hidden meanwhile gives way to
// the page's default control.
TEST_F(MainWindow, EachPagesDefaultControlTakesTheFocusInPlaceOfOneThatCannot) {
  Start();
  W().PsFileSeach1->trigger();  // every page made
  const struct {
    const char* name;
    QAction* show;
    QWidget* remembered;
    bool hide;  // hidden, else disabled
    QWidget* expected;
  } cases[] = {
      {"MemCard&PSFile, File Save disabled", W().MemCardPSFile1, W().M_F->File_Save, false,
       W().M_F->MemCard_Acc},
      {"MemCard&PSFile, the file list hidden", W().MemCardPSFile1, W().Mko_ListView2(), true,
       W().M_F->MemCard_Acc},
      {"PSFile&PSFile, Button9 disabled", W().PsFilePsFile1, W().F_F->Button9, false,
       W().F_F->Button8},
      {"Option, the port device box disabled", W().Option1, W().Option->portEdit, false,
       W().Option->dadd_edit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.show->trigger();
    c.remembered->setEnabled(true);
    c.remembered->setFocus();
    ASSERT_EQ(W().focusWidget(), c.remembered);
    W().PsFileSeach1->trigger();
    if (c.hide)
      c.remembered->hide();
    else
      c.remembered->setEnabled(false);
    c.show->trigger();
    EXPECT_EQ(W().focusWidget(), c.expected);
    c.remembered->show();
    c.remembered->setEnabled(true);
  }
}

TEST_F(MainWindow, ShowPageOutsideTheRangeOnlyRemembersTheFocus) {
  Start();
  W().M_F->File_Open->setFocus();
  W().Option->dadd_edit->setText("FFFF");
  W().ShowPage(7);
  EXPECT_EQ(W().Option->dadd_edit->text().toStdString(), "0378");
  EXPECT_EQ(W().PageFocus[0], W().M_F->File_Open);
  EXPECT_TRUE(W().M_F->isVisibleTo(&W()));
}

// --- Busy state and close ---------------------------------------------------------------

struct BusyCase {
  gui::BusyKind kind;
  bool timerStopped;
  friend void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << "kind " << static_cast<int>(c.kind);
  }
};

class BusyState : public MainWindow, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyState, DisablesEverythingAndComesBackToTheSamePageAndFocus) {
  Start();
  W().PsFileSeach1->trigger();  // every page made
  W().PsFilePsFile1->trigger();
  W().F_F->Button2->setFocus();
  W().Timer1->start();
  W().EnterBusy(GetParam().kind);
  EXPECT_TRUE(W().Busy());
  EXPECT_EQ(W().Timer1->isActive(), !GetParam().timerStopped);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  for (int n = 0; n < 4; ++n) EXPECT_FALSE(Enabled(W().Page(n))) << n;
  EXPECT_TRUE(W().F_F->isVisibleTo(&W()));
  W().PsFileSeach1->trigger();  // refused while busy
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);

  W().LeaveBusy(GetParam().kind);
  EXPECT_FALSE(W().Busy());
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(Enabled(W().Page(n)), n == 1) << n;
  EXPECT_EQ(W().focusWidget(), W().F_F->Button2);
  EXPECT_EQ(W().PageFocus[1], W().F_F->Button2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BusyState,
                         ::testing::Values(BusyCase{gui::BusyKind::Transfer, true},
                                           BusyCase{gui::BusyKind::AllCopy, true},
                                           BusyCase{gui::BusyKind::Search, false}));

TEST_F(MainWindow, BusyStateGivesTheRealFocusBackToo) {
  Start();
  W().show();
  W().activateWindow();
  QApplication::processEvents();
  if (QApplication::activeWindow() != &W())
    GTEST_SKIP() << "the platform does not activate windows";
  W().M_F->File_Open->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), W().M_F->File_Open);
  W().EnterBusy(gui::BusyKind::Transfer);
  EXPECT_NE(QApplication::focusWidget(), W().M_F->File_Open);  // disabled pages hold no focus
  W().LeaveBusy(gui::BusyKind::Transfer);
  EXPECT_EQ(QApplication::focusWidget(), W().M_F->File_Open);

  W().Mko_ListView1()->setFocus();
  W().Option1->trigger();
  EXPECT_EQ(QApplication::focusWidget(), W().Option->dadd_edit);
  W().MemCardPSFile1->trigger();
  EXPECT_EQ(QApplication::focusWidget(), W().Mko_ListView1());
}

// --- Animation tick ---------------------------------------------------------------------

TEST_F(Tick, ViewWithoutItemsIsLeftAlone) {
  W().ShownEntry[0] = 2;  // the card list has no items
  W().ShownFrame[0] = 5;
  W().Timer1Timer();
  EXPECT_EQ(W().M_F->Image1->RepaintCount(), 0);
  EXPECT_EQ(W().ShownFrame[0], 5);
}

TEST_F(Tick, OnlyTheCurrentPagesViewsMove) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "A", .iconFrames = 3});
  Show(*W().Mko_ListView3(), card);
  Show(*W().Mko_ListView4(), card);
  const int base4 = W().F_F->Image4->RepaintCount();
  const int base5 = W().F_F->Image5->RepaintCount();
  W().ShownEntry = {0, 4, 1, 1};
  W().ShownFrame = {0, 0, 0, 0};

  W().Option1->trigger();
  W().Timer1Timer();
  W().PsFileSeach1->trigger();
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame, (std::array<std::int32_t, 4>{0, 0, 0, 0}));

  W().PsFilePsFile1->trigger();
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame, (std::array<std::int32_t, 4>{0, 0, 1, 1}));
  EXPECT_EQ(Repaints2(), 0);
  EXPECT_EQ(W().F_F->Image4->RepaintCount() - base4, 1);
  EXPECT_EQ(W().F_F->Image5->RepaintCount() - base5, 1);

  W().MemCardPSFile1->trigger();
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame, (std::array<std::int32_t, 4>{0, 1, 1, 1}));
}

// --- View menu ----------------------------------------------------------------------------

TEST_F(MainWindow, ShowIconOfTheViewMenuMirrorsTheActiveList) {
  Start();
  W().Menu1Click();  // page 0, nothing read, focus on MemCard Access
  EXPECT_FALSE(W().ShowIcon5->isEnabled());

  W().ShowIcon[1]->setChecked(false);
  W().Mko_ListView2()->setFocus();
  W().Menu1Click();
  EXPECT_TRUE(W().ShowIcon5->isEnabled());
  EXPECT_FALSE(W().ShowIcon5->isChecked());

  // A loaded file list with FtoM enabled decides even without the focus.
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "S"});
  const std::string path = dirs.root.File("card.ps");
  card.WriteRaw(path);
  W().Mko_ListView2()->FileName = path;
  ASSERT_TRUE(W().Mko_ListView2()->LoadContents());
  W().M_F->MemCard_Acc->setFocus();
  W().M_F->MtoF->setEnabled(true);  // but the card was never read
  W().Menu1Click();
  EXPECT_FALSE(W().ShowIcon5->isEnabled());  // the focus left the file list
  W().M_F->MtoF->setEnabled(false);
  W().M_F->FtoM->setEnabled(true);
  W().ShowIcon[1]->setChecked(true);
  W().Menu1Click();
  EXPECT_TRUE(W().ShowIcon5->isEnabled());
  EXPECT_TRUE(W().ShowIcon5->isChecked());

  W().PsFilePsFile1->trigger();
  W().Menu1Click();
  EXPECT_FALSE(W().ShowIcon5->isEnabled());
  W().ShowIcon[3]->setChecked(false);
  W().F_F->Button3->setEnabled(true);
  W().Menu1Click();
  EXPECT_TRUE(W().ShowIcon5->isEnabled());
  EXPECT_FALSE(W().ShowIcon5->isChecked());
  W().F_F->Button4->setEnabled(true);  // Copy 1->2 comes first
  W().Menu1Click();
  EXPECT_TRUE(W().ShowIcon5->isChecked());

  for (QAction* page : {W().PsFileSeach1, W().Option1}) {
    page->trigger();
    W().Menu1Click();
    EXPECT_FALSE(W().ShowIcon5->isEnabled());
  }
}

// --- Help and About -----------------------------------------------------------------------

TEST_F(Help, F1FollowsTheFocusedControlsContextChain) {
  W().M_F->MtoF->setEnabled(true);
  W().M_F->MtoF->setFocus();
  W().ShowControlHelp();
  EXPECT_EQ(Shown(), 12);
  EXPECT_TRUE(W().Help().isVisible());

  W().PsFilePsFile1->trigger();
  W().Mko_ListView4()->setFocus();
  W().ShowControlHelp();
  EXPECT_EQ(Shown(), 21);

  W().Option1->trigger();
  W().Option->abrg->Item(6)->setFocus();  // a radio item: the group's context
  W().ShowControlHelp();
  EXPECT_EQ(Shown(), 24);

  W().Option->efrg->Item(0)->setFocus();  // EF Check carries none
  W().Help().close();
  W().ShowControlHelp();
  EXPECT_EQ(Shown(), 24);
  EXPECT_FALSE(W().Help().isVisible());
}

}  // namespace
