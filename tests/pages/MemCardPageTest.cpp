// The memory card and file page at work: reading the virtual card, opening and saving image
// files, copies both ways with their progress bars, deletes from either list, the Enter
// handlers' button states after each step, and the shown title and icon. Copies are checked on
// the bytes of the virtual card's backing file and of the saved image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "card/CardFormat.h"
#include "card/TMko_M_Ac.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "platform/SjisText.h"
#include "support/ReaderModels.h"
#include "support/ViewTestSupport.h"
#include "window/FileSystemControls.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"

namespace {

using card::GetFrame;
using card::PutFrame;
using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using testsupport::Relinked;
using testsupport::SameImage;

// The enabled states the Enter handlers set, and which title label is bold.
struct Buttons {
  // The order of the members matters, because every expectation below fills them by position. The
  // expected values follow one pattern. MtoF needs the card list entered and holding items. FtoM
  // needs the file list entered with items, and a card whose read worked. alcopyb needs items in
  // the entered list and such a card. Delb needs items in the entered list. File_Save needs items
  // in the file list, whichever list is entered.
  bool MtoF, FtoM, alcopyb, Delb, File_Save;
  bool label4Bold;
  // The comparison takes in all six values, so one wrong button fails the whole expectation and
  // operator<< then prints the full row.
  friend bool operator==(const Buttons&, const Buttons&) = default;
};

// gtest finds this overload through the argument's namespace and uses it to print both sides of a
// failed EXPECT_EQ. Without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "MtoF " << b.MtoF << " FtoM " << b.FtoM << " alcopyb " << b.alcopyb << " Delb "
             << b.Delb << " File_Save " << b.File_Save << " Label4 bold " << b.label4Bold;
}

class CardPage : public pagestest::PageWindow {
 protected:
  // Reads the button states as they stand and also checks that the two title labels differ in
  // boldness. That check holds only once a list has been entered, so use this after a read, an
  // open or a list click.
  Buttons Now() const {
    const gui::MemCardPage& p = MF();
    EXPECT_NE(p.Label4->font().bold(), p.Label5->font().bold())
        << "exactly one title label is bold";
    return {Enabled(p.MtoF), Enabled(p.FtoM),      Enabled(p.alcopyb),
            Enabled(p.Delb), Enabled(p.File_Save), p.Label4->font().bold()};
  }
  TMko_ListView& Card() const { return *MF().Mko_ListView1; }
  TMko_ListView& FileList() const { return *MF().Mko_ListView2; }

  // Opens path in the file list through File Open.
  void Open(const std::string& path) {
    // The answer must be queued before the click, since the handler asks for the path while it
    // runs.
    dialogs.ExpectOpen(path);
    MF().File_OpenClick();
  }
  // Reads the card through MemCard Access.
  void ReadCard() { MF().MemCard_AccClick(); }

  // Records the position of a bar after each step a view's event makes.
  struct Steps {
    std::vector<int> blocks;  // ProBar1 after each OnBlockLooped
    std::vector<int> frames;  // ProBar2 after each OnFlameLooped
  };
  void Record(TMko_ListView& target, Steps& steps) {
    auto frame = target.OnFlameLooped;
    target.OnFlameLooped = [this, frame, &steps](core::CardCore& sender) {
      frame(sender);
      steps.frames.push_back(MF().ProBar2->Position());
    };
    auto block = target.OnBlockLooped;
    target.OnBlockLooped = [this, block, &steps](core::CardCore& sender) {
      block(sender);
      steps.blocks.push_back(MF().ProBar1->Position());
    };
  }
  // Positions a bar from 0 to max passes through in n steps of one (past max it starts at 0).
  static std::vector<int> Stepped(int max, int n) {
    std::vector<int> positions;
    positions.reserve(static_cast<std::size_t>(std::max(n, 0)));
    int p = 0;
    for (int i = 0; i < n; ++i) positions.push_back(p = p + 1 > max ? 0 : p + 1);
    return positions;
  }
};

// --- Reading the card and opening a file -----------------------------------------------------

TEST_F(CardPage, ReadingTheCardShowsItsSavesAndEntersTheCardList) {
  // The first save starts in entry 5 and continues in entry 2. The list runs in entry order, so
  // row 0 is the continuation in entry 2, row 1 the titled item in entry 5, and row 2 entry 7.
  // That is why the current row is expected to be 1 and not 0.
  CardBuilder card;
  card.AddSave({.entries = {5, 2}, .title = "LINK FIRST", .iconFrames = 2});  // "(Link)" item first
  card.AddSave({.entries = {7}, .title = "SEVEN", .iconFrames = 3});
  UseVirtualCard(WriteCard(card, "card.mcr"));
  Start();
  const Buttons atStart{false, false, false, false, false, false};
  // Built by hand because Now() would also demand that one title label is bold, and no list has
  // been entered yet.
  EXPECT_EQ((Buttons{Enabled(MF().MtoF), Enabled(MF().FtoM), Enabled(MF().alcopyb),
                     Enabled(MF().Delb), Enabled(MF().File_Save), false}),
            atStart);

  ReadCard();
  EXPECT_TRUE(Card().ContentsAssigned());
  EXPECT_EQ(Entries(Card()), (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  // The focus mark is on the first save's titled item; the selection is the list's own.
  EXPECT_EQ(Card().currentRow(), 1);
  // Keyboard focus can be checked only where the platform activates the window. Elsewhere the rest
  // of the test still counts.
  if (active) {
    EXPECT_EQ(QApplication::focusWidget(), &Card());
  }
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_FALSE(W().Busy());
}

// Three dialogs are asked for: one accepted, one cancelled, one accepted. The start paths show
// what each remembers: nothing at first, then the first file twice, because the cancel in between
// does not touch the remembered choice.
TEST_F(CardPage, OpeningAFileEntersTheFileListAndOffersTheLastFileChosen) {
  CardBuilder image;
  image.AddSave({.entries = {3}, .title = "IN THE FILE"});
  const std::string first = WriteCard(image, "first.mcr");
  const std::string second = WriteCard(image, "second.mcr");
  Start();
  Open(first);
  EXPECT_EQ(MF().Label27->text().toStdString(), first);
  EXPECT_EQ(FileList().FileName, first);
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{3}));
  // The card was never read: no copy towards it, no All Copy.
  EXPECT_EQ(Now(), (Buttons{false, false, false, true, true, false}));
  EXPECT_TRUE(W().Timer1->isActive());

  dialogs.ExpectOpen(std::nullopt);  // cancelled: nothing changes
  MF().File_OpenClick();
  EXPECT_EQ(FileList().FileName, first);
  Open(second);
  // An ASSERT, because the indexed accesses to Asked() below would run past the end if a dialog
  // were absent.
  ASSERT_EQ(dialogs.Asked().size(), 3u);
  for (const auto& asked : dialogs.Asked()) {
    EXPECT_EQ(asked.kind, testsupport::ScriptedDialogs::Kind::Open);
    EXPECT_EQ(asked.title, "");
    EXPECT_EQ(
        asked.filter,
        "PS Files (*.ps)|*.ps|PS Files (*.mko)|*.mko|PSX Files (*.psx)|*.psx|All Files(*.*)|*.*");
  }
  EXPECT_EQ(dialogs.Asked()[0].start, "");
  EXPECT_EQ(dialogs.Asked()[1].start, first);
  EXPECT_EQ(dialogs.Asked()[2].start, first);  // a cancel leaves the last choice
  EXPECT_EQ(MF().Label27->text().toStdString(), second);
}

