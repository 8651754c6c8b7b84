// The Select Function dialog and All Copy: the dialog's layout, position and answers, and whole
// card copies in both directions through it, checked on the virtual card's backing file and on
// the saved image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "core/SettingsFile.h"
#include "core/WriteHistory.h"
#include "support/ViewTestSupport.h"
#include "window/TProgressBar.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::SameImage;

// Counts the enabled-state changes of a widget.
class EnabledChanges : public QObject {
 public:
  explicit EnabledChanges(QWidget* watched) { watched->installEventFilter(this); }
  std::vector<bool> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange)
      seen.push_back(static_cast<QWidget*>(watched)->isEnabled());
    return false;
  }
};

// --- The dialog ---------------------------------------------------------------------------------

class SelectFunction : public pagestest::PageWindow {};

TEST_F(SelectFunction, Layout) {
  Start();
  const gui::Tselfunc_win& d = *selfunc;
  EXPECT_EQ(d.objectName().toStdString(), "selfunc_win");
  EXPECT_EQ(d.windowTitle().toStdString(), "Select Function");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.size(), QSize(224, 186));
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_FALSE(d.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(d.font(), W().font());
  struct Button {
    QPushButton* button;
    const char* name;
    int y;
    const char* caption;
    bool enabled;
  };
  const Button buttons[] = {{d.Ftomb, "Ftomb", 16, "From File Data To MemoryCard", false},
                            {d.Mtofb, "Mtofb", 72, "From MemoryCard To FileData", false},
                            {d.canb, "canb", 128, "Cancel", true}};
  for (const Button& b : buttons) {
    EXPECT_EQ(b.button->objectName().toStdString(), b.name);
    EXPECT_EQ(b.button->geometry(), QRect(16, b.y, 193, 41)) << b.name;
    EXPECT_EQ(b.button->text().toStdString(), b.caption);
    EXPECT_EQ(Enabled(b.button), b.enabled) << b.name;
    EXPECT_FALSE(b.button->isDefault()) << b.name;
    EXPECT_FALSE(b.button->autoDefault()) << b.name;
  }
  EXPECT_EQ(d.Ftomb->nextInFocusChain(), d.Mtofb);
  EXPECT_EQ(d.Mtofb->nextInFocusChain(), d.canb);
}

// A dialog of a fixed size, transient for the main window: what its native window tells a
// window manager, which then offers neither resize nor maximise and keeps it above the window.
TEST_F(SelectFunction, FixedDialogTransientForTheMainWindow) {
  Start();
  gui::Tselfunc_win& d = *selfunc;
  W().winId();
  d.winId();
  EXPECT_EQ(d.windowType(), Qt::Dialog);
  EXPECT_TRUE(d.windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_TRUE(d.windowFlags() & Qt::WindowTitleHint);
  ASSERT_NE(d.windowHandle(), nullptr);
  EXPECT_EQ(d.windowHandle()->minimumSize(), QSize(224, 186));
  EXPECT_EQ(d.windowHandle()->maximumSize(), QSize(224, 186));
  EXPECT_EQ(d.windowHandle()->transientParent(), W().windowHandle());
  EXPECT_EQ(d.windowHandle()->modality(), Qt::ApplicationModal);
}

TEST_F(SelectFunction, TakesItsPositionFromTheSettingsFileEvenOffTheScreen) {
  windowtest::WriteText(ProgramIni(),
                        "[Zelvio Version]\nVer=1.1\n[Sel Form]\nTop=33\nLeft=-4000\n");
  Start();
  EXPECT_EQ(selfunc->pos(), QPoint(-4000, 33));
  boxes.Expect(BoxKind::Confirm, "End of Operation,O.K ?", true);
  selfunc->move(50, 60);
  EXPECT_TRUE(W().close());
  EXPECT_NE(windowtest::ReadText(ProgramIni()).find("[Sel Form]\nTop=60\nLeft=50\n"),
            std::string::npos);
}

TEST_F(SelectFunction, WithoutItsSectionItSitsAtTheTopLeft) {
  Start();
  EXPECT_EQ(selfunc->pos(), QPoint(0, 0));
}

struct Answer {
  const char* name;
  int button;  // 1 canb, 2 Mtofb, 3 Ftomb, 0 closed by other means
  int answer;
};

class SelectFunctionAnswers : public SelectFunction,
                              public ::testing::WithParamInterface<Answer> {};

TEST_P(SelectFunctionAnswers, EachWayOfClosingGivesItsAnswer) {
  Start();
  selfunc->Ftomb->setEnabled(true);
  selfunc->Mtofb->setEnabled(true);
  const pagestest::SelectFunctionAnswer answer(*selfunc, GetParam().button);
  EXPECT_EQ(selfunc->ShowModal(), GetParam().answer);
  EXPECT_TRUE(answer.shown);
  EXPECT_EQ(answer.clicked, GetParam().button != 0);
  EXPECT_FALSE(selfunc->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, SelectFunctionAnswers,
                         ::testing::Values(Answer{"Cancel", 1, 1}, Answer{"CardToFile", 2, 2},
                                           Answer{"FileToCard", 3, 3}, Answer{"Closed", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectFunction, EscapeAnswersNothingAndEnterWorksTheFocusedButton) {
  Start();
  selfunc->Mtofb->setEnabled(true);
  bool stillShown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!selfunc->isVisible()) return;
    poll.stop();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(selfunc, &escape);
    stillShown = selfunc->isVisible();
    selfunc->Mtofb->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(selfunc, &enter);
    if (selfunc->isVisible()) selfunc->canbClick();  // do not hang when Enter did nothing
  });
  poll.start(0);
  EXPECT_EQ(selfunc->ShowModal(), gui::Tselfunc_win::kCardToFile);
  EXPECT_TRUE(stillShown);
}

// Escape answers nothing whichever button has the focus: it neither works that button (as Return
// would) nor closes the dialog. The key goes where the platform sends it, to the focused button.
class SelectFunctionEscape : public SelectFunction,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(SelectFunctionEscape, AnswersNothingWithTheFocusOnAButton) {
  Start();
  selfunc->Ftomb->setEnabled(true);
  selfunc->Mtofb->setEnabled(true);
  auto* button = selfunc->findChild<QPushButton*>(QString::fromLatin1(GetParam()));
  ASSERT_NE(button, nullptr);
  bool focused = false;
  bool stillShown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!selfunc->isVisible()) return;
    poll.stop();
    button->setFocus(Qt::TabFocusReason);
    focused = selfunc->focusWidget() == button;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    QApplication::processEvents();
    stillShown = selfunc->isVisible();
    if (stillShown) selfunc->canbClick();
  });
  poll.start(0);
  EXPECT_EQ(selfunc->ShowModal(), gui::Tselfunc_win::kCancel);
  EXPECT_TRUE(focused);
  EXPECT_TRUE(stillShown);
}

