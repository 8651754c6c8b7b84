// The main window shell: start, page switching with its focus memory, the busy state, the icon
// animation tick, the View menu's Show Icon, help, the About box and the close sequence.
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
#include "pages/FilePage.h"
#include "pages/MainPages.h"
#include "pages/MemCardPage.h"
#include "platform/qt/JapaneseFont.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "view/Tmko_MemInf.h"
#include "view/widgets/TMko_ListView.h"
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
using windowtest::ReadText;
using windowtest::WriteText;

constexpr char kCurrentIni[] = "[Zelvio Version]\nVer=1.1\n";

class MainWindow : public ::testing::Test {
 protected:
  std::string ProgramIni() const { return dirs.program + "/Mekoru.ini"; }

  // Starts the window; a settings file of this version beside the program unless one is there.
  gui::Tmko_m& Start(const std::string& imageFile = {}) {
    if (!std::filesystem::exists(ProgramIni()) && !noIni) WriteText(ProgramIni(), kCurrentIni);
    window =
        std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), imageFile}, gui::MakeCardPages);
    window->Timer1->stop();  // the tests run the tick themselves
    return *window;
  }
  gui::Tmko_m& W() { return *window; }

  // Puts a card image into a view as a load would, and selects nothing.
  static void Show(TMko_ListView& list, const CardBuilder& card) {
    list.FileAccessor()->Image = card.Image();
    list.RebuildItems();
  }
  static platform::Bitmap Frame(const TMko_ListView& list, int entry, int k) {
    platform::Bitmap b;
    list.GetIconFrame(static_cast<std::uint8_t>(entry), k, b);
    return b;
  }
  static bool Enabled(const QWidget* w) { return gui::OwnEnabled(w); }

  QApplication& app = windowtest::App();
  windowtest::Dirs dirs;
  bool noIni = false;
  testsupport::ScriptedMessages boxes;
  std::unique_ptr<gui::Tmko_m> window;
};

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

TEST_F(MainWindow, StartWithAnotherVersionReadsItsKeys) {
  WriteText(ProgramIni(),
            "[Zelvio Version]\nVer=1.0\n[Main Form]\nTop=44\nLeft=22\n[Mem Inf]\nwait_c=6\n");
  boxes.Expect(BoxKind::Information, "Not Ini File for this Version");
  Start();
  EXPECT_EQ(W().pos(), QPoint(22, 44));
  EXPECT_EQ(W().Mko_ListView1()->MemInf().wait_c(), 6);
}

TEST_F(MainWindow, StartWithTheFileInTheCurrentDirectoryOnly) {
  noIni = true;
  WriteText(dirs.current + "/Mekoru.ini",
            "[Zelvio Version]\nVer=1.1\n[Mem Inf]\ndata_io=$0278\n[Port]\nDevice=direct\n");
  Start();
  EXPECT_EQ(W().Mko_ListView1()->MemInf().data_io(), 0x278);
  EXPECT_EQ(W().Mko_ListView1()->PortDevice, "direct");
  W().show();
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  EXPECT_TRUE(W().close());
  const std::string written = ReadText(ProgramIni());
  EXPECT_NE(written.find("data_io=$0278"), std::string::npos);
  EXPECT_NE(written.find("[Port]\nDevice=direct"), std::string::npos);
}

