// Frame transfer protocol: the bytes a read and a write clock out, the failure codes of every
// step in order, the checksum, the end-flag judgement, and the bounded acknowledge waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LinkBusCard.h"
#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/ports/RecordingPort.h"
#include "support/ScriptedMessages.h"

namespace {

using linktest::BusCard;
using platform::BoxKind;
using platform::RecordingPort;
using testsupport::ScriptedMessages;

// Runs whole frame reads and writes through the accessor and checks what reaches the port and what
// comes back. A test builds a rig, which hands over a port and applies the settings, then scripts
// the answers, then calls ReadFrame or WriteFrame. The bus card answers from a script and counts
// claims, accesses and status reads, while the recording port gives fixed values and logs
// accesses. Scripts are indexed by the byte's place in the exchange, 140 bytes for a read and 138
// for a write, so an index stands for a protocol step. Expected counts are sums of acknowledge
// windows and per-byte reads.
constexpr int kLimit = card::TMko_M_Ac::kAckWaitLimit;

// The step of 7 is odd, so the 128 bytes of a frame all differ and a shifted or swapped byte shows
// up in a comparison.
card::Frame Pattern(std::uint8_t seed) {
  card::Frame f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(seed + i * 7);
  return f;
}

// An accessor wired to a bus card.
struct BusRig {
  // The raw pointer is taken before the move, because p is null afterwards. The accessor owns the
  // card from then on, so bus is valid only as long as ac keeps this port.
  explicit BusRig(const card::TLinkSettings& s = {}) {
    auto p = std::make_unique<BusCard>();
    bus = p.get();
    ac.SetPort(std::move(p));
    ac.ApplyLinkSettings(s);
  }
  card::TMko_M_Ac ac{nullptr, false};
  BusCard* bus = nullptr;
};

// The counterpart for tests that count accesses or need a constant status byte: no protocol
// answers, just a log and the values set with SetRead.
struct RecRig {
  explicit RecRig(const card::TLinkSettings& s = {}) {
    auto p = std::make_unique<RecordingPort>();
    port = p.get();
    ac.SetPort(std::move(p));
    ac.ApplyLinkSettings(s);
  }
  card::TMko_M_Ac ac{nullptr, false};
  RecordingPort* port = nullptr;
};

// Takes the answers by value, so one good script can serve many cases. The indexes are not checked
// and must lie inside the script.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> answers,
                               const std::map<std::size_t, std::uint8_t>& changes) {
  for (const auto& [i, v] : changes) answers[i] = v;
  return answers;
}

// --- Reading -----------------------------------------------------------------------------

TEST(ReadFrame, SendsTheReadCommandWithTheFrameAddressAndTakesTheData) {
  struct Case {
    std::uint8_t block, frame, hi, lo;
  };
  // The address is block * 64 + frame, sent high byte first: 15 * 64 + 63 = 1023 = 0x03FF, and 7 *
  // 64 + 5 = 453 = 0x01C5.
  for (const Case c : {Case{0, 0, 0x00, 0x00}, Case{15, 63, 0x03, 0xFF}, Case{7, 5, 0x01, 0xC5}}) {
    ScriptedMessages boxes;
    BusRig rig;
    const card::Frame data = Pattern(c.lo);
    rig.bus->respond = linktest::Script(linktest::ReadAnswers(c.hi, c.lo, data));
    const card::TMem_data r = rig.ac.ReadFrame(c.block, c.frame);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.ErrText, "");
    EXPECT_EQ(r.Data, data);
    ASSERT_EQ(rig.bus->transfers.size(), 1u);
    std::vector<std::uint8_t> sent = {0x81, 0x52, 0x00, 0x00, c.hi, c.lo};
    // After the six command and address bytes the host sends 134 zeros, which only clock the rest
    // of the answer in.
    sent.resize(140, 0x00);
    EXPECT_EQ(rig.bus->transfers[0], sent);
  }
}

