// mekoru-cli on the virtual card: backup, restore, copy and delete checked on the bytes of the
// card's image file and of the image files; the settings file, --device, --yes, the retry
// answers and the progress line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Console.h"
#include "support/TransferCards.h"

namespace {

using card::PutFrame;
using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using testsupport::OnTheCard;
using testsupport::SameImage;
using testsupport::WithByte;
namespace fs = std::filesystem;

constexpr const char* kNeedsYes = "writing to the memory card needs --yes; nothing was written";

// The file the copies and restores take from: two saves.
CardBuilder InTheFile() { return testsupport::InTheFileAndAnother(); }

struct CardRun : Fixture {
  std::string cardPath = File("card.mcr");
  std::string device = "virtual:" + cardPath;
  CardRun() { OnTheCard().WriteRaw(cardPath); }
};

TEST(CliCard, BackupReadsTheWholeCard) {
  CardRun run;
  const clitest::Result r = run({"backup", run.File("backup.mcr"), "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.err, "");  // not a terminal: no progress line
  EXPECT_EQ(r.out, "backed up the memory card to " + run.File("backup.mcr") + "\n");
  EXPECT_EQ(CardBuilder::ReadFile(run.File("backup.mcr")), OnTheCard().RawBytes());
}

TEST(CliCard, BackupOfACardThatCannotBeReadLeavesNoFile) {
  CardRun run;
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('R', 0, 0, -1); });
  const clitest::Result r = run({"backup", run.File("backup.mcr"), "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
  EXPECT_TRUE(
      HasLine(r.err, "mekoru-cli: backup: the memory card on " + run.device + " could not be read"))
      << r;
  EXPECT_FALSE(fs::exists(run.File("backup.mcr")));
}

// The backup is the rescue copy of a damaged card: one whose header frame lost its "MC" (or a
// blank one) is backed up frame for frame as it lies, with a warning that names the device and
// the repair.
TEST(CliCard, BackupOfACardWhoseHeaderIsDamagedTakesEveryFrameAndWarns) {
  for (const CardBuilder& card :
       {CardBuilder(OnTheCard()).SetHeader('X', 'X'), CardBuilder::Blank()}) {
    CardRun run;
    card.WriteRaw(run.cardPath);
    const clitest::Result r = run({"backup", run.File("backup.mcr"), "--device", run.device});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "mekoru-cli: backup: the header frame of the memory card on " + run.device +
                  " is damaged (it does not begin with \"MC\"; the window: \"This Card is not "
                  "formated!!\"): every frame is backed up as it lies; check card --repair mends "
                  "the header frame"}));
    EXPECT_EQ(CardBuilder::ReadFile(run.File("backup.mcr")), card.RawBytes());
  }
}

// A continuation's title is "(Link)" on the card and "(Link With N)" in an image file, as list's
// help says.
TEST(CliCard, ContinuationTitlesAreAsListsHelpSays) {
  CardRun run;  // a two-block save at entries 3 and 4
  std::string help = run({"list", "--help"}).out;
  std::replace(help.begin(), help.end(), '\n', ' ');
  EXPECT_NE(help.find("A continuation's title is \"(Link With N)\" in an image file, N being its "
                      "head, and \"(Link)\" on the card."),
            std::string::npos)
      << help;
  const auto titleOf4 = [&run](const std::vector<std::string>& args) {
    const nlohmann::json doc = nlohmann::json::parse(run(args).out);
    return doc["entries"][3]["title"].get<std::string>();
  };
  EXPECT_EQ(titleOf4({"list", "card", "--json", "--device", run.device}), "(Link)");
  EXPECT_EQ(titleOf4({"list", run.cardPath, "--json"}), "(Link With 3)");
}

