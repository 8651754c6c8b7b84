// The serial and USB card readers under the card back end, each over our model of the reader:
// the product's reader code talks to a pseudo-terminal (MemCARDuino, PS1CardLink, DexDrive) or
// to the fake USB transport (PS3 adaptor). What they must do the same as the parallel port:
// read and write frames, report faults with bounded waits, and never take a failed frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "device/SerialReader.h"
#include "device/UniromLink.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::ReaderName;
using testsupport::ScriptedMessages;

// The serial readers also behind a serial bridge on the network (a TCP listener on the
// loopback address).
using Kind = testsupport::ReaderKind;

// One reader model over an image file in a directory of the test's own.
struct ReaderRig {
  explicit ReaderRig(Kind kind, const CardBuilder& card = Saves()) : kind(kind) {
    path = dir.File("card.mcr");
    card.WriteRaw(path);
    reader = std::make_unique<testsupport::ModelReader>(kind, path);
    ac.PortDevice = Device();
  }
  static CardBuilder Saves() {
    CardBuilder b;
    b.AddSave({.entries = {2}, .title = "ONE", .iconFrames = 1});
    b.AddSave({.entries = {5, 6}, .title = "TWO", .iconFrames = 3});
    return b;
  }
  std::string Device() const { return reader->Device(); }
  testsupport::ModelCard& Card() { return reader->Card(); }
  std::vector<std::uint8_t> File() const { return CardBuilder::ReadFile(path); }

  Kind kind;
  testsupport::TempDir dir;
  std::string path;
  std::unique_ptr<testsupport::ModelReader> reader;
  card::TMko_M_Ac ac{nullptr, false};
};

constexpr Kind kAll[] = {Kind::Memcarduino, Kind::Ps1CardLink,    Kind::DexDrive,
                         Kind::Ps3mca,      Kind::MemcarduinoTcp, Kind::Ps1CardLinkTcp};