// Each failed step appends its name and the received byte as two hex digits, and the exchange
// carries on. The data is therefore delivered even when Ok is false, and a caller has to look at
// Ok before using it.
TEST(ReadFrame, RecordsEveryFailedStepInOrderAndStillClocksTheWholeFrame) {
  const std::vector<std::uint8_t> good = linktest::ReadAnswers(0, 0, Pattern(1));
  // Index 138 holds the checksum. Flipping one bit of it below gives a value that is certain to be
  // wrong, whatever the pattern sums to.
  const std::uint8_t sum = good[138];
  struct Case {
    std::map<std::size_t, std::uint8_t> changes;
    std::string expected;
  };
  const Case cases[] = {
      {{{2, 0x11}}, "ID111"},
      {{{3, 0x22}}, "ID222"},
      {{{6, 0x33}}, "CMD33"},
      {{{7, 0x44}}, "DH44"},
      {{{138, static_cast<std::uint8_t>(sum ^ 0x80)}},
       "XOR" +
           [&] {
             // Two hex digits and the terminator fill the buffer exactly.
             char t[3];
             std::snprintf(t, sizeof t, "%02X", sum ^ 0x80);
             return std::string(t);
           }()},
      {{{139, 0x4E}}, "EF4E"},
      {{{2, 0x00}, {3, 0xA0}, {7, 0x00}, {139, 0xFF}}, "ID100ID2A0DH00EFFF"},
      // Bytes the host does not examine may be anything.
      {{{0, 0x12}, {1, 0x34}, {4, 0x56}, {5, 0x78}}, ""},
  };
  for (const Case& c : cases) {
    BusRig rig;
    rig.bus->respond = linktest::Script(With(good, c.changes));
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    EXPECT_EQ(r.ErrText, c.expected);
    EXPECT_EQ(r.Ok, c.expected.empty()) << c.expected;
    EXPECT_EQ(r.Data, Pattern(1)) << c.expected;
    ASSERT_EQ(rig.bus->transfers.size(), 1u);
    // A failure must not shorten the exchange: all 140 bytes are clocked even if the first
    // identification byte is already wrong.
    EXPECT_EQ(rig.bus->transfers[0].size(), 140u) << c.expected;
  }
}

TEST(ReadFrame, ChecksumCoversTheAddressBytesAsReceived) {
  const card::Frame data = Pattern(9);
  // The card confirms 0x01 0x02 for frame (0, 0) and sums what it confirmed: only the two
  // address codes are reported.
  {
    BusRig rig;
    rig.bus->respond = linktest::Script(linktest::ReadAnswers(0x01, 0x02, data));
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    EXPECT_EQ(r.ErrText, "add_h01add_l02");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Data, data);
  }
  // The same answer with the checksum over the address that was sent: the sum fails too.
  {
    BusRig rig;
    std::vector<std::uint8_t> answers = linktest::ReadAnswers(0x00, 0x00, data);
    // Index 5 is not examined by the host; indexes 8 and 9 carry the address it compares and sums.
    // The received address contributes 0x01 ^ 0x02 = 0x03 where the script's checksum has 0x00, so
    // the sums differ by 0x03.
    answers[5] = 0x01;
    answers[8] = 0x01;
    answers[9] = 0x02;
    rig.bus->respond = linktest::Script(answers);
    char t[3];
    std::snprintf(t, sizeof t, "%02X", answers[138]);
    EXPECT_EQ(rig.ac.ReadFrame(0, 0).ErrText, std::string("add_h01add_l02XOR") + t);
  }
}

TEST(ReadFrame, AbsentCardGivesTheKnownErrorTexts) {
  struct Case {
    std::uint16_t status;
    const char* expected;
  };
  // Received bits are inverted, so status 0x80 reads as 0x00 bytes and status 0x00 as 0xFF bytes.
  // All zeros match address (0, 0) and their own checksum, hence no address or XOR code in the
  // first case. With all ones the address differs, and 130 bytes of 0xFF sum to 0x00 while 0xFF is
  // received, so both are reported.
  for (const Case c : {Case{0x80, "ID100ID200CMD00DH00EF00"},
                       Case{0x00, "ID1FFID2FFCMDFFDHFFadd_hFFadd_lFFXORFFEFFF"}}) {
    ScriptedMessages boxes;
    RecRig rig;
    rig.port->SetRead(0x379, c.status);
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    EXPECT_EQ(r.ErrText, c.expected);
    EXPECT_FALSE(r.Ok);
  }
}

