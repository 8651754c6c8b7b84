#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "device/virtual/CardImageFile.h"
#include "device/virtual/TestHost.h"
#include "device/virtual/VirtualCard.h"
#include "support/TempDir.h"

namespace {

using vcard::AckFault;
using vcard::NoCard;
using vcard::VirtualCard;
using vcardtest::Bytes;
using vcardtest::Reply;
using vcardtest::TestHost;

std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(vcard::kRawImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ (i >> 7));
  return image;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("card.mcr");
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()),
               static_cast<std::streamsize>(image_.size()));
    std::string reason;
    ASSERT_TRUE(card_.Open(path_, reason)) << reason;
  }

  std::vector<Reply> Read(std::uint16_t sector) { return host_.Run(TestHost::ReadCommand(sector)); }
  std::vector<std::uint8_t> Data(std::uint16_t sector) {
    const auto at = image_.begin() + std::ptrdiff_t{sector} * 128;
    return {at, at + 128};
  }
  static std::vector<std::uint8_t> NewData() { return std::vector<std::uint8_t>(128, 0x5E); }
  static bool AnyAck(const std::vector<Reply>& r, std::size_t from = 0) {
    for (std::size_t i = from; i < r.size(); ++i)
      if (r[i].ack) return true;
    return false;
  }

  testsupport::TempDir dir_;
  std::string path_;
  const std::vector<std::uint8_t> image_ = Image();
  vcard::Wiring wiring_;
  VirtualCard card_{wiring_};
  TestHost host_{card_, wiring_};
};

TEST_F(FaultTest, NoCardHoldsTheDataLineAndTakesNoCommand) {
  struct Case {
    NoCard fault;
    std::uint8_t everyByte;
    std::uint8_t status;  // unselected
  };
  for (const Case c : {Case{NoCard::LineHigh, 0xFF, 0x40}, Case{NoCard::LineLow, 0x00, 0xC0}}) {
    SCOPED_TRACE(c.everyByte);
    card_.SetNoCard(c.fault);
    EXPECT_EQ(card_.In16(wiring_.statusPort), c.status);
    for (const auto& r : Read(2)) EXPECT_EQ(r.byte, c.everyByte);
    const auto w = host_.Run(TestHost::WriteCommand(2, NewData()));
    EXPECT_FALSE(AnyAck(w));
    EXPECT_EQ(card_.Image(), image_);
  }
  card_.SetNoCard(NoCard::Off);
  EXPECT_EQ(Bytes(Read(2), 10, 128), Data(2));
  EXPECT_EQ(card_.Counters().commandsCompleted, 1u);
}

TEST_F(FaultTest, AcknowledgeStuck) {
  card_.SetAckFault(AckFault::StuckLow);
  EXPECT_EQ(card_.In16(wiring_.statusPort), 0x00);  // even between commands
  auto r = Read(1);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(r[i].ack) << i;
  EXPECT_EQ(Bytes(r, 10, 128), Data(1));

  card_.SetAckFault(AckFault::StuckHigh);
  r = Read(1);
  EXPECT_FALSE(AnyAck(r));
  EXPECT_EQ(Bytes(r, 10, 128), Data(1));
  EXPECT_EQ(r[139].byte, 0x47);
}

