// The save-file search page: its controls and their links, the target file list of one
// directory and of a tree, Search Start with the busy state, its messages and the title sort,
// and Open into each card page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Errors.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/SearchCards.h"
#include "support/SearchPageFixture.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "view/TMko_ListView.h"
#include "window/FileSystemControls.h"
#include "window/HelpContext.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/TRadioGroup.h"
#include "window/Tmko_m.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::MixedCard;
using testsupport::TempDir;
using windowtest::BoxMoment;
using windowtest::OneSave;
using windowtest::SearchPageTest;
namespace fs = std::filesystem;

// Passes every box on to the scripted service and notes the window's state when it shows.
class ObservingMessages final : public platform::Messages {
 public:
  ObservingMessages(testsupport::ScriptedMessages& script,
                    std::function<BoxMoment(const std::string&)> observe)
      : script_(script), observe_(std::move(observe)), scope_(*this) {}
  bool Show(BoxKind kind, const std::string& text) override {
    moments.push_back(observe_(text));
    return script_.Show(kind, text);
  }
  std::vector<BoxMoment> moments;

 private:
  testsupport::ScriptedMessages& script_;
  std::function<BoxMoment(const std::string&)> observe_;
  platform::ScopedMessages scope_;
};

// --- Layout and links ---------------------------------------------------------------------