// A failed load raises two boxes in a row, the back end's and then the page's. Label, FileName and
// items all keep describing the image that was loaded before, and the next save must offer that
// image's name, so a user cannot write the old contents under the name of the failed file by
// accepting the default.
TEST_F(CardPage, AFileThatFailsToLoadKeepsTheShownPathAndSaveOffersTheNameOfTheImageHeld) {
  CardBuilder image;
  image.AddSave({.entries = {1}, .title = "GOOD"});
  const std::string good = WriteCard(image, "good.mcr");
  const std::string missing = File("missing.mcr");
  Start();
  Open(good);
  boxes.ExpectAny(BoxKind::Error);  // the image back end's own message
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  Open(missing);
  EXPECT_EQ(MF().Label27->text().toStdString(), good);
  EXPECT_EQ(FileList().FileName, good);
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1}));  // the old items stay

  dialogs.ExpectSave(std::nullopt);
  MF().File_SaveClick();
  EXPECT_EQ(dialogs.Asked().back().defaultName, good);  // never the file that failed
  EXPECT_EQ(MF().Label27->text().toStdString(), good);
}

// The image loads with no File Open dialog and its title is shown at once. Copying to the card
// stays disabled because no card has been read, while saving is already possible.
TEST_F(CardPage, AnImageNamedOnTheCommandLineIsLoadedAtStart) {
  CardBuilder image;
  image.AddSave({.entries = {4}, .title = "FROM THE COMMAND LINE"});
  const std::string path = WriteCard(image, "start.mcr");
  Start(path);
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{4}));
  EXPECT_EQ(MF().Label27->text().toStdString(), path);
  EXPECT_EQ(MF().Label5->text().toStdString(), "FROM THE COMMAND LINE");
  EXPECT_FALSE(Enabled(MF().FtoM));
  EXPECT_TRUE(Enabled(MF().File_Save));
}

// --- Failed card reads ----------------------------------------------------------------------

struct FailedRead {
  // Used as the suffix of the generated test's name, so it may hold only letters and digits.
  const char* name;
  bool missingImage;  // else the card does not answer
};

class FailedCardRead : public CardPage, public ::testing::WithParamInterface<FailedRead> {};

TEST_P(FailedCardRead, KeepsAllCopyAndCopyToTheCardDisabledWhileTheFileDeleteStillWorks) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "ON THE CARD"});
  const std::string cardPath = WriteCard(card, "card.mcr");
  CardBuilder image;
  image.AddSave({.entries = {2}, .title = "IN THE FILE"});
  const std::string filePath = WriteCard(image, "file.mcr");
  vcard::VirtualCard* virtualCard = nullptr;
  if (GetParam().missingImage) UseVirtualCard(File("no such card.mcr"));
  Start();
  if (!GetParam().missingImage) {
    auto port = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    ASSERT_TRUE(port->Open(cardPath, reason)) << reason;
    port->SetNoCard(vcard::NoCard::LineHigh);
    virtualCard = port.get();
    Card().CardAccessor()->SetPort(std::move(port));
  }
  Open(filePath);
  boxes.ExpectAny(BoxKind::Error);  // the card back end's own message
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  ReadCard();
  boxes.ExpectDone();
  EXPECT_FALSE(Card().ContentsAssigned());
  EXPECT_EQ(Card().count(), 0);
  EXPECT_TRUE(W().Timer1->isActive());

  MF().Mko_ListView1Click();
  EXPECT_EQ(Now(), (Buttons{false, false, false, false, true, true}));
  MF().Mko_ListView2Click();
  EXPECT_EQ(Now(), (Buttons{false, false, false, true, true, false}));

  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + filePath, true);
  MF().DelbClick();
  EXPECT_EQ(FileList().count(), 0);

  if (virtualCard != nullptr) {
    // The card answers again: the next read succeeds and All Copy comes back.
    virtualCard->SetNoCard(vcard::NoCard::Off);
    ReadCard();
    EXPECT_TRUE(Card().ContentsAssigned());
    EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, FailedCardRead,
                         ::testing::Values(FailedRead{"MissingImage", true},
                                           FailedRead{"NoCard", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// MemCard Access with a serial reader that never answers: the window goes on handling its events
// (its timers run, its menus would open) with the busy cursor shown for the whole wait, which
// ends as before, with the reason in the error box; the arrow comes back after it.
TEST_F(CardPage, AReaderThatDoesNotAnswerLeavesTheWindowResponsiveWithTheBusyCursor) {
  testsupport::SerialReaderModel reader(testsupport::SerialReaderModel::Kind::Memcarduino,
                                        WriteCard(CardBuilder(), "reader.mcr"));
  reader.Card().SetSilent(true);
  Start();
  Card().PortDevice = reader.Device();
  int ticks = 0, busy = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (QApplication::overrideCursor() != nullptr &&
        QApplication::overrideCursor()->shape() == Qt::WaitCursor)
      ++busy;
  });
  tick.start(50);
  boxes.Expect(BoxKind::Error, "Cannot open port device " + reader.Device() +
                                   ": no answer to GETID within 3000 ms");
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  ReadCard();
  boxes.ExpectDone();
  EXPECT_GE(ticks, 20);  // 3 s at one tick in 50 ms, with room for a slow machine
  EXPECT_EQ(busy, ticks);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Card().count(), 0);
}

