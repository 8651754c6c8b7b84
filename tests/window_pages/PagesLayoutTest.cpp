// The static layout of the two card pages as the window builds them: positions, captions,
// initial states, tab order, help contexts and the kind of each card view.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>

#include "pages/FilePage.h"
#include "pages/MainPages.h"
#include "pages/MemCardPage.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "view/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/TProgressBar.h"
#include "window/Tmko_m.h"

namespace {

struct Control {
  const char* name;
  QRect geometry;
  const char* caption;  // nullptr: not a button or label
  bool enabled;
  int help;
};

class PagesLayout : public ::testing::Test {
 protected:
  PagesLayout() {
    windowtest::WriteText(dirs.program + "/Mekoru.ini", "[Zelvio Version]\nVer=1.1\n");
    window = std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), {}}, gui::MakeCardPages);
  }

  static void Check(QWidget* page, const Control& c) {
    auto* w = page->findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    EXPECT_EQ(gui::OwnEnabled(w), c.enabled) << c.name;
    EXPECT_EQ(gui::HelpContextOf(w), c.help) << c.name;
    if (c.caption == nullptr) return;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
    }
  }

  QApplication& app = windowtest::App();
  windowtest::Dirs dirs;
  testsupport::ScriptedMessages boxes;
  std::unique_ptr<gui::Tmko_m> window;
};

TEST_F(PagesLayout, MemoryCardPageControls) {
  const Control controls[] = {
      {"Image1", {16, 24, 32, 32}, nullptr, true, 0},
      {"Mko_ListView1", {8, 56, 465, 137}, nullptr, true, 12},
      {"Image2", {16, 224, 31, 31}, nullptr, true, 0},
      {"Mko_ListView2", {8, 256, 465, 137}, nullptr, true, 12},
      {"MemCard_Acc", {496, 8, 121, 41}, "MemCard Access(&M)", true, 12},
      {"File_Open", {496, 64, 121, 41}, "File Open(&O)", true, 12},
      {"File_Save", {496, 120, 121, 41}, "File Save(&S)", false, 12},
      {"MtoF", {496, 176, 121, 41}, "Copy M→F(&D)", false, 12},
      {"FtoM", {496, 232, 121, 41}, "Copy F→M(&U)", false, 12},
      {"alcopyb", {496, 288, 121, 41}, "All Copy(&A)", false, 12},
      {"Delb", {496, 344, 121, 41}, "Delete(&L)", false, 12},
      {"ProBar1", {8, 398, 297, 17}, nullptr, true, 0},
      {"ProBar2", {320, 398, 297, 17}, nullptr, true, 0},
  };
  for (const Control& c : controls) Check(window->M_F, c);
  const gui::MemCardPage& p = *window->M_F;
  EXPECT_EQ(p.Label2->pos(), QPoint(8, 8));
  EXPECT_EQ(p.Label2->text().toStdString(), "PS MemoryCard(&C)");
  EXPECT_EQ(p.Label2->buddy(), p.Mko_ListView1);
  EXPECT_EQ(p.Label3->pos(), QPoint(8, 208));
  EXPECT_EQ(p.Label3->text().toStdString(), "PS File Data(&I)");
  EXPECT_EQ(p.Label3->buddy(), p.Mko_ListView2);
  EXPECT_EQ(p.Label4->pos(), QPoint(56, 40));
  EXPECT_EQ(p.Label5->pos(), QPoint(56, 240));
  EXPECT_EQ(p.Label27->y(), 208);
  EXPECT_GE(p.Label27->x(), 96);
  EXPECT_EQ(p.Mko_ListView1->JobType(), core::jtMemCard);
  EXPECT_FALSE(p.Mko_ListView1->ANtUse);
  EXPECT_NE(p.Mko_ListView1->CardAccessor(), nullptr);
  EXPECT_EQ(p.Mko_ListView2->JobType(), core::jtFile);
  EXPECT_NE(p.Mko_ListView2->FileAccessor(), nullptr);
  EXPECT_EQ(p.ProBar1->Max(), 0);
  EXPECT_EQ(p.ProBar2->Max(), 64);
  EXPECT_EQ(p.DefaultFocus(), p.MemCard_Acc);
  EXPECT_EQ(windowtest::Names(windowtest::TabChain(p.MemCard_Acc, 3)),
            (std::vector<std::string>{"MemCard_Acc", "Mko_ListView1", "Mko_ListView2"}));
}

TEST_F(PagesLayout, MemoryCardPageTabOrderWithEveryButtonEnabled) {
  gui::MemCardPage& p = *window->M_F;
  for (QPushButton* b : {p.File_Save, p.MtoF, p.FtoM, p.alcopyb, p.Delb}) b->setEnabled(true);
  EXPECT_EQ(windowtest::Names(windowtest::TabChain(p.MemCard_Acc, 10)),
            (std::vector<std::string>{"MemCard_Acc", "Mko_ListView1", "Mko_ListView2", "File_Open",
                                      "File_Save", "MtoF", "FtoM", "alcopyb", "Delb", "TabSet1"}));
}