TEST(CardReaders, ReadAndWriteFramesAsTheCardHoldsThem) {
  for (const Kind kind : kAll) {
    SCOPED_TRACE(ReaderName(kind));
    ScriptedMessages boxes;
    ReaderRig rig(kind);
    ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
    const std::vector<std::uint8_t> before = rig.File();
    for (const auto& [b, f] : {std::pair{0, 0}, {0, 5}, {5, 1}, {15, 63}}) {
      card::Frame data{};
      std::string err = "untouched";
      rig.ac.ReadBlockFrame(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(f), data, err);
      EXPECT_EQ(err, "");
      EXPECT_EQ(data, card::GetFrame(before, b, f)) << b << "/" << f;
    }
    card::Frame data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::string err = "untouched";
    rig.ac.WriteBlockFrame(9, 17, data, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(card::GetFrame(rig.File(), 9, 17), data);
    // The directory decodes as from the image.
    rig.ac.ClearDirEntries();
    EXPECT_TRUE(rig.ac.ReadDirEntry(5));
    EXPECT_EQ(rig.ac.BlockInf.Titles[5].substr(0, 3), "TWO");
    boxes.ExpectDone();
  }
}

TEST(CardReaders, VerifiedWriteCatchesAFrameStoredWrongAndTheRetryMendsIt) {
  for (const Kind kind : kAll) {
    SCOPED_TRACE(ReaderName(kind));
    ScriptedMessages boxes;
    ReaderRig rig(kind);
    ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
    card::Frame data{};
    data.fill(0x3C);
    for (const bool verify : {true, false}) {
      rig.ac.Verify = verify;
      rig.Card().CorruptNextWrite();
      std::string err;
      rig.ac.WriteBlockFrame(3, 4, data, err);
      // The model stores byte 0x10 wrong and answers good: only the read-back sees it.
      EXPECT_EQ(err, verify ? "VERIFY10ERROR(m)" : "");
      EXPECT_NE(card::GetFrame(rig.File(), 3, 4), data);
    }
    rig.ac.Verify = true;
    std::string err = "untouched";
    rig.ac.WriteBlockFrame(3, 4, data, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(card::GetFrame(rig.File(), 3, 4), data);
    boxes.ExpectDone();
  }
}

// The trace (mekoru-cli -v): the greeting when the card is read, then every transfer with the
// device in order, a verified write's read-back too, each with the check and end bytes the
// device answered; a frame answered with a wrong check byte is traced with that byte.
TEST(CardReaders, TheTraceHasEveryTransferWithTheDevicesAnswer) {
  using Event = card::TMko_M_Ac::TraceEvent;
  struct Traced {
    Event::Kind kind;
    int block, frame;
    bool ok;
    int check, end;
    std::string greeting;
  };
  const struct {
    Kind kind;
    const char* greeting;  // its start
    int readEnd, writeEnd;
  } cases[] = {
      {Kind::Memcarduino, "MCDINO", 0x47, 0x47},
      {Kind::Ps1CardLink, "PS1CLNK", 0x47, 0x47},
      {Kind::DexDrive, "49 41 49", 0x41, 0x28},  // the answer codes: data, written
      {Kind::Ps3mca, "", 0x47, 0x47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ReaderName(c.kind));
    ScriptedMessages boxes;
    ReaderRig rig(c.kind);
    std::vector<Traced> events;
    rig.ac.Trace = [&events](const Event& e) {
      events.push_back({e.kind, e.block, e.frame, e.result == nullptr || e.result->Ok,
                        e.result ? e.result->CheckByte : -2, e.result ? e.result->EndByte : -2,
                        e.greeting});
    };
    ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
    const std::vector<std::uint8_t> image = rig.File();
    card::Frame data{};
    data.fill(0x5A);
    std::string err;
    rig.ac.WriteBlockFrame(9, 17, data, err);
    ASSERT_EQ(err, "");
    rig.Card().BadChecksumOnce();
    const card::TMem_data bad = rig.ac.ReadFrame(5, 1);
    ASSERT_FALSE(bad.Ok);

    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Event::Kind::Opened);
    EXPECT_TRUE(events[0].greeting.starts_with(c.greeting)) << events[0].greeting;
    // The card's header frame, read by LoadCard.
    EXPECT_EQ(events[1].kind, Event::Kind::Read);
    EXPECT_EQ(std::pair(events[1].block, events[1].frame), std::pair(0, 0));
    EXPECT_TRUE(events[1].ok);
    EXPECT_EQ(events[1].end, c.readEnd);
    std::uint8_t sum = 0;  // frame 0's address bytes are 0
    for (std::size_t i = 0; i < card::kFrameSize; ++i) sum ^= image[i];
    EXPECT_EQ(events[1].check, sum);
    // The write, then its read-back.
    EXPECT_EQ(events[2].kind, Event::Kind::Write);
    EXPECT_EQ(std::pair(events[2].block, events[2].frame), std::pair(9, 17));
    EXPECT_EQ(events[2].end, c.writeEnd);
    EXPECT_EQ(events[2].check, -1);
    EXPECT_EQ(events[3].kind, Event::Kind::Read);
    EXPECT_EQ(std::pair(events[3].block, events[3].frame), std::pair(9, 17));
    EXPECT_TRUE(events[3].ok);
    // The frame answered wrong: traced as failed, with the byte that came.
    EXPECT_EQ(std::pair(events[4].block, events[4].frame), std::pair(5, 1));
    EXPECT_FALSE(events[4].ok);
    EXPECT_NE(events[4].check, -1);
    EXPECT_NE(bad.ErrText.find("XOR"), std::string::npos) << bad.ErrText;
    boxes.ExpectDone();
  }
}

// Faults after the card was read: each frame fails with its reason, in bounded time, and a
// failed read leaves the caller's frame as it was.
TEST(CardReaders, FaultsFailTheFrameAndLeaveTheDataAlone) {
  struct Fault {
    const char* name;
    void (*arm)(testsupport::ModelCard&);
    bool recovers;  // the next frame reads well again
  };
  const Fault faults[] = {
      {"bad checksum once", [](testsupport::ModelCard& c) { c.BadChecksumOnce(); }, true},
      {"no card", [](testsupport::ModelCard& c) { c.SetNoCard(true); }, false},
      {"card pulled out mid-answer", [](testsupport::ModelCard& c) { c.PullOutAfter(40); }, false},
      {"reader silent", [](testsupport::ModelCard& c) { c.SetSilent(true); }, false},
  };
  for (const Kind kind : kAll) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(ReaderName(kind) + ": " + fault.name);
      ScriptedMessages boxes;
      ReaderRig rig(kind);
      ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
      fault.arm(rig.Card());
      card::Frame data{};
      data.fill(0x77);
      std::string err;
      // The frame itself, without the header check before it.
      const card::TMem_data r = rig.ac.ReadFrame(5, 1);
      EXPECT_FALSE(r.Ok);
      EXPECT_FALSE(r.ErrText.empty());
      if (fault.recovers) {
        rig.ac.ReadBlockFrame(5, 1, data, err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(data, card::GetFrame(rig.File(), 5, 1));
        continue;
      }
      const auto start = std::chrono::steady_clock::now();
      rig.ac.ReadBlockFrame(5, 1, data, err);
      EXPECT_EQ(err, "Not assigned Mem ERROR");
      EXPECT_EQ(data[0], 0x77);
      // A write fails too, and nothing reaches the image.
      const std::vector<std::uint8_t> before = rig.File();
      rig.ac.WriteBlockFrame(5, 1, data, err);
      EXPECT_FALSE(err.empty());
      EXPECT_EQ(rig.File(), before);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
          << "bounded waits";
      boxes.ExpectDone();
    }
  }
}