// Separates two things that usually go together: items in the card list and a card that was read.
// After the failed second read the old item is still listed, so MtoF and Delb stay on, but All
// Copy and FtoM go off because the last read did not work.
TEST_F(CardPage, AReadThatFailsAfterOneThatWorkedKeepsTheItemsButNotTheCard) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "ON THE CARD"});
  const std::string cardPath = WriteCard(card, "card.mcr");
  CardBuilder image;
  image.AddSave({.entries = {2}, .title = "IN THE FILE"});
  UseVirtualCard(cardPath);
  Start();
  Open(WriteCard(image, "file.mcr"));
  ReadCard();
  ASSERT_TRUE(Card().ContentsAssigned());
  // Removing the backing file between the two reads makes the second one fail on a port that
  // worked a moment ago.
  std::filesystem::remove(cardPath);
  boxes.ExpectAny(BoxKind::Error);
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  ReadCard();
  EXPECT_EQ(Entries(Card()), (std::vector<int>{1}));
  MF().Mko_ListView1Click();
  EXPECT_EQ(Now(), (Buttons{true, false, false, true, true, true}));
  MF().Mko_ListView2Click();
  EXPECT_EQ(Now(), (Buttons{false, false, false, true, true, false}));
}

// --- Copies -----------------------------------------------------------------------------------

class CardPageCopy : public CardPage {
 protected:
  // The entries are picked so that copies must land in gaps. The card has 1 and 6 upwards free,
  // the file has 1, 2, 3 and 5 upwards. Different data seeds let a block copied to the wrong place
  // show up in the byte comparison. The card is not read here, so each test decides when that
  // happens.
  void SetUp() override {
    onCard.AddSave({.entries = {2}, .title = "CARD ONE", .iconFrames = 2, .dataSeed = 2});
    onCard.AddSave({.entries = {3, 4, 5}, .title = "CARD THREE", .iconFrames = 3, .dataSeed = 3});
    inFile.AddSave({.entries = {4, 9}, .title = "FILE TWO", .iconFrames = 1, .dataSeed = 9});
    cardPath = WriteCard(onCard, "card.mcr");
    filePath = WriteCard(inFile, "file.mcr");
    UseVirtualCard(cardPath);
    Start();
  }
  CardBuilder onCard;
  CardBuilder inFile;
  std::string cardPath;
  std::string filePath;
};