TEST(CliCard, BackupThatFailsPartWayKeepsTheOldFile) {
  CardRun run;
  CardBuilder::WriteFile(run.File("backup.mcr"), {'o', 'l', 'd'});
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('R', 5, 0, -1); });
  const clitest::Result r =
      run({"backup", run.File("backup.mcr"), "--device", run.device, "--retries", "1"});
  EXPECT_EQ(r.status, cli::kExitFailed);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r;
  EXPECT_TRUE(lines[0].ends_with("ERROR(m). Retry This Flame ? -> Yes (retry 1 of 1)")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("ERROR(m). Retry This Flame ? -> No")) << lines[1];
  EXPECT_EQ(lines[2], "mekoru-cli: backup: the card was not read in full; " +
                          run.File("backup.mcr") + " was not written");
  EXPECT_EQ(CardBuilder::ReadFile(run.File("backup.mcr")),
            (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(run.spoiled, 2);
}

TEST(CliCard, RestoreNeedsYes) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  const clitest::Result r = run({"restore", run.File("in.mcr"), "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{std::string("mekoru-cli: restore: ") + kNeedsYes}));
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), OnTheCard().RawBytes());
}

TEST(CliCard, RestoreRetriesAFrameAtMostNTimes) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('W', 0, 7, -1); });
  const clitest::Result r =
      run({"restore", run.File("in.mcr"), "--yes", "--device", run.device, "--retries", "2"});
  EXPECT_EQ(r.status, cli::kExitFailed);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r;
  EXPECT_TRUE(lines[0].ends_with("-> Yes (retry 1 of 2)"));
  EXPECT_TRUE(lines[1].ends_with("-> Yes (retry 2 of 2)"));
  EXPECT_TRUE(lines[2].ends_with("-> No"));
  EXPECT_EQ(lines[3],
            "mekoru-cli: restore: the card was not written in full; the frames written before the "
            "failure stay on it");
  EXPECT_EQ(run.spoiled, 3);
}

TEST(CliCard, RestoreWritesTheWholeImageGettingOverFailedFrames) {
  CardRun run;
  InTheFile().WritePsv(run.File("in.psv"));
  // Two frames fail twice each; with two retries per frame both get through, although the copy
  // steps back over frame 6 (and writes it again) after each failure of frame 7.
  run.UseFaultyCard([](clitest::FaultyCard& card) {
    card.FailFrame('W', 0, 7, 2);
    card.FailFrame('W', 0, 8, 2);
  });
  const clitest::Result r =
      run({"restore", run.File("in.psv"), "--yes", "--device", run.device, "--retries", "2"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "restored " + run.File("in.psv") + " onto the memory card\n");
  EXPECT_EQ(Lines(r.err).size(), 4u) << r;
  EXPECT_EQ(run.spoiled, 4);
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), InTheFile().RawBytes());
}

// A write-protected virtual card (its image file read-only) is refused by every command that
// would write it, at once, with the reason and before any frame is tried: no retries of writes
// the card refuses whatever is sent, and nothing is recorded in the history.
TEST(CliCard, AWriteProtectedVirtualCardIsRefusedBeforeAnyWrite) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  ASSERT_EQ(
      run({"export", run.File("in.mcr"), "--entry", "4", "--out", run.File("save.mcs")}).status,
      cli::kExitOk);
  ASSERT_EQ(::chmod(run.cardPath.c_str(), 0444), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"delete", "card", "--entry", "1"},
      {"copy", run.File("in.mcr"), "card", "--entry", "4"},
      {"import", run.File("save.mcs"), "card"},
      {"restore", run.File("in.mcr")},
      {"format", "card"},
      {"edit", "card", "--entry", "1", "--identifier", "NEW"},
      {"check", "card", "--capacity"},
  };
  for (const bool asUser : {false, true}) {
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(args.front() + (asUser ? " as the file's owner" : " as root"));
      args.insert(args.end(), {"--yes", "--device", run.device});
      clitest::Result r;
      {
        std::optional<testsupport::ScopedNoPermissionOverride> user;
        if (asUser) user.emplace();
        r = run(args);
      }
      const std::string why = ::geteuid() == 0 && !asUser ? "Read-only file: " + run.cardPath
                                                          : "Permission denied: " + run.cardPath;
      EXPECT_EQ(r.status, cli::kExitFailed) << r;
      EXPECT_EQ(Lines(r.err),
                std::vector<std::string>{"mekoru-cli: " + args.front() + ": the memory card on " +
                                         run.device + " is write-protected (" + why +
                                         "); nothing was written"})
          << r;
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), OnTheCard().RawBytes());
    }
  }
  const clitest::Result history = run({"history", run.cardPath});
  EXPECT_EQ(history.out, "") << history;
}