// Answers that say the transfer failed, although a good one could follow or they are as long
// as one: the reader's own reason, given at once, and the frame is not taken.
TEST(CardReaders, AReadersFailureAnswerIsTheReason) {
  const struct {
    const char* name;
    Kind kind;
    void (*arm)(ReaderRig&);
    std::string read, write;  // the reasons, after "(DEVICE: "
  } cases[] = {
      {"DexDrive without a card", Kind::DexDrive,
       [](ReaderRig& rig) { rig.Card().SetNoCard(true); }, "no card in the drive",
       "no card in the drive"},
      {"PS3 adaptor's error status", Kind::Ps3mca,
       [](ReaderRig& rig) { rig.reader->usb->SetErrorStatus(true); },
       "the adaptor answered 55 AF 8C 00 (144 bytes)",
       "the adaptor answered 55 AF 8A 00 (142 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    ReaderRig rig(c.kind);
    ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
    c.arm(rig);
    const std::string device = "(" + rig.Device() + ": ";
    const card::TMem_data read = rig.ac.ReadFrame(5, 1);
    EXPECT_FALSE(read.Ok);
    EXPECT_EQ(read.ErrText, device + c.read + ")");
    card::Frame untouched{};
    untouched.fill(0x77);
    card::Frame data = untouched;
    std::string err;
    rig.ac.ReadBlockFrame(5, 1, data, err);
    EXPECT_EQ(err, "Not assigned Mem ERROR");
    EXPECT_EQ(data, untouched);
    card::TMem_data source;
    source.Data.fill(0x3C);
    const card::TMem_data written = rig.ac.WriteFrame(5, 1, source);
    EXPECT_FALSE(written.Ok);
    EXPECT_EQ(written.ErrText, device + c.write + ")");
    boxes.ExpectDone();
  }
}

TEST(CardReaders, SilentReaderMessageNamesTheDevice) {
  ScriptedMessages boxes;
  ReaderRig rig(Kind::Memcarduino);
  ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
  rig.Card().SetSilent(true);
  const card::TMem_data r = rig.ac.ReadFrame(0, 0);
  EXPECT_EQ(r.ErrText, "(" + rig.Device() + ": no answer within 1012 ms)");
  rig.Card().SetSilent(false);
  rig.Card().PullOutAfter(0);
  rig.Card().SetNoCard(false);
  // A MemCARDuino without a card reads 0xFF off the bus: check byte and end byte say so.
  rig.Card().SetNoCard(true);
  EXPECT_EQ(rig.ac.ReadFrame(0, 0).ErrText, "XORFFEFFF");
}

TEST(CardReaders, UnpluggedReaderStopsTransfersAndSaysWhy) {
  for (const Kind kind : {Kind::Memcarduino, Kind::Ps3mca, Kind::MemcarduinoTcp}) {
    SCOPED_TRACE(ReaderName(kind));
    ScriptedMessages boxes;
    ReaderRig rig(kind);
    ASSERT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
    if (rig.reader->serial)
      rig.reader->serial->Unplug();
    else
      rig.reader->usb->Unplug();
    card::Frame data{};
    std::string err;
    rig.ac.ReadBlockFrame(0, 1, data, err);
    EXPECT_TRUE(err.starts_with("(" + rig.Device() + ": ")) << err;
    EXPECT_TRUE(err.ends_with(")ERROR(m)")) << err;
    rig.ac.WriteBlockFrame(0, 1, data, err);
    EXPECT_TRUE(err.starts_with("(" + rig.Device() + ": ")) << err;
  }
}

// A loopback port that nothing listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  const bool named = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  ::close(fd);
  EXPECT_TRUE(named);
  return ntohs(a.sin_port);
}