// Covers one copy each way on the same pair of images. The second copy builds on the first only in
// the file list; the card is still as SetUp left it when the copy back begins.
TEST_F(CardPageCopy, CardToFileThenFileToCardWithTheBarsAndTheButtonsAfterEachStep) {
  ReadCard();
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  Open(filePath);
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));

  // Card -> file: the three-block save goes to the file's free entries 1, 2, 3.
  MF().Mko_ListView1Click();
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, true, true}));
  // Selecting entry 3 takes in the whole save, entries 3, 4 and 5, so the block bar's maximum is
  // 3.
  Select(Card(), {3});
  Steps steps;
  Record(FileList(), steps);
  MF().MtoFClick();
  EXPECT_EQ(MF().ProBar1->Max(), 3);
  EXPECT_EQ(steps.blocks, (std::vector<int>{1, 2, 3}));
  // The frame bar is not set back between blocks. Block one ends at 64, the first frame of block
  // two wraps it to 0, and the 192nd frame leaves it at 62. Only the end of the copy brings it to
  // 0, as checked below.
  EXPECT_EQ(steps.frames, Stepped(64, 3 * 64));
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  EXPECT_EQ(MF().ProBar2->Position(), 0);
  EXPECT_FALSE(W().Busy());
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, true, true}));
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1, 2, 3, 4, 9}));
  // The rebuilt file list selected its first item, and its Change handler showed it.
  EXPECT_EQ(MF().Label5->text().toStdString(), "CARD THREE");
  EXPECT_EQ(W().ShownEntry[1], 1);

  // The expected bytes start from the untouched builder image. A copy to the file also replaces
  // its header frame with the card's. Each directory frame keeps its contents apart from the link,
  // which holds the number of the next entry less one: entry 1 points to entry 2 with 1, entry 2
  // to entry 3 with 2, and 0xFF ends the chain.
  card::CardImage expectedFile = inFile.Image();
  PutFrame(expectedFile, 0, 0, onCard.FrameAt(0, 0));
  PutFrame(expectedFile, 0, 1, Relinked(onCard.DirFrame(3), 1));
  PutFrame(expectedFile, 0, 2, Relinked(onCard.DirFrame(4), 2));
  PutFrame(expectedFile, 0, 3, Relinked(onCard.DirFrame(5), 0xFF));
  CopyBlock(expectedFile, 1, onCard.Image(), 3);
  CopyBlock(expectedFile, 2, onCard.Image(), 4);
  CopyBlock(expectedFile, 3, onCard.Image(), 5);
  // The save overwrites the file the list was opened from. That is harmless to the comparison,
  // because the expected image comes from the builders in memory and not from disk.
  dialogs.ExpectSave(filePath);
  MF().File_SaveClick();
  EXPECT_EQ(dialogs.Asked().back().defaultName, filePath);
  EXPECT_EQ(dialogs.Asked().back().filter,
            "ps ﾌｧｲﾙ (*.ps)|*.ps|ps ﾌｧｲﾙ (*.mko)|*.mko|全てのﾌｧｲﾙ (*.*)|*.*");
  EXPECT_TRUE(SameImage(ReadImage(filePath), expectedFile));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));  // the source is not changed

  // File -> card: the two-block save goes to the card's free entries 1 and 6.
  MF().Mko_ListView2Click();
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));
  Select(FileList(), {4});
  Steps back;
  Record(Card(), back);
  MF().FtoMClick();
  EXPECT_EQ(MF().ProBar1->Max(), 2);
  EXPECT_EQ(back.blocks, (std::vector<int>{1, 2}));
  EXPECT_EQ(back.frames, Stepped(64, 2 * 64));
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));
  EXPECT_EQ(Entries(Card()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(MF().Label4->text().toStdString(), "FILE TWO");

  card::CardImage expectedCard = onCard.Image();  // no header frame goes to a card
  // The save is split over entries 1 and 6 because 2 to 5 are taken. Entry 1 therefore links to
  // entry 6 with the value 5, and entry 6 ends the chain.
  PutFrame(expectedCard, 0, 1, Relinked(inFile.DirFrame(4), 5));
  PutFrame(expectedCard, 0, 6, Relinked(inFile.DirFrame(9), 0xFF));
  CopyBlock(expectedCard, 1, inFile.Image(), 4);
  CopyBlock(expectedCard, 6, inFile.Image(), 9);
  EXPECT_TRUE(SameImage(ReadImage(cardPath), expectedCard));
}

TEST_F(CardPageCopy, NothingSelectedCopiesNothingAndSaysNothing) {
  ReadCard();
  Open(filePath);
  // A list selects an item on its own when it is filled, so both selections have to be cleared by
  // hand to reach the empty case.
  Card().clearSelection();
  FileList().clearSelection();
  MF().MtoFClick();
  MF().FtoMClick();
  // The maximum is the number of selected blocks, so it is 0 here, and neither bar may be left
  // part way.
  EXPECT_EQ(MF().ProBar1->Max(), 0);
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  EXPECT_EQ(MF().ProBar2->Position(), 0);
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{4, 9}));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
}

TEST_F(CardPageCopy, ThreeSavesWhoseSecondFailsLeaveTheFirstCopiedAndTheThirdUntried) {
  // A card of its own, on a port the test can pull the card from.
  CardBuilder three;
  three.AddSave({.entries = {1}, .title = "FIRST", .dataSeed = 1});
  three.AddSave({.entries = {2}, .title = "SECOND", .dataSeed = 2});
  three.AddSave({.entries = {3}, .title = "THIRD", .dataSeed = 3});
  auto port = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
  std::string reason;
  ASSERT_TRUE(port->Open(WriteCard(three, "three.mcr"), reason)) << reason;
  vcard::VirtualCard& virtualCard = *port;
  Card().CardAccessor()->SetPort(std::move(port));
  ReadCard();
  ASSERT_EQ(Entries(Card()), (std::vector<int>{1, 2, 3}));
  Open(filePath);

  MF().Mko_ListView1Click();
  Select(Card(), {1, 2, 3});
  // The card is pulled out once the first save is in the file.
  auto block = FileList().OnBlockLooped;
  FileList().OnBlockLooped = [&virtualCard, block](core::CardCore& sender) {
    block(sender);
    virtualCard.SetNoCard(vcard::NoCard::LineHigh);
  };
  boxes.ExpectAny(BoxKind::Retry, false);  // the second save's first frame: give up
  MF().MtoFClick();
  boxes.ExpectDone();
  EXPECT_EQ(MF().ProBar1->Max(), 3);
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  EXPECT_FALSE(W().Busy());

  card::CardImage expected = inFile.Image();
  PutFrame(expected, 0, 0, three.FrameAt(0, 0));
  PutFrame(expected, 0, 1, three.DirFrame(1));
  CopyBlock(expected, 1, three.Image(), 1);
  EXPECT_TRUE(SameImage(viewtest::ImageOf(FileList()), expected));
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1, 4, 9}));
}

// A copy onto a virtual card whose image file is read-only (a write-protected card) says so
// before the retry prompt of the frame it could not write; the card stays as it was.
TEST_F(CardPageCopy, AWriteProtectedCardSaysSoBeforeTheRetryPrompt) {
  std::filesystem::permissions(cardPath, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  ReadCard();
  Open(filePath);
  MF().Mko_ListView2Click();
  Select(FileList(), {4});
  for (const bool retry : {true, false}) {
    boxes.Expect(BoxKind::Error, "The card is write-protected: " + cardPath + " is read-only.");
    boxes.Expect(BoxKind::Retry, "EFFFERROR(m). Retry This Flame ?", retry);
  }
  MF().FtoMClick();
  boxes.ExpectDone();
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
  EXPECT_FALSE(W().Busy());
}

// The save in the file sits in entry 7 and the one on the card in entry 2, so the clash does not
// depend on the position. It comes first in the selection, and the stop there means that CARD
// THREE, which would have fitted, is not copied either.
TEST_F(CardPageCopy, ASaveTheTargetHoldsAlreadyStopsTheCopyThere) {
  CardBuilder image;
  image.AddSave({.entries = {7}, .title = "CARD ONE"});  // the first selected save is there already
  ReadCard();
  Open(WriteCard(image, "same.mcr"));
  MF().Mko_ListView1Click();
  Select(Card(), {2, 3});
  boxes.Expect(BoxKind::Error, "same file already exist ");
  MF().MtoFClick();
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{7}));  // CARD THREE was not tried
}