// A whole-card write whose first frame fails says that nothing was written, not that the frames
// written before the failure stay.
TEST(CliCard, AWholeCardWriteThatFailsAtOnceSaysNoFrameWasWritten) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('W', 0, 0, -1); });
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"format", "card"}, {"restore", run.File("in.mcr")}}) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> line = args;
    line.insert(line.end(), {"--yes", "--device", run.device, "--retries", "0", "--no-verify"});
    const clitest::Result r = run(line);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_FALSE(lines.empty()) << r;
    EXPECT_EQ(lines.back(), "mekoru-cli: " + args.front() +
                                ": the card was not written: its first frame (block 0, frame 0) "
                                "failed, and no other was written")
        << r;
  }
}

// Standard error that makes a file the first time something is written to it: another writer
// making the copy's new target file while the copy runs (at its first retry prompt).
class MakesFileOnFirstWrite final : public std::stringbuf {
 public:
  explicit MakesFileOnFirstWrite(std::string path) : path_(std::move(path)) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Make();
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    Make();
    return std::stringbuf::overflow(c);
  }

 private:
  void Make() {
    if (std::exchange(made_, true)) return;
    std::ofstream(path_) << "another writer's";
  }
  std::string path_;
  bool made_ = false;
};

// A copy into a new file leaves a file that another writer made meanwhile as that writer made
// it, and fails naming it.
TEST(CliCard, CopyIntoANewFileThatAnotherWriterMadeMeanwhileLeavesItAlone) {
  CardRun run;
  run.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('R', 3, 10, 1); });
  const std::string target = run.File("new.mcr");
  MakesFileOnFirstWrite errBuffer(target);
  std::ostream err(&errBuffer);
  std::ostringstream out;
  const int status = cli::RunCli({"copy", "card", target, "--entry", "3", "--device", run.device},
                                 out, err, run.env);
  EXPECT_EQ(status, cli::kExitFailed);
  const std::vector<std::string> lines = Lines(errBuffer.str());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "mekoru-cli: copy: File exists: " + target);
  const std::string other = "another writer's";
  EXPECT_EQ(CardBuilder::ReadFile(target), std::vector<std::uint8_t>(other.begin(), other.end()));
}

TEST(CliCard, CopyIntoTheCardNeedsYes) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"copy", run.File("in.mcr"), "card", "--entry", "4", "--device",
                                 run.device},
        std::vector<std::string>{"delete", "card", "--entry", "1", "--device", run.device}}) {
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed);
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{"mekoru-cli: " + args[0] + ": " + kNeedsYes}));
  }
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), OnTheCard().RawBytes());
}

