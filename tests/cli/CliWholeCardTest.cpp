// mekoru-cli over Unirom on a console, through our model of its serial protocol: backup and
// restore move the whole card (restore reading the card first, then back after the write, and
// comparing), from either slot and through a serial bridge; every other command that reaches
// the card is refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "device/UniromLink.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::ModelLine;
using testsupport::UniromModel;
namespace fs = std::filesystem;

CardBuilder SlotOne() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "SLOT ONE", .iconFrames = 2, .dataSeed = 3});
  return b;
}

CardBuilder SlotTwo() {
  CardBuilder b;
  b.AddSave({.entries = {3, 4}, .title = "SLOT TWO", .iconFrames = 1, .dataSeed = 7});
  return b;
}

CardBuilder InTheFile() {
  CardBuilder b;
  b.AddSave({.entries = {2}, .title = "FROM THE FILE", .iconFrames = 3, .dataSeed = 9});
  return b;
}

struct ConsoleRun : Fixture {
  explicit ConsoleRun(ModelLine::Transport transport = ModelLine::Transport::Pty) {
    SlotOne().WriteRaw(File("one.mcr"));
    SlotTwo().WriteRaw(File("two.mcr"));
    InTheFile().WriteRaw(File("in.mcr"));
    model = std::make_unique<UniromModel>(File("one.mcr"), File("two.mcr"), transport);
  }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    return CardBuilder::ReadFile(File(name));
  }
  std::unique_ptr<UniromModel> model;
};

TEST(CliWholeCard, BackupAndRestoreOverUniromInEitherSlot) {
  for (const auto transport : {ModelLine::Transport::Pty, ModelLine::Transport::Tcp}) {
    for (const int slot : {1, 2}) {
      SCOPED_TRACE(std::to_string(slot) + (transport == ModelLine::Transport::Tcp ? " tcp" : ""));
      ConsoleRun run(transport);
      const std::string device = run.model->Device() + (slot == 2 ? "#2" : "");
      const std::string card = slot == 2 ? "two.mcr" : "one.mcr";
      const std::vector<std::uint8_t> before = run.Bytes(card);

      clitest::Result r = run({"backup", run.File("backup.mcr"), "--device", device});
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.out, "backed up the memory card to " + run.File("backup.mcr") + "\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(run.Bytes("backup.mcr"), before);

      r = run({"restore", run.File("in.mcr"), "--device", device});
      EXPECT_EQ(r.status, cli::kExitFailed) << r;
      EXPECT_EQ(run.model->Uploads(), 0);

      r = run({"restore", run.File("in.mcr"), "--yes", "--device", device});
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      EXPECT_EQ(r.out, "restored " + run.File("in.mcr") + " onto the memory card\n");
      EXPECT_EQ(run.Bytes(card), InTheFile().RawBytes());
      EXPECT_EQ(run.Bytes(slot == 2 ? "one.mcr" : "two.mcr"),
                (slot == 2 ? SlotOne() : SlotTwo()).RawBytes());
      EXPECT_EQ(run.model->Uploads(), 1);
      // Read before the write, and back after it.
      EXPECT_EQ(run.model->Dumps(), 3);

      // The write history has the restore's entry, for the card on that device.
      r = run({"history"});
      EXPECT_NE(r.out.find(device), std::string::npos) << r;
    }
  }
}

TEST(CliWholeCard, ARestoreTheCardTookWrongFails) {
  ConsoleRun run;
  run.model->StoreWrongOnce();
  const clitest::Result r =
      run({"restore", run.File("in.mcr"), "--yes", "--device", run.model->Device()});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "mekoru-cli: restore: the card was not restored: (" + run.model->Device() +
                ": the card read back differs from what was sent, first at frame 1 of block 3 "
                "(byte 24720))"}));
}

// An unformatted card is backed up as it lies, with the warning, and never restored onto.
TEST(CliWholeCard, AnUnformattedCardIsBackedUpAsItLiesButNotRestored) {
  ConsoleRun run;
  CardBuilder::Blank().WriteRaw(run.File("blank.mcr"));
  UniromModel blank(run.File("blank.mcr"));
  clitest::Result r = run({"backup", run.File("b.mcr"), "--device", blank.Device()});
  EXPECT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "mekoru-cli: backup: the header frame of the memory card on " + blank.Device() +
                " is damaged (it does not begin with \"MC\"; the window: \"This Card is not "
                "formated!!\"): every frame is backed up as it lies; check card --repair mends "
                "the header frame"}));
  EXPECT_EQ(CardBuilder::ReadFile(run.File("b.mcr")), CardBuilder::Blank().RawBytes());
  r = run({"restore", run.File("in.mcr"), "--yes", "--device", blank.Device()});
  EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
  EXPECT_TRUE(clitest::HasLine(r.err, "This Card is not formated!!")) << r;
  EXPECT_EQ(blank.Uploads(), 0);
}

// The commands that read or write single frames cannot run over Unirom: each says why, and
// nothing reaches the console.
TEST(CliWholeCard, OtherCardCommandsAreRefusedWithTheReason) {
  ConsoleRun run;
  const std::string device = run.model->Device();
  const std::vector<std::vector<std::string>> commands = {
      {"list", "card"},
      {"copy", run.File("in.mcr"), "card", "--entry", "2", "--yes"},
      {"delete", "card", "--entry", "1", "--yes"},
      {"check", "card"},
      {"format", "card", "--yes"},
      {"compare", "card", run.File("in.mcr")},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--device", device});
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
    EXPECT_TRUE(clitest::HasLine(
        r.err, "Cannot open port device " + device + ": " + card::UniromWholeCardsOnly()))
        << r;
  }
  EXPECT_EQ(run.model->Dumps(), 0);
  EXPECT_EQ(run.model->Uploads(), 0);
  EXPECT_EQ(run.Bytes("one.mcr"), SlotOne().RawBytes());
}

TEST(CliWholeCard, ASilentConsoleIsNamed) {
  ConsoleRun run;
  run.model->SetSilent(true);
  const clitest::Result r = run({"backup", run.File("b.mcr"), "--device", run.model->Device()});
  EXPECT_EQ(r.status, cli::kExitUnreadable) << r;
  EXPECT_EQ(
      Lines(r.err),
      (std::vector<std::string>{
          "Cannot open port device " + run.model->Device() +
              ": no answer to PING within 3000 ms: is Unirom (8.0.E or later) running on "
              "the console, at 115200 baud?",
          "mekoru-cli: backup: the memory card on " + run.model->Device() + " could not be read"}));
}

}  // namespace