TEST_F(CardPageCopy, CopyIntoAFileListNeverOpenedThenSaveWithoutAnExtension) {
  ReadCard();
  Select(Card(), {2});
  // The view formats the image it holds no card in before the save goes into it.
  ASSERT_FALSE(FileList().HasCard());
  // The starting point for the final comparison: a freshly formatted image, to which the copied
  // header, directory frame and block are added below.
  card::CardImage expected{};
  card::FormatCard(expected);
  MF().MtoFClick();
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1}));
  EXPECT_TRUE(Enabled(MF().File_Save));  // through the file list's Change handler
  EXPECT_EQ(MF().Label5->text().toStdString(), "CARD ONE");

  // Delete names the file as the label shows it: nothing yet.
  MF().Mko_ListView2Click();
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in ", false);
  MF().DelbClick();

  const std::string saved = File("new card");
  dialogs.ExpectSave(saved, 1);  // the *.mko filter selected
  MF().File_SaveClick();
  EXPECT_EQ(dialogs.Asked().back().defaultName, "");
  // The chosen filter has no say in the extension: *.mko was selected, yet the name gets .ps.
  // Nothing may be written under the bare name.
  EXPECT_EQ(FileList().FileName, saved + ".ps");
  EXPECT_EQ(MF().Label27->text().toStdString(), saved + ".ps");
  EXPECT_FALSE(std::filesystem::exists(saved));

  PutFrame(expected, 0, 0, onCard.FrameAt(0, 0));
  PutFrame(expected, 0, 1, onCard.DirFrame(2));
  CopyBlock(expected, 1, onCard.Image(), 2);
  EXPECT_TRUE(SameImage(ReadImage(saved + ".ps"), expected));
}

struct SaveName {
  const char* chosen;
  // The index of the filter that the dialog reports as selected, counted from 0.
  int filter;
  const char* written;
};

class SaveNames : public CardPage, public ::testing::WithParamInterface<SaveName> {};