TEST(ReadFrame, WithPlainDelaysEveryWaitPassesAtOnceAndTheAccessCountIsFixed) {
  // Initial window, select, 7 bytes, one window (step 10), 133 bytes, release.
  // Per byte 2 * 17 settling reads and 6 accesses per bit: 82.
  RecRig rig;
  rig.port->SetRead(0x379, 0x00);
  rig.ac.ReadFrame(3, 3);
  // Select is 2 phases of 5 writes and release 3 phases of 5, which gives the 10 and the 15. The
  // total is 14061 accesses.
  EXPECT_EQ(rig.port->Log().size(), 1278u + 10u + 140u * 82u + 1278u + 15u);
  // Each byte reads the status port once per settling round and twice per bit, 17 + 16 = 33 times.
  EXPECT_EQ(rig.port->ReadsOf(0x379), 2u * 1278u + 140u * (17u + 16u));
}

// --- Writing -----------------------------------------------------------------------------

TEST(WriteFrame, SendsTheWriteCommandAddressDataAndChecksum) {
  ScriptedMessages boxes;
  BusRig rig;
  rig.bus->respond = linktest::Script(linktest::WriteAnswers());
  card::TMem_data src;
  src.Data = Pattern(0x33);
  const card::TMem_data r = rig.ac.WriteFrame(15, 63, src);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.ErrText, "");
  ASSERT_EQ(rig.bus->transfers.size(), 1u);
  std::vector<std::uint8_t> sent = {0x81, 0x57, 0x00, 0x00, 0x03, 0xFF};
  // The checksum starts with both address bytes, 0x03 ^ 0xFF = 0xFC here, and leaves out the
  // command bytes before them.
  std::uint8_t sum = 0x03 ^ 0xFF;
  for (const std::uint8_t b : src.Data) {
    sent.push_back(b);
    sum ^= b;
  }
  sent.push_back(sum);
  // Three more zeros clock in the two status bytes and the end flag, which makes 6 + 128 + 1 + 3 =
  // 138 bytes.
  sent.insert(sent.end(), {0x00, 0x00, 0x00});
  EXPECT_EQ(rig.bus->transfers[0], sent);
}

TEST(WriteFrame, RecordsEveryFailedStepInOrder) {
  struct Case {
    std::map<std::size_t, std::uint8_t> changes;
    std::string expected;
  };
  // The answers that matter in a write are at 2 and 3, before the data, and at 135 to 137, after
  // the checksum sent at index 134.
  const Case cases[] = {
      {{{2, 0x5B}}, "ID15B"},   {{{3, 0x00}}, "ID200"},
      {{{135, 0xFF}}, "ES1FF"}, {{{136, 0x5C}}, "ES25C"},
      {{{137, 0x4E}}, "EF4E"},  {{{2, 0xFF}, {136, 0x01}, {137, 0xFF}}, "ID1FFES201EFFF"},
  };
  for (const Case& c : cases) {
    BusRig rig;
    rig.bus->respond = linktest::Script(With(linktest::WriteAnswers(), c.changes));
    const card::TMem_data r = rig.ac.WriteFrame(1, 2, card::TMem_data{});
    EXPECT_EQ(r.ErrText, c.expected);
    EXPECT_FALSE(r.Ok);
    ASSERT_EQ(rig.bus->transfers.size(), 1u);
    // Even a wrong identification byte does not stop the write: the data still goes out in full.
    EXPECT_EQ(rig.bus->transfers[0].size(), 138u);
  }
}

