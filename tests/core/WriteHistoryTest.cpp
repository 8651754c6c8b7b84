// The write history: what a write to an image file or a card replaced is recorded before the
// write, and an undo puts it back to the byte; a target changed since is refused; a write cut
// short is undone too; a frame that cannot be read first stops the write unless gaps are
// allowed; the limits drop the oldest entries; a history that is off records nothing.
#include "core/WriteHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/JobType.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/ProfileFile.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/TransferCards.h"
#include "support/ViewTestSupport.h"

namespace {

using testsupport::CardBuilder;
using testsupport::InTheFile;
using testsupport::OnTheCard;
using testsupport::SerialReaderModel;
using viewtest::ViewTheCardOn;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

core::HistorySettings In(const testsupport::TempDir& dir) {
  core::HistorySettings s;
  s.dir = dir.File("state/mekoru/history");
  return s;
}

// Writes text over file, the write recorded in history as command; words: what it did.
void RecordedWrite(const core::WriteHistory& history, const std::string& command,
                   const std::string& file, std::string_view text, const std::string& words = "") {
  core::HistoryRecorder rec(history, command);
  rec.HookFiles();
  platform::WriteFileAtomically(file, text);
  rec.Finish(words);
}

TEST(WriteHistory, HashIsSha256) {
  EXPECT_EQ(core::HashHex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::vector<std::uint8_t> abc = Bytes("abc");
  EXPECT_EQ(core::HashHex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<std::uint8_t> two =
      Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(core::HashHex(two), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(WriteHistory, SettingsAndDefaultDirectory) {
  const platform::ProfileText none;
  const char* was = std::getenv("XDG_STATE_HOME");
  const std::string kept = was ? was : "";
  ::setenv("XDG_STATE_HOME", "/tmp/state-here", 1);
  EXPECT_EQ(core::ReadHistorySettings(none).dir, "/tmp/state-here/mekoru/history");
  EXPECT_TRUE(core::ReadHistorySettings(none).keep);
  EXPECT_EQ(core::ReadHistorySettings(none).maxBytes, 256ULL << 20);
  EXPECT_EQ(core::ReadHistorySettings(none).days, 90);
  if (was)
    ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  const platform::ProfileText set("[History]\nDir=/x/y\nKeep=0\nMaxMiB=3\nDays=7\n");
  const core::HistorySettings s = core::ReadHistorySettings(set);
  EXPECT_EQ(s.dir, "/x/y");
  EXPECT_FALSE(s.keep);
  EXPECT_EQ(s.maxBytes, 3ULL << 20);
  EXPECT_EQ(s.days, 7);
}

TEST(WriteHistory, AFileWriteIsRecordedAndUndoneToTheByte) {
  testsupport::TempDir dir;
  const core::WriteHistory history(In(dir));
  const std::string file = dir.File("card.vmp");
  CardBuilder::WriteFile(file, Bytes("what it was"));
  RecordedWrite(history, "copy", file, "what the write left", "copied 1 save into entry 2");
  // Nothing after the recorder: another write is not recorded.
  const std::vector<core::HistoryEntry> entries = history.Entries();
  ASSERT_EQ(entries.size(), 1U);
  const core::HistoryEntry& e = entries[0];
  EXPECT_EQ(e.command, "copy");
  EXPECT_EQ(e.words, "copied 1 save into entry 2");
  EXPECT_TRUE(e.finished);
  EXPECT_EQ(e.before, Bytes("what it was"));
  struct stat st {};
  ASSERT_EQ(::stat(e.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(history.Settings().dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);

  const core::UndoCheck check = core::CheckFileUndo(e);
  EXPECT_TRUE(check.differences.empty());
  EXPECT_TRUE(check.nothingToDo.empty());
  core::UndoFile(e);
  EXPECT_EQ(CardBuilder::ReadFile(file), Bytes("what it was"));
  EXPECT_FALSE(core::CheckFileUndo(e).nothingToDo.empty());
}

TEST(WriteHistory, AFileChangedSinceIsNamedAndAHistoryThatCannotBeWrittenStopsTheWrite) {
  testsupport::TempDir dir;
  const core::WriteHistory history(In(dir));
  const std::string file = dir.File("card.mcr");
  CardBuilder::WriteFile(file, Bytes("old"));
  RecordedWrite(history, "delete", file, "new");
  CardBuilder::WriteFile(file, Bytes("someone else's"));
  const core::UndoCheck check = core::CheckFileUndo(history.Entries().at(0));
  ASSERT_EQ(check.differences.size(), 1U);
  EXPECT_NE(check.differences[0].find("was changed since the write"), std::string::npos);

  // The history's place is a file: nothing is written.
  core::HistorySettings blocked;
  blocked.dir = dir.File("in-the-way");
  CardBuilder::WriteFile(blocked.dir, Bytes("x"));
  const core::WriteHistory cannot(blocked);
  core::HistoryRecorder rec(cannot, "copy");
  rec.HookFiles();
  EXPECT_THROW(platform::WriteFileAtomically(file, std::string_view("lost")), platform::IoError);
  EXPECT_EQ(CardBuilder::ReadFile(file), Bytes("someone else's"));
}

TEST(WriteHistory, KeepZeroRecordsNothing) {
  testsupport::TempDir dir;
  core::HistorySettings off = In(dir);
  off.keep = false;
  const core::WriteHistory history(off);
  const std::string file = dir.File("card.mcr");
  CardBuilder::WriteFile(file, Bytes("old"));
  RecordedWrite(history, "copy", file, "new");
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_FALSE(platform::FileExists(off.dir));
}

TEST(WriteHistory, TheLimitsDropTheOldestEntries) {
  testsupport::TempDir dir;
  core::HistorySettings small = In(dir);
  small.maxBytes = 3000;  // two entries of a 1000-byte file fit, not three
  const core::WriteHistory history(small);
  const std::string file = dir.File("card.mcr");
  for (int i = 0; i < 4; ++i) {
    CardBuilder::WriteFile(file, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)));
    RecordedWrite(history, "write " + std::to_string(i), file, "x");
  }
  std::vector<core::HistoryEntry> left = history.Entries();
  ASSERT_EQ(left.size(), 2U);
  EXPECT_EQ(left[0].command, "write 3");
  EXPECT_EQ(left[1].command, "write 2");

  // Days: an entry older than that goes, the newest stays whatever its age.
  core::HistorySettings week = small;
  week.days = 7;
  week.maxBytes = 1ULL << 30;
  const core::WriteHistory aged(week);
  aged.Prune(left[1].time + 7 * 86400L + 1);
  left = aged.Entries();
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].command, "write 3");
  aged.Prune(left[0].time + 700 * 86400L);
  EXPECT_EQ(aged.Entries().size(), 1U);
}

// A card view over the MemCARDuino model, its card image file at path.
struct ModelCardView {
  explicit ModelCardView(const std::string& path)
      : model(SerialReaderModel::Kind::Memcarduino, path) {
    ViewTheCardOn(view, model.Device());
  }
  SerialReaderModel model;
  core::CardCore view;
};

// A history in a directory of its own, a card (OnTheCard) whose image file is cardPath, its bytes
// before any write, and the image file the copies take their save from (InTheFile), loaded.
class WriteHistoryOnACard : public ::testing::Test {
 protected:
  void SetUp() override {
    OnTheCard().WriteRaw(cardPath);
    before = CardBuilder::ReadFile(cardPath);
    InTheFile().WriteRaw(dir.File("in.mcr"));
    image.FileName = dir.File("in.mcr");
    ASSERT_TRUE(image.LoadContents());
  }
  // The card as it was before any write.
  void PutTheCardBack() const { CardBuilder::WriteFile(cardPath, before); }

  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const core::WriteHistory history{In(dir)};
  const std::string cardPath = dir.File("card.mcr");
  std::vector<std::uint8_t> before;
  core::CardCore image;
};

// The program killed before write number cut of the card goes out (the history's hook sees
// only the writes before it).
void KillAtWrite(core::CardCore& card, int cut) {
  auto recorded = card.CardAccessor()->BeforeWrite;
  auto writes = std::make_shared<int>(0);
  card.CardAccessor()->BeforeWrite = [recorded, writes, cut](std::uint8_t b, std::uint8_t f,
                                                             const card::Frame& d,
                                                             std::string& err) {
    if ((*writes)++ == cut) {
      err = "killed";
      return false;
    }
    return recorded(b, f, d, err);
  };
}

// Undoes the newest entry of history onto the card view.
void UndoNewest(const core::WriteHistory& history, core::CardCore& card) {
  const std::vector<core::HistoryEntry> entries = history.Entries();
  ASSERT_FALSE(entries.empty());
  const core::HistoryEntry& e = entries[0];
  ASSERT_EQ(e.kind, core::HistoryEntry::Kind::Card);
  const core::UndoCheck check = core::CheckCardUndo(e, card);
  ASSERT_FALSE(check.differentCard);
  ASSERT_TRUE(check.differences.empty()) << check.differences[0];
  std::string err;
  ASSERT_TRUE(core::UndoCard(card, check, err)) << err;
}

TEST_F(WriteHistoryOnACard, CardWritesOverAReaderAreUndoneToTheByte) {
  ModelCardView card(cardPath);
  ASSERT_TRUE(card.view.LoadContents());

  // A copy onto the card.
  {
    core::HistoryRecorder rec(history, "copy");
    rec.HookCard(card.view);
    ASSERT_TRUE(card.view.CopySelectedFrom(image, 4));
    rec.Finish("copied 1 save");
  }
  ASSERT_NE(CardBuilder::ReadFile(cardPath), before);
  const core::HistoryEntry copy = history.Entries().at(0);
  EXPECT_EQ(copy.target, card.model.Device());
  EXPECT_EQ(copy.frames.size(), 2U * card::kFramesPerBlock + 2U);  // two blocks, two entries
  UndoNewest(history, card.view);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);

  // A delete.
  {
    core::HistoryRecorder rec(history, "delete");
    rec.HookCard(card.view);
    ASSERT_TRUE(card.view.LoadContents());
    ASSERT_TRUE(card.view.DeleteSelected(3));
    rec.Finish("deleted 1 save");
  }
  ASSERT_NE(CardBuilder::ReadFile(cardPath), before);
  UndoNewest(history, card.view);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);

  // All Copy onto the card (a whole-card write reads the whole card first).
  {
    core::HistoryRecorder rec(history, "restore");
    rec.HookCard(card.view);
    EXPECT_EQ(rec.PreReadWholeCard(), 0);
    ASSERT_TRUE(card.view.CopyAllFrom(image));
    rec.Finish("whole card replaced");
  }
  ASSERT_EQ(CardBuilder::ReadFile(cardPath), CardBuilder::ReadFile(dir.File("in.mcr")));
  EXPECT_EQ(history.Entries().at(0).frames.size(),
            std::size_t{card::kBlockCount} * card::kFramesPerBlock);
  UndoNewest(history, card.view);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  EXPECT_EQ(history.Entries().size(), 3U);
}

// On a card whose broken-frame list names frames (block 3, frame 7 and block 5, frame 2, kept at
// block 0, frames 36 and 37), the history reads each frame at the place the write puts it: a
// whole-card write every frame where it lies, a copy a listed frame at its replacement. The undo
// puts the card back to the byte, and the card's reads still take a listed frame at its
// replacement.
TEST_F(WriteHistoryOnACard, WritesOntoACardWithBrokenFramesAreUndoneToTheByte) {
  CardBuilder broken = OnTheCard();
  broken.BreakFrame(0, 3, 7).BreakFrame(1, 5, 2);
  enum class Write { WholeCardToldItsImage, WholeCard, CopyReadFirst, Copy };
  const struct {
    const char* name;
    Write write;
  } cases[] = {
      {"a whole-card write told its image", Write::WholeCardToldItsImage},
      {"a whole-card write", Write::WholeCard},
      {"a copy read first", Write::CopyReadFirst},
      {"a copy", Write::Copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broken.WriteRaw(cardPath);
    const std::vector<std::uint8_t> was = CardBuilder::ReadFile(cardPath);
    {
      ModelCardView card(cardPath);
      ASSERT_TRUE(card.view.LoadContents());
      core::HistoryRecorder rec(history, "restore");
      rec.HookCard(card.view);
      switch (c.write) {
        case Write::WholeCardToldItsImage:
        case Write::WholeCard:
          EXPECT_EQ(rec.PreReadWholeCard(), 0);
          if (c.write == Write::WholeCardToldItsImage)
            rec.WillWrite(image.FileAccessor()->Image.Bytes());
          rec.RecordPreRead();
          ASSERT_TRUE(card.view.CopyAllFrom(image));
          break;
        case Write::CopyReadFirst:
          EXPECT_EQ(rec.PreReadFrames(card.view.FramesCopiesWrite(image, {4})), 0);
          rec.RecordPreRead();
          ASSERT_TRUE(card.view.CopySelectedFrom(image, 4));
          break;
        case Write::Copy:
          ASSERT_TRUE(card.view.CopySelectedFrom(image, 4));
          break;
      }
      rec.Finish("written");
    }
    ASSERT_NE(CardBuilder::ReadFile(cardPath), was);
    ModelCardView again(cardPath);
    ASSERT_TRUE(again.view.LoadContents());
    UndoNewest(history, again.view);
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), was);
    ModelCardView after(cardPath);
    ASSERT_TRUE(after.view.LoadContents());
    card::Frame listed{};
    ASSERT_TRUE(after.view.ReadBlockWithRetry(5, 2, listed));
    EXPECT_EQ(listed, broken.FrameAt(0, 37));
  }
}