// A frame with the close box only that cannot be resized: the window asks for no minimise or
// maximise box, and its minimum and maximum sizes are one size, on the widget and on the native
// window whose size hints a window manager reads (it then offers neither resize nor maximise).
TEST_F(MainWindow, FixedFrameWithTheCloseBoxOnly) {
  Start();
  W().show();
  const Qt::WindowFlags flags = W().windowFlags();
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
  EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(W().windowType(), Qt::Window);
  EXPECT_EQ(W().minimumSize(), QSize(640, 480));
  EXPECT_EQ(W().maximumSize(), QSize(640, 480));
  ASSERT_NE(W().windowHandle(), nullptr);
  EXPECT_EQ(W().windowHandle()->minimumSize(), QSize(640, 480));
  EXPECT_EQ(W().windowHandle()->maximumSize(), QSize(640, 480));
  EXPECT_EQ(W().windowHandle()->transientParent(), nullptr);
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

TEST_F(MainWindow, ChoosingTheCurrentPageDoesNothing) {
  Start();
  W().Option1->trigger();
  W().Option->dadd_edit->setText("ABCD");  // ShowPage would reload it
  W().Option->sadd_edit->setFocus();
  W().Option1->trigger();
  EXPECT_EQ(W().Option->dadd_edit->text().toStdString(), "ABCD");
  EXPECT_EQ(W().focusWidget(), W().Option->sadd_edit);
  EXPECT_EQ(W().PageFocus[3], nullptr);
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

TEST_F(MainWindow, ShowPageOutsideTheRangeOnlyRemembersTheFocus) {
  Start();
  W().M_F->File_Open->setFocus();
  W().Option->dadd_edit->setText("FFFF");
  W().ShowPage(7);
  EXPECT_EQ(W().Option->dadd_edit->text().toStdString(), "0378");
  EXPECT_EQ(W().PageFocus[0], W().M_F->File_Open);
  EXPECT_TRUE(W().M_F->isVisibleTo(&W()));
}

TEST_F(MainWindow, PresetSetAndPageSwitchShowTheAppliedSettings) {
  Start();
  W().Option1->trigger();
  W().Option->SpeedButtons[3]->click();  // "PC98-Ⅰ"
  W().Option->Button1Click();
  W().MemCardPSFile1->trigger();
  W().Option->SpeedButtons[0]->setChecked(true);  // any other button pressed meanwhile
  W().Option1->trigger();
  const gui::OptionPage& o = *W().Option;
  EXPECT_EQ(o.dadd_edit->text().toStdString(), "0040");
  EXPECT_EQ(o.sadd_edit->text().toStdString(), "0042");
  EXPECT_EQ(o.wait_edit->text().toStdString(), "1");
  EXPECT_EQ(o.bbrg->ItemIndex(), 2);
  EXPECT_EQ(o.ptrg->ItemIndex(), 1);
  EXPECT_EQ(o.aurg->ItemIndex(), 1);
  EXPECT_FALSE(o.aurg->isEnabled());
  EXPECT_TRUE(o.SpeedButtons[3]->isChecked());
  EXPECT_FALSE(W().Mko_ListView1()->MemInf().dos_v());
}

TEST_F(MainWindow, EditsNotSetAreLostOnThePageSwitch) {
  Start();
  W().Option1->trigger();
  W().Option->wait_edit->setText("0");
  W().Option->Button1Click();
  EXPECT_EQ(W().Option->wait_edit->text().toStdString(), "0");
  W().Option->dadd_edit->setText("0278");  // not applied
  W().MemCardPSFile1->trigger();
  W().Option1->trigger();
  EXPECT_EQ(W().Option->wait_edit->text().toStdString(), "1");
  EXPECT_EQ(W().Option->dadd_edit->text().toStdString(), "0378");
}

TEST_F(MainWindow, PortDeviceSetOnTheOptionPageIsWrittenAtClose) {
  Start();
  W().Option1->trigger();
  W().Option->port_edit->setText("virtual:/tmp/v.mcr");
  W().Option->Button1->click();
  EXPECT_EQ(W().Mko_ListView1()->PortDevice, "virtual:/tmp/v.mcr");
  W().show();
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  EXPECT_TRUE(W().close());
  const std::string written = ReadText(ProgramIni());
  const auto mem = written.find("EF_Check=1");
  const auto port = written.find("[Port]\nDevice=virtual:/tmp/v.mcr");
  ASSERT_NE(port, std::string::npos) << written;
  EXPECT_LT(mem, port);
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

TEST_F(MainWindow, CloseIsRefusedSilentlyWhileBusy) {
  Start();
  W().show();
  W().EnterBusy(gui::BusyKind::Transfer);
  EXPECT_FALSE(W().close());
  W().ExitX1Click();
  EXPECT_TRUE(W().isVisible());
  W().LeaveBusy(gui::BusyKind::Transfer);
}

TEST_F(MainWindow, CloseAnsweredNoKeepsEverything) {
  Start();
  W().show();
  const std::string before = ReadText(ProgramIni());
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", false);
  W().ExitX1Click();
  EXPECT_TRUE(W().isVisible());
  EXPECT_EQ(ReadText(ProgramIni()), before);
}

TEST_F(MainWindow, CloseWritesTheWindowPositionAndLinkSettings) {
  Start();
  W().move(77, 66);
  W().show();
  W().Mko_ListView1()->MemInf().Setack_bit(3);
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  W().Exit1->trigger();
  EXPECT_FALSE(W().isVisible());
  const std::string written = ReadText(ProgramIni());
  EXPECT_NE(written.find("[Main Form]\nTop=66\nLeft=77\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[Sel Form]\nTop=0\nLeft=0\n"), std::string::npos) << written;
  EXPECT_NE(written.find("ack_bit=3"), std::string::npos);
}

TEST_F(MainWindow, FailedSettingsWriteDoesNotStopTheClose) {
  Start();
  std::filesystem::remove(ProgramIni());
  std::filesystem::create_directories(ProgramIni());
  W().show();
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  boxes.Expect(BoxKind::Error, "ini File save faied");
  EXPECT_TRUE(W().close());
}

// --- Animation tick ---------------------------------------------------------------------

class Tick : public MainWindow {
 protected:
  void SetUp() override {
    Start();
    CardBuilder card;
    card.AddSave({.entries = {2}, .title = "ONE FRAME", .iconFrames = 1});
    card.AddSave({.entries = {4, 5}, .title = "THREE FRAMES", .iconFrames = 3});
    lv2 = W().Mko_ListView2();
    image2 = W().M_F->Image2;
    Show(*lv2, card);
    // Loading selected the first item and its change handler drew it: start the counts here.
    W().ShownEntry = {0, 0, 0, 0};
    base2 = image2->RepaintCount();
  }
  // Repaints of Image2 since the set-up.
  int Repaints2() const { return image2->RepaintCount() - base2; }
  TMko_ListView* lv2 = nullptr;
  gui::TImage* image2 = nullptr;
  int base2 = 0;
};

TEST_F(Tick, ViewWithoutItemsIsLeftAlone) {
  W().ShownEntry[0] = 2;  // the card list has no items
  W().ShownFrame[0] = 5;
  W().Timer1Timer();
  EXPECT_EQ(W().M_F->Image1->RepaintCount(), 0);
  EXPECT_EQ(W().ShownFrame[0], 5);
}

TEST_F(Tick, NoShownEntryIsSkipped) {
  W().Timer1Timer();
  EXPECT_EQ(Repaints2(), 0);
  EXPECT_EQ(W().ShownFrame[1], 0);
}

TEST_F(Tick, SingleFrameIconIsRedrawnWithFrameZeroEveryTick) {
  W().ShownEntry[1] = 2;
  for (int i = 1; i <= 3; ++i) {
    W().Timer1Timer();
    EXPECT_EQ(Repaints2(), i);
    EXPECT_EQ(W().ShownFrame[1], 0);
  }
  EXPECT_EQ(image2->Picture().Pixels(), Frame(*lv2, 2, 0).Pixels());
  EXPECT_EQ(image2->size(), QSize(32, 32));  // the 31 x 31 image took its picture's size
}

TEST_F(Tick, CounterContinuesModuloTheNewCount) {
  W().ShownEntry[1] = 4;
  W().ShownFrame[1] = 7;  // left from an entry with more frames
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame[1], 2);
  EXPECT_EQ(image2->Picture().Pixels(), Frame(*lv2, 4, 2).Pixels());
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame[1], 0);
  EXPECT_EQ(image2->Picture().Pixels(), Frame(*lv2, 4, 0).Pixels());
  EXPECT_NE(Frame(*lv2, 4, 0).Pixels(), Frame(*lv2, 4, 2).Pixels());
}

TEST_F(Tick, ContinuationShowsItsSavesIcon) {
  W().ShownEntry[1] = 5;  // second block of the three-frame save
  W().Timer1Timer();
  EXPECT_EQ(W().ShownFrame[1], 1);
  EXPECT_EQ(image2->Picture().Pixels(), Frame(*lv2, 4, 1).Pixels());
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

class Help : public MainWindow {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(windowtest::HelpSource(), dirs.program + "/Mekoru.hlp");
    Start();
  }
  int Shown() { return W().Help().CurrentContext(); }
};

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

TEST_F(Help, NowPageAndContents) {
  const std::array<QAction*, 4> pages{W().MemCardPSFile1, W().PsFilePsFile1, W().PsFileSeach1,
                                      W().Option1};
  for (int n : {2, 0, 3, 1}) {
    pages[static_cast<std::size_t>(n)]->trigger();
    W().NowPage1->trigger();
    EXPECT_EQ(Shown(), gui::Tmko_m::kPageHelp[static_cast<std::size_t>(n)]);
  }
  W().HelpH1->trigger();
  EXPECT_EQ(Shown(), 0);
}

TEST_F(MainWindow, MissingHelpFileIsReported) {
  Start();
  boxes.ExpectAny(BoxKind::Error);
  W().NowPage1Click();
  EXPECT_EQ(W().Help().CurrentContext(), -1);
}

TEST(HelpFile, HasATopicForEveryPageAndTheContents) {
  const std::string text = ReadText(windowtest::HelpSource());
  for (const char* anchor : {"contents", "context-12", "context-21", "context-23", "context-24"}) {
    EXPECT_NE(text.find(std::string("<a name=\"") + anchor + "\">"), std::string::npos) << anchor;
    if (std::string(anchor) != "contents") {
      EXPECT_NE(text.find(std::string("href=\"#") + anchor + "\""), std::string::npos) << anchor;
    }
  }
}

TEST_F(MainWindow, AboutBoxShowsVersionAndKitMark) {
  Start();
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<gui::TOKBottomDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    seen = true;
    EXPECT_EQ(about->windowTitle().toStdString(), "About Mekoru");
    EXPECT_EQ(about->size(), QSize(257, 158));
    EXPECT_EQ(about->Label10->text().toStdString(), "Mekoru  Ver1.1 98.08.18");
    EXPECT_TRUE(about->Label1->isVisible());  // the card view's ANtUse is false
    EXPECT_EQ(about->Label1->text().toStdString(), "Kit Version");
    EXPECT_EQ(about->ProgramIcon->size(), QSize(33, 33));
    EXPECT_EQ(about->TitleImage->size(), QSize(144, 18));
    EXPECT_TRUE(about->OKBtn->isDefault());
    about->OKBtn->click();
  });
  W().AboutMekoru1->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(W().findChildren<gui::TOKBottomDlg*>().isEmpty());  // gone once closed
}