// Only the last part of the path decides whether a name has an extension. "dotted.dir/bare" has a
// dot in its directory and still becomes "dotted.dir/bare.ps", while "dotted.dir/x.y.psx" is kept
// as it is. The plain name is tried with all three filters to show that none of them changes the
// result.
TEST_P(SaveNames, ANameWithoutAnExtensionGetsPs) {
  CardBuilder image;
  image.AddSave({.entries = {1}, .title = "SAVED"});
  // The directory must exist before the save, as the two dotted cases write into it.
  std::filesystem::create_directories(File("dotted.dir"));
  Start();
  Open(WriteCard(image, "source.mcr"));
  dialogs.ExpectSave(File(GetParam().chosen), GetParam().filter);
  MF().File_SaveClick();
  EXPECT_EQ(FileList().FileName, File(GetParam().written));
  EXPECT_TRUE(SameImage(ReadImage(File(GetParam().written)), image.Image()));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNames,
                         ::testing::Values(SaveName{"plain", 0, "plain.ps"},
                                           SaveName{"plain", 1, "plain.ps"},
                                           SaveName{"plain", 2, "plain.ps"},
                                           SaveName{"other.mko", 0, "other.mko"},
                                           SaveName{"dotted.dir/x.y.psx", 1, "dotted.dir/x.y.psx"},
                                           SaveName{"dotted.dir/bare", 0, "dotted.dir/bare.ps"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(CardPage, ASaveCancelledChangesNothing) {
  CardBuilder image;
  image.AddSave({.entries = {1}, .title = "KEPT"});
  const std::string path = WriteCard(image, "kept.mcr");
  Start();
  Open(path);
  dialogs.ExpectSave(std::nullopt);
  MF().File_SaveClick();
  EXPECT_EQ(FileList().FileName, path);
  EXPECT_EQ(MF().Label27->text().toStdString(), path);
}

// A failed write still renames: label and FileName take the new path even though no file is there.
// The image in memory is kept, which the last save proves by writing it in full somewhere else.
TEST_F(CardPage, AnImageThatCannotBeWrittenIsReportedInTheStandardErrorBox) {
  CardBuilder image;
  image.AddSave({.entries = {1}, .title = "UNWRITTEN"});
  Start();
  Open(WriteCard(image, "source.mcr"));
  const std::string nowhere = File("no such dir/card.ps");

  // Called directly, as the menus do: the box, then the label follows the new name.
  dialogs.ExpectSave(nowhere);
  boxes.Expect(BoxKind::Error, "No such file or directory: " + nowhere);
  MF().File_SaveClick();
  EXPECT_EQ(MF().Label27->text().toStdString(), nowhere);
  EXPECT_EQ(FileList().FileName, nowhere);

  // Clicked: the same box, and the window carries on.
  dialogs.ExpectSave(nowhere);
  boxes.Expect(BoxKind::Error, "No such file or directory: " + nowhere);
  // The click is queued and so runs inside processEvents(), as a user's click would, and not in
  // the test's own call. It has an effect only because the button is enabled after the file was
  // opened; click() on a disabled button does nothing.
  QMetaObject::invokeMethod(MF().File_Save, &QPushButton::click, Qt::QueuedConnection);
  QApplication::processEvents();
  boxes.ExpectDone();
  EXPECT_FALSE(W().Working());
  dialogs.ExpectSave(File("written.ps"));
  MF().File_SaveClick();
  EXPECT_TRUE(SameImage(ReadImage(File("written.ps")), image.Image()));
}

// File Save over a read-only image is refused for every user, root too, with the reason and
// the hint, and the image stays as it was; File Save over an image that may be written puts the
// new image in its place whole (a new file, the old one's permission bits).
TEST_F(CardPage, FileSaveOverAReadOnlyImageIsRefusedForEveryUser) {
  CardBuilder image, kept;
  image.AddSave({.entries = {1}, .title = "IN THE LIST"});
  kept.AddSave({.entries = {2}, .title = "KEPT"});
  Start();
  Open(WriteCard(image, "source.mcr"));
  const std::string readOnly = WriteCard(kept, "kept.mcr");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  dialogs.ExpectSave(readOnly);
  boxes.Expect(BoxKind::Error,
               readOnly + " is read-only (chmod u+w " + readOnly + " lets it be written)");
  MF().File_SaveClick();
  boxes.ExpectDone();
  EXPECT_TRUE(SameImage(ReadImage(readOnly), kept.Image()));

  const std::string writable = WriteCard(kept, "writable.mcr");
  ASSERT_EQ(::chmod(writable.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(writable.c_str(), &before), 0);
  dialogs.ExpectSave(writable);
  MF().File_SaveClick();
  boxes.ExpectDone();
  struct stat after {};
  ASSERT_EQ(::stat(writable.c_str(), &after), 0);
  EXPECT_TRUE(SameImage(ReadImage(writable), image.Image()));
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// --- Deletes ----------------------------------------------------------------------------------

class CardPageDelete : public CardPage {
 protected:
  void SetUp() override {
    onCard.AddSave({.entries = {2}, .title = "ONE BLOCK"});
    onCard.AddSave({.entries = {3, 4, 5}, .title = "THREE BLOCKS"});
    onCard.AddSave({.entries = {7}, .title = "STAYS"});
    cardPath = WriteCard(onCard, "card.mcr");
    UseVirtualCard(cardPath);
    Start();
    ReadCard();
    // Connected after the read, so only movements caused by the test itself are recorded. Qt emits
    // valueChanged only when the value differs, so setting a bar at 0 to 0 again leaves no entry.
    QObject::connect(MF().ProBar1, &QProgressBar::valueChanged,
                     [this](int v) { bar1.push_back(v); });
  }
  // Works on a copy of the frame, so the builder still gives the original one for the next
  // comparison.
  static card::Frame WithState(card::Frame dir, std::uint8_t state) {
    card::PatchDirByte(dir, card::kDirState, state);
    return dir;
  }
  CardBuilder onCard;
  std::string cardPath;
  std::vector<int> bar1;  // every position ProBar1 showed
};

// The maximum counts blocks, 1 + 3 = 4, but a delete steps the bar per save. It therefore shows 1
// and 2 and goes back to 0 without reaching its maximum.
TEST_F(CardPageDelete, TwoSavesOnTheCardStepTheBlockBarOncePerSave) {
  Select(Card(), {2, 3});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
  MF().DelbClick();
  EXPECT_EQ(MF().ProBar1->Max(), 4);
  EXPECT_EQ(bar1, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(Entries(Card()), (std::vector<int>{7}));
  EXPECT_EQ(Card().currentRow(), 0);
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  EXPECT_FALSE(W().Busy());

  // A delete changes only the state in the directory frames; the data blocks stay on the card.
  // 0xA1 marks the first block of a deleted save, 0xA2 a middle one and 0xA3 the last, so the save
  // of one block gets just 0xA1.
  card::CardImage expected = onCard.Image();
  PutFrame(expected, 0, 2, WithState(onCard.DirFrame(2), 0xA1));
  PutFrame(expected, 0, 3, WithState(onCard.DirFrame(3), 0xA1));
  PutFrame(expected, 0, 4, WithState(onCard.DirFrame(4), 0xA2));
  PutFrame(expected, 0, 5, WithState(onCard.DirFrame(5), 0xA3));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), expected));
}

// The question is asked even when nothing is selected, so the second round needs an answer as
// well. Saying yes then has no effect: no bar movement, and the backing file stays the same byte
// for byte.
TEST_F(CardPageDelete, AnsweredNoOrWithNothingSelectedNothingChanges) {
  Select(Card(), {2});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", false);
  MF().DelbClick();
  Card().clearSelection();
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
  MF().DelbClick();
  EXPECT_TRUE(bar1.empty());
  EXPECT_EQ(MF().ProBar1->Max(), 0);
  EXPECT_EQ(Entries(Card()), (std::vector<int>{2, 3, 4, 5, 7}));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
}

TEST_F(CardPageDelete, FromTheFileListNamesTheFileAndStepsNoBar) {
  CardBuilder image;
  image.AddSave({.entries = {6, 8}, .title = "IN THE FILE"});
  image.AddSave({.entries = {10}, .title = "LAST ONE"});
  const std::string path = WriteCard(image, "file.mcr");
  Open(path);
  Select(FileList(), {6});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + path, true);
  MF().DelbClick();
  // The maximum is set from the two selected blocks here too, but deleting from the file list does
  // not move the bar, so bar1 stays empty.
  EXPECT_EQ(MF().ProBar1->Max(), 2);
  EXPECT_TRUE(bar1.empty());
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{10}));
  // isVisibleTo() tells whether the icon itself is hidden, whether or not the window is really on
  // the screen.
  EXPECT_TRUE(MF().Image2->isVisibleTo(&W()));
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));

  // Deleting the last save hides the icon and empties the title.
  EXPECT_EQ(MF().Label5->text().toStdString(), "LAST ONE");
  Select(FileList(), {10});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + path, true);
  MF().DelbClick();
  EXPECT_EQ(FileList().count(), 0);
  EXPECT_FALSE(MF().Image2->isVisibleTo(&W()));
  EXPECT_EQ(MF().Label5->text().toStdString(), "");
  // All buttons go off although the card still has its saves, since the entered list is the empty
  // one. Saving is off too, as there is nothing in the file list.
  EXPECT_EQ(Now(), (Buttons{false, false, false, false, false, false}));
  // Only the image in memory changed.
  EXPECT_TRUE(SameImage(ReadImage(path), image.Image()));
}