// LoadCard on a device it cannot use: one error box naming the device and the reason.
TEST(CardReaders, DevicesThatCannotBeOpenedSayWhy) {
  testsupport::TempDir dir;
  const std::string file = dir.File("plain");
  CardBuilder().WriteRaw(file);
  testsupport::FakeUsbAdaptor absent(file);
  absent.Install();
  absent.SetAbsent(true);
  struct Case {
    std::string device, reason;
  };
  const Case cases[] = {
      {"memcarduino:", "no serial device named"},
      {"memcarduino:" + dir.File("none"), std::strerror(ENOENT)},
      {"memcarduino:" + file, "not a serial device"},
      {"memcarduino:" + file + "@fast", "bad baud rate 'fast'"},
      {"memcarduino:/dev/ptmx@12345", "unsupported baud rate 12345"},
      {"dexdrive:" + dir.File("none"), std::strerror(ENOENT)},
      {"ps3mca", "no device 054c:02ea is connected"},
      {"ps3mca:2", "expected ps3mca:BUS:ADDRESS, the numbers lsusb shows"},
      {"ps3mca:1:x", "expected ps3mca:BUS:ADDRESS, the numbers lsusb shows"},
      {"ps3mca:3:9", "no device 054c:02ea at bus 3 address 9"},
      {"serial:/dev/ttyUSB0", "unknown port device"},
      {"ps1cardlink:", "no serial device named"},
      {"ps1cardlink:" + file + "#3", "bad card slot '3': the slots are #1 and #2"},
      {"ps1cardlink:" + file + "#", "bad card slot '': the slots are #1 and #2"},
      {"memcarduino:tcp:127.0.0.1",
       "expected tcp:HOST:PORT (a port from 1 to 65535), not tcp:127.0.0.1"},
      {"memcarduino:tcp:127.0.0.1:0",
       "expected tcp:HOST:PORT (a port from 1 to 65535), not tcp:127.0.0.1:0"},
      {"ps1cardlink:tcp::5000", "expected tcp:HOST:PORT (a port from 1 to 65535), not tcp::5000"},
      {"memcarduino:tcp:127.0.0.1:" + std::to_string(ClosedPort()), std::strerror(ECONNREFUSED)},
      {"unirom:" + file, card::UniromWholeCardsOnly()},
      {"unirom:tcp:127.0.0.1:5000#2", card::UniromWholeCardsOnly()},
  };
  for (const Case& c : cases) {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Cannot open port device " + c.device + ": " + c.reason);
    card::TMko_M_Ac ac(nullptr, false);
    ac.PortDevice = c.device;
    EXPECT_FALSE(ac.LoadCard(card::TLinkSettings{})) << c.device;
    boxes.ExpectDone();
    std::string err;
    card::Frame data{};
    ac.ReadBlockFrame(0, 0, data, err);
    EXPECT_EQ(err, card::TMko_M_Ac::kNoPortError);
  }
}