TEST_F(WriteHistoryOnACard, AnUndoOntoAnotherCardOrAChangedFrameIsRefused) {
  {
    ModelCardView card(cardPath);
    ASSERT_TRUE(card.view.LoadContents());
    core::HistoryRecorder rec(history, "copy");
    rec.HookCard(card.view);
    ASSERT_TRUE(card.view.CopySelectedFrom(image, 4));
    rec.Finish("");
  }
  const core::HistoryEntry e = history.Entries().at(0);
  const auto checkOn = [&](const std::vector<std::uint8_t>& cardBytes) {
    CardBuilder::WriteFile(cardPath, cardBytes);
    ModelCardView card(cardPath);
    EXPECT_TRUE(card.view.LoadContents());
    return core::CheckCardUndo(e, [&](std::uint8_t b, std::uint8_t f, card::Frame& out) {
      return card.view.ReadBlockWithRetry(b, f, out);
    });
  };
  const std::vector<std::uint8_t> after = CardBuilder::ReadFile(cardPath);
  // A frame of the copied save changed since.
  std::vector<std::uint8_t> changed = after;
  const std::size_t copiedBlock = e.frames.at(10).block;
  changed[copiedBlock * card::kBlockSize + std::size_t{5} * card::kFrameSize + 7] ^= 0x55;
  const core::UndoCheck frameChanged = checkOn(changed);
  EXPECT_FALSE(frameChanged.differentCard);
  ASSERT_EQ(frameChanged.differences.size(), 1U);
  EXPECT_EQ(frameChanged.differences[0],
            "block " + std::to_string(copiedBlock) +
                ", frame 5 holds neither what it held before nor what the write put there");
  // Another card altogether.
  CardBuilder other;
  other.AddSave({.entries = {2}, .title = "ANOTHER CARD", .iconFrames = 1, .dataSeed = 9});
  EXPECT_TRUE(checkOn(other.RawBytes()).differentCard);
}

