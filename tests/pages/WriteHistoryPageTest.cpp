// The window's writes in the write history: a copy onto the card and a delete on it (over the
// virtual card, its image file whole, and over a card reader, its frames read first with the
// bars stepping once through before the write steps them again), and File Save over a .vmp,
// each recorded and undone to the byte; a frame of the card that cannot be read first is asked
// about before anything is written; a history that cannot be written stops the write in the
// error box, before the write or part way (the disk filled after the entry was synced).
#include <gtest/gtest.h>

#include <QProgressBar>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "card/ImageFormats.h"
#include "core/WriteHistory.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "support/FullDisk.h"
#include "support/ReaderModels.h"
#include "window/TProgressBar.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::SerialReaderModel;

class HistoryPage : public pagestest::PageWindow {
 protected:
  // The window's settings put the history in the test's own directory (more: other keys).
  void StartWith(bool reader, const std::string& more = "") {
    onCard.AddSave({.entries = {2}, .title = "CARD ONE", .iconFrames = 2, .dataSeed = 2});
    onCard.AddSave({.entries = {3, 4, 5}, .title = "CARD THREE", .iconFrames = 3, .dataSeed = 3});
    inFile.AddSave({.entries = {4, 9}, .title = "FILE TWO", .iconFrames = 1, .dataSeed = 9});
    cardPath = WriteCard(onCard, "card.mcr");
    filePath = WriteCard(inFile, "file.mcr");
    windowtest::WriteText(ProgramIni(),
                          "[Zelvio Version]\nVer=1.1\n[History]\nDir=" + historyDir + "\n" + more);
    if (reader) {
      model = std::make_unique<SerialReaderModel>(SerialReaderModel::Kind::Memcarduino, cardPath);
      portDevice = model->Device();
    } else {
      UseVirtualCard(cardPath);
    }
    Start();
    QObject::connect(MF().ProBar1, &QProgressBar::valueChanged,
                     [this](int v) { bar1.push_back(v); });
    MF().MemCard_AccClick();
  }
  TMko_ListView& Card() const { return *MF().Mko_ListView1; }
  TMko_ListView& FileList() const { return *MF().Mko_ListView2; }
  void Open(const std::string& path) {
    dialogs.ExpectOpen(path);
    MF().File_OpenClick();
  }
  void CopyOntoTheCard() {
    Open(filePath);
    MF().Mko_ListView2Click();
    Select(FileList(), {4});
    MF().FtoMClick();
  }
  std::vector<core::HistoryEntry> HistoryEntries() const {
    return core::WriteHistory(core::ReadHistorySettings(ProgramIni())).Entries();
  }
  // Undoes the newest entry through the core, as mekoru-cli undo does.
  void UndoNewest() {
    const std::vector<core::HistoryEntry> entries = HistoryEntries();
    ASSERT_FALSE(entries.empty());
    const core::HistoryEntry& e = entries[0];
    if (e.kind == core::HistoryEntry::Kind::File) {
      const core::UndoCheck check = core::CheckFileUndo(e);
      ASSERT_TRUE(check.differences.empty()) << check.differences[0];
      core::UndoFile(e);
      return;
    }
    const core::UndoCheck check =
        core::CheckCardUndo(e, [this](std::uint8_t b, std::uint8_t f, card::Frame& out) {
          return Card().ReadBlockWithRetry(b, f, out);
        });
    ASSERT_FALSE(check.differentCard);
    ASSERT_TRUE(check.differences.empty()) << check.differences[0];
    std::string err;
    ASSERT_TRUE(core::UndoCard(Card(), check, err)) << err;
  }

  std::string historyDir = File("history");
  CardBuilder onCard;
  CardBuilder inFile;
  std::string cardPath;
  std::string filePath;
  std::unique_ptr<SerialReaderModel> model;
  std::vector<int> bar1;  // every position ProBar1 showed
};