TEST(WriteFrame, SettlesWithNineWindowsAfterTheReleaseAtDelayFactor1) {
  RecRig rig;
  rig.port->SetRead(0x379, 0x00);
  rig.ac.WriteFrame(0, 1, card::TMem_data{});
  const auto& log = rig.port->Log();
  std::size_t lastWrite = 0;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].write) lastWrite = i;
  // The last write of a release sets the data port to 0x00, so whatever follows it in the log is
  // settling time.
  EXPECT_EQ(log[lastWrite], (RecordingPort::Access{true, 0x378, 0x00}));
  EXPECT_EQ(log.size() - lastWrite - 1, 9u * 1278u);
  // No write comes after lastWrite, so these entries are all reads, and all of the status port.
  for (std::size_t i = lastWrite + 1; i < log.size(); ++i) ASSERT_EQ(log[i].port, 0x379);
  // Initial window, select, 2 bytes, window (step 6), 136 bytes, release, 9 windows.
  EXPECT_EQ(log.size(), 1278u + 10u + 138u * 82u + 1278u + 15u + 9u * 1278u);
}

TEST(WriteFrame, SettlingCountsOnlyTheWindowsThatPassed) {
  card::TLinkSettings s;
  s.dos_v = false;  // window 266, 2 settling rounds: 18 status reads per byte
  s.ack_use = true;
  BusRig rig(s);
  rig.bus->respond = linktest::Script(linktest::WriteAnswers());
  // Before the settling: the first window, the window of step 6, 138 bytes.
  const std::uint64_t settleStart = 266 + 266 + 138 * 18;
  // The line is low for 300 reads: the whole first window of 266 and the first 34 reads of the
  // second. One low sample fails a window, so both fail.
  rig.bus->ackHigh = [&](std::uint64_t n) { return n < settleStart || n >= settleStart + 300; };
  const card::TMem_data r = rig.ac.WriteFrame(0, 1, card::TMem_data{});
  // Failed settling windows leave no code as long as enough others pass before the wait gives up.
  EXPECT_EQ(r.ErrText, "");
  EXPECT_EQ(rig.bus->statusReads, settleStart + (2 + 9) * std::uint64_t{266})
      << "two windows failed, nine passed";
}

// --- End flag ----------------------------------------------------------------------------

struct EndFlag {
  // The end flag byte the card sends, at index 139 of a read and 137 of a write.
  std::uint8_t e;
  bool dosV;
  bool efCheck;
  const char* expected;
};

class EndFlags : public testing::TestWithParam<EndFlag> {};

// One table row runs through both directions, so a change to the judgement in only one of them
// fails here.
TEST_P(EndFlags, JudgedAlikeForReadAndWrite) {
  const EndFlag c = GetParam();
  card::TLinkSettings s;
  s.dos_v = c.dosV;
  s.EF_Check = c.efCheck;
  {
    BusRig rig(s);
    rig.bus->respond =
        linktest::Script(With(linktest::ReadAnswers(0, 0, Pattern(0)), {{139, c.e}}));
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    EXPECT_EQ(r.ErrText, c.expected);
    EXPECT_EQ(r.Ok, std::string(c.expected).empty());
  }
  {
    BusRig rig(s);
    rig.bus->respond = linktest::Script(With(linktest::WriteAnswers(), {{137, c.e}}));
    const card::TMem_data r = rig.ac.WriteFrame(0, 0, card::TMem_data{});
    EXPECT_EQ(r.ErrText, c.expected);
    EXPECT_EQ(r.Ok, std::string(c.expected).empty());
  }
}

// 0x47 passes under the settings listed. 0xC7, the same byte with its top bit set, is refused only
// when dosV and efCheck are both true. 0x4E and 0x46 differ in other bits and are refused even
// with the check off.
INSTANTIATE_TEST_SUITE_P(
    Table, EndFlags,
    testing::Values(EndFlag{0x47, true, true, ""}, EndFlag{0x47, false, false, ""},
                    EndFlag{0xC7, true, true, "EFC7"}, EndFlag{0xC7, true, false, ""},
                    EndFlag{0xC7, false, true, ""}, EndFlag{0xC7, false, false, ""},
                    EndFlag{0x4E, true, false, "EF4E"}, EndFlag{0x46, false, false, "EF46"},
                    EndFlag{0x00, true, true, "EF00"}, EndFlag{0xFF, false, true, "EFFF"}));