TEST_F(WriteHistoryOnACard, AWriteCutShortAtAnyFrameIsUndoneToTheStateBefore) {
  boxes.AllowAll(false);
  std::mt19937 random(31);  // the same frames on every run
  // What the recorder knows before the first frame goes out: nothing (each frame is recorded as
  // it is written); the whole card read first; that and what the write puts into each frame;
  // the copy's frames read first.
  enum class First : std::uint8_t { Nothing, WholeCard, WholeCardAndItsNewContent, CopysFrames };
  for (int run = 0; run < 8; ++run) {
    PutTheCardBack();
    const auto first = static_cast<First>(run % 4);
    const bool whole = first == First::WholeCard || first == First::WholeCardAndItsNewContent;
    const bool copyReadFirst = first == First::CopysFrames;
    const int total = whole ? card::kBlockCount * card::kFramesPerBlock : 2 * 64 + 2;
    const int cut = std::uniform_int_distribution<int>(1, total - 1)(random);
    ModelCardView card(cardPath);
    ASSERT_TRUE(card.view.LoadContents());
    {
      core::HistoryRecorder rec(history, "copy");
      rec.HookCard(card.view);
      if (whole) rec.PreReadWholeCard();
      if (first == First::WholeCardAndItsNewContent)
        rec.WillWrite(image.FileAccessor()->Image.Bytes());
      if (copyReadFirst) {
        EXPECT_EQ(rec.PreReadFrames(card.view.FramesCopiesWrite(image, {4})), 0);
      }
      if (whole || copyReadFirst) rec.RecordPreRead();
      // The program is killed before frame number cut goes out: the recorder is never finished.
      KillAtWrite(card.view, cut);
      EXPECT_FALSE(whole ? card.view.CopyAllFrom(image) : card.view.CopySelectedFrom(image, 4));
      card.view.CardAccessor()->BeforeWrite = nullptr;
    }
    ASSERT_NE(CardBuilder::ReadFile(cardPath), before) << "cut at " << cut;
    EXPECT_FALSE(history.Entries().at(0).finished);
    UndoNewest(history, card.view);
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), before) << "cut at " << cut;
  }
}