TEST_F(SearchPageTest, ControlsCaptionsInitialValuesAndHelp) {
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(P().objectName().toStdString(), "FileSeach");
  EXPECT_EQ(P().Edit1->text().toStdString(), "*.ps");
  EXPECT_EQ(P().FileListBox1->Mask(), "*.ps");
  EXPECT_EQ(P().Edit2->text().toStdString(), "*");
  EXPECT_EQ(P().Button7->text().toStdString(), "Search Start(&S)");
  EXPECT_EQ(P().Button10->text().toStdString(), "Open(&O)");
  EXPECT_EQ(P().Button11->text().toStdString(), "Search SubDirectry(&U)");
  EXPECT_EQ(P().RadioGroup1->title().toStdString(), "Searched File Open Mode(&C)");
  ASSERT_EQ(P().RadioGroup1->Count(), 3);
  EXPECT_EQ(P().RadioGroup1->Item(0)->text().toStdString(), "MemCard&&PSFile Page");
  EXPECT_EQ(P().RadioGroup1->Item(1)->text().toStdString(), "PSFile&&PSFile Page - 1");
  EXPECT_EQ(P().RadioGroup1->Item(2)->text().toStdString(), "PSFile&&PSFile Page - 2");
  EXPECT_EQ(P().RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(P().ListView1->RowCount(), 0);
  EXPECT_EQ(P().ListView1->model()->columnCount(), 2);
  EXPECT_TRUE(P().ListView1->isHeaderHidden());
  EXPECT_EQ(P().ListView1->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(P().ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);

  // The file types and their masks.
  ASSERT_EQ(P().FilterComboBox1->count(), 4);
  const std::vector<std::pair<std::string, std::string>> types = {{"PS Files(*.ps)", "*.ps"},
                                                                  {"PS Files(*.mko)", "*.mko"},
                                                                  {"PSX Files(*.psx)", "*.psx"},
                                                                  {"All Files (*.*)", "*.*"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(P().FilterComboBox1->itemText(i).toStdString(),
              types[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(P().FilterComboBox1->itemData(i).toString().toStdString(),
              types[static_cast<std::size_t>(i)].second);
  }
  EXPECT_EQ(P().FilterComboBox1->currentIndex(), 0);

  // The directory list starts in the current directory, the caption shows it, the drive list
  // offers the root first and holds the current directory's drive.
  const std::string current = fs::current_path().string();
  EXPECT_EQ(P().DirectoryListBox1->Directory(), current);
  EXPECT_EQ(P().Label23->text().toStdString(), current);
  EXPECT_EQ(P().DriveComboBox1->Drive(), gui::TDriveComboBox::DriveOf(current));
  EXPECT_EQ(P().DirectoryListBox1->Drive(), P().DriveComboBox1->Drive());
  // The drive list reads the mount points when the page is first shown.
  EXPECT_EQ(P().DriveComboBox1->count(), 0);
  W().show();
  W().PsFileSeach1->trigger();
  ASSERT_GT(P().DriveComboBox1->count(), 0);
  EXPECT_EQ(P().DriveComboBox1->itemText(0).toStdString(), "/");
  EXPECT_EQ(P().DriveComboBox1->Drive(), gui::TDriveComboBox::DriveOf(current));

  // Labels lead to their controls.
  const std::vector<std::pair<QLabel*, QWidget*>> buddies = {
      {P().Label17, P().Edit1},           {P().Label18, P().DriveComboBox1},
      {P().Label19, P().FilterComboBox1}, {P().Label20, P().DirectoryListBox1},
      {P().Label22, P().Edit2},           {P().Label24, P().ListView1}};
  for (const auto& [label, control] : buddies)
    EXPECT_EQ(label->buddy(), control) << label->objectName().toStdString();
  EXPECT_EQ(P().Label17->text().toStdString(), "File Name(&N)");
  EXPECT_EQ(P().Label18->text().toStdString(), "Drive(&V):");
  EXPECT_EQ(P().Label19->text().toStdString(), "File Type(&T):");
  EXPECT_EQ(P().Label20->text().toStdString(), "Directory(&D)");
  EXPECT_EQ(P().Label21->text().toStdString(), "Target File List");
  EXPECT_EQ(P().Label22->text().toStdString(), "Search String(&A)");
  EXPECT_EQ(P().Label24->text().toStdString(), "Search Result(&R)");

  for (QWidget* w :
       std::vector<QWidget*>{P().Edit1, P().DriveComboBox1, P().FilterComboBox1,
                             P().DirectoryListBox1, P().FileListBox1, P().RadioGroup1->Item(0),
                             P().Edit2, P().Button7, P().Button10, P().Button11, P().ListView1})
    EXPECT_EQ(gui::HelpContextOf(w), 23) << w->objectName().toStdString();
}

TEST_F(SearchPageTest, DefaultFocusAndTabOrder) {
  W().PsFileSeach1->trigger();
  EXPECT_EQ(W().focusWidget(), P().Edit2);
  const auto chain = windowtest::Names(windowtest::TabChain(P().Edit1, 11));
  EXPECT_EQ(chain,
            (std::vector<std::string>{"Edit1", "DriveComboBox1", "FilterComboBox1",
                                      "DirectoryListBox1", "FileListBox1", "RadioGroup10", "Edit2",
                                      "Button7", "Button10", "Button11", "ListView1"}));
}

TEST_F(SearchPageTest, TargetListOfOneDirectoryFollowsMaskFileTypeAndDirectory) {
  for (const char* name : {"b.ps", "A.PS", "c.mko", "d.psx", "e.txt", ".hidden.ps"})
    OneSave("X").WriteRaw(cards.File(name));
  fs::create_directory(cards.File("dir.ps"));
  Open(cards.Path());
  EXPECT_EQ(P().Label23->text().toStdString(), cards.Path());
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"A.PS", "b.ps"}));
  ASSERT_EQ(P().FileListBox1->count(), 2);
  EXPECT_EQ(P().FileListBox1->Text(0).toStdString(), "A.PS");
  EXPECT_EQ(P().FileListBox1->Text(1).toStdString(), "b.ps");

  // Two masks at once.
  P().Edit1->setText("*.ps;*.mko");
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"A.PS", "b.ps", "c.mko"}));

  // The file type list sets Edit1, and through it the list.
  P().FilterComboBox1->setCurrentIndex(2);
  EXPECT_EQ(P().Edit1->text().toStdString(), "*.psx");
  EXPECT_EQ(P().FileListBox1->Mask(), "*.psx");
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"d.psx"}));
  P().FilterComboBox1->setCurrentIndex(3);
  EXPECT_EQ(P().FileListBox1->Entries(),
            (std::vector<std::string>{"A.PS", "b.ps", "c.mko", "d.psx", "e.txt"}));

  // Another directory: the list and the caption follow.
  P().DirectoryListBox1->SetDirectory(cards.File("dir.ps"));
  EXPECT_TRUE(P().FileListBox1->Entries().empty());
  EXPECT_EQ(P().Label23->text().toStdString(), cards.File("dir.ps"));
}