// A copy onto the card and a delete on it, each recorded (the card's frames over a reader, the
// image file whole over the virtual card) and undone to the byte. Over the reader the frames
// are read before the first is written, the bars stepping once through first.
TEST_F(HistoryPage, ACopyOntoTheCardAndADeleteOnItAreUndoneToTheByte) {
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "reader" : "virtual card");
    if (window) {  // a fresh window, card and history for the second round
      window.reset();
      std::filesystem::remove_all(historyDir);
      onCard = {};
      inFile = {};
      bar1.clear();
    }
    StartWith(reader);
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(cardPath);

    CopyOntoTheCard();
    ASSERT_EQ(Entries(Card()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The two-block save: read first (1, 2), the bars set back (0), then written (1, 2, 0).
    EXPECT_EQ(bar1, reader ? (std::vector<int>{1, 2, 0, 1, 2, 0}) : (std::vector<int>{1, 2, 0}));
    ASSERT_NE(CardBuilder::ReadFile(cardPath), before);
    std::vector<core::HistoryEntry> entries = HistoryEntries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].command, "copy");
    EXPECT_EQ(entries[0].words, "copied 1 save(s) onto the card");
    EXPECT_EQ(entries[0].kind,
              reader ? core::HistoryEntry::Kind::Card : core::HistoryEntry::Kind::File);
    if (reader) {
      EXPECT_EQ(entries[0].target, model->Device());
      EXPECT_EQ(entries[0].frames.size(), 2U * card::kFramesPerBlock + 2U);
    }
    UndoNewest();
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);

    MF().MemCard_AccClick();
    bar1.clear();
    Select(Card(), {3});
    boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
    MF().DelbClick();
    ASSERT_EQ(Entries(Card()), (std::vector<int>{2}));
    // Three directory frames read first (1, 2, 3), then the bar steps once for the save.
    EXPECT_EQ(bar1, reader ? (std::vector<int>{1, 2, 3, 0, 1, 0}) : (std::vector<int>{1, 0}));
    entries = HistoryEntries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].command, "delete");
    UndoNewest();
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
    boxes.ExpectDone();
  }
}

// File Save over an existing .vmp records the file whole; its undo gives the .vmp back.
TEST_F(HistoryPage, FileSaveOverAVmpIsUndoneToTheByte) {
  StartWith(false);
  const std::string vmpPath = File("card.vmp");
  CardBuilder::WriteFile(vmpPath, card::FindImageFormat("vmp")->write(inFile.Image()));
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(vmpPath);
  Open(vmpPath);
  MF().Mko_ListView1Click();
  Select(Card(), {2});
  MF().MtoFClick();
  ASSERT_EQ(Entries(FileList()), (std::vector<int>{1, 4, 9}));
  dialogs.ExpectSave(vmpPath);
  MF().File_SaveClick();
  ASSERT_NE(CardBuilder::ReadFile(vmpPath), before);
  const std::vector<core::HistoryEntry> entries = HistoryEntries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].command, "save");
  EXPECT_EQ(entries[0].target, std::filesystem::canonical(vmpPath).string());
  UndoNewest();
  EXPECT_EQ(CardBuilder::ReadFile(vmpPath), before);

  // A File Save that fails before the file is replaced (a full disk) leaves it as it was, and
  // no entry of it; the failure goes on to the error box.
  platform::WholeFileWriteSeamsForTests().beforePlacing = [](const std::string& target) {
    throw platform::IoError("No space left on device: " + target);
  };
  dialogs.ExpectSave(vmpPath);
  boxes.Expect(BoxKind::Error, "No space left on device: " + vmpPath);
  MF().File_SaveClick();
  platform::WholeFileWriteSeamsForTests().beforePlacing = nullptr;
  boxes.ExpectDone();
  EXPECT_EQ(CardBuilder::ReadFile(vmpPath), before);
  EXPECT_EQ(HistoryEntries().size(), 1U);  // the save that went ahead
}

