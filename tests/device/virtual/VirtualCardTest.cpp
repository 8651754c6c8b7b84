#include "device/virtual/VirtualCard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "device/virtual/CardImageFile.h"
#include "device/virtual/TestHost.h"
#include "support/TempDir.h"

namespace {

using vcard::VirtualCard;
using vcardtest::Bytes;
using vcardtest::Reply;
using vcardtest::TestHost;

std::vector<std::uint8_t> PatternImage() {
  std::vector<std::uint8_t> image(vcard::kRawImageSize);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 7 + i / 128);
  return image;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Sector(const std::vector<std::uint8_t>& image, std::size_t sector) {
  return {image.begin() + static_cast<std::ptrdiff_t>(sector * 128),
          image.begin() + static_cast<std::ptrdiff_t>(sector * 128 + 128)};
}

std::vector<std::uint8_t> NewData(std::uint8_t seed) {
  std::vector<std::uint8_t> d(128);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(seed + 3 * i);
  return d;
}

class VirtualCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("card.mcr");
    WriteFile(path_, original_);
    std::string reason;
    ASSERT_TRUE(card_.Open(path_, reason)) << reason;
  }

  std::vector<Reply> Read(std::uint16_t sector) { return host_.Run(TestHost::ReadCommand(sector)); }
  std::vector<Reply> Write(std::uint16_t sector, const std::vector<std::uint8_t>& data,
                           int checksumDelta = 0) {
    return host_.Run(TestHost::WriteCommand(sector, data, checksumDelta));
  }
  std::uint8_t FlagNow() { return host_.Run(TestHost::IdCommand())[1].byte; }

  testsupport::TempDir dir_;
  std::string path_;
  const std::vector<std::uint8_t> original_ = PatternImage();
  vcard::Wiring wiring_;
  VirtualCard card_{wiring_};
  TestHost host_{card_, wiring_};
};

TEST_F(VirtualCardTest, ReadCommandAnswersTheSectorWithChecksumAndEndByte) {
  const std::uint16_t sector = 0x2C5;
  const auto r = Read(sector);
  ASSERT_EQ(r.size(), 140u);
  EXPECT_EQ(r[0].byte, 0xFF);  // nothing: the line is released
  const std::vector<std::uint8_t> head = {0x08, 0x5A, 0x5D, 0x00, 0x02, 0x5C, 0x5D, 0x02, 0xC5};
  EXPECT_EQ(Bytes(r, 1, 9), head);
  const auto data = Sector(original_, sector);
  EXPECT_EQ(Bytes(r, 10, 128), data);
  std::uint8_t sum = 0x02 ^ 0xC5;
  for (const auto b : data) sum ^= b;
  EXPECT_EQ(r[138].byte, sum);
  EXPECT_EQ(r[139].byte, 0x47);
  for (std::size_t i = 0; i < 139; ++i) EXPECT_TRUE(r[i].ack) << "byte " << i;
  EXPECT_FALSE(r[139].ack);
  EXPECT_EQ(card_.Counters().commandsCompleted, 1u);
}

// The frame goes into the image file in place: the same file (inode), every other byte as it was,
// its permission bits kept, nothing else in its directory.
TEST_F(VirtualCardTest, WriteCommandStoresTheSectorInPlace) {
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  const std::uint16_t sector = 0x041;
  const auto data = NewData(0x10);
  EXPECT_EQ(FlagNow(), 0x08);

  const auto r = Write(sector, data);
  ASSERT_EQ(r.size(), 138u);
  // Each byte from the address LSB to the checksum echoes the byte received before it.
  EXPECT_EQ(r[5].byte, 0x00);
  EXPECT_EQ(r[6].byte, 0x41);
  EXPECT_EQ(r[7].byte, data[0]);
  EXPECT_EQ(r[134].byte, data[127]);
  EXPECT_EQ((Bytes(r, 135, 3)), (std::vector<std::uint8_t>{0x5C, 0x5D, 0x47}));
  EXPECT_TRUE(r[136].ack);
  EXPECT_FALSE(r[137].ack);

  auto expected = original_;
  std::copy(data.begin(), data.end(), expected.begin() + std::ptrdiff_t{sector} * 128);
  EXPECT_EQ(card_.Image(), expected);
  EXPECT_EQ(ReadFile(path_), expected);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_ino, before.st_ino) << "written in place, not replaced";
  // Only the image is left in its directory: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(FlagNow(), 0x00);
  EXPECT_EQ(Bytes(Read(sector), 10, 128), data);
}