TEST_F(SearchPageTest, DirectoryTreeShowsTheWayDownAndOpensASubdirectory) {
  for (const char* d : {"zeta", "Alpha", "beta", ".hidden"}) fs::create_directory(cards.File(d));
  OneSave("X").WriteRaw(cards.File("beta/in.ps"));
  Open(cards.Path());
  gui::TDirectoryListBox& tree = *P().DirectoryListBox1;
  QTreeWidgetItem* current = tree.currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(0).toStdString(), fs::path(cards.Path()).filename().string());
  // From the root down to the current directory, then its subdirectories without hidden ones.
  std::vector<std::string> up;
  for (QTreeWidgetItem* i = current; i != nullptr; i = i->parent())
    up.push_back(i->text(0).toStdString());
  EXPECT_EQ(up.back(), "/");
  const fs::path where(cards.Path());
  EXPECT_EQ(up.size(), static_cast<std::size_t>(std::distance(where.begin(), where.end())));
  std::vector<std::string> children;
  children.reserve(static_cast<std::size_t>(current->childCount()));
  for (int i = 0; i < current->childCount(); ++i)
    children.push_back(current->child(i)->text(0).toStdString());
  EXPECT_EQ(children, (std::vector<std::string>{"Alpha", "beta", "zeta"}));

  // Enter on a subdirectory makes it the current directory.
  tree.setCurrentItem(current->child(1));
  Key(&tree, Qt::Key_Return);
  EXPECT_EQ(tree.Directory(), cards.File("beta"));
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"in.ps"}));
  EXPECT_EQ(P().Label23->text().toStdString(), cards.File("beta"));
  // And Enter on an upper level goes back up.
  tree.setCurrentItem(tree.currentItem()->parent());
  Key(&tree, Qt::Key_Return);
  EXPECT_EQ(tree.Directory(), cards.Path());
}

TEST_F(SearchPageTest, ChoosingADriveMovesTheTreeToItsRoot) {
  Open(cards.Path());
  const std::vector<std::string> drives = gui::TDriveComboBox::MountPoints();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  // A drive other than the chosen one, so that the choice is a change.
  const std::string chosen = P().DriveComboBox1->Drive();
  std::string other;
  for (const std::string& d : drives)
    if (d != chosen) other = d;
  if (other.empty()) GTEST_SKIP() << "only one file system is mounted";
  P().DriveComboBox1->SetDrive(other);
  EXPECT_EQ(P().DirectoryListBox1->Directory(), other);
  EXPECT_EQ(P().DirectoryListBox1->Drive(), other);
  EXPECT_EQ(P().Label23->text().toStdString(), other);
  EXPECT_EQ(P().DirectoryListBox1->topLevelItem(0)->text(0).toStdString(), other);
}

TEST_F(SearchPageTest, OnlyRegularFilesAreTargets) {
  // A FIFO would make the search wait for ever on its read.
  fs::create_directory(cards.File("sub"));
  ASSERT_EQ(::mkfifo(cards.File("pipe.ps").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(cards.File("sub/pipe.ps").c_str(), 0600), 0);
  OneSave("REAL").WriteRaw(cards.File("real.ps"));
  fs::create_symlink(cards.File("real.ps"), cards.File("link.ps"));
  Open(cards.Path());
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"link.ps", "real.ps"}));
  P().Button11->click();
  EXPECT_EQ(P().FileListBox1->Entries(),
            (std::vector<std::string>{cards.File("link.ps"), cards.File("real.ps")}));
  P().Button7->click();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"REAL", "REAL"}));
}

// --- Search SubDirectry -------------------------------------------------------------------