TEST_F(WriteHistoryOnACard, AFrameThatCannotBeReadFirstStopsTheWriteUnlessGapsAreAllowed) {
  boxes.AllowAll(false);  // no retry of a frame that fails
  for (const bool gaps : {false, true}) {
    PutTheCardBack();
    ModelCardView card(cardPath);
    ASSERT_TRUE(card.view.LoadContents());
    card.model.Card().FailReads(2 * 64 + 9);   // block 2, frame 9: the copy's first free block
    card.view.CardAccessor()->Verify = false;  // a worn frame would fail its read-back
    core::HistoryRecorder rec(history, "copy");
    rec.allowGaps = gaps;
    rec.HookCard(card.view);
    EXPECT_EQ(card.view.CopySelectedFrom(image, 4), gaps);
    rec.Finish("");
    EXPECT_EQ(rec.UnreadableFrames(), 1);
    if (!gaps) {
      // The frames before the unreadable one were written: their entry puts them back.
      UndoNewest(history, card.view);
      EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
    } else {
      EXPECT_EQ(history.Entries().at(0).UnreadableFrames(), 1U);
    }
  }

  // A whole-card write knows of the frame before it writes anything.
  PutTheCardBack();
  ModelCardView card(cardPath);
  ASSERT_TRUE(card.view.LoadContents());
  card.model.Card().FailReads(7 * 64 + 30);
  core::HistoryRecorder rec(history, "restore");
  rec.HookCard(card.view);
  EXPECT_EQ(rec.PreReadWholeCard(), 1);
}