// --- Acknowledge ---------------------------------------------------------------------------

TEST(AccessCheck, FailedFirstWindowShowsTheBoxAndAddsNoCode) {
  card::TLinkSettings s;
  s.ack_use = true;
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    BusRig rig(s);
    rig.bus->respond = linktest::Script(linktest::ReadAnswers(0, 0, Pattern(4)));
    // Read 100 falls inside the first window, and that single low sample is enough to fail it.
    // Later windows see the line high and pass.
    rig.bus->ackHigh = [](std::uint64_t n) { return n != 100; };
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrText, "");
    EXPECT_EQ(r.Data, Pattern(4)) << "the transfer goes on regardless";
    boxes.ExpectDone();
  }
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    BusRig rig(s);
    rig.bus->respond = linktest::Script(linktest::WriteAnswers());
    // Here the very first sample is the low one, the other end of the same rule.
    rig.bus->ackHigh = [](std::uint64_t n) { return n != 0; };
    const card::TMem_data r = rig.ac.WriteFrame(0, 0, card::TMem_data{});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrText, "");
    EXPECT_EQ(rig.bus->transfers.size(), 1u);
    boxes.ExpectDone();
  }
}

// A card that is busy after the command byte of a read: the wait passes as long as the card
// lets the line go within the limit, and gives up, reported, once it does not.
TEST(AckWait, ReadWaitsUpToTheLimitForABusyCard) {
  card::TLinkSettings s;
  s.dos_v = false;  // window 266, 18 status reads per byte
  s.ack_use = true;
  // 266 + 126 = 392, the number of the first status read that belongs to the wait, counting from
  // 0.
  const std::uint64_t waitStart = 266 + 7 * 18;  // first window, 7 bytes
  struct Case {
    std::uint64_t busyReads;
    const char* expected;
    std::uint64_t windows;
  };
  // One busy read spoils the first window and the second passes. With kLimit - 1 windows busy the
  // last one allowed still passes; with kLimit busy none does, and the code carries the status
  // byte. The line is high before waitStart, so no access box appears.
  for (const Case c : {Case{1, "", 2}, Case{(kLimit - 1) * 266ull, "", kLimit},
                       Case{kLimit * 266ull, "ACK80", kLimit}}) {
    BusRig rig(s);
    rig.bus->respond = linktest::Script(linktest::ReadAnswers(0, 0, Pattern(2)));
    rig.bus->ackHigh = [&](std::uint64_t n) {
      return n < waitStart || n >= waitStart + c.busyReads;
    };
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    // 0x5C ends on a 0 bit: the data line is low, status bit 7 set, the acknowledge bit clear.
    EXPECT_EQ(r.ErrText, c.expected) << c.busyReads;
    EXPECT_EQ(r.Ok, std::string(c.expected).empty());
    EXPECT_EQ(r.Data, Pattern(2)) << "the exchange goes on after the wait";
    // The reads before the wait, the windows used up, and the 133 remaining bytes at 18 reads
    // each. An extra or missing window shifts the sum by 266.
    EXPECT_EQ(rig.bus->statusReads, waitStart + c.windows * 266 + std::uint64_t{133} * 18)
        << c.busyReads;
  }
}

