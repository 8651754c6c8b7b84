// The main window shell on its own, over a stand-in for the card pages (FakeCardPages): start,
// page switching, the close sequence, the icon animation tick, help, the About box and the
// menus. The window with its real card pages: test_window_pages.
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

// --- Pages ------------------------------------------------------------------------------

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
  W().Option->portEdit->setText("virtual:/tmp/v.mcr");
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

// --- Help and About -----------------------------------------------------------------------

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
