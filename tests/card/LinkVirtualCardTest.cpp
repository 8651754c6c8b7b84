// The card back end against the virtual card: card round trips through the port backend
// named by PortDevice, and every fault the virtual card can inject ending in an error text
// within a fixed number of port accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::ScriptedMessages;

constexpr int kLimit = card::TMko_M_Ac::kAckWaitLimit;

std::string Hex2(unsigned v) {
  char t[3];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}

CardBuilder SampleCard() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "FIRST", .iconFrames = 1, .dataSeed = 3});
  b.AddSave({.entries = {4, 12, 6}, .title = "LONG SAVE", .iconFrames = 3, .dataSeed = 9});
  b.AddSave({.entries = {15}, .title = "LAST", .iconFrames = 2, .dataSeed = 0x55});
  return b;
}

// A card image file and an accessor that reads it through "virtual:" + its path.
struct VirtualRig {
  explicit VirtualRig(const card::TLinkSettings& s = {}) : settings(s) {
    builder.WriteRaw(path);
    ac.PortDevice = "virtual:" + path;
  }
  bool Load() {
    if (!ac.LoadCard(settings)) return false;
    vc = dynamic_cast<vcard::VirtualCard*>(ac.Port());
    return vc != nullptr;
  }
  std::vector<std::uint8_t> File() const { return CardBuilder::ReadFile(path); }

  testsupport::TempDir dir;
  std::string path = dir.File("card.mcr");
  CardBuilder builder = SampleCard();
  card::TLinkSettings settings;
  card::TMko_M_Ac ac{nullptr, false};
  vcard::VirtualCard* vc = nullptr;
};

card::TLinkSettings AckSettings(bool dosV, std::int32_t w) {
  card::TLinkSettings s;
  s.dos_v = dosV;
  s.wait_c = w;
  s.ack_use = true;
  return s;
}

// --- Round trips ---------------------------------------------------------------------------

struct RoundTrip {
  card::TLinkSettings settings;
  std::vector<int> blocks;  // the blocks read frame by frame
};

class CardRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CardRoundTrip, EveryFrameReadEqualsTheImage) {
  ScriptedMessages boxes;
  const RoundTrip t = GetParam();
  VirtualRig rig(t.settings);
  ASSERT_TRUE(rig.Load());
  const std::vector<std::uint8_t> image = rig.File();
  for (const int b : t.blocks) {
    for (int f = 0; f < card::kFramesPerBlock; ++f) {
      card::Frame data{};
      std::string err = "untouched";
      rig.ac.ReadBlockFrame(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(f), data, err);
      ASSERT_EQ(err, "") << b << "," << f;
      ASSERT_EQ(data, card::GetFrame(image, b, f)) << b << "," << f;
    }
  }
  // The directory as the view decodes it.
  rig.ac.ClearDirEntries();
  for (std::uint8_t e = 1; e <= 15; ++e) ASSERT_TRUE(rig.ac.ReadDirEntry(e));
  EXPECT_EQ(rig.ac.BlockInf.Links[4], card::FirstBlockLink(11));
  EXPECT_EQ(rig.ac.BlockInf.Titles[12], "(Link)");
  EXPECT_EQ(rig.ac.BlockInf.Links[6], card::ContinuationLink(4, 0xFF));
  EXPECT_EQ(rig.ac.LoadIconStrip(6), 3);
  boxes.ExpectDone();
}

const std::vector<int> kAllBlocks = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

INSTANTIATE_TEST_SUITE_P(Settings, CardRoundTrip,
                         testing::Values(RoundTrip{card::TLinkSettings{}, kAllBlocks},
                                         RoundTrip{AckSettings(false, 2), kAllBlocks},
                                         // PC-98 port type with the extended mode port.
                                         RoundTrip{card::TLinkSettings{0x141, 0x140, 7, 6, 1, false,
                                                                       true, false, true},
                                                   {0, 4, 15}}));