// A frame the copy would replace that cannot be read first: the question comes before anything
// is written. No writes nothing and records nothing; Yes writes, the entry naming the gap.
TEST_F(HistoryPage, AFrameThatCannotBeReadFirstIsAskedAboutBeforeTheCopyWrites) {
  StartWith(true, "[Port]\nVerify=0\n");  // the worn frame would fail its read-back
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(cardPath);
  model->Card().FailReads(6 * 64 + 63);  // the last frame of entry 6, the save's second block
  const std::string question =
      "1 frames of the card could not be read first, so this write cannot be undone in full. "
      "Write anyway?";
  boxes.ExpectAny(BoxKind::Retry, false);
  boxes.Expect(BoxKind::Confirm, question, false);
  CopyOntoTheCard();
  boxes.ExpectDone();
  EXPECT_EQ(model->Card().Writes(), 0U);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  EXPECT_TRUE(HistoryEntries().empty());
  EXPECT_EQ(MF().ProBar1->Position(), 0);
  EXPECT_EQ(MF().ProBar2->Position(), 0);
  EXPECT_FALSE(W().Busy());

  boxes.ExpectAny(BoxKind::Retry, false);
  boxes.Expect(BoxKind::Confirm, question, true);
  Select(FileList(), {4});
  MF().FtoMClick();
  boxes.ExpectDone();
  EXPECT_EQ(Entries(Card()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  const std::vector<core::HistoryEntry> entries = HistoryEntries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].UnreadableFrames(), 1U);
}

// A history that cannot be written (its place is a file) stops a copy, a delete and All Copy
// onto the card before anything is written, in the error box.
TEST_F(HistoryPage, AHistoryThatCannotBeWrittenStopsTheWriteInTheErrorBox) {
  CardBuilder::WriteFile(historyDir, {'x'});
  StartWith(true);
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(cardPath);
  const std::string error = "The history could not be written (" + historyDir +
                            " is not a directory): nothing was "
                            "written.";
  boxes.Expect(BoxKind::Error, error);
  CopyOntoTheCard();
  boxes.ExpectDone();

  MF().Mko_ListView1Click();
  Select(Card(), {3});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
  boxes.Expect(BoxKind::Error, error);
  MF().DelbClick();
  boxes.ExpectDone();

  boxes.Expect(BoxKind::Error, error);
  {
    const pagestest::SelectFunctionAnswer answer(*selfunc, gui::Tselfunc_win::kFileToCard);
    MF().alcopybClick();
  }
  boxes.ExpectDone();
  EXPECT_EQ(model->Card().Writes(), 0U);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  EXPECT_FALSE(W().Busy());
}

// The disk fills once the write has begun (the entry with every frame it replaces was synced;
// the record of a frame written cannot be added): a copy onto the card and a delete on it stop
// there in the error box, without the retry prompt. The frames written stay on the card, in the
// entry, and the entry undoes them to the byte. (All Copy records what it will write with the
// frames read first: it adds nothing to the entry while it writes.)
TEST_F(HistoryPage, AHistoryThatFailsPartWayStopsTheWriteInTheErrorBox) {
  constexpr std::uint64_t kWritten = 2;  // the frames that go out before the disk is full
  for (const std::string write : {"copy", "delete"}) {
    SCOPED_TRACE(write);
    if (window) {  // a fresh window, card and history for each write
      window.reset();
      std::filesystem::remove_all(historyDir);
      onCard = {};
      inFile = {};
    }
    StartWith(true);
    Open(filePath);
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(cardPath);
    const std::string entryPath = historyDir + "/1.entry";
    std::uint64_t writes = 0;
    model->Card().BeforeEachWrite([&](std::uint16_t) {
      if (++writes == kWritten) testsupport::FillTheDiskUnder(entryPath);
    });
    const std::string error = "The history could not be written (cannot write " + entryPath +
                              ": No space left on device): the write stopped part way, and "
                              "mekoru-cli undo can put back what it wrote.";
    if (write == "copy") {
      MF().Mko_ListView2Click();
      Select(FileList(), {4});
      boxes.Expect(BoxKind::Error, error);
      MF().FtoMClick();
    } else {
      MF().Mko_ListView1Click();
      Select(Card(), {3});
      boxes.Expect(BoxKind::Confirm, "Delete Data(s) in MemCard", true);
      boxes.Expect(BoxKind::Error, error);
      MF().DelbClick();
    }
    boxes.ExpectDone();
    model->Card().BeforeEachWrite(nullptr);
    EXPECT_EQ(model->Card().Writes(), kWritten);
    EXPECT_FALSE(W().Busy());
    const std::vector<core::HistoryEntry> entries = HistoryEntries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_FALSE(entries[0].finished);
    ASSERT_NE(CardBuilder::ReadFile(cardPath), before);
    MF().MemCard_AccClick();
    UndoNewest();
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  }
}

}  // namespace