TEST_F(SearchPageTest, SubdirectorySearchListsFullPathsBlanksTheCaptionAndEndsOnALinkLoop) {
  fs::create_directories(cards.File("sub/deeper"));
  OneSave("TOP").WriteRaw(cards.File("top.ps"));
  OneSave("SUB").WriteRaw(cards.File("sub/Mid.ps"));
  OneSave("DEEP").WriteRaw(cards.File("sub/deeper/a.ps"));
  OneSave("OTHER").WriteRaw(cards.File("sub/other.mko"));
  fs::create_directory_symlink(cards.Path(), cards.File("sub/deeper/loop"));  // back up the tree
  Open(cards.Path());

  P().Button11->click();
  EXPECT_EQ(P().FileListBox1->Entries(),
            (std::vector<std::string>{cards.File("sub/deeper/a.ps"), cards.File("sub/Mid.ps"),
                                      cards.File("top.ps")}));
  EXPECT_TRUE(P().Label23->text().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The search reads exactly those files and its rows carry the full paths.
  P().Button7->click();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"DEEP", "SUB", "TOP"}));
  EXPECT_EQ(Files(), P().FileListBox1->Entries());

  // A new mask reads the directory again: bare names, the caption stays blank until the
  // directory changes.
  P().Edit1->setText("*.mko");
  EXPECT_TRUE(P().FileListBox1->Entries().empty());
  P().Edit1->setText("*.ps");
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"top.ps"}));
  EXPECT_TRUE(P().Label23->text().isEmpty());
  P().DirectoryListBox1->SetDirectory(cards.File("sub"));
  EXPECT_EQ(P().Label23->text().toStdString(), cards.File("sub"));
}

TEST_F(SearchPageTest, SubdirectorySearchTakesTheMaskAsOne) {
  OneSave("A").WriteRaw(cards.File("a.ps"));
  OneSave("B").WriteRaw(cards.File("b.mko"));
  Open(cards.Path());
  P().Edit1->setText("*.ps;*.mko");
  EXPECT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{"a.ps", "b.mko"}));
  P().Button11->click();
  EXPECT_TRUE(P().FileListBox1->Entries().empty());
  EXPECT_EQ(P().FileListBox1->count(), 0);
}

// --- Search Start -------------------------------------------------------------------------

TEST_F(SearchPageTest, StarListsFirstBlocksAndContinuationsAfterTheirFirstBlock) {
  MixedCard().WriteRaw(cards.File("one.ps"));
  OneSave("OTHER FILE").WritePsv(cards.File("two.ps"));
  Open(cards.Path());
  P().Button7->click();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"ALPHA \x82\xA0\x82\xA2", "(Link With 2)",
                                                "BETA ab", "GAMMA AB", "OTHER FILE"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"one.ps", "one.ps", "one.ps", "one.ps", "two.ps"}));
  // The title shows decoded, the file as the entry stood.
  EXPECT_EQ(P().ListView1->TitleText(0).toStdString(), "ALPHA \u3042\u3044");
  EXPECT_EQ(P().ListView1->EntryText(4).toStdString(), "two.ps");
  EXPECT_FALSE(P().ListView1->Sorted());

  // The empty search string finds the same rows.
  const std::vector<std::string> star = Titles();
  P().Edit2->clear();
  P().Button7->click();
  EXPECT_EQ(Titles(), star);
}

TEST_F(SearchPageTest, SearchStringIsMatchedAsShiftJisBytes) {
  MixedCard().WriteRaw(cards.File("one.ps"));
  Open(cards.Path());
  struct Case {
    QString search;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("ab"), {"BETA ab"}},
      {QStringLiteral("AB"), {"GAMMA AB"}},
      {QStringLiteral("ab?"), {}},
      {QStringLiteral("A*b"), {"BETA ab"}},
      {QString::fromUtf8("\u3044"), {"ALPHA \x82\xA0\x82\xA2"}},
      {QString::fromUtf8("\xF0\x9F\x98\x80"), {}},  // no Shift-JIS bytes: no title holds it
  };
  for (const Case& c : cases) {
    if (c.titles.empty()) boxes.Expect(BoxKind::Plain, "Title Not Matched");
    P().Edit2->setText(c.search);
    P().Button7->click();
    EXPECT_EQ(Titles(), c.titles) << c.search.toStdString();
    boxes.ExpectDone();
  }
}

TEST_F(SearchPageTest, EnterInTheSearchStringStartsTheSearch) {
  OneSave("FOUND").WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  Key(P().Edit2, Qt::Key_Return);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"FOUND"}));
}

