// The card writes that know their frames (undelete, edit, icon-set, check --repair, undo) read
// every frame they will replace before the first is written, over the MemCARDuino model: the
// entry as it stands when the first frame goes out holds them all, and undoes the whole write; a
// frame that cannot be read first refuses the write with nothing written, and --history-gaps
// writes anyway. Over the virtual card its image file is kept whole before the first frame. A
// history that fails once the write has begun stops it there, without retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "cli/Png.h"
#include "core/WriteHistory.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"
#include "support/CardBuilder.h"
#include "support/FullDisk.h"
#include "support/ReaderModels.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::SerialReaderModel;

// Entry 1: a save of two icon frames; entries 3 and 4: a deleted save; entries 7 and 9: free
// entries whose check bytes went stale (what check --repair puts right).
CardBuilder TheCard() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = 2});
  b.AddSave(
      {.entries = {3, 4}, .title = "DELETED", .iconFrames = 1, .deleted = true, .dataSeed = 4});
  b.SetDirByte(7, 0x40, 0x99, false);
  b.SetDirByte(9, 0x41, 0x66, false);
  return b;
}

struct Case {
  std::string name;
  std::vector<std::string> setUp;  // run first, recorded (the write the undo takes back)
  std::vector<std::string> args;   // ICON: the picture
  std::size_t frames;              // the frames the write replaces
  std::uint16_t last;              // the frame it writes last (block * 64 + frame)
  int readsBefore;                 // the reads of that frame before the write reads it first
};

std::vector<Case> Cases() {
  return {
      // The last block's entry first, the first block's last.
      {"undelete", {}, {"undelete", "card", "--entry", "3"}, 2, 3, 2},
      {"edit", {}, {"edit", "card", "--entry", "1", "--identifier", "RENAMED"}, 1, 1, 2},
      // The icon frames first, the palette frame last.
      {"icon-set", {}, {"icon-set", "card", "--entry", "1", "--from", "ICON"}, 3, 64, 4},
      {"check --repair", {}, {"check", "card", "--repair"}, 2, 9, 1},
      {"undo", {"delete", "card", "--entry", "1"}, {"undo", "card"}, 1, 1, 2},
  };
}

// A run whose history is in its own directory, the card behind the MemCARDuino model (or the
// virtual card).
struct ReadFirstRun : Fixture {
  std::string history = File("history");
  std::string cardPath = File("card.mcr");
  std::unique_ptr<SerialReaderModel> model;
  bool overVirtual = false;
  explicit ReadFirstRun(bool virtualCard = false) : overVirtual(virtualCard) {
    const std::string ini = "[History]\nDir=" + history + "\n";
    CardBuilder::WriteFile(File("Mekoru.ini"), std::vector<std::uint8_t>(ini.begin(), ini.end()));
    TheCard().WriteRaw(cardPath);
    // Two icon frames side by side.
    std::vector<std::uint32_t> strip(std::size_t{32} * 16);
    for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = i % 32 < 16 ? 0xF80000 : 0x00F800;
    CardBuilder::WriteFile(File("icon.png"), cli::EncodePng(32, 16, strip));
    model = std::make_unique<SerialReaderModel>(SerialReaderModel::Kind::Memcarduino, cardPath);
  }
  testsupport::ModelCard& Card() const { return model->Card(); }
  std::vector<std::string> HistoryLines() const { return Lines((*this)({"history"}).out); }
  // The newest entry file of the history.
  std::string NewestEntry() const {
    std::string newest;
    std::uint64_t id = 0;
    for (const auto& item : std::filesystem::directory_iterator(history)) {
      const std::string name = item.path().filename().string();
      if (!name.ends_with(".entry")) continue;
      const std::uint64_t n = std::stoull(name);
      if (n >= id) {
        id = n;
        newest = item.path().string();
      }
    }
    return newest;
  }
  // args (ICON: the picture) onto the card.
  clitest::Result Run(std::vector<std::string> args, std::vector<std::string> more = {}) const {
    for (std::string& a : args)
      if (a == "ICON") a = File("icon.png");
    args.insert(args.end(), {"--yes", "--retries", "0", "--device",
                             overVirtual ? "virtual:" + cardPath : model->Device()});
    args.insert(args.end(), more.begin(), more.end());
    return (*this)(args);
  }
  // The write the case's write comes after, recorded; false after failing the test.
  bool SetUp(const Case& c) const {
    if (c.setUp.empty()) return true;
    const clitest::Result set = Run(c.setUp);
    EXPECT_EQ(set.status, cli::kExitOk) << set;
    return set.status == cli::kExitOk;
  }
};