TEST_F(WriteHistoryOnACard, TheVirtualCardsWritesAreRecordedAsItsFileWhole) {
  core::CardCore card;
  ViewTheCardOn(card, "virtual:" + dir.Path() + "/./card.mcr");
  ASSERT_TRUE(card.LoadContents());
  {
    core::HistoryRecorder rec(history, "restore");
    rec.HookCard(card);
    rec.HookFiles();
    ASSERT_TRUE(card.CopyAllFrom(image));
    rec.Finish("whole card replaced");
  }
  const core::HistoryEntry e = history.Entries().at(0);
  EXPECT_EQ(e.kind, core::HistoryEntry::Kind::File);
  EXPECT_EQ(e.target, cardPath);  // the canonical path: one timeline with the file's own writes
  EXPECT_EQ(e.before, before);
  EXPECT_EQ(e.afterHash, core::HashHex(CardBuilder::ReadFile(cardPath)));
  {
    core::HistoryRecorder rec(history, "undo");
    rec.HookFiles();
    ASSERT_TRUE(core::CheckFileUndo(e).differences.empty());
    core::UndoFile(e);
    rec.Finish("undid entry");
  }
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  EXPECT_EQ(history.Entries().at(0).target, cardPath);  // the undo is recorded in turn
  EXPECT_EQ(history.Entries().at(0).command, "undo");
}