TEST_F(VirtualCardTest, RefusedWritesStoreNothing) {
  struct Case {
    const char* name;
    std::uint16_t sector;
    int checksumDelta;
    std::uint8_t endByte;
  };
  const Case cases[] = {
      {"bad checksum", 0x010, 1, 0x4E},
      {"sector beyond the card", 0x400, 0, 0xFF},
      {"sector beyond the card, bad checksum", 0xFFFF, 1, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Write(c.sector, NewData(0x99), c.checksumDelta);
    EXPECT_EQ(r[137].byte, c.endByte);
    EXPECT_EQ(card_.Image(), original_);
    EXPECT_EQ(ReadFile(path_), original_);
    EXPECT_EQ(FlagNow(), 0x08);
  }
}

TEST_F(VirtualCardTest, ReadBeyondTheLastSectorConfirmsFFFFAndStopsAnswering) {
  for (const std::uint16_t sector : {0x400, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(sector);
    const auto r = Read(sector);
    EXPECT_EQ((Bytes(r, 6, 4)), (std::vector<std::uint8_t>{0x5C, 0x5D, 0xFF, 0xFF}));
    EXPECT_TRUE(r[8].ack);
    for (std::size_t i = 9; i < r.size(); ++i) {
      EXPECT_EQ(r[i].byte, 0xFF) << "byte " << i;
      EXPECT_FALSE(r[i].ack) << "byte " << i;
    }
  }
  // The last sector that exists is still read.
  EXPECT_EQ(Bytes(Read(0x3FF), 10, 128), Sector(original_, 0x3FF));
}

TEST_F(VirtualCardTest, GetIdAnswersTheCardSize) {
  const auto r = host_.Run(TestHost::IdCommand());
  const std::vector<std::uint8_t> expected = {0xFF, 0x08, 0x5A, 0x5D, 0x5C,
                                              0x5D, 0x04, 0x00, 0x00, 0x80};
  EXPECT_EQ(Bytes(r, 0, 10), expected);
  EXPECT_FALSE(r[9].ack);
  EXPECT_TRUE(r[8].ack);
}

TEST_F(VirtualCardTest, OtherAddressesAndCommandsGetNoAnswer) {
  const auto other = host_.Run({0x01, 0x42, 0x00, 0x00});  // a controller's address
  for (const auto& r : other) {
    EXPECT_EQ(r.byte, 0xFF);
    EXPECT_FALSE(r.ack);
  }
  const auto unknown = host_.Run({0x81, 0x41, 0x00, 0x00});
  EXPECT_TRUE(unknown[0].ack);
  EXPECT_EQ(unknown[1].byte, 0x08);  // FLAG goes out before the command is known
  EXPECT_FALSE(unknown[1].ack);
  EXPECT_EQ(unknown[2].byte, 0xFF);
}

TEST_F(VirtualCardTest, SelectGoingHighAbortsTheCommand) {
  // A write cut off in its data stores nothing, even when the rest is clocked afterwards.
  auto write = TestHost::WriteCommand(0x020, NewData(0x33));
  host_.Select();
  for (std::size_t i = 0; i < 70; ++i) host_.Exchange(write[i]);
  host_.Release();
  host_.Select();
  for (std::size_t i = 70; i < write.size(); ++i) host_.Exchange(write[i]);
  host_.Release();
  EXPECT_EQ(card_.Image(), original_);

  // A read cut off mid-byte: the next command starts afresh.
  host_.Select();
  for (std::size_t i = 0; i < 12; ++i) host_.Exchange(TestHost::ReadCommand(5)[i]);
  host_.Write(0x00);
  host_.Write(0x01);  // half a byte
  host_.Release();
  EXPECT_EQ(Bytes(Read(7), 10, 128), Sector(original_, 7));
  EXPECT_EQ(card_.Counters().commandsCompleted, 1u);
}

TEST_F(VirtualCardTest, IdleLinesReadReleased) {
  // Unselected: data line released (BUSY bit 0), acknowledge released (1), nothing else set.
  EXPECT_EQ(card_.In16(wiring_.statusPort), 0x40);
  host_.Select();
  EXPECT_TRUE(host_.Exchange(0x81).ack);
  // Select high releases both lines again.
  host_.Release();
  EXPECT_EQ(card_.In16(wiring_.statusPort), 0x40);
  // Ports the card does not use.
  EXPECT_EQ(card_.In16(0x37B), 0xFF);
  card_.Out16(0x37A, 0x2C);
  EXPECT_EQ(card_.In16(0x37A), 0x2C);
  card_.Out16(0x149, 0x10);
  EXPECT_EQ(card_.In16(0x149), 0x10);
}

TEST_F(VirtualCardTest, ReleaseLetsGoOfTheDataLineTheCardHeldLow) {
  // Cut off while the card holds its data line low (bit 0 of the 0x5A it answers to byte 2), the
  // release lets go of it: between transfers the lines read released, not as the card left them.
  host_.Select();
  host_.Exchange(0x81);
  host_.Exchange(0x52);
  host_.Write(0x00);  // falling clock edge: the card puts bit 0 of 0x5A, a 0, on its line
  EXPECT_EQ(card_.In16(wiring_.statusPort), 0xC0);
  host_.Release();
  EXPECT_EQ(card_.In16(wiring_.statusPort), 0x40);
  // The next command is answered from its start.
  EXPECT_EQ(Bytes(Read(7), 10, 128), Sector(original_, 7));
}

TEST_F(VirtualCardTest, AcknowledgePulseLengthAndBusyTime) {
  // Counts the status reads with the acknowledge line low right after byte n of a read.
  const auto lowReadsAfter = [&](std::size_t n) {
    const auto cmd = TestHost::ReadCommand(3);
    host_.Select();
    for (std::size_t i = 0; i < n; ++i) host_.Exchange(cmd[i]);
    // Byte n by hand, so that no status read is spent watching.
    for (unsigned i = 0; i < 8; ++i) {
      host_.Write(0x00);
      host_.Write(0x01);
    }
    unsigned low = 0;
    while (low < 1000 && !host_.AckHigh(host_.Status())) ++low;
    host_.Release();
    return low;
  };
  EXPECT_EQ(lowReadsAfter(2), VirtualCard::kAckPulseReads);
  EXPECT_EQ(lowReadsAfter(6), VirtualCard::kAckPulseReads);
  card_.SetBusyTime(300);
  EXPECT_EQ(lowReadsAfter(6), VirtualCard::kAckPulseReads + 300);  // the late acknowledge
  EXPECT_EQ(lowReadsAfter(7), VirtualCard::kAckPulseReads);
}

TEST_F(VirtualCardTest, OtherWiring) {
  const vcard::Wiring wiring{0x278, 0x279, 3, 5};
  VirtualCard card(wiring);
  std::string reason;
  const std::string other = dir_.File("other.mcr");  // card_ holds path_ locked
  WriteFile(other, original_);
  ASSERT_TRUE(card.Open(other, reason)) << reason;
  TestHost host(card, wiring);
  EXPECT_EQ(card.In16(0x279), 1u << 5);
  const auto r = host.Run(TestHost::ReadCommand(0x100));
  EXPECT_EQ(Bytes(r, 10, 128), Sector(original_, 0x100));
  EXPECT_EQ(r[139].byte, 0x47);
  EXPECT_TRUE(r[3].ack);
  // The default ports mean nothing to this card.
  EXPECT_EQ(card.In16(0x379), 0xFF);
}

TEST_F(VirtualCardTest, CountsEveryPortAccess) {
  card_.ResetCounters();
  host_.Run(TestHost::IdCommand());
  // Select 2 writes, release 2; per byte 16 writes, 8 samples, the acknowledge watch.
  EXPECT_EQ(card_.Counters().portAccesses, 4u + 10u * (16 + 8 + TestHost::kAckWatch));
  EXPECT_EQ(card_.Counters().commandsCompleted, 1u);
}

TEST(VirtualCardOpen, RefusesWhatIsNotARawImage) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::size_t size;  // written first unless 0
    std::string reason;
  };
  const Case cases[] = {
      {"missing", dir.File("none.mcr"), 0, "No such file or directory"},
      {"short", dir.File("short.mcr"), 131071, "not a raw card image (131071 bytes"},
      {"psv header", dir.File("save.psv"), 131072 + 256, "not a raw card image (131328 bytes"},
      {"directory", dir.Path(), 0, "Is a directory"},
      {"fifo", dir.File("fifo.mcr"), 0, "not a card image file"},
      {"device", "/dev/zero", 0, "not a card image file"},
  };
  ASSERT_EQ(::mkfifo(dir.File("fifo.mcr").c_str(), 0644), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size) WriteFile(c.path, std::vector<std::uint8_t>(c.size));
    VirtualCard card{vcard::Wiring{}};
    std::string reason;
    EXPECT_FALSE(card.Open(c.path, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_FALSE(card.CardPresent());
    // No card: the line stays released, every byte reads 0xFF.
    TestHost host(card, vcard::Wiring{});
    EXPECT_EQ(host.Run(TestHost::IdCommand())[2].byte, 0xFF);
  }
}

TEST(VirtualCardOpen, WritesThroughALinkToTheImage) {
  testsupport::TempDir dir;
  const auto image = PatternImage();
  WriteFile(dir.File("real.mcr"), image);
  std::filesystem::create_symlink(dir.File("real.mcr"), dir.File("link.mcr"));
  VirtualCard card{vcard::Wiring{}};
  std::string reason;
  ASSERT_TRUE(card.Open(dir.File("link.mcr"), reason)) << reason;
  TestHost host(card, vcard::Wiring{});
  EXPECT_EQ(host.Run(TestHost::WriteCommand(1, NewData(7)))[137].byte, 0x47);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.mcr")));
  EXPECT_EQ(Sector(ReadFile(dir.File("real.mcr")), 1), NewData(7));
}

// While a card is open its image file is locked: a second card (or any other writer) waits a
// short while and is then refused, naming the file; once the first card is gone it opens.
TEST(VirtualCardOpen, TheImageFileIsLockedWhileTheCardIsOpen) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  WriteFile(path, PatternImage());
  std::string reason;
  {
    VirtualCard first{vcard::Wiring{}};
    ASSERT_TRUE(first.Open(path, reason)) << reason;
    VirtualCard second{vcard::Wiring{}};
    EXPECT_FALSE(second.Open(path, reason, std::chrono::milliseconds(100)));
    EXPECT_EQ(reason, "in use by another writer");
    EXPECT_FALSE(second.CardPresent());
  }
  VirtualCard again{vcard::Wiring{}};
  EXPECT_TRUE(again.Open(path, reason, std::chrono::milliseconds(0))) << reason;
}

