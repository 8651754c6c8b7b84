// mekoru-cli pocketstation over our model of a MemCARDuino with a PocketStation in it: the
// serial number and clock, the BIOS into a file, the clock set from this computer's; what
// cannot do it refused with the reason and the exit status of the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "device/PocketStation.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::SerialReaderModel;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Bios() {
  std::vector<std::uint8_t> bios(card::kPocketStationBiosSize);
  for (std::size_t i = 0; i < bios.size(); ++i) bios[i] = static_cast<std::uint8_t>(i ^ i >> 7);
  return bios;
}

struct PocketRun : Fixture {
  explicit PocketRun(bool inserted = true) {
    CardBuilder().WriteRaw(File("card.mcr"));
    model =
        std::make_unique<SerialReaderModel>(SerialReaderModel::Kind::Memcarduino, File("card.mcr"));
    if (inserted) {
      SerialReaderModel::PocketStation ps;
      ps.letter = 'C';
      ps.number = 42;
      ps.bios = Bios();
      ps.clock = {0x01, 0x01, 0x27, 0x20, 0x00, 0x30, 0x06, 0x06};  // Friday 2027-01-01 06:30
      model->InsertPocketStation(ps);
    }
  }
  clitest::Result operator()(std::vector<std::string> args) {
    args.insert(args.end(), {"--device", model->Device()});
    return Fixture::operator()(args);
  }
  std::unique_ptr<SerialReaderModel> model;
};

TEST(CliPocketStation, SerialBiosAndSetTime) {
  PocketRun run;
  clitest::Result r = run({"pocketstation", "serial"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(r.out, "serial C00000042\nclock 2027-01-01 06:30 Friday\n");

  r = run({"pocketstation", "bios", run.File("bios.bin")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  char checksum[11];
  std::snprintf(checksum, sizeof checksum, "0x%08X", card::PocketStationBiosChecksum(Bios()));
  EXPECT_EQ(r.out, "wrote the PocketStation's BIOS to " + run.File("bios.bin") +
                       " (16384 bytes, checksum " + checksum +
                       ", not a release known here: read it again and compare)\n");
  EXPECT_EQ(CardBuilder::ReadFile(run.File("bios.bin")), Bios());

  r = run({"pocketstation", "set-time"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  // The clock the model was given is the time the command printed.
  const std::string prefix = "set the PocketStation's clock to ";
  ASSERT_TRUE(r.out.starts_with(prefix)) << r;
  std::tm shown{};
  ASSERT_NE(strptime(r.out.c_str() + prefix.size(), "%Y-%m-%d %H:%M:%S %A", &shown), nullptr) << r;
  const std::array<std::uint8_t, 8> clock = run.model->PocketStationClock();
  std::array<std::uint8_t, 8> expected = card::PocketStationClock(shown);
  EXPECT_EQ(clock, expected) << r;
  r = run({"pocketstation", "serial"});
  char date[11];
  std::strftime(date, sizeof date, "%Y-%m-%d", &shown);
  EXPECT_TRUE(r.out.find(std::string("clock ") + date) != std::string::npos) << r;
}

TEST(CliPocketStation, RefusalsFollowTheExitTable) {
  PocketRun run(false);
  const std::string device = run.model->Device();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"pocketstation", "serial"},
       cli::kExitUnreadable,
       "mekoru-cli: pocketstation: (" + device +
           ": no PocketStation answers (the info's length is FF, not 12: a memory card, or no "
           "card))"},
      {{"pocketstation", "bios", run.File("bios.bin")},
       cli::kExitUnreadable,
       "mekoru-cli: pocketstation: (" + device +
           ": part 1 of 128: the BIOS read answered FF, not a PocketStation's 05; is a "
           "PocketStation in the reader?); " +
           run.File("bios.bin") + " was not written"},
      {{"pocketstation", "wake"},
       cli::kExitUsage,
       "mekoru-cli: pocketstation takes serial, bios OUT or set-time, not 'wake'"},
      {{"pocketstation", "bios"},
       cli::kExitUsage,
       "mekoru-cli: pocketstation bios needs OUT, the file to write"},
      {{"pocketstation", "serial", "x"},
       cli::kExitUsage,
       "mekoru-cli: too many operands for pocketstation serial: 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{c.err}) << r;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(run.File("bios.bin")));

  // Another reader: refused before anything is sent (exit 1).
  const clitest::Result r =
      run.Fixture::operator()({"pocketstation", "serial", "--device", "dexdrive:/dev/ttyUSB7"});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{
                "mekoru-cli: pocketstation: the PocketStation commands need a MemCARDuino with "
                "firmware 0.8 or later; dexdrive:/dev/ttyUSB7 is a DexDrive, which cannot send "
                "them"});
}

}  // namespace