TEST(AckWait, StuckAcknowledgeEndsEveryWaitAtTheLimit) {
  card::TLinkSettings s;
  s.dos_v = false;
  s.ack_use = true;
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    RecRig rig(s);
    rig.port->SetRead(0x379, 0x00);  // no card, acknowledge low
    const card::TMem_data r = rig.ac.ReadFrame(0, 0);
    // ACK00 stands between CMD and DH because the wait follows the seventh byte, and its digits
    // are the status byte, here 0x00.
    EXPECT_EQ(r.ErrText, "ID1FFID2FFCMDFFACK00DHFFadd_hFFadd_lFFXORFFEFFF");
    EXPECT_FALSE(r.Ok);
    // One window for the access check and kLimit for the wait, which shows that the loop ends on a
    // line that never rises.
    EXPECT_EQ(rig.port->ReadsOf(0x379), (1u + kLimit) * 266u + 140u * 18u);
    boxes.ExpectDone();
  }
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Access Faled !!");
    RecRig rig(s);
    rig.port->SetRead(0x379, 0x00);
    const card::TMem_data r = rig.ac.WriteFrame(0, 0, card::TMem_data{});
    // A write waits twice. The first ACK00 comes before ID1, since that wait follows the second
    // byte; the last one comes from the settling after the release, where no window passes.
    EXPECT_EQ(r.ErrText, "ACK00ID1FFID2FFES1FFES2FFEFFFACK00");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(rig.port->ReadsOf(0x379), (1u + 2u * kLimit) * 266u + 138u * 18u);
    boxes.ExpectDone();
  }
}

TEST(AckWait, PlainDelayPassesEveryWaitAtItsFirstCall) {
  // ack_use false: a card holding its acknowledge line low changes nothing.
  BusRig rig;
  rig.bus->respond = linktest::Script(linktest::ReadAnswers(0, 0, Pattern(3)));
  rig.bus->ackHigh = [](std::uint64_t) { return false; };
  const card::TMem_data r = rig.ac.ReadFrame(0, 0);
  EXPECT_TRUE(r.Ok);
  // One window each for the access check and the wait, with no repeats: 2556 + 4620 = 7176 reads.
  EXPECT_EQ(rig.bus->statusReads, 2u * 1278u + 140u * 33u);
}

// --- Port bracketing -----------------------------------------------------------------------

TEST(Transfer, EachTransferClaimsThePortAndReleasesIt) {
  BusRig rig;
  rig.bus->respond = linktest::Script(linktest::ReadAnswers(0, 0, Pattern(0)));
  rig.ac.ReadFrame(0, 0);
  EXPECT_EQ(rig.bus->claims, 1);
  EXPECT_EQ(rig.bus->releases, 1);
  // The card still has the script of a read; the result of this write is not looked at, only the
  // claim counters.
  rig.ac.WriteFrame(0, 0, card::TMem_data{});
  EXPECT_EQ(rig.bus->claims, 2);
  EXPECT_EQ(rig.bus->releases, 2);
  // Without this, a transfer that touched nothing would satisfy the next check as well.
  EXPECT_GT(rig.bus->accesses, 0u);
  EXPECT_EQ(rig.bus->accessesOutsideClaim, 0u);
}

TEST(Transfer, AClaimThatFailsFailsTheTransferWithoutAnyAccess) {
  ScriptedMessages boxes;
  BusRig rig;
  rig.bus->claimFailure = "Device or resource busy";
  const card::TMem_data r = rig.ac.ReadFrame(0, 0);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrText, "Cannot claim port (Device or resource busy)");
  const card::TMem_data w = rig.ac.WriteFrame(0, 0, card::TMem_data{});
  EXPECT_FALSE(w.Ok);
  EXPECT_EQ(w.ErrText, "Cannot claim port (Device or resource busy)");
  EXPECT_EQ(rig.bus->accesses, 0u);
  // A claim that failed is not paired with a release.
  EXPECT_EQ(rig.bus->releases, 0);
}

TEST(Transfer, WithoutAPortNothingIsTransferred) {
  ScriptedMessages boxes;
  card::TMko_M_Ac ac(nullptr, false);
  ac.ApplyLinkSettings(card::TLinkSettings{});
  const card::TMem_data r = ac.ReadFrame(0, 0);
  EXPECT_FALSE(r.Ok);
  // A missing port gets its own code, apart from the text of a failed claim.
  EXPECT_EQ(r.ErrText, card::TMko_M_Ac::kNoPortCode);
  EXPECT_FALSE(ac.WriteFrame(0, 0, card::TMem_data{}).Ok);
}

}  // namespace