// A read-only image is a write-protected card: it reads as usual, every write is refused with
// the reason, and the file keeps its bytes and its mode.
TEST(VirtualCardOpen, AReadOnlyImageIsAWriteProtectedCard) {
  testsupport::TempDir dir;
  const auto image = PatternImage();
  struct Case {
    const char* name;
    bool asUser;  // without root's power to write any file
    std::string protection;
  };
  const std::string path = dir.File("card.mcr");
  const Case cases[] = {
      {"mode 0444, opened by root", false, "Read-only file: " + path},
      {"mode 0444, opened by its owner", true, "Permission denied: " + path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, image);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    VirtualCard card{vcard::Wiring{}};
    std::string reason;
    {
      std::optional<testsupport::ScopedNoPermissionOverride> user;
      if (c.asUser) user.emplace();
      ASSERT_TRUE(card.Open(path, reason)) << reason;
    }
    if (c.asUser || ::geteuid() == 0) {
      EXPECT_TRUE(card.WriteProtected());
      EXPECT_EQ(card.Protection(), c.protection);
    }
    TestHost host(card, vcard::Wiring{});
    EXPECT_EQ(Bytes(host.Run(TestHost::ReadCommand(0x21)), 10, 128), Sector(image, 0x21));
    EXPECT_EQ(host.Run(TestHost::WriteCommand(0x21, NewData(5)))[137].byte, 0xFF);
    EXPECT_EQ(card.LastSaveError(), "the card is write-protected: " + card.Protection());
    EXPECT_EQ(card.WriteRefusal(), card.LastSaveError());
    EXPECT_EQ(card.Image(), image);
    EXPECT_EQ(ReadFile(path), image);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  }
}