// The entry as it stands when the write's first frame goes out holds every frame the write
// replaces, with what it held. Killed as any frame goes out (the card and the history as they
// stood then), the write is undone to the byte.
TEST(CliHistoryReadFirst, TheEntryHoldsEveryFrameBeforeTheFirstIsWritten) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ReadFirstRun run;
    if (!run.SetUp(c)) continue;
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    // The entry file and the card as each frame goes out (the model thread, while the command
    // waits for its answer).
    struct Kill {
      std::string entry;
      std::vector<std::uint8_t> card;
    };
    std::vector<Kill> kills;
    run.Card().BeforeEachWrite([&](std::uint16_t) {
      kills.push_back(
          {platform::ReadWholeFile(run.NewestEntry()), CardBuilder::ReadFile(run.cardPath)});
    });
    const clitest::Result wrote = run.Run(c.args);
    run.Card().BeforeEachWrite(nullptr);
    ASSERT_EQ(wrote.status, cli::kExitOk) << wrote;
    ASSERT_NE(CardBuilder::ReadFile(run.cardPath), before);
    ASSERT_FALSE(kills.empty());

    for (std::size_t k = 0; k < kills.size(); ++k) {
      SCOPED_TRACE("killed at frame " + std::to_string(k + 1) + " of " +
                   std::to_string(kills.size()));
      // The history holds nothing but the entry as it stood then, the card what it held.
      std::filesystem::remove_all(run.history);
      std::filesystem::create_directories(run.history);
      CardBuilder::WriteFile(
          run.history + "/1.entry",
          std::vector<std::uint8_t>(kills[k].entry.begin(), kills[k].entry.end()));
      const std::vector<core::HistoryEntry> entries =
          core::WriteHistory(core::ReadHistorySettings(run.File("Mekoru.ini"))).Entries();
      ASSERT_EQ(entries.size(), 1U);
      ASSERT_EQ(entries[0].frames.size(), c.frames);
      for (const core::HistoryFrame& f : entries[0].frames)
        EXPECT_TRUE(f.readable &&
                    std::equal(f.before.begin(), f.before.end(),
                               before.begin() + static_cast<std::ptrdiff_t>(
                                                    card::FrameOffset(f.block, f.frame))))
            << "block " << int{f.block} << ", frame " << int{f.frame};
      CardBuilder::WriteFile(run.cardPath, kills[k].card);
      run.model =
          std::make_unique<SerialReaderModel>(SerialReaderModel::Kind::Memcarduino, run.cardPath);
      const clitest::Result undone = run.Run({"undo", "1"});
      ASSERT_EQ(undone.status, cli::kExitOk) << undone;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    }
  }
}

// Over the virtual card the image file is recorded whole before the first frame goes to it: each
// of these writes is undone to the byte.
TEST(CliHistoryReadFirst, OverTheVirtualCardEachWriteIsUndoneToTheByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ReadFirstRun run(true);
    if (!run.SetUp(c)) continue;
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    const clitest::Result wrote = run.Run(c.args);
    ASSERT_EQ(wrote.status, cli::kExitOk) << wrote;
    ASSERT_NE(CardBuilder::ReadFile(run.cardPath), before);
    const clitest::Result undone = run.Run({"undo", "card"});
    ASSERT_EQ(undone.status, cli::kExitOk) << undone;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
  }
}

// A frame the write replaces that cannot be read first (the card's and the command's own reads
// of it went well, its read first fails) refuses the write before anything is written;
// --history-gaps writes anyway.
TEST(CliHistoryReadFirst, AFrameThatCannotBeReadFirstRefusesTheWriteUnlessHistoryGaps) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ReadFirstRun run;
    if (!run.SetUp(c)) continue;
    const std::size_t entries = run.HistoryLines().size();
    const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
    const std::uint64_t writes = run.Card().Writes();
    run.Card().FailReadOnce(c.last, c.readsBefore);
    const clitest::Result refused = run.Run(c.args);
    EXPECT_EQ(refused.status, cli::kExitFailed);
    const std::string command = c.args[0];
    EXPECT_TRUE(clitest::HasLine(refused.err, "mekoru-cli: " + command +
                                                  ": 1 frames of the card could not be read "
                                                  "first, so this write cannot be undone in full; "
                                                  "--history-gaps writes anyway; nothing was "
                                                  "written"))
        << refused;
    EXPECT_EQ(run.Card().Writes(), writes);
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
    EXPECT_EQ(run.HistoryLines().size(), entries);

    run.Card().FailReadOnce(c.last, c.readsBefore);
    const clitest::Result gaps = run.Run(c.args, {"--history-gaps"});
    ASSERT_EQ(gaps.status, cli::kExitOk) << gaps;
    EXPECT_NE(CardBuilder::ReadFile(run.cardPath), before);
    const std::vector<std::string> listed = run.HistoryLines();
    ASSERT_EQ(listed.size(), entries + 1);
    EXPECT_NE(listed[0].find("(1 frames could not be read first)"), std::string::npos) << listed[0];
  }
}

// The disk fills once the write has begun (the entry with every frame it replaces was synced,
// the record of the second frame written cannot be added): the write stops there, without
// retries, and says so; the frame written is in the entry, which undoes it to the byte.
TEST(CliHistoryReadFirst, AHistoryThatFailsPartWayStopsTheWrite) {
  ReadFirstRun run;
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(run.cardPath);
  const std::string entryPath = run.history + "/1.entry";
  bool full = false;
  run.Card().BeforeEachWrite([&](std::uint16_t) {
    if (!std::exchange(full, true)) testsupport::FillTheDiskUnder(entryPath);
  });
  // The retries as they are by default.
  const clitest::Result stopped =
      run({"icon-set", "card", "--entry", "1", "--from", run.File("icon.png"), "--yes", "--device",
           run.model->Device()});
  run.Card().BeforeEachWrite(nullptr);
  EXPECT_EQ(stopped.status, cli::kExitFailed);
  const std::string error = "The history could not be written (cannot write " + entryPath +
                            ": No space left on device): the write stopped part way, and "
                            "mekoru-cli undo can put back what it wrote.";
  EXPECT_TRUE(clitest::HasLine(stopped.err, error)) << stopped;
  EXPECT_TRUE(clitest::HasLine(stopped.err,
                               "mekoru-cli: icon-set: the icon of the save at entry "
                               "1 was not written in full (block 1, frame 1: " +
                                   error + ")"))
      << stopped;
  EXPECT_EQ(stopped.err.find("Retry"), std::string::npos) << stopped;
  EXPECT_EQ(run.Card().Writes(), 1U);
  ASSERT_NE(CardBuilder::ReadFile(run.cardPath), before);
  const clitest::Result undone = run.Run({"undo", "1"});
  ASSERT_EQ(undone.status, cli::kExitOk) << undone;
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), before);
}

}  // namespace
