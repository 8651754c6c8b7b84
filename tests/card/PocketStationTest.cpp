// A PocketStation in a MemCARDuino, over our model of the firmware's PocketStation commands:
// its serial number and clock, its BIOS read whole, its clock set; the readers and firmware
// that cannot do it refused with the reason; no PocketStation answering, in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "device/PocketStation.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TempDir.h"

namespace {

using testsupport::CardBuilder;
using testsupport::ModelLine;
using testsupport::SerialReaderModel;

constexpr card::SerialTiming kQuick{.answerMs = 300, .openMs = 1000, .pollMs = 100};

// A BIOS whose words add up to the first release's checksum: the sum of the words but the last,
// and the last word making up the difference.
std::vector<std::uint8_t> FirstReleaseBios() {
  std::vector<std::uint8_t> bios(card::kPocketStationBiosSize);
  for (std::size_t i = 0; i < bios.size(); ++i)
    bios[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  bios.resize(bios.size() - 4);
  const std::uint32_t rest = card::PocketStationBiosChecksum(bios);
  const std::uint32_t last = 0x27E94C07u - rest;
  for (int k = 0; k < 4; ++k) bios.push_back(static_cast<std::uint8_t>(last >> (8 * k)));
  return bios;
}

struct Rig {
  explicit Rig(SerialReaderModel::Kind kind = SerialReaderModel::Kind::Memcarduino,
               ModelLine::Transport transport = ModelLine::Transport::Pty) {
    CardBuilder().WriteRaw(dir.File("card.mcr"));
    model = std::make_unique<SerialReaderModel>(kind, dir.File("card.mcr"), 0, transport);
  }
  void Insert() {
    SerialReaderModel::PocketStation ps;
    ps.letter = 'A';
    ps.number = 1234567;
    ps.bios = FirstReleaseBios();
    ps.clock = {0x31, 0x12, 0x99, 0x19, 0x58, 0x59, 0x23, 0x06};  // Friday 1999-12-31 23:59:58
    model->InsertPocketStation(ps);
  }
  testsupport::TempDir dir;
  std::unique_ptr<SerialReaderModel> model;
};

TEST(PocketStation, SerialNumberClockBiosAndSettingTheClock) {
  for (const auto transport : {ModelLine::Transport::Pty, ModelLine::Transport::Tcp}) {
    SCOPED_TRACE(transport == ModelLine::Transport::Tcp ? "behind a bridge" : "on a tty");
    Rig rig(SerialReaderModel::Kind::Memcarduino, transport);
    rig.Insert();
    std::string reason;
    auto reader = card::OpenPocketStationReader(rig.model->Device(), reason, kQuick);
    ASSERT_TRUE(reader) << reason;

    card::PocketStationInfo info;
    ASSERT_TRUE(card::ReadPocketStationInfo(*reader, info, reason)) << reason;
    EXPECT_EQ(info.serial, "A01234567");
    EXPECT_EQ(info.date, "1999-12-31");
    EXPECT_EQ(info.time, "23:59");
    EXPECT_EQ(info.weekday, "Friday");

    std::vector<std::uint8_t> bios;
    std::size_t parts = 0;
    ASSERT_TRUE(card::DumpPocketStationBios(*reader, bios, reason,
                                            [&](std::size_t done, std::size_t total) {
                                              EXPECT_EQ(total, 128u);
                                              parts = done;
                                            }))
        << reason;
    EXPECT_EQ(parts, 128u);
    EXPECT_EQ(bios, FirstReleaseBios());
    EXPECT_EQ(card::KnownPocketStationBios(card::PocketStationBiosChecksum(bios)),
              "the first release");

    std::tm now{};
    now.tm_year = 2027 - 1900;
    now.tm_mon = 0;
    now.tm_mday = 9;
    now.tm_hour = 5;
    now.tm_min = 7;
    now.tm_sec = 42;
    now.tm_wday = 6;  // Saturday
    ASSERT_TRUE(card::SetPocketStationClock(*reader, now, reason)) << reason;
    const std::array<std::uint8_t, 8> set{0x09, 0x01, 0x27, 0x20, 0x42, 0x07, 0x05, 0x07};
    EXPECT_EQ(rig.model->PocketStationClock(), set);
    ASSERT_TRUE(card::ReadPocketStationInfo(*reader, info, reason)) << reason;
    EXPECT_EQ(info.date + " " + info.time + " " + info.weekday, "2027-01-09 05:07 Saturday");
  }
}

TEST(PocketStation, TheClockBytesAreBcdWithSundayOne) {
  const struct {
    int year, month, day, hour, minute, second, wday;
    std::array<std::uint8_t, 8> bytes;
  } cases[] = {
      {1998, 12, 23, 0, 0, 0, 3, {0x23, 0x12, 0x98, 0x19, 0x00, 0x00, 0x00, 0x04}},
      {2000, 2, 29, 12, 34, 56, 2, {0x29, 0x02, 0x00, 0x20, 0x56, 0x34, 0x12, 0x03}},
      {2099, 10, 4, 23, 59, 60, 0, {0x04, 0x10, 0x99, 0x20, 0x00, 0x59, 0x23, 0x01}},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;  // a leap second is set as second 0
    t.tm_wday = c.wday;
    EXPECT_EQ(card::PocketStationClock(t), c.bytes) << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(card::KnownPocketStationBios(0xB16CE96C), "the second release");
  EXPECT_EQ(card::KnownPocketStationBios(0x1BABAF29), "the DTL-H4000 (development) release");
  EXPECT_EQ(card::KnownPocketStationBios(0x12345678), "");
}

// What cannot send the PocketStation's commands is refused before anything is sent to it.
TEST(PocketStation, OtherReadersAndOlderFirmwareAreRefused) {
  Rig old;
  old.model->SetVersion(0x07);
  Rig link(SerialReaderModel::Kind::Ps1CardLink);
  const std::string need =
      "the PocketStation commands need a MemCARDuino with firmware 0.8 or later; ";
  const struct {
    std::string device, reason;
  } cases[] = {
      {old.model->Device(), need + old.model->Device() + " has firmware 0.7"},
      {link.model->Device(), need + link.model->Device() + " answers PS1CLNK, a PS1CardLink"},
      {"dexdrive:/dev/ttyUSB0",
       need + "dexdrive:/dev/ttyUSB0 is a DexDrive, which cannot send them"},
      {"ps1cardlink:/dev/ttyUSB0",
       need + "ps1cardlink:/dev/ttyUSB0 is a PS1CardLink, which cannot send them"},
      {"unirom:tcp:127.0.0.1:6699",
       need + "unirom:tcp:127.0.0.1:6699 is Unirom on a console, which cannot send them"},
      {"ps3mca", need + "ps3mca is the PS3 memory card adaptor, which cannot send them"},
      {"virtual:card.mcr", need + "virtual:card.mcr is the virtual card, which cannot send them"},
      {"/dev/parport0",
       need + "/dev/parport0 is the parallel-port adapter, which cannot send them"},
      {"memcarduino:" + old.dir.File("none"),
       "cannot open memcarduino:" + old.dir.File("none") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(card::OpenPocketStationReader(c.device, reason, kQuick)) << c.device;
    EXPECT_EQ(reason, c.reason);
  }
}

// A memory card in the reader, or no card at all: each command says no PocketStation answers,
// naming the device, in bounded time; a silent firmware the same.
TEST(PocketStation, NoPocketStationAnswers) {
  Rig rig;
  std::string reason;
  auto reader = card::OpenPocketStationReader(rig.model->Device(), reason, kQuick);
  ASSERT_TRUE(reader) << reason;
  const std::string device = "(" + rig.model->Device() + ": ";
  const auto start = std::chrono::steady_clock::now();
  card::PocketStationInfo info;
  EXPECT_FALSE(card::ReadPocketStationInfo(*reader, info, reason));
  EXPECT_EQ(reason, device +
                        "no PocketStation answers (the info's length is FF, not 12: a memory card, "
                        "or no card))");
  std::vector<std::uint8_t> bios;
  EXPECT_FALSE(card::DumpPocketStationBios(*reader, bios, reason));
  EXPECT_EQ(reason, device +
                        "part 1 of 128: the BIOS read answered FF, not a PocketStation's 05; is a "
                        "PocketStation in the reader?)");
  EXPECT_TRUE(bios.empty());
  EXPECT_FALSE(card::SetPocketStationClock(*reader, std::tm{}, reason));
  EXPECT_EQ(reason, device +
                        "the clock setting answered FF, not a PocketStation's 00; is a "
                        "PocketStation in the reader?)");
  rig.model->Card().SetSilent(true);
  rig.model->SetVersion(0x00);  // the PocketStation commands go to the card code, silent now
  EXPECT_FALSE(card::ReadPocketStationInfo(*reader, info, reason));
  EXPECT_TRUE(reason.starts_with(device + "no answer to the PocketStation's info command within "))
      << reason;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