// A reader that does not answer the identification, or answers something else: the open
// fails after a bounded wait with what it heard.
TEST(CardReaders, OpenChecksTheReaderIsThere) {
  for (const Kind kind : {Kind::Memcarduino, Kind::DexDrive, Kind::Ps3mca, Kind::MemcarduinoTcp}) {
    SCOPED_TRACE(ReaderName(kind));
    ScriptedMessages boxes;
    ReaderRig rig(kind);
    rig.Card().SetSilent(true);
    const bool memcarduino = kind == Kind::Memcarduino || kind == Kind::MemcarduinoTcp;
    const std::string reason = memcarduino              ? "no answer to GETID within 3000 ms"
                               : kind == Kind::DexDrive ? "no answer within 3000 ms"
                                                        : "no answer within 1000 ms";
    boxes.Expect(BoxKind::Error, "Cannot open port device " + rig.Device() + ": " + reason);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.ac.LoadCard(card::TLinkSettings{}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    boxes.ExpectDone();
  }
  // A PS3 adaptor without a card in it.
  ScriptedMessages boxes;
  ReaderRig rig(Kind::Ps3mca);
  rig.Card().SetNoCard(true);
  boxes.Expect(BoxKind::Error,
               "Cannot open port device ps3mca: no PlayStation memory card in the adaptor");
  EXPECT_FALSE(rig.ac.LoadCard(card::TLinkSettings{}));
  boxes.ExpectDone();
}

TEST(CardReaders, Ps3mcaAtABusAddress) {
  ScriptedMessages boxes;
  ReaderRig rig(Kind::Ps3mca);
  rig.ac.PortDevice = "ps3mca:1:7";  // where the fake adaptor sits
  EXPECT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
  boxes.ExpectDone();
}

// A PS1CardLink on a console has two card slots: "#2" reads and writes the second one's card,
// "#1" (or no slot named) the first, whichever slot the console's screen had chosen. A reader
// that cannot choose refuses the second slot with the reason.
TEST(CardReaders, TheSecondSlotOfAPs1CardLink) {
  for (const auto transport :
       {testsupport::ModelLine::Transport::Pty, testsupport::ModelLine::Transport::Tcp}) {
    testsupport::TempDir dir;
    CardBuilder first = ReaderRig::Saves();
    CardBuilder second;
    second.AddSave({.entries = {1}, .title = "IN SLOT TWO", .iconFrames = 1, .dataSeed = 5});
    first.WriteRaw(dir.File("one.mcr"));
    second.WriteRaw(dir.File("two.mcr"));
    using M = testsupport::SerialReaderModel;
    M model(M::Kind::Ps1CardLink, dir.File("one.mcr"), 0, transport, dir.File("two.mcr"));
    const std::string base = "ps1cardlink:" + model.SlavePath();
    for (const auto& [suffix, slot] : {std::pair{"#2", 1}, {"#1", 0}, {"#2", 1}, {"", 0}}) {
      SCOPED_TRACE(base + suffix);
      ScriptedMessages boxes;
      card::TMko_M_Ac ac(nullptr, false);
      ac.PortDevice = base + suffix;
      ASSERT_TRUE(ac.LoadCard(card::TLinkSettings{}));
      EXPECT_EQ(model.Slot(), slot);
      ac.ClearDirEntries();
      const int entry = slot ? 1 : 2;  // where each card's first save is
      EXPECT_TRUE(ac.ReadDirEntry(entry));
      EXPECT_TRUE(ac.BlockInf.Titles[entry].starts_with(slot ? "IN SLOT TWO" : "ONE"));
      card::Frame data{};
      data.fill(static_cast<std::uint8_t>(0x40 + slot));
      std::string err;
      ac.WriteBlockFrame(12, 3, data, err);
      EXPECT_EQ(err, "");
      EXPECT_EQ(
          card::GetFrame(CardBuilder::ReadFile(dir.File(slot ? "two.mcr" : "one.mcr")), 12, 3),
          data);
      boxes.ExpectDone();
    }
  }

  testsupport::TempDir dir;
  ReaderRig::Saves().WriteRaw(dir.File("card.mcr"));
  using M = testsupport::SerialReaderModel;
  M oldLink(M::Kind::Ps1CardLink, dir.File("card.mcr"));
  oldLink.SetVersion(0x10);
  M memcarduino(M::Kind::Memcarduino, dir.File("card.mcr"));
  const struct {
    std::string device, reason;
  } refused[] = {
      {"ps1cardlink:" + oldLink.SlavePath() + "#2",
       "PS1CardLink 1.0 reads the slot chosen on the console only; choosing slot 2 needs "
       "PS1CardLink 1.1 or later"},
      {"memcarduino:" + memcarduino.SlavePath() + "#2",
       "a MemCARDuino has one card slot (slot 2 is a PS1CardLink's)"},
      {"ps1cardlink:" + memcarduino.SlavePath(),
       "it answers MCDINO, a MemCARDuino, not a PS1CardLink (memcarduino:" +
           memcarduino.SlavePath() + " opens it)"},
  };
  for (const auto& c : refused) {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Cannot open port device " + c.device + ": " + c.reason);
    card::TMko_M_Ac ac(nullptr, false);
    ac.PortDevice = c.device;
    EXPECT_FALSE(ac.LoadCard(card::TLinkSettings{})) << c.device;
    boxes.ExpectDone();
  }
  // The old PS1CardLink still reads the slot the console chose.
  ScriptedMessages boxes;
  card::TMko_M_Ac ac(nullptr, false);
  ac.PortDevice = "ps1cardlink:" + oldLink.SlavePath() + "#1";
  EXPECT_TRUE(ac.LoadCard(card::TLinkSettings{}));
  boxes.ExpectDone();
}

}  // namespace