TEST_F(CardPageDelete, TheLastSavesOfTheCard) {
  Select(Card(), {2, 3, 7});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
  MF().DelbClick();
  EXPECT_EQ(Card().count(), 0);
  EXPECT_EQ(bar1, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_FALSE(MF().Image1->isVisibleTo(&W()));
  EXPECT_EQ(MF().Label4->text().toStdString(), "");
  // The card list remains the entered one, so its label stays bold while every button goes off.
  EXPECT_EQ(Now(), (Buttons{false, false, false, false, false, true}));
}

// --- Commands while work runs -------------------------------------------------------------------

TEST_F(CardPageCopy, CommandsArrivingDuringACopyAreRefused) {
  ReadCard();
  Open(filePath);
  MF().Mko_ListView1Click();
  Select(Card(), {3});
  Select(FileList(), {4});
  const pagestest::SelectFunctionAnswer answer(*selfunc, gui::Tselfunc_win::kCancel);
  int tried = 0;
  auto frame = FileList().OnFlameLooped;
  FileList().OnFlameLooped = [&, frame](core::CardCore& sender) {
    frame(sender);
    if (tried++ != 10) return;
    EXPECT_TRUE(W().Working());
    EXPECT_TRUE(W().Busy());
    // None of these may ask anything, start anything or change a list.
    MF().MemCard_AccClick();
    MF().File_OpenClick();
    MF().File_SaveClick();
    MF().MtoFClick();
    MF().FtoMClick();
    MF().alcopybClick();
    MF().DelbClick();
    EXPECT_FALSE(selfunc->isVisible());
  };
  MF().MtoFClick();
  EXPECT_GT(tried, 10);
  EXPECT_FALSE(W().Working());
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_EQ(Entries(Card()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  EXPECT_EQ(dialogs.Asked().size(), 1u);  // the Open before the copy
  EXPECT_FALSE(answer.shown);
}

TEST_F(CardPageCopy, CommandsArrivingDuringACardReadAreRefused) {
  Open(filePath);
  const pagestest::SelectFunctionAnswer answer(*selfunc, gui::Tselfunc_win::kCancel);
  bool arrived = false;
  // The card view lets events through while it reads the directory.
  QTimer::singleShot(0, &W(), [&] {
    arrived = true;
    EXPECT_TRUE(W().Working());
    MF().File_OpenClick();
    MF().FtoMClick();
    MF().alcopybClick();
    MF().MemCard_AccClick();
  });
  ReadCard();
  EXPECT_TRUE(arrived);
  EXPECT_FALSE(W().Working());
  EXPECT_EQ(Entries(Card()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{4, 9}));
  EXPECT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_FALSE(answer.shown);
}

// Search SubDirectry and Search Start, arriving while MemCard Access reads the card, do
// nothing: the target list and the result list stay as they were. After the read both work.
TEST_F(CardPageCopy, TheSearchPageCommandsArrivingDuringACardReadAreRefused) {
  const std::string tree = File("tree");
  std::filesystem::create_directories(tree + "/sub");
  WriteCard(inFile, "tree/top.ps");
  WriteCard(onCard, "tree/sub/below.ps");
  gui::SearchPage& search = W().FileSeach();
  search.DirectoryListBox1->SetDirectory(tree);
  const std::vector<std::string> listed = search.FileListBox1->Entries();
  ASSERT_EQ(listed, (std::vector<std::string>{"top.ps"}));
  bool arrived = false;
  QTimer::singleShot(0, &W(), [&] {
    arrived = true;
    EXPECT_TRUE(W().Working());
    search.Button11Click();
    search.Button7Click();
  });
  ReadCard();
  EXPECT_TRUE(arrived);
  EXPECT_FALSE(W().Working());
  EXPECT_EQ(search.FileListBox1->Entries(), listed);
  EXPECT_EQ(search.ListView1->RowCount(), 0);
  boxes.ExpectDone();

  search.Button11Click();
  EXPECT_EQ(search.FileListBox1->Entries().size(), 2u);
  search.Button7Click();
  EXPECT_EQ(search.ListView1->RowCount(), 6);  // the three saves and their three links
}

// --- Enter, Click and Change ------------------------------------------------------------------

TEST_F(CardPageCopy, TheFocusEnteringAListRunsItsEnterHandlerOnce) {
  if (!active) GTEST_SKIP() << "the platform does not activate windows";
  ReadCard();
  Open(filePath);
  ASSERT_EQ(QApplication::focusWidget(), &FileList());
  // Moving the focus to a button does not count as leaving the list for the other one, so the
  // states stay those of the file list.
  MF().MemCard_Acc->setFocus();
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));  // unchanged
  Card().setFocus();
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, true, true}));
  // The busy state taking the focus away and giving it back is no new entry.
  MF().FtoM->setEnabled(true);
  W().EnterBusy(gui::BusyKind::Transfer);
  W().LeaveBusy(gui::BusyKind::Transfer);
  EXPECT_EQ(QApplication::focusWidget(), &Card());
  EXPECT_TRUE(Enabled(MF().FtoM));
  // A click in an already focused list runs the Enter handler again.
  MF().Mko_ListView1Click();
  EXPECT_FALSE(Enabled(MF().FtoM));
}