// A link that another user planted in a shared sticky directory is not written through: the card
// behind it is write-protected.
TEST(VirtualCardOpen, APlantedLinkInASharedDirectoryIsAWriteProtectedCard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  testsupport::TempDir dir;
  const auto image = PatternImage();
  WriteFile(dir.File("real.mcr"), image);
  const std::string shared = dir.File("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/card.mcr";
  std::filesystem::create_symlink(dir.File("real.mcr"), link);
  ASSERT_EQ(::lchown(link.c_str(), 4321, 4321), 0);
  VirtualCard card{vcard::Wiring{}};
  std::string reason;
  ASSERT_TRUE(card.Open(link, reason)) << reason;
  EXPECT_EQ(card.Protection(),
            "Permission denied: " + link + " is a link of another user in a shared directory");
  TestHost host(card, vcard::Wiring{});
  EXPECT_EQ(host.Run(TestHost::WriteCommand(3, NewData(9)))[137].byte, 0xFF);
  EXPECT_EQ(ReadFile(dir.File("real.mcr")), image);
}

}  // namespace

// Status reads answered at once give what the same reads one by one give, and leave the card as
// those would: across the acknowledge pulse and the late acknowledge, with the faults, and with
// a wiring whose two card bits are one status bit.
TEST(VirtualCardSampling, StatusReadsAtOnceAnswerAsReadsOneByOne) {
  struct Case {
    const char* what;
    vcard::Wiring wiring;
    bool select;
    std::size_t bytes;  // bytes of a read command exchanged first, the last without a status read
    unsigned busy;
    vcard::AckFault ack;
    vcard::NoCard noCard;
  };
  const vcard::Wiring plain;
  const vcard::Wiring shared{0x278, 0x279, 5, 5};
  using vcard::AckFault;
  using vcard::NoCard;
  const Case cases[] = {
      {"released", plain, false, 0, 0, AckFault::None, NoCard::Off},
      {"selected, no byte yet", plain, true, 0, 0, AckFault::None, NoCard::Off},
      {"after the address byte", plain, true, 1, 0, AckFault::None, NoCard::Off},
      {"after the command byte", plain, true, 2, 0, AckFault::None, NoCard::Off},
      {"late acknowledge", plain, true, 7, 300, AckFault::None, NoCard::Off},
      {"in the data", plain, true, 20, 0, AckFault::None, NoCard::Off},
      {"acknowledge stuck low", plain, true, 3, 0, AckFault::StuckLow, NoCard::Off},
      {"acknowledge stuck high", plain, true, 3, 0, AckFault::StuckHigh, NoCard::Off},
      {"no card, line low", plain, true, 3, 0, AckFault::None, NoCard::LineLow},
      {"one status bit for both", shared, true, 7, 9, AckFault::None, NoCard::Off},
  };
  testsupport::TempDir dir;
  const auto image = PatternImage();
  WriteFile(dir.File("a.mcr"), image);
  WriteFile(dir.File("b.mcr"), image);
  const auto command = TestHost::ReadCommand(0x123);

  for (const Case& c : cases) {
    const std::uint8_t masks[] = {static_cast<std::uint8_t>(1u << c.wiring.ack_bit),
                                  static_cast<std::uint8_t>(1u << c.wiring.busy_bit), 0xFF, 0x00};
    for (const std::uint32_t count : {0u, 1u, 3u, 4u, 5u, 301u, 1278u}) {
      for (const std::uint8_t mask : masks) {
        SCOPED_TRACE(::testing::Message() << c.what << ", " << count << " reads, mask " << +mask);
        VirtualCard a(c.wiring), b(c.wiring);
        std::string reason;
        ASSERT_TRUE(a.Open(dir.File("a.mcr"), reason)) << reason;
        ASSERT_TRUE(b.Open(dir.File("b.mcr"), reason)) << reason;
        TestHost hostA(a, c.wiring), hostB(b, c.wiring);
        for (auto [card, host] : {std::pair{&a, &hostA}, std::pair{&b, &hostB}}) {
          card->SetBusyTime(c.busy);
          if (!c.select) continue;
          host->Select();
          for (std::size_t i = 0; i + 1 < c.bytes; ++i) host->Exchange(command[i]);
          if (c.bytes > 0)
            for (unsigned bit = 0; bit < 8; ++bit) {
              const std::uint8_t out = ((command[c.bytes - 1] >> bit) & 1) != 0 ? 0x80 : 0x00;
              host->Write(out);
              host->Write(out | 0x01);
            }
          card->SetAckFault(c.ack);
          card->SetNoCard(c.noCard);
        }

        std::uint8_t lastA = 0xA5;
        const std::uint32_t setA = a.SampleStatus(c.wiring.statusPort, mask, count, lastA);
        std::uint8_t lastB = 0xA5;
        std::uint32_t setB = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
          lastB = hostB.Status();
          if ((lastB & mask) != 0) ++setB;
        }
        EXPECT_EQ(setA, setB);
        EXPECT_EQ(lastA, lastB);
        EXPECT_EQ(a.Counters().portAccesses, b.Counters().portAccesses);
        // Afterwards both go on alike.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(hostA.Status(), hostB.Status()) << "read " << i;
        if (c.select && c.bytes < command.size()) {
          const Reply ra = hostA.Exchange(command[c.bytes]);
          const Reply rb = hostB.Exchange(command[c.bytes]);
          EXPECT_EQ(ra.byte, rb.byte);
          EXPECT_EQ(ra.ack, rb.ack);
        }
      }
    }
  }
}