TEST_F(FaultTest, FlippedBitHitsOneByteOfTheNextCommandOnly) {
  struct Case {
    std::size_t byte;
    std::uint8_t mask;
  };
  for (const Case c :
       {Case{1, 0x08}, Case{2, 0x01}, Case{10, 0x80}, Case{138, 0x10}, Case{139, 0x80}}) {
    SCOPED_TRACE(c.byte);
    const auto clean = Read(0x30);
    card_.FlipBitAt(c.byte, c.mask);
    const auto flipped = Read(0x30);
    for (std::size_t i = 0; i < clean.size(); ++i)
      EXPECT_EQ(flipped[i].byte, i == c.byte ? clean[i].byte ^ c.mask : clean[i].byte) << i;
    const auto after = Read(0x30);
    for (std::size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(after[i].byte, clean[i].byte) << i;
  }
}

TEST_F(FaultTest, ForcedEndByte) {
  card_.ForceEndByte(0xC7);
  EXPECT_EQ(Read(4)[139].byte, 0xC7);
  EXPECT_EQ(Read(4)[139].byte, 0x47);
  // On a write only the byte on the line changes: the sector is still stored.
  card_.ForceEndByte(0x4E);
  EXPECT_EQ(host_.Run(TestHost::WriteCommand(4, NewData()))[137].byte, 0x4E);
  EXPECT_EQ(Bytes(Read(4), 10, 128), NewData());
}

TEST_F(FaultTest, CardPulledOutMidTransfer) {
  card_.PullOutAfter(20);
  const auto r = Read(9);
  EXPECT_EQ(Bytes(r, 10, 11),
            (std::vector<std::uint8_t>(image_.begin() + std::ptrdiff_t{9} * 128,
                                       image_.begin() + std::ptrdiff_t{9} * 128 + 11)));
  EXPECT_TRUE(r[19].ack);
  for (std::size_t i = 21; i < r.size(); ++i) EXPECT_EQ(r[i].byte, 0xFF) << i;
  EXPECT_FALSE(AnyAck(r, 20));
  EXPECT_FALSE(card_.CardPresent());
  EXPECT_EQ(card_.Counters().commandsCompleted, 0u);

  // It stays out: a write finds nobody.
  const auto w = host_.Run(TestHost::WriteCommand(9, NewData()));
  EXPECT_EQ(w[137].byte, 0xFF);
  EXPECT_EQ(card_.Image(), image_);

  // Back in, with the FLAG of a fresh insertion.
  card_.InsertCard();
  EXPECT_EQ(host_.Run(TestHost::WriteCommand(9, NewData()))[137].byte, 0x47);
  EXPECT_EQ(host_.Run(TestHost::IdCommand())[1].byte, 0x00);
  card_.PullOutAfter(3);
  host_.Run(TestHost::IdCommand());
  card_.InsertCard();
  EXPECT_EQ(host_.Run(TestHost::IdCommand())[1].byte, 0x08);
}

TEST_F(FaultTest, ACardPulledOutHoldsTheLastBitOfItsByte) {
  // Byte 6 of the get-ID answer is 0x04: its bit 7 must still read 0 at the last rising edge.
  card_.PullOutAfter(6);
  const auto r = host_.Run(TestHost::IdCommand());
  EXPECT_EQ(r[6].byte, 0x04);
  EXPECT_EQ(r[7].byte, 0xFF);
  EXPECT_FALSE(card_.CardPresent());
}

TEST_F(FaultTest, WritePulledOutBeforeTheChecksumStoresNothing) {
  card_.PullOutAfter(133);  // the last data byte came in, the checksum did not
  const auto w = host_.Run(TestHost::WriteCommand(6, NewData()));
  EXPECT_EQ(w[137].byte, 0xFF);
  EXPECT_EQ(card_.Image(), image_);
  EXPECT_EQ(FileBytes(path_), image_);
}

TEST_F(FaultTest, ClearFaultsRestoresAWorkingCard) {
  card_.SetNoCard(NoCard::LineLow);
  card_.SetAckFault(AckFault::StuckLow);
  card_.SetBusyTime(50);
  card_.FlipBitAt(12);
  card_.ForceEndByte(0x00);
  card_.PullOutAfter(2);
  card_.ClearFaults();
  const auto r = Read(0x3FE);
  EXPECT_EQ(Bytes(r, 10, 128), Data(0x3FE));
  EXPECT_EQ(r[139].byte, 0x47);
  EXPECT_TRUE(card_.CardPresent());
  EXPECT_EQ(card_.BusyTime(), 0u);
}

// A write-back that cannot land in the image file is refused with the reason, not reported as
// stored: the image file moved away with something else (or nothing) in its place.
TEST_F(FaultTest, AWriteTheImageFileCannotTakeIsRefusedWithTheReason) {
  const std::string moved = dir_.File("moved.mcr");
  ASSERT_EQ(::rename(path_.c_str(), moved.c_str()), 0);
  struct Case {
    const char* name;
    std::function<void()> put;
    std::function<void()> clear;
    std::string reason;
  } const cases[] = {
      {"a directory in its place", [&] { ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0); },
       [&] { ::rmdir(path_.c_str()); }, "Is a directory: " + path_},
      {"nothing in its place", [] {}, [] {}, "No such file or directory: " + path_},
      {"another file in its place",
       [&] { std::ofstream(path_) << std::string(vcard::kRawImageSize, 'x'); },
       [&] { ::unlink(path_.c_str()); }, "the image file was replaced by another file: " + path_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    const auto w = host_.Run(TestHost::WriteCommand(0x77, NewData()));
    c.clear();
    EXPECT_EQ(w[137].byte, 0xFF);
    EXPECT_EQ(card_.LastSaveError(), c.reason);
    EXPECT_EQ(card_.Image(), image_);
    EXPECT_EQ(FileBytes(moved), image_);
    // The next command reports the write error in its FLAG (bit 2), once.
    EXPECT_EQ(host_.Run(TestHost::IdCommand())[1].byte, 0x0C);
    EXPECT_EQ(host_.Run(TestHost::IdCommand())[1].byte, 0x08);
  }
  // With the image file back in place the same write goes through.
  ASSERT_EQ(::rename(moved.c_str(), path_.c_str()), 0);
  EXPECT_EQ(host_.Run(TestHost::WriteCommand(0x77, NewData()))[137].byte, 0x47);
  EXPECT_TRUE(card_.LastSaveError().empty());
  EXPECT_NE(FileBytes(path_), image_);
}

}  // namespace