TEST(AboutBox, KitMarkHiddenWhenTheViewMayUseNt) {
  windowtest::App();
  gui::TOKBottomDlg about(nullptr, true);
  EXPECT_FALSE(about.Label1->isVisibleTo(&about));
  gui::TOKBottomDlg kit(nullptr, false);
  EXPECT_TRUE(kit.Label1->isVisibleTo(&kit));
}

// --- Menus --------------------------------------------------------------------------------

TEST_F(MainWindow, MenuCaptionsAndShortcuts) {
  Start();
  struct Item {
    const char* name;
    const char* caption;
    const char* shortcut;
  };
  const Item items[] = {
      {"FileF1", "File(&F)", ""},
      {"MemCardPSFile2", "MemCard&&PSFile", ""},
      {"MemCardAccess1", "MemCard Access", "Ctrl+A"},
      {"FileOpen1", "File Open", "Ctrl+O"},
      {"FileSave1", "File Save", "Ctrl+S"},
      {"PsFilePsFile2", "PsFile&&PsFile", ""},
      {"FileOpen11", "File Open 1", ""},
      {"FileOpen21", "File Open 2", ""},
      {"FileSave11", "File Save 1", ""},
      {"FileSave21", "File Save 2", ""},
      {"Exit1", "Exit(&X)", "Ctrl+X"},
      {"EditE1", "Edit(&E)", ""},
      {"Copy5", "Copy", "Ctrl+C"},
      {"Delete5", "Delete", "Ctrl+D"},
      {"Menu1", "View(&V)", ""},
      {"MemCardPSFile1", "MemCard&&PSFile", "Ctrl+M"},
      {"PsFilePsFile1", "PsFile&&PsFile", "Ctrl+P"},
      {"PsFileSeach1", "PsFile Search", "Ctrl+E"},
      {"Option1", "Option", "Ctrl+T"},
      {"ShowIcon5", "Show Icon", ""},
      {"Help1", "Help(&H)", ""},
      {"NowPage1", "Now Page", "Ctrl+N"},
      {"HelpH1", "Help Contents", ""},
      {"AboutMekoru1", "About Mekoru", ""},
  };
  for (const Item& item : items) {
    const QList<QAction*> found = W().findChildren<QAction*>(QString::fromLatin1(item.name));
    ASSERT_FALSE(found.isEmpty()) << item.name;
    const QAction* action = found.first();
    EXPECT_EQ(action->text().toStdString(), item.caption) << item.name;
    EXPECT_EQ(action->shortcut().toString().toStdString(), item.shortcut) << item.name;
  }
  EXPECT_TRUE(W().ShowIcon5->isCheckable());
  EXPECT_TRUE(W().ShowIcon5->isChecked());
  for (QAction* a : W().ShowIcon) EXPECT_TRUE(a->isChecked());
  EXPECT_EQ(W().TabSet1->tabText(0).toStdString(), "MemCard&&PSFile");
  EXPECT_EQ(W().TabSet1->tabText(1).toStdString(), "PsFile&&PsFile");
  EXPECT_EQ(W().TabSet1->tabText(2).toStdString(), "PSFile Search");
  EXPECT_EQ(W().TabSet1->tabText(3).toStdString(), "Option");
}

}  // namespace