INSTANTIATE_TEST_SUITE_P(Buttons, SelectFunctionEscape,
                         ::testing::Values("Ftomb", "Mtofb", "canb"));

// --- All Copy ---------------------------------------------------------------------------------

class AllCopy : public pagestest::PageWindow {
 protected:
  void SetUp() override {
    onCard.AddSave({.entries = {1}, .title = "CARD ONE", .iconFrames = 2, .dataSeed = 1});
    onCard.AddSave({.entries = {6, 3}, .title = "CARD TWO", .iconFrames = 3, .dataSeed = 6});
    inFile.AddSave({.entries = {2, 4, 5}, .title = "FILE THREE", .dataSeed = 4});
    cardPath = WriteCard(onCard, "card.mcr");
    filePath = WriteCard(inFile, "file.mcr");
    UseVirtualCard(cardPath);
    Start();
    MF().MemCard_AccClick();
  }
  void Open(const std::string& path) {
    dialogs.ExpectOpen(path);
    MF().File_OpenClick();
  }
  struct Seen {
    bool ftombEnabled, mtofbEnabled, canbEnabled, clicked;
  };
  // Runs All Copy answering the dialog with button; records the steps of target's events.
  Seen Run(int button, TMko_ListView* target) {
    const pagestest::SelectFunctionAnswer answer(*selfunc, button);
    if (target != nullptr) {
      auto frame = target->OnFlameLooped;
      target->OnFlameLooped = [this, frame](core::CardCore& sender) {
        frame(sender);
        ++frames;
        busyThroughout = busyThroughout && W().Busy() && !W().Timer1->isActive() &&
                         QApplication::overrideCursor() != nullptr;
      };
      auto block = target->OnBlockLooped;
      target->OnBlockLooped = [this, block](core::CardCore& sender) {
        block(sender);
        blocks.push_back(MF().ProBar1->Position());
      };
    }
    MF().alcopybClick();
    EXPECT_TRUE(answer.shown);
    return {answer.ftombEnabled, answer.mtofbEnabled, answer.canbEnabled, answer.clicked};
  }
  void ExpectIdle() {
    EXPECT_EQ(MF().ProBar1->Max(), 16);
    EXPECT_EQ(MF().ProBar1->Position(), 0);
    EXPECT_EQ(MF().ProBar2->Position(), 0);
    EXPECT_FALSE(W().Busy());
    EXPECT_FALSE(W().Working());
    EXPECT_TRUE(W().Timer1->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Enabled(&MF()));
  }
  static std::vector<int> OneToSixteen() {
    std::vector<int> v;
    for (int i = 1; i <= 16; ++i) v.push_back(i);
    return v;
  }