TEST(CliCard, CopyBothWaysAndDeleteOnTheCard) {
  CardRun run;
  const CardBuilder file = InTheFile();
  const CardBuilder onCard = OnTheCard();
  file.WriteRaw(run.File("in.mcr"));

  // File -> card: the lowest free entries 2 and 5, no header frame.
  clitest::Result r =
      run({"copy", run.File("in.mcr"), "card", "--entry", "4", "--yes", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "copied entry 4 to entry 2 (2 block(s))\n");
  card::CardImage expected = onCard.Image();
  PutFrame(expected, 0, 2, WithByte(file.DirFrame(4), card::kDirNext, 4));
  PutFrame(expected, 0, 5, WithByte(file.DirFrame(6), card::kDirNext, 0xFF));
  CopyBlock(expected, 2, file.Image(), 4);
  CopyBlock(expected, 5, file.Image(), 6);
  EXPECT_TRUE(SameImage(ImageFromFile(run.cardPath), expected));

  // Card -> file.
  r = run({"copy", "card", run.File("in.mcr"), "--entry", "3", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "copied entry 3 to entry 1 (2 block(s))\n");
  card::CardImage expectedFile = file.Image();
  PutFrame(expectedFile, 0, 1, WithByte(onCard.DirFrame(3), card::kDirNext, 1));
  PutFrame(expectedFile, 0, 2, WithByte(onCard.DirFrame(4), card::kDirNext, 0xFF));
  CopyBlock(expectedFile, 1, onCard.Image(), 3);
  CopyBlock(expectedFile, 2, onCard.Image(), 4);
  EXPECT_TRUE(SameImage(ImageFromFile(run.File("in.mcr")), expectedFile));

  // Delete on the card: the state bytes of the save's two blocks.
  r = run({"delete", "card", "--entry", "2", "--yes", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  PutFrame(expected, 0, 2, WithByte(card::GetFrame(expected, 0, 2), card::kDirState, 0xA1));
  PutFrame(expected, 0, 5, WithByte(card::GetFrame(expected, 0, 5), card::kDirState, 0xA3));
  EXPECT_TRUE(SameImage(ImageFromFile(run.cardPath), expected));
}

// A single save imported onto the card, and a deleted save brought back there.
TEST(CliCard, ImportAndUndeleteOnTheCard) {
  const CardBuilder file = InTheFile();
  card::CardImage imported = OnTheCard().Image();
  PutFrame(imported, 0, 2, file.DirFrame(9));
  CopyBlock(imported, 2, file.Image(), 9);
  const auto withSaveAt2 = [](bool deleted) {
    CardBuilder b = OnTheCard();
    b.AddSave({.entries = {2, 5}, .title = "DELETED", .deleted = deleted, .dataSeed = 8});
    return b;
  };
  const struct {
    const char* name;
    CardBuilder before;
    std::vector<std::string> args;  // SAVE: a single save of entry 9 of InTheFile
    std::string out;
    card::CardImage after;
  } cases[] = {
      {"import",
       OnTheCard(),
       {"import", "SAVE", "card"},
       "imported SAVE to entry 2 of the memory card (1 block(s))",
       imported},
      {"undelete",
       withSaveAt2(true),
       {"undelete", "card", "--entry", "2"},
       "brought back the save at entry 2 (2 block(s))",
       withSaveAt2(false).Image()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardRun run;
    c.before.WriteRaw(run.cardPath);
    file.WriteRaw(run.File("in.mcr"));
    const std::string save = run.File("save.mcs");
    ASSERT_EQ(run({"export", run.File("in.mcr"), "--entry", "9", "--out", save}).status,
              cli::kExitOk);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "SAVE" ? save : a);
    args.insert(args.end(), {"--yes", "--device", run.device});
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    std::string out = c.out;
    if (const auto at = out.find("SAVE"); at != std::string::npos) out.replace(at, 4, save);
    EXPECT_EQ(r.out, out + "\n");
    EXPECT_TRUE(SameImage(ImageFromFile(run.cardPath), c.after));
  }
}

TEST(CliCard, CopyRefusedByTheCardLeavesItUnchanged) {
  CardRun run;
  CardBuilder file;
  file.AddSave({.entries = {2}, .title = "ON THE CARD"});
  file.WriteRaw(run.File("in.mcr"));
  const clitest::Result r =
      run({"copy", run.File("in.mcr"), "card", "--entry", "2", "--yes", "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{"same file already exist ",
                                      "mekoru-cli: copy: entry 2 of " + run.File("in.mcr") +
                                          " was not copied; nothing was written to the card"}));
  EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), OnTheCard().RawBytes());
}

TEST(CliCard, RetriesAreCountedPerFrame) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  // Two different data frames fail once each: one retry per frame is enough for both.
  run.UseFaultyCard([](clitest::FaultyCard& card) {
    card.FailFrame('W', 2, 10, 1);
    card.FailFrame('W', 2, 11, 1);
    card.FailFrame('W', 5, 0, 1);
  });
  const clitest::Result r = run({"copy", run.File("in.mcr"), "card", "--entry", "4", "--yes",
                                 "--retries", "1", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r;
  for (const std::string& line : lines)
    EXPECT_TRUE(line.ends_with(". Retry This Flame ? -> Yes (retry 1 of 1)")) << line;

  // A frame that keeps failing is given up after the retries.
  CardRun again;
  InTheFile().WriteRaw(again.File("in.mcr"));
  again.UseFaultyCard([](clitest::FaultyCard& card) { card.FailFrame('W', 2, 10, -1); });
  const clitest::Result stuck = again({"copy", again.File("in.mcr"), "card", "--entry", "4",
                                       "--yes", "--retries", "3", "--device", again.device});
  EXPECT_EQ(stuck.status, cli::kExitFailed);
  EXPECT_EQ(again.spoiled, 4);
  EXPECT_TRUE(HasLine(
      stuck.err,
      "mekoru-cli: copy: entry 4 of " + again.File("in.mcr") +
          " was not copied in full; the frames written before the failure stay on the card"))
      << stuck;
}

// A directory frame whose transfer fails while the card's directory is read is read again, with
// the retries of --retries; one that keeps failing stops the command before anything is
// written, naming the entry. Read as they came, its bytes would make entry 1 look free (so the
// copy would overwrite the save there) or end the chain of 3-4-5 at block 4.
TEST(CliCard, AFailedDirectoryFrameIsReadAgainOrStopsTheCommand) {
  CardBuilder onCard;
  onCard.AddSave({.entries = {1}, .title = "ON THE CARD", .dataSeed = 2});
  onCard.AddSave({.entries = {3, 4, 5}, .title = "THREE ON THE CARD", .dataSeed = 4});
  const CardBuilder file = InTheFile();
  card::CardImage copiedTo2 = onCard.Image();
  PutFrame(copiedTo2, 0, 2, file.DirFrame(9));
  CopyBlock(copiedTo2, 2, file.Image(), 9);

  struct Case {
    const char* name;
    std::vector<std::string> args;  // the card's device and the files are added
    int failingEntry, failures;     // its directory frame's reads that fail (-1: all)
    int status;
    std::string lastLine;  // of standard output on success, of standard error otherwise
    card::CardImage cardAfter;
    int spoiled;  // transfers that failed
  };
  const std::string unread =
      "the directory of the memory card on DEVICE could not be read at entry ";
  const std::vector<Case> cases = {
      {"copy onto the card, entry 1 fails once",
       {"copy", "IN", "card", "--entry", "9", "--yes"},
       1,
       1,
       cli::kExitOk,
       "copied entry 9 to entry 2 (1 block(s))",
       copiedTo2,
       1},
      {"copy from the card, continuation 4 fails once",
       {"copy", "card", "OUT", "--entry", "3"},
       4,
       1,
       cli::kExitOk,
       "copied entry 3 to entry 1 (3 block(s))",
       onCard.Image(),
       1},
      {"copy onto the card, entry 1 keeps failing",
       {"copy", "IN", "card", "--entry", "9", "--yes", "--retries", "2"},
       1,
       -1,
       cli::kExitUnreadable,
       "mekoru-cli: copy: " + unread + "1; nothing was written",
       onCard.Image(),
       3},
      {"delete, entry 5 keeps failing",
       {"delete", "card", "--entry", "3", "--yes", "--retries", "1"},
       5,
       -1,
       cli::kExitUnreadable,
       "mekoru-cli: delete: " + unread + "5; nothing was written",
       onCard.Image(),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardRun run;
    onCard.WriteRaw(run.cardPath);
    file.WriteRaw(run.File("in.mcr"));
    run.UseFaultyCard(
        [&](clitest::FaultyCard& card) { card.FailFrame('R', 0, c.failingEntry, c.failures); });
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(a == "IN" ? run.File("in.mcr") : a == "OUT" ? run.File("out.mcr") : a);
    args.insert(args.end(), {"--device", run.device});
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    std::string lastLine = c.lastLine;
    if (const auto at = lastLine.find("DEVICE"); at != std::string::npos)
      lastLine.replace(at, 6, run.device);
    const std::vector<std::string> lines = Lines(c.status == cli::kExitOk ? r.out : r.err);
    ASSERT_FALSE(lines.empty()) << r;
    EXPECT_EQ(lines.back(), lastLine) << r;
    EXPECT_TRUE(SameImage(ImageFromFile(run.cardPath), c.cardAfter));
    EXPECT_EQ(run.spoiled, c.spoiled) << r;
  }
}

// An output file that cannot be created stops the command before the card is touched: exit 1,
// one line, no port opened.
TEST(CliCard, AnOutputThatCannotBeCreatedStopsBeforeTheCardIsTouched) {
  CardRun run;
  const std::string missing = run.File("missing");
  int opened = 0;
  run.env.openPort = [&opened](const std::string&,
                               const card::TLinkSettings&) -> std::unique_ptr<platform::PortIO> {
    ++opened;
    return nullptr;
  };
  const std::vector<std::vector<std::string>> commands = {
      {"backup", missing + "/out.mcr"},
      {"copy", "card", missing + "/out.mcr", "--entry", "1"},
      {"icon", "card", "--entry", "1", "--out", missing + "/icon.png"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--device", run.device});
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed);
    EXPECT_EQ(
        Lines(r.err),
        (std::vector<std::string>{"mekoru-cli: " + args[0] + ": cannot create files in " + missing +
                                  ": No such file or directory; nothing was done"}));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(fs::exists(missing));
}

TEST(CliCard, DeviceComesFromTheSettingsFile) {
  CardRun run;
  CardBuilder::WriteFile(run.env.settingsPath, [&] {
    const std::string ini =
        "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nwait_c=0x2\n[Port]\nDevice=" + run.device + "\n";
    return std::vector<std::uint8_t>(ini.begin(), ini.end());
  }());
  const clitest::Result r = run({"list", "card", "--json"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_TRUE(r.out.starts_with(
      "{\"source\": \"card\", \"format\": \"card\", \"signature\": \"none\", \"entries\": [\n"))
      << r.out;
  EXPECT_TRUE(
      HasLine(r.out,
              "  {\"entry\": 4, \"kind\": \"continuation\", \"title\": \"(Link)\", \"title_hex\": "
              "\"284c696e6b29\", \"link\": 1049599, \"blocks\": null, \"next\": null, \"head\": 3, "
              "\"icon_frames\": 1, \"deleted\": false, \"name\": null, \"product_code\": null, "
              "\"region\": null, \"comment\": null},"))
      << r.out;

  // --device overrides it for one run.
  const clitest::Result other =
      run({"list", "card", "--device", "virtual:" + run.File("missing.mcr")});
  EXPECT_EQ(other.status, cli::kExitUnreadable);
  EXPECT_TRUE(HasLine(other.err, "mekoru-cli: list: the memory card on virtual:" +
                                     run.File("missing.mcr") + " could not be read"))
      << other;
}

// A settings file others may write is not taken: the command says so and goes on with the
// defaults (here the default device, whatever is there).
TEST(CliCard, ASettingsFileOthersMayWriteIsIgnored) {
  CardRun run;
  const std::string ini = "[Port]\nDevice=" + run.device + "\n";
  CardBuilder::WriteFile(run.env.settingsPath, std::vector<std::uint8_t>(ini.begin(), ini.end()));
  ASSERT_EQ(::chmod(run.env.settingsPath.c_str(), 0666), 0);
  const clitest::Result r = run({"list", "card"});
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty()) << r;
  EXPECT_EQ(lines.front(), "mekoru-cli: list: Settings file ignored: " + run.env.settingsPath +
                               " may be written by group or others; the defaults are used");
  EXPECT_FALSE(r.out.starts_with("card (card)")) << "the virtual card the file names was not used";
}

TEST(CliCard, MalformedAddressInTheSettingsFileStopsTheCommand) {
  CardRun run;
  const std::string ini = "[Mem Inf]\ndata_io=0x378\n";
  CardBuilder::WriteFile(run.env.settingsPath, std::vector<std::uint8_t>(ini.begin(), ini.end()));
  const clitest::Result r = run({"list", "card", "--device", run.device});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{"mekoru-cli: list: settings file " + run.env.settingsPath +
                                      ": '0x378' is not a valid integer value"}));
}

// The progress line: where the transfer is, a bar of its frames and the share done; from the
// first second on, the frames a second and the time left.
TEST(CliCard, ProgressTextShowsTheShareTheRateAndTheTimeLeft) {
  struct Case {
    int block, blocks, frame;
    double seconds;
    std::string text;
  } const cases[] = {
      {1, 16, 0, 0.0, "backup: block 1/16, frame 0/64 [--------------------] 0%"},
      {1, 16, 32, 0.5, "backup: block 1/16, frame 32/64 [--------------------] 3%"},
      {8, 16, 64, 4.0,
       "backup: block 8/16, frame 64/64 [##########----------] 50%, 128 frames/s, 0:04 left"},
      {4, 16, 0, 1.0,
       "backup: block 4/16, frame 0/64 [###-----------------] 18%, 192 frames/s, 0:04 left"},
      {2, 16, 0, 10.0,
       "backup: block 2/16, frame 0/64 [#-------------------] 6%, 6 frames/s, 2:30 left"},
      {16, 16, 64, 12.0,
       "backup: block 16/16, frame 64/64 [####################] 100%, 85 frames/s, 0:00 left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli::ProgressText("backup", c.block, c.blocks, c.frame, 64, c.seconds), c.text);
}

TEST(CliCard, ProgressLineOnATerminalUnlessQuiet) {
  CardRun run;
  InTheFile().WriteRaw(run.File("in.mcr"));
  run.env.stderrIsTerminal = true;
  clitest::Result r =
      run({"copy", run.File("in.mcr"), "card", "--entry", "9", "--yes", "--device", run.device});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_NE(r.err.find("\rcopy: block 1/1, frame 1/64 [--------------------] 1%"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\rcopy: block 1/1, frame 64/64 [####################] 100%"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;

  for (const char* quiet : {"--quiet", "-q"}) {
    r = run({"copy", "card", run.File("out.mcr"), "--entry", "2", quiet, "--device", run.device});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_EQ(r.err, "") << quiet;
    std::filesystem::remove(run.File("out.mcr"));
  }
}

// An undelete on the card that stops at any of its directory writes leaves the save deleted,
// and undelete run again brings it back whole. (A spoiled write is still stored by the card:
// failing the write of the first block's entry, written last, stops nothing but the answer.)
TEST(CliCard, UndeleteCutShortAtAnyFrameCanBeFinished) {
  const auto card = [](bool deleted) {
    CardBuilder b = OnTheCard();
    b.AddSave({.entries = {5, 2, 7}, .title = "GONE", .deleted = deleted, .dataSeed = 5});
    return b;
  };
  for (const int failing : {7, 2, 5}) {
    SCOPED_TRACE("the write of entry " + std::to_string(failing) + " fails");
    CardRun run;
    card(true).WriteRaw(run.cardPath);
    run.UseFaultyCard([failing](clitest::FaultyCard& faulty) {
      faulty.FailFrame('W', 0, static_cast<std::uint8_t>(failing), -1);
    });
    const clitest::Result cut = run(
        {"undelete", "card", "--entry", "5", "--yes", "--retries", "0", "--device", run.device});
    EXPECT_EQ(cut.status, cli::kExitFailed);
    EXPECT_TRUE(HasLine(cut.err,
                        "mekoru-cli: undelete: the save at entry 5 of the memory card was not "
                        "brought back in full; undelete can be run again to finish it"))
        << cut;
    run.arm = nullptr;
    if (failing == 5) {
      EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), card(false).RawBytes());
      continue;
    }
    EXPECT_EQ(ImageFromFile(run.cardPath)[card::FrameOffset(0, 5)], 0xA1) << "still deleted";
    const clitest::Result again =
        run({"undelete", "card", "--entry", "5", "--yes", "--device", run.device});
    ASSERT_EQ(again.status, cli::kExitOk) << again;
    EXPECT_EQ(CardBuilder::ReadFile(run.cardPath), card(false).RawBytes());
  }
}

}  // namespace