TEST_F(PagesLayout, FilePageControls) {
  const Control controls[] = {
      {"Image4", {16, 24, 32, 32}, nullptr, true, 21},
      {"Mko_ListView3", {8, 56, 465, 137}, nullptr, true, 21},
      {"Image5", {16, 224, 31, 31}, nullptr, true, 21},
      {"Mko_ListView4", {8, 256, 465, 137}, nullptr, true, 21},
      {"Button8", {496, 8, 121, 41}, "File Open 1(&O)", true, 21},
      {"Button2", {496, 64, 121, 41}, "File Open 2(&P)", true, 21},
      {"Button9", {496, 120, 121, 41}, "File Save 1(&S)", false, 21},
      {"Button5", {496, 176, 121, 41}, "File Save 2(&A)", false, 21},
      {"Button4", {496, 232, 121, 41}, "Copy 1→2(&D)", false, 21},
      {"Button3", {496, 288, 121, 41}, "Copy 2→1(&U)", false, 21},
      {"Button6", {496, 344, 121, 41}, "Delete(&L)", false, 21},
      {"ProgressBar1", {8, 398, 297, 17}, nullptr, true, 21},
      {"ProgressBar2", {320, 398, 297, 17}, nullptr, true, 21},
  };
  for (const Control& c : controls) Check(window->F_F, c);
  gui::FilePage& p = *window->F_F;
  EXPECT_EQ(gui::OwnHelpContext(&p), 21);
  EXPECT_EQ(p.Label13->text().toStdString(), "PS FileData 1 (&1)");
  EXPECT_EQ(p.Label13->buddy(), p.Mko_ListView3);
  EXPECT_EQ(p.Label16->text().toStdString(), "PS File Data 2 (&2)");
  EXPECT_EQ(p.Label16->buddy(), p.Mko_ListView4);
  // At 104 or after the heading, when its caption reaches that far (PathsBesideTheHeadings...).
  EXPECT_EQ(p.Label25->y(), 8);
  EXPECT_GE(p.Label25->x(), 104);
  EXPECT_EQ(p.Label26->y(), 208);
  EXPECT_GE(p.Label26->x(), 104);
  EXPECT_EQ(p.Label14->pos(), QPoint(56, 40));
  EXPECT_EQ(p.Label15->pos(), QPoint(56, 240));
  EXPECT_EQ(p.Mko_ListView3->JobType(), core::jtFile);
  EXPECT_EQ(p.Mko_ListView4->JobType(), core::jtFile);
  EXPECT_EQ(p.ProgressBar1->Max(), 100);
  EXPECT_EQ(p.ProgressBar2->Max(), 64);
  EXPECT_EQ(p.DefaultFocus(), p.Button8);
  for (QPushButton* b : {p.Button9, p.Button5, p.Button4, p.Button3, p.Button6})
    b->setEnabled(true);
  // The page is hidden at start; the chain is walked as the page shows it.
  window->PsFilePsFile1->trigger();
  EXPECT_EQ(windowtest::Names(windowtest::TabChain(p.Mko_ListView3, 9)),
            (std::vector<std::string>{"Mko_ListView3", "Mko_ListView4", "Button8", "Button2",
                                      "Button9", "Button5", "Button4", "Button3", "Button6"}));
}

// Every caption label of the four pages is at least as wide as its caption in the font it
// shows it with, once its page is on screen (the Option page gives some labels their font at its
// first show).
TEST_F(PagesLayout, CaptionLabelsAreAtLeastAsWideAsTheirCaptions) {
  struct Caption {
    int page;
    const char* name;
    const char* text;
  } const captions[] = {
      {0, "Label2", "PS MemoryCard(&C)"},
      {0, "Label3", "PS File Data(&I)"},
      {1, "Label13", "PS FileData 1 (&1)"},
      {1, "Label16", "PS File Data 2 (&2)"},
      {2, "Label21", "Target File List"},
      {2, "Label17", "File Name(&N)"},
      {2, "Label20", "Directory(&D)"},
      {2, "Label18", "Drive(&V):"},
      {2, "Label19", "File Type(&T):"},
      {2, "Label22", "Search String(&A)"},
      {2, "Label24", "Search Result(&R)"},
      {3, "Label6", "DATA ADDRESS (&D)"},
      {3, "Label7", "H"},
      {3, "Label8", "STATUS ADDRESS(&R)"},
      {3, "Label9", "H"},
      {3, "Label11", "Wait Time(&W)"},
      {3, "Label12", "Port Device(&O)"},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.name);
    window->ShowPage(c.page);
    const auto* label = window->Page(c.page)->findChild<QLabel*>(QString::fromLatin1(c.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.text);
    EXPECT_GE(label->width(), label->sizeHint().width());
  }
}

// The path beside a heading starts after the heading's text, with a gap, whatever the width of
// the heading in the window's font; it still ends where the list ends.
TEST_F(PagesLayout, PathsBesideTheHeadingsDoNotTouchThem) {
  struct Pair {
    int page;
    const char* heading;
    const char* path;
  } const pairs[] = {
      {0, "Label3", "Label27"},
      {1, "Label13", "Label25"},
      {1, "Label16", "Label26"},
  };
  for (const Pair& c : pairs) {
    SCOPED_TRACE(c.path);
    window->ShowPage(c.page);
    const auto* heading = window->Page(c.page)->findChild<QLabel*>(QString::fromLatin1(c.heading));
    auto* path = window->Page(c.page)->findChild<QLabel*>(QString::fromLatin1(c.path));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(path, nullptr);
    path->setText(QStringLiteral("/home/user/cards/card.mcr"));
    const QString shown = QString(heading->text()).remove(QLatin1Char('&'));
    const int headingEnd = heading->x() + heading->fontMetrics().horizontalAdvance(shown);
    EXPECT_GE(path->x(), headingEnd + 4) << headingEnd;
    EXPECT_EQ(path->geometry().right(), 472);
    EXPECT_EQ(path->y(), heading->y());
  }
}

}  // namespace