  CardBuilder onCard;
  CardBuilder inFile;
  std::string cardPath;
  std::string filePath;
  int frames = 0;
  bool busyThroughout = true;
  std::vector<int> blocks;
};

TEST_F(AllCopy, FromTheCardIntoTheFile) {
  Open(filePath);
  const auto answer = Run(gui::Tselfunc_win::kCardToFile, MF().Mko_ListView2);
  EXPECT_TRUE(answer.mtofbEnabled);
  EXPECT_TRUE(answer.ftombEnabled);
  EXPECT_TRUE(answer.canbEnabled);
  EXPECT_EQ(frames, 1024);
  EXPECT_TRUE(busyThroughout);
  EXPECT_EQ(blocks, OneToSixteen());
  ExpectIdle();
  EXPECT_EQ(Entries(*MF().Mko_ListView2), (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(MF().Label5->text().toStdString(), "CARD ONE");

  dialogs.ExpectSave(filePath);
  MF().File_SaveClick();
  EXPECT_TRUE(SameImage(ReadImage(filePath), onCard.Image()));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
}

TEST_F(AllCopy, FromTheFileOntoTheCard) {
  Open(filePath);
  const auto answer = Run(gui::Tselfunc_win::kFileToCard, MF().Mko_ListView1);
  EXPECT_TRUE(answer.clicked);
  EXPECT_EQ(frames, 1024);
  EXPECT_TRUE(busyThroughout);
  ExpectIdle();
  EXPECT_TRUE(SameImage(ReadImage(cardPath), inFile.Image()));
  EXPECT_EQ(Entries(*MF().Mko_ListView1), (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(MF().Label4->text().toStdString(), "FILE THREE");
}

// The write history holds what All Copy replaced on the card (the virtual card: its image file
// whole, under its canonical path, where mekoru-cli history and undo find it).
TEST_F(AllCopy, OntoTheCardIsRecordedInTheWriteHistory) {
  Open(filePath);
  Run(gui::Tselfunc_win::kFileToCard, MF().Mko_ListView1);
  ASSERT_TRUE(SameImage(ReadImage(cardPath), inFile.Image()));
  const core::WriteHistory history(core::ReadHistorySettings(core::SettingsFileForReading()));
  std::optional<core::HistoryEntry> entry;
  for (const core::HistoryEntry& e : history.Entries())
    if (!entry && e.target == std::filesystem::canonical(cardPath).string()) entry = e;
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->command, "all copy");
  EXPECT_EQ(entry->words, "whole card replaced");
  ASSERT_TRUE(core::CheckFileUndo(*entry).differences.empty());
  core::UndoFile(*entry);
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
}

TEST_F(AllCopy, CancelPassesThroughTheBusyStateAndCopiesNothing) {
  Open(filePath);
  EnabledChanges tabs(W().TabSet1);
  Run(gui::Tselfunc_win::kCancel, nullptr);
  EXPECT_EQ(tabs.seen, (std::vector<bool>{false, true}));
  ExpectIdle();
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
  EXPECT_TRUE(SameImage(viewtest::ImageOf(*MF().Mko_ListView2), inFile.Image()));
}

TEST_F(AllCopy, IntoAFileListNeverOpened) {
  // Only the card has saves: copying towards the card cannot be chosen.
  const auto refused = Run(gui::Tselfunc_win::kFileToCard, nullptr);
  EXPECT_FALSE(refused.ftombEnabled);
  EXPECT_TRUE(refused.mtofbEnabled);
  EXPECT_FALSE(refused.clicked);  // closed by other means: cancel
  EXPECT_EQ(MF().Mko_ListView2->count(), 0);
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));

  Run(gui::Tselfunc_win::kCardToFile, nullptr);
  ExpectIdle();
  EXPECT_EQ(Entries(*MF().Mko_ListView2), (std::vector<int>{1, 3, 6}));
  EXPECT_TRUE(Enabled(MF().File_Save));
  MF().Mko_ListView2Click();
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in ", false);
  MF().DelbClick();
  const std::string saved = File("whole card.mko");
  dialogs.ExpectSave(saved, 1);
  MF().File_SaveClick();
  EXPECT_EQ(dialogs.Asked().back().defaultName, "");
  EXPECT_TRUE(SameImage(ReadImage(saved), onCard.Image()));
}

TEST_F(AllCopy, WithAnEmptyCardOnlyTheFileCanGoOntoIt) {
  CardBuilder empty;
  empty.WriteRaw(cardPath);
  MF().MemCard_AccClick();
  ASSERT_EQ(MF().Mko_ListView1->count(), 0);
  Open(filePath);
  const auto answer = Run(gui::Tselfunc_win::kCancel, nullptr);
  EXPECT_FALSE(answer.mtofbEnabled);
  EXPECT_TRUE(answer.ftombEnabled);
}

}  // namespace