TEST_F(SearchPageTest, SearchRunsInTheBusyStateAndLetsEventsThrough) {
  OneSave("FIRST").WriteRaw(cards.File("a.ps"));
  CardBuilder::WriteFile(cards.File("b.ps"), std::vector<std::uint8_t>(131072, 0x20));
  OneSave("LAST").WriteRaw(cards.File("c.ps"));
  OneSave("LATER").WriteRaw(cards.File("d.ps"));
  Open(cards.Path());
  P().Edit2->setFocus();
  W().Timer1->start();
  // Events are let through once the search has run for a moment: here the error box holds
  // the search up for longer than that, and an event posted meanwhile is handled while the
  // files after it are searched (the scripted box itself handles none).
  bool eventHandled = false;
  bool handledInBox = false;
  ObservingMessages observer(boxes, [&](const std::string& text) {
    QTimer::singleShot(0, [&] { eventHandled = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    handledInBox = eventHandled;
    // A page switch asked for while the search runs is refused.
    W().Option1->trigger();
    return Moment(text);
  });
  boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
  P().Button7->click();
  boxes.ExpectDone();
  EXPECT_FALSE(handledInBox);
  EXPECT_TRUE(eventHandled) << "no event was let through while the search ran";

  ASSERT_EQ(observer.moments.size(), 1u);
  const BoxMoment& during = observer.moments[0];
  EXPECT_TRUE(during.busy);
  EXPECT_TRUE(during.working);
  EXPECT_TRUE(during.hourglass);
  EXPECT_FALSE(during.pageEnabled);
  // The unreadable file was passed over.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"FIRST", "LAST", "LATER"}));
  // Afterwards: the search page again, with its focus, the arrow; the timer kept running.
  EXPECT_FALSE(W().Busy());
  EXPECT_FALSE(W().Working());
  EXPECT_EQ(W().TabSet1->currentIndex(), 2);
  EXPECT_TRUE(gui::OwnEnabled(page));
  EXPECT_EQ(W().focusWidget(), P().Edit2);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(W().Timer1->isActive());
}

// At every round of events a search lets through, the result list's view knows every row found
// so far and its scroll bar their number, though the later rows fall below the rows in sight
// and nothing else reaches the list. The files that are not cards each hold the search up in
// their box past the page's interval between rounds, so that a round follows each of them.
TEST_F(SearchPageTest, EachRoundOfEventsShowsTheRowsFoundSoFar) {
  CardBuilder full;
  for (int entry = 1; entry <= 15; ++entry) full.AddSave({.entries = {entry}, .title = "SAVE"});
  const std::vector<std::uint8_t> notACard(131072, 0x20);
  for (int i = 1; i <= 6; i += 2) {
    full.WriteRaw(cards.File(std::to_string(i) + ".ps"));
    CardBuilder::WriteFile(cards.File(std::to_string(i + 1) + ".ps"), notACard);
  }
  Open(cards.Path());
  // Shown, as a user has it: the list hears of rows only through the events a shown list gets.
  W().show();
  QApplication::processEvents();
  gui::TSearchResultList& list = *P().ListView1;
  // What the view knows is read without asking the list anything that would tell it more.
  struct Round {
    int found, known, scrollMaximum, viewHeight;
  };
  std::vector<Round> rounds;
  ObservingMessages observer(boxes, [&](const std::string& text) {
    QTimer::singleShot(0, [&] {
      rounds.push_back({list.RowCount(), list.model()->rowCount(),
                        list.verticalScrollBar()->maximum(), list.viewport()->height()});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    return Moment(text);
  });
  for (int i = 0; i < 3; ++i) boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
  P().Button7->click();
  boxes.ExpectDone();
  ASSERT_EQ(rounds.size(), 3u);
  const int rowHeight = list.RowRect(0).height();
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    EXPECT_EQ(r.found, 15 * static_cast<int>(i + 1)) << "round " << i;
    EXPECT_EQ(r.known, r.found) << "round " << i;
    EXPECT_EQ(r.scrollMaximum, r.found * rowHeight - r.viewHeight) << "round " << i;
  }
}

TEST_F(SearchPageTest, NoHitShowsTitleNotMatchedAfterTheBusyState) {
  OneSave("SOMETHING").WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  P().Edit2->setText("NOTHING LIKE IT");
  ObservingMessages observer(boxes, [&](const std::string& text) { return Moment(text); });
  boxes.Expect(BoxKind::Plain, "Title Not Matched");
  P().Button7->click();
  boxes.ExpectDone();
  ASSERT_EQ(observer.moments.size(), 1u);
  EXPECT_FALSE(observer.moments[0].busy);
  EXPECT_FALSE(observer.moments[0].hourglass);
  EXPECT_TRUE(observer.moments[0].pageEnabled);
}

TEST_F(SearchPageTest, EmptyTargetListDoesNothing) {
  OneSave("KEPT").WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  P().Button7->click();
  ASSERT_EQ(Titles(), (std::vector<std::string>{"KEPT"}));
  P().ListView1->SortByTitle();

  P().Edit1->setText("*.none");
  P().Button11->click();  // finds nothing
  ASSERT_TRUE(P().FileListBox1->Entries().empty());
  P().Button7->click();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"KEPT"}));
  EXPECT_TRUE(P().ListView1->Sorted());
  EXPECT_FALSE(W().Busy());
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(SearchPageTest, RefusedWhileACommandWorks) {
  OneSave("FOUND").WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  {
    const gui::Tmko_m::WorkScope work(W());
    P().Button7->click();
    EXPECT_EQ(P().ListView1->RowCount(), 0);
    EXPECT_FALSE(W().Busy());
  }
  P().Button7->click();
  ASSERT_EQ(P().ListView1->RowCount(), 1);
  P().ListView1->SelectRow(0);
  {
    const gui::Tmko_m::WorkScope work(W());
    P().Button10->click();
    EXPECT_EQ(W().TabSet1->currentIndex(), 2);
    EXPECT_EQ(W().Mko_ListView2()->FileName, "");
  }
}

TEST_F(SearchPageTest, AnErrorThatEndsTheSearchLeavesTheBusyStateBeforeItsBox) {
  // Reading this file fails with an I/O error that the loader does not report itself.
  const std::string failing = "/proc/self/mem";
  if (::access(failing.c_str(), R_OK | W_OK) != 0) GTEST_SKIP() << failing << " cannot be opened";
  OneSave("BEFORE").WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  P().FileListBox1->AddEntries({failing});
  ASSERT_EQ(P().FileListBox1->Entries(), (std::vector<std::string>{failing, "a.ps"}));

  ObservingMessages observer(boxes, [&](const std::string& text) { return Moment(text); });
  const std::string text = platform::IoError::FromErrno(EIO, failing).what();
  boxes.Expect(BoxKind::Error, text);
  P().Button7->click();
  boxes.ExpectDone();
  ASSERT_EQ(observer.moments.size(), 1u);
  EXPECT_FALSE(observer.moments[0].busy);
  EXPECT_FALSE(observer.moments[0].working);
  EXPECT_FALSE(observer.moments[0].hourglass);
  EXPECT_TRUE(observer.moments[0].pageEnabled);
  EXPECT_EQ(P().ListView1->RowCount(), 0);  // the search ended at the failing file

  // Called directly, the handler hands the error on, out of the busy state all the same.
  EXPECT_THROW(P().Button7Click(), platform::IoError);
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(W().TabSet1->currentIndex(), 2);
}

TEST_F(SearchPageTest, RightClickSortsByTitleUntilTheNextSearch) {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "Charlie"});
  b.AddSave({.entries = {2}, .title = "alpha"});
  b.AddSave({.entries = {3}, .title = "Bravo"});
  b.WriteRaw(cards.File("a.ps"));
  Open(cards.Path());
  P().Button7->click();
  ASSERT_EQ(Titles(), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));

  // The left button selects, it does not sort.
  Click(P().ListView1, P().ListView1->RowRect(2).center(), Qt::LeftButton);
  EXPECT_FALSE(P().ListView1->Sorted());
  Click(P().ListView1, P().ListView1->RowRect(0).center(), Qt::RightButton);
  EXPECT_TRUE(P().ListView1->Sorted());
  // In the locale's order of the shown titles (which puts these in the same order whatever the
  // locale's handling of case).
  std::vector<QString> shown;
  shown.reserve(static_cast<std::size_t>(P().ListView1->RowCount()));
  for (int i = 0; i < P().ListView1->RowCount(); ++i) shown.push_back(P().ListView1->TitleText(i));
  for (std::size_t i = 1; i < shown.size(); ++i)
    EXPECT_LE(QString::localeAwareCompare(shown[i - 1], shown[i]), 0) << i;

  P().Button7->click();
  EXPECT_FALSE(P().ListView1->Sorted());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));
}

}  // namespace