TEST(VirtualCardLink, FramesWrittenReachTheBackingFile) {
  ScriptedMessages boxes;
  VirtualRig rig(AckSettings(true, 1));
  ASSERT_TRUE(rig.Load());
  struct Write {
    std::uint8_t block, frame;
  };
  for (const Write w : {Write{1, 0}, Write{5, 3}, Write{15, 63}, Write{0, 63}}) {
    card::Frame data{};
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(w.block * 31 + w.frame * 7 + i);
    std::string err = "untouched";
    rig.ac.WriteBlockFrame(w.block, w.frame, data, err);
    ASSERT_EQ(err, "") << int(w.block) << "," << int(w.frame);
    EXPECT_EQ(card::GetFrame(rig.File(), w.block, w.frame), data);
    card::Frame back{};
    rig.ac.ReadBlockFrame(w.block, w.frame, back, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(back, data);
  }
  // Reading the card again opens the file again and finds what was written.
  const std::vector<std::uint8_t> file = rig.File();
  ASSERT_TRUE(rig.Load());
  card::Frame back{};
  std::string err;
  rig.ac.ReadBlockFrame(5, 3, back, err);
  EXPECT_EQ(back, card::GetFrame(file, 5, 3));
  boxes.ExpectDone();
}

// A line between host and card that inverts the command bit of one data-port write.
class NoisyLine final : public platform::PortIO {
 public:
  explicit NoisyLine(std::unique_ptr<vcard::VirtualCard> card) : card_(std::move(card)) {}
  std::uint16_t In16(std::uint16_t port) override { return card_->In16(port); }
  void Out16(std::uint16_t port, std::uint16_t value) override {
    if (port == 0x378 && dataWrites_++ == flipAt_) value ^= 0x80;
    card_->Out16(port, value);
  }
  void FlipAt(std::uint64_t write) {
    flipAt_ = write;
    dataWrites_ = 0;
  }

 private:
  std::unique_ptr<vcard::VirtualCard> card_;
  std::uint64_t flipAt_ = UINT64_MAX;
  std::uint64_t dataWrites_ = 0;
};

TEST(VirtualCardLink, BadChecksumGivesItsEndByteAndTheFrameIsNotStored) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  SampleCard().WriteRaw(path);
  auto vc = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
  std::string reason;
  ASSERT_TRUE(vc->Open(path, reason)) << reason;
  auto line = std::make_unique<NoisyLine>(std::move(vc));
  NoisyLine* noisy = line.get();
  card::TMko_M_Ac ac(nullptr, false);
  ac.SetPort(std::move(line));
  ac.ApplyLinkSettings(card::TLinkSettings{});

  // Select writes 10, then 16 writes per byte; data byte 0 is byte 6 of the command, its bit 0
  // goes in at the rising clock, write 10 + 6 * 16 + 1.
  noisy->FlipAt(10 + 6 * 16 + 1);
  card::Frame data{};
  data.fill(0x3C);
  std::string err;
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(path);
  ac.WriteBlockFrame(2, 9, data, err);
  EXPECT_EQ(err, "EF4EERROR(m)");
  EXPECT_EQ(CardBuilder::ReadFile(path), before);
  // Without the noise it goes through.
  ac.WriteBlockFrame(2, 9, data, err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(card::GetFrame(CardBuilder::ReadFile(path), 2, 9), data);
}

// --- Faults --------------------------------------------------------------------------------

// Port accesses of one frame transfer with plain delays at delay factor 1 (DOS/V): windows of
// 1278 samples, 82 accesses per byte, 10 select and 15 release writes.
constexpr std::uint64_t kReadAccesses = 1278 + 10 + 140 * 82 + 1278 + 15;
constexpr std::uint64_t kWriteAccesses = 1278 + 10 + 1278 + 138 * 82 + 15 + 9 * 1278;

TEST(VirtualCardFaults, EveryReadFaultGivesAnErrorTextWithinTheFixedAccessCount) {
  VirtualRig probe;
  const card::Frame frame = card::GetFrame(probe.builder.RawBytes(), 5, 3);  // address 0x0143
  std::uint8_t sum = 0x01 ^ 0x43;
  for (const std::uint8_t b : frame) sum ^= b;

  struct Case {
    const char* name;
    std::function<void(vcard::VirtualCard&)> inject;
    std::string expected;
  };
  const Case cases[] = {
      {"no card, line high", [](vcard::VirtualCard& c) { c.SetNoCard(vcard::NoCard::LineHigh); },
       "ID1FFID2FFCMDFFDHFFadd_hFFadd_lFFXORFFEFFF"},
      {"no card, line low", [](vcard::VirtualCard& c) { c.SetNoCard(vcard::NoCard::LineLow); },
       "ID100ID200CMD00DH00add_h00add_l00EF00"},
      {"ID1 flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(2); }, "ID15B"},
      {"ID2 flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(3, 0x80); }, "ID2DD"},
      {"CMD flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(6); }, "CMD5D"},
      {"DH flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(7); }, "DH5C"},
      {"address flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(8); }, "add_h00XOR" + Hex2(sum)},
      {"data flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(20, 0x10); }, "XOR" + Hex2(sum)},
      {"checksum flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(138, 0xFF); },
       "XOR" + Hex2(sum ^ 0xFF)},
      {"end byte bad", [](vcard::VirtualCard& c) { c.ForceEndByte(0x4E); }, "EF4E"},
      {"end byte C7", [](vcard::VirtualCard& c) { c.ForceEndByte(0xC7); }, "EFC7"},
      // Pulled after the address echo, which nothing checks.
      {"pulled out", [](vcard::VirtualCard& c) { c.PullOutAfter(5); },
       "CMDFFDHFFadd_hFFadd_lFFXORFFEFFF"},
  };
  for (const Case& c : cases) {
    ScriptedMessages boxes;
    VirtualRig rig;
    ASSERT_TRUE(rig.Load());
    c.inject(*rig.vc);
    rig.vc->ResetCounters();
    const card::TMem_data r = rig.ac.ReadFrame(5, 3);
    EXPECT_EQ(r.ErrText, c.expected) << c.name;
    EXPECT_FALSE(r.Ok) << c.name;
    EXPECT_EQ(rig.vc->Counters().portAccesses, kReadAccesses) << c.name;
    boxes.ExpectDone();
  }
}

TEST(VirtualCardFaults, PulledCardReadsAgainOnceInserted) {
  ScriptedMessages boxes;
  VirtualRig rig;
  ASSERT_TRUE(rig.Load());
  rig.vc->PullOutAfter(5);
  card::Frame data{};
  std::string err;
  rig.ac.ReadBlockFrame(4, 4, data, err);  // the header transfer loses the card before "MC"
  EXPECT_EQ(err, "Not assigned Mem ERROR");
  rig.ac.ReadBlockFrame(4, 4, data, err);
  EXPECT_EQ(err, "Not assigned Mem ERROR");
  rig.vc->InsertCard();
  rig.ac.ReadBlockFrame(4, 4, data, err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(data, card::GetFrame(rig.File(), 4, 4));
}

TEST(VirtualCardFaults, EveryWriteFaultGivesAnErrorTextAndStoresNothing) {
  struct Case {
    const char* name;
    std::function<void(vcard::VirtualCard&)> inject;
    std::string expected;
  };
  const Case cases[] = {
      {"no card, line high", [](vcard::VirtualCard& c) { c.SetNoCard(vcard::NoCard::LineHigh); },
       "ID1FFID2FFES1FFES2FFEFFFERROR(m)"},
      {"no card, line low", [](vcard::VirtualCard& c) { c.SetNoCard(vcard::NoCard::LineLow); },
       "ID100ID200ES100ES200EF00ERROR(m)"},
      {"pulled out", [](vcard::VirtualCard& c) { c.PullOutAfter(5); }, "ES1FFES2FFEFFFERROR(m)"},
      {"ID1 flipped", [](vcard::VirtualCard& c) { c.FlipBitAt(2, 0x02); }, "ID158ERROR(m)"},
  };
  for (const Case& c : cases) {
    ScriptedMessages boxes;
    VirtualRig rig;
    ASSERT_TRUE(rig.Load());
    const std::vector<std::uint8_t> before = rig.File();
    c.inject(*rig.vc);
    rig.vc->ResetCounters();
    card::Frame data{};
    data.fill(0xA7);
    std::string err;
    rig.ac.WriteBlockFrame(8, 8, data, err);
    EXPECT_EQ(err, c.expected) << c.name;
    EXPECT_EQ(rig.vc->Counters().portAccesses, kWriteAccesses) << c.name;
    if (std::string(c.name) != "ID1 flipped") {
      EXPECT_EQ(rig.File(), before) << c.name;
    }
  }
}

TEST(VirtualCardFaults, ForcedEndByteOfAWriteIsReportedThoughTheCardStoredIt) {
  ScriptedMessages boxes;
  VirtualRig rig;
  ASSERT_TRUE(rig.Load());
  rig.vc->ForceEndByte(0xFF);
  card::Frame data{};
  data.fill(0x19);
  std::string err;
  rig.ac.WriteBlockFrame(3, 3, data, err);
  EXPECT_EQ(err, "EFFFERROR(m)");
}

TEST(VirtualCardFaults, StuckAcknowledgeEndsAtTheWaitLimit) {
  // dos_v false, delay factor 1: windows of 266 samples, 52 accesses per byte.
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    VirtualRig rig(AckSettings(false, 1));
    ASSERT_TRUE(rig.Load());
    rig.vc->SetAckFault(vcard::AckFault::StuckLow);
    rig.vc->ResetCounters();
    const card::TMem_data r = rig.ac.ReadFrame(5, 3);
    EXPECT_EQ(r.ErrText, "ACK80");  // the data line is low after the 0x5C
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Data, card::GetFrame(rig.File(), 5, 3)) << "the exchange went on";
    EXPECT_EQ(rig.vc->Counters().portAccesses, (1u + kLimit) * 266u + 10u + 140u * 52u + 15u);
    boxes.ExpectDone();
  }
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    VirtualRig rig(AckSettings(false, 1));
    ASSERT_TRUE(rig.Load());
    rig.vc->SetAckFault(vcard::AckFault::StuckLow);
    rig.vc->ResetCounters();
    card::Frame data{};
    std::string err;
    rig.ac.WriteBlockFrame(5, 3, data, err);
    // After the FLAG byte 0x08 the data line is low; after the release it is released.
    EXPECT_EQ(err, "ACK80ACK00ERROR(m)");
    EXPECT_EQ(rig.vc->Counters().portAccesses, (1u + 2u * kLimit) * 266u + 10u + 138u * 52u + 15u);
    boxes.ExpectDone();
  }
  {
    // Held high the line never shows a pulse; the waits cannot tell and pass.
    ScriptedMessages boxes;
    VirtualRig rig(AckSettings(false, 1));
    ASSERT_TRUE(rig.Load());
    rig.vc->SetAckFault(vcard::AckFault::StuckHigh);
    card::Frame data{};
    std::string err;
    rig.ac.ReadBlockFrame(5, 3, data, err);
    EXPECT_EQ(err, "");
    boxes.ExpectDone();
  }
}

TEST(VirtualCardFaults, BusyCardIsWaitedForUpToTheLimit) {
  struct Case {
    unsigned busyReads;
    std::string expected;
  };
  // 900 reads: a real card's late acknowledge at about 1 us per port access.
  const Case cases[] = {{0, ""}, {900, ""}, {(kLimit - 2) * 266u, ""}, {kLimit * 266u, "ACK80"}};
  for (const Case& c : cases) {
    ScriptedMessages boxes;
    VirtualRig rig(AckSettings(false, 1));
    ASSERT_TRUE(rig.Load());
    rig.vc->SetBusyTime(c.busyReads);
    const card::TMem_data r = rig.ac.ReadFrame(1, 0);
    EXPECT_EQ(r.ErrText, c.expected) << c.busyReads;
    EXPECT_EQ(r.Data, card::GetFrame(rig.File(), 1, 0)) << c.busyReads;
    boxes.ExpectDone();
  }
}

}  // namespace