// The frames a copy or a delete will write, known before it writes: exactly the frames it then
// writes, in their order, for one save, two, a second refused (its title on the card already),
// too few free entries, and deletes.
TEST(WriteHistory, TheFramesACopyOrADeleteWritesAreKnownBeforeIt) {
  testsupport::ScriptedMessages boxes;
  boxes.AllowAll(false);
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  CardBuilder file = InTheFile();
  file.AddSave({.entries = {2}, .title = "SECOND", .dataSeed = 8});
  file.AddSave({.entries = {9}, .title = "ON THE CARD", .dataSeed = 10});
  file.AddSave({.entries = {10, 11, 12, 13, 14, 15}, .title = "LARGE", .dataSeed = 12});
  file.WriteRaw(dir.File("in.mcr"));
  core::CardCore image;
  image.FileName = dir.File("in.mcr");
  ASSERT_TRUE(image.LoadContents());
  using Place = card::TMko_Act::FramePlace;
  CardBuilder fuller;  // five entries free
  fuller.AddSave({.entries = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, .title = "TEN", .dataSeed = 3});
  struct Case {
    const char* name;
    bool copy;
    std::vector<std::uint8_t> entries;
    bool ontoTheFullerCard = false;
  };
  const std::vector<Case> cases = {
      {"one save of two blocks", true, {4}},
      {"two saves", true, {4, 2}},
      {"the second's title on the card", true, {2, 9, 4}},
      {"too few free entries for the second", true, {4, 10, 2}, true},
      {"a delete", false, {3}},
      {"two deletes", false, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (c.ontoTheFullerCard ? fuller : OnTheCard()).WriteRaw(cardPath);
    core::CardCore card;
    ViewTheCardOn(card, "virtual:" + cardPath);
    ASSERT_TRUE(card.LoadContents());
    const std::vector<Place> known =
        c.copy ? card.FramesCopiesWrite(image, c.entries) : card.FramesDeletesWrite(c.entries);
    std::vector<Place> written;
    card.CardAccessor()->BeforeWrite = [&](std::uint8_t b, std::uint8_t f, const card::Frame&,
                                           std::string&) {
      if (std::find(written.begin(), written.end(), Place{b, f}) == written.end())
        written.push_back({b, f});
      return true;
    };
    for (const std::uint8_t e : c.entries)
      if (!(c.copy ? card.CopySelectedFrom(image, e) : card.DeleteSelected(e))) break;
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(known == written) << known.size() << " frames known, " << written.size()
                                  << " written";
  }
}

// Read first, a frame of the copy that cannot be read is known before anything is written; a
// history that cannot be written is known before too; the copy read first is undone to the
// byte; one that writes nothing after all leaves no entry.
TEST_F(WriteHistoryOnACard, ACopyReadFirstKnowsItsGapsAndItsHistoryBeforeItWrites) {
  boxes.AllowAll(false);
  ModelCardView card(cardPath);
  ASSERT_TRUE(card.view.LoadContents());
  {
    // Entries 2 and 5 take the save: the last frame of its second block cannot be read.
    card.model.Card().FailReads(5 * 64 + 63);
    core::HistoryRecorder rec(history, "copy");
    rec.HookCard(card.view);
    EXPECT_EQ(rec.PreReadFrames(card.view.FramesCopiesWrite(image, {4})), 1);
    EXPECT_EQ(card.model.Card().Writes(), 0U);
    rec.Finish("");
  }
  EXPECT_TRUE(history.Entries().empty());

  ModelCardView again(cardPath);
  ASSERT_TRUE(again.view.LoadContents());
  {
    core::HistorySettings blocked;
    blocked.dir = dir.File("in-the-way");
    CardBuilder::WriteFile(blocked.dir, Bytes("x"));
    core::HistoryRecorder rec{core::WriteHistory(blocked), "copy"};
    rec.HookCard(again.view);
    EXPECT_EQ(rec.PreReadFrames(again.view.FramesCopiesWrite(image, {4})), 0);
    EXPECT_THROW(rec.RecordPreRead(), core::HistoryError);
    EXPECT_EQ(again.model.Card().Writes(), 0U);
  }
  {
    core::HistoryRecorder rec(history, "copy");
    rec.HookCard(again.view);
    EXPECT_EQ(rec.PreReadFrames(again.view.FramesCopiesWrite(image, {4})), 0);
    rec.RecordPreRead();
    ASSERT_TRUE(again.view.CopySelectedFrom(image, 4));
    rec.Finish("copied 1 save");
  }
  ASSERT_NE(CardBuilder::ReadFile(cardPath), before);
  ASSERT_EQ(history.Entries().size(), 1U);
  EXPECT_EQ(history.Entries()[0].frames.size(), 2U * card::kFramesPerBlock + 2U);
  UndoNewest(history, again.view);
  EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
}

// A write to the virtual card killed part way leaves its backing file's entry without the hash
// after: the undo checks it frame by frame (each as it was, or as the write put it) and names a
// frame changed since.
TEST_F(WriteHistoryOnACard, AVirtualCardWriteKilledPartWayIsCheckedBeforeItsUndo) {
  boxes.AllowAll(false);
  // The copy puts the save into blocks 2 and 5: killed at its 100th frame.
  constexpr std::size_t kWritten = 2 * card::kBlockSize + 7 * card::kFrameSize;
  constexpr std::size_t kNotWritten = 5 * card::kBlockSize + 60 * card::kFrameSize;
  constexpr std::size_t kElsewhere = 9 * card::kBlockSize + 3 * card::kFrameSize;
  struct Case {
    const char* name;
    std::size_t changedAt;  // a byte changed after the kill (0: none)
    const char* named;      // the frame the check names
  };
  const std::vector<Case> cases = {
      {"as the kill left it", 0, nullptr},
      {"a frame the write put there changed since", kWritten + 5, "block 2, frame 7"},
      {"a frame it had not reached changed since", kNotWritten + 1, "block 5, frame 60"},
      {"a frame it never writes changed since", kElsewhere + 100, "block 9, frame 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutTheCardBack();
    {
      core::CardCore card;
      ViewTheCardOn(card, "virtual:" + cardPath);
      ASSERT_TRUE(card.LoadContents());
      core::HistoryRecorder rec(history, "copy");
      rec.HookCard(card);
      rec.HookFiles();
      KillAtWrite(card, 100);
      EXPECT_FALSE(card.CopySelectedFrom(image, 4));
      card.CardAccessor()->BeforeWrite = nullptr;
    }  // never finished
    std::vector<std::uint8_t> now = CardBuilder::ReadFile(cardPath);
    ASSERT_NE(now, before);
    if (c.changedAt != 0) {
      now[c.changedAt] ^= 0x5A;
      CardBuilder::WriteFile(cardPath, now);
    }
    const core::HistoryEntry e = history.Entries().at(0);
    ASSERT_EQ(e.kind, core::HistoryEntry::Kind::File);
    EXPECT_TRUE(e.afterHash.empty());
    const core::UndoCheck check = core::CheckFileUndo(e);
    if (!c.named) {
      EXPECT_TRUE(check.differences.empty()) << check.differences.at(0);
      core::UndoFile(e);
      EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
      continue;
    }
    ASSERT_EQ(check.differences.size(), 1U);
    EXPECT_EQ(check.differences[0], e.target + ": " + c.named +
                                        " holds neither what it held before nor what the write "
                                        "put there");
  }
}

// A whole-card write told what it puts on the card records each frame's new hash with what the
// pre-read read, before the first frame goes out, so that its frame writes add nothing to the
// entry; a frame written with anything else is recorded as it goes; the undo takes it all back.
TEST_F(WriteHistoryOnACard, AWholeCardWriteToldItsImageRecordsEveryFrameBeforeTheFirst) {
  const card::CardImage& told = image.FileAccessor()->Image.Bytes();
  constexpr std::uint8_t kBlock = 7, kFrame = 9;  // a frame written twice more after the copy
  card::Frame other{};
  other.fill(0x5A);
  for (const bool virtualCard : {false, true}) {
    SCOPED_TRACE(virtualCard ? "the virtual card" : "the MemCARDuino model");
    PutTheCardBack();
    std::unique_ptr<ModelCardView> model;
    core::CardCore onVirtual;
    if (virtualCard)
      ViewTheCardOn(onVirtual, "virtual:" + cardPath);
    else
      model = std::make_unique<ModelCardView>(cardPath);
    core::CardCore& card = model ? model->view : onVirtual;
    ASSERT_TRUE(card.LoadContents());
    // The new hash of (block, frame) in the newest entry.
    const auto newHash = [&](std::uint8_t block, std::uint8_t frame) {
      const core::HistoryEntry newest = history.Entries().at(0);
      for (const core::HistoryFrame& f : newest.frames)
        if (f.block == block && f.frame == frame) return f.afterHash;
      return std::string("not recorded");
    };
    {
      core::HistoryRecorder rec(history, "restore");
      rec.HookCard(card);
      EXPECT_EQ(rec.PreReadWholeCard(), 0);
      rec.WillWrite(told);
      rec.RecordPreRead();
      const core::HistoryEntry recorded = history.Entries().at(0);
      EXPECT_EQ(recorded.kind,
                virtualCard ? core::HistoryEntry::Kind::File : core::HistoryEntry::Kind::Card);
      ASSERT_EQ(recorded.frames.size(), std::size_t{card::kBlockCount} * card::kFramesPerBlock);
      for (const core::HistoryFrame& f : recorded.frames) {
        const card::Frame to = card::GetFrame(told, f.block, f.frame);
        ASSERT_EQ(f.afterHash, core::HashHex(to)) << int{f.block} << "/" << int{f.frame};
      }
      const std::uintmax_t size = std::filesystem::file_size(recorded.path);
      ASSERT_TRUE(card.CopyAllFrom(image));
      EXPECT_EQ(std::filesystem::file_size(recorded.path), size);
      // Something else than it was told, then what it was told again.
      std::string err;
      card.WriteBlock(kBlock, kFrame, other, err);
      ASSERT_EQ(err, "");
      EXPECT_EQ(newHash(kBlock, kFrame), core::HashHex(other));
      card.WriteBlock(kBlock, kFrame, card::GetFrame(told, kBlock, kFrame), err);
      ASSERT_EQ(err, "");
      EXPECT_EQ(newHash(kBlock, kFrame), core::HashHex(card::GetFrame(told, kBlock, kFrame)));
      rec.Finish("whole card replaced");
    }
    ASSERT_EQ(CardBuilder::ReadFile(cardPath), CardBuilder::ReadFile(dir.File("in.mcr")));
    if (virtualCard) {
      const core::HistoryEntry e = history.Entries().at(0);
      const core::UndoCheck check = core::CheckFileUndo(e);
      ASSERT_TRUE(check.differences.empty()) << check.differences.at(0);
      core::UndoFile(e);
    } else {
      UndoNewest(history, card);
    }
    EXPECT_EQ(CardBuilder::ReadFile(cardPath), before);
  }
}

}  // namespace