TEST_F(CardPage, TheChangeHandlerShowsTheTrimmedDecodedTitleAndIconFrameZero) {
  CardBuilder card;
  card.AddSave({.entries = {5, 2}, .title = "\x01  \x82\xa0\x82\xa2 TWO  \x1f", .iconFrames = 3});
  card.AddSave({.entries = {8}, .title = " EIGHT", .iconFrames = 2});
  UseVirtualCard(WriteCard(card, "card.mcr"));
  Start();
  ReadCard();

  Select(Card(), {8});
  // Index 0 of ShownEntry belongs to the card list, index 1 to the file list.
  EXPECT_EQ(W().ShownEntry[0], 8);
  EXPECT_EQ(MF().Label4->text().toStdString(), "EIGHT");
  platform::Bitmap frame0;
  Card().GetIconFrame(8, 0, frame0);
  EXPECT_EQ(MF().Image1->Picture().Pixels(), frame0.Pixels());
  EXPECT_TRUE(MF().Image1->isVisibleTo(&W()));

  // The save's "(Link)" item comes first: its own title text, its save's icon.
  Select(Card(), {5});
  // Selecting the save takes in both of its items, and the first selected row is entry 2, the
  // continuation. The title comes from that item, but the icon has to be fetched from entry 5,
  // where the save begins.
  EXPECT_EQ(W().ShownEntry[0], 2);
  std::string own;
  Card().EntryTitle(2, own);
  // Repeats the expected trimming on the raw bytes, before decoding. The casts below matter:
  // Shift-JIS lead bytes are above 0x7F and would be negative in a signed char, so they would pass
  // for blanks and be cut off.
  std::string shown = own;
  while (!shown.empty() && static_cast<unsigned char>(shown.back()) <= 0x20) shown.pop_back();
  while (!shown.empty() && static_cast<unsigned char>(shown.front()) <= 0x20) shown.erase(0, 1);
  EXPECT_EQ(MF().Label4->text().toStdString(), platform::DecodeShiftJis(shown));
  Card().GetIconFrame(5, 0, frame0);
  EXPECT_EQ(MF().Image1->Picture().Pixels(), frame0.Pixels());

  // Nothing selected: the title and icon stay.
  const std::string before = MF().Label4->text().toStdString();
  // With no selection there is no new entry to show, so the last title is left in place.
  Card().clearSelection();
  EXPECT_EQ(MF().Label4->text().toStdString(), before);
}

TEST_F(CardPage, TitlesAreTrimmedAndDecodedForDisplay) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "\x01  \x82\xa0\x82\xa2 TWO  \x1f", .iconFrames = 1});
  UseVirtualCard(WriteCard(card, "card.mcr"));
  Start();
  ReadCard();
  EXPECT_EQ(MF().Label4->text().toStdString(), "あい TWO");
}

TEST_F(CardPage, TheChangeHandlerStartsTheTimerOnlyWhenItRan) {
  CardBuilder image;
  image.AddSave({.entries = {1}, .title = "ONE"});
  image.AddSave({.entries = {2}, .title = "TWO"});
  Start();
  Open(WriteCard(image, "file.mcr"));
  ASSERT_TRUE(W().Timer1->isActive());
  Select(FileList(), {2});
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_EQ(MF().Label5->text().toStdString(), "TWO");
  // With the timer stopped, a new selection still updates the title but must not start the timer
  // again. The first selection above shows the other side: a running timer is left running.
  W().Timer1->stop();
  Select(FileList(), {1});
  EXPECT_FALSE(W().Timer1->isActive());
  EXPECT_EQ(MF().Label5->text().toStdString(), "ONE");
}

// Both lists drive the same two bars. With a maximum of 2, three block steps give 1, 2 and 0. The
// frame bar reaches 64 after 64 steps and wraps on the 65th.
TEST_F(CardPage, ProgressHandlersStepTheirBarAndWrapPastTheMaximum) {
  Start();
  MF().ProBar1->SetMax(2);
  for (int i = 0; i < 3; ++i) MF().Mko_ListView2BlockLooped();
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  MF().Mko_ListView1BlockLooped();
  EXPECT_EQ(MF().ProBar1->Position(), 1);
  for (int i = 0; i < 64; ++i) MF().Mko_ListView1FlameLooped();
  EXPECT_EQ(MF().ProBar2->Position(), 64);
  MF().Mko_ListView2FlameLooped();
  EXPECT_EQ(MF().ProBar2->Position(), 0);
}

// --- Shared routines ------------------------------------------------------------------------

TEST_F(CardPage, CountingSelectedBlocksAndTheFocusMark) {
  CardBuilder image;
  image.AddSave({.entries = {6, 2, 9}, .title = "THREE"});  // item order 2 (Link), 6, 9 (Link)
  image.AddSave({.entries = {4}, .title = "ONE"});
  Start();
  Open(WriteCard(image, "file.mcr"));
  ASSERT_EQ(Entries(FileList()), (std::vector<int>{2, 4, 6, 9}));
  // Entry 6 begins a save of three blocks and entry 4 one of a single block, so the count is 3 + 1
  // = 4.
  Select(FileList(), {6, 4});
  EXPECT_EQ(W().CountSelectedBlocks(FileList()), 4);
  Select(FileList(), {2});  // a "(Link)" item alone does not stay selected
  EXPECT_EQ(W().CountSelectedBlocks(FileList()), 0);
  EXPECT_EQ(W().CountSelectedBlocks(Card()), 0);  // no items

  Select(FileList(), {4});
  // Puts the current row on entry 9 without touching the selection. FocusFirstSave must then move
  // it to row 1, entry 4, passing over the continuation item of entry 2 in row 0, and leave the
  // selection as it was.
  FileList().setCurrentRow(3, QItemSelectionModel::NoUpdate);
  W().FocusFirstSave(FileList());
  EXPECT_EQ(FileList().currentRow(), 1);
  EXPECT_EQ(FileList().SelectedFirstBlocks(), (std::vector<std::uint8_t>{4}));
}

}  // namespace
