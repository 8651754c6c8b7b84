// Port signalling of the card link: every port access of select, release, byte exchange and
// acknowledge window, in order, with the loop counts the delay factor gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "LinkRig.h"
#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/PortLink.h"
#include "device/ports/RecordingPort.h"

namespace {

using linktest::Rig;
using platform::RecordingPort;
using Access = RecordingPort::Access;

// Compares the port log, entry by entry, with sequences built by hand, so a reordered, extra or
// missing access fails. The rig exposes the link's primitives with the accessor's settings, and
// the tests call select, release, byte exchange and acknowledge window one at a time. A table of
// delay factors gives the loop counts, including those that wrap around. Received values come from
// fixed, queued or computed answers of the recording port, and the spin steps, which leave no
// trace in the log, are read from the link's counter.
Access W(std::uint16_t port, std::uint16_t value) { return {true, port, value}; }
// The log keeps the value a read returned, so it has to match what the port was told to answer.
Access R(std::uint16_t port, std::uint16_t value) { return {false, port, value}; }

void Repeat(std::vector<Access>& log, int n, const Access& a) {
  for (int i = 0; i < n; ++i) log.push_back(a);
}

// Leaves ack_use at its default, the plain delay; tests of the sampled window switch it on
// themselves.
card::TLinkSettings Settings(std::int32_t w, bool dosV) {
  card::TLinkSettings s;
  s.wait_c = w;
  s.dos_v = dosV;
  return s;
}

// The loop counts, worked out by hand from the delay formulas.
struct Counts {
  std::int32_t w;
  bool dosV;
  // The rows follow 4 * w + 1 modulo 256: 64 gives 257, which becomes 1.
  int S;  // writes per select / release phase
  // The rows fit 8 * w + 9 with dosV and w + 1 without, modulo 256. For 31 that is 257, which
  // becomes 1.
  int P;  // settling rounds
  // The rows fit 15 * w + 17 with dosV and 11 * w + 1 without, modulo 256. For 33 that is 512,
  // which becomes 0.
  int B;  // spin steps before each data-port write
  // 639 * (w + 1) with dosV and 266 * w without, modulo 65536: 255 gives 67830, which leaves 2294
  // reads.
  int A;  // acknowledge window (status samples actually read)
};

const Counts kCounts[] = {
    {1, true, 5, 17, 32, 1278},
    {1, false, 5, 2, 12, 266},
    {31, true, 125, 1, 226, 20448},  // P wraps to 1
    {33, true, 133, 17, 0, 21726},   // B wraps to 0: no spin at all
    {64, true, 1, 9, 209, 41535},    // S wraps to 1
    {63, false, 253, 64, 182, 16758},
    {255, false, 253, 256, 246, 67830 % 65536},  // P of 0 means 256; the window wraps
};

class LoopCounts : public testing::TestWithParam<Counts> {};

// Release is not select played backwards: it repeats the two levels in reverse order and then adds
// a third phase that drops all data lines to 0.
TEST_P(LoopCounts, SelectAndReleaseWriteTheDataPortSTimesPerPhase) {
  const Counts c = GetParam();
  Rig rig(Settings(c.w, c.dosV));
  rig.SetSelect(true);
  std::vector<Access> want;
  Repeat(want, c.S, W(0x378, 0x83));
  Repeat(want, c.S, W(0x378, 0x81));
  EXPECT_EQ(rig.port->Log(), want);

  rig.port->ClearLog();
  rig.SetSelect(false);
  want.clear();
  Repeat(want, c.S, W(0x378, 0x81));
  Repeat(want, c.S, W(0x378, 0x83));
  Repeat(want, c.S, W(0x378, 0x00));
  EXPECT_EQ(rig.port->Log(), want);
}

TEST_P(LoopCounts, ByteExchangeSettlesThenClocksEightBitsWithSpinsBeforeEveryWrite) {
  const Counts c = GetParam();
  Rig rig(Settings(c.w, c.dosV));
  rig.port->SetRead(0x378, 0x00);
  rig.port->SetRead(0x379, 0x00);
  // The spin steps taken up to each read, to see where the spins fall.
  std::vector<std::uint64_t> spunAtRead;
  // Runs at each read, so it can note how many spin steps came before it. Spins make no port
  // access and could not be placed from the log alone.
  rig.port->Answer = [&](std::uint16_t) -> std::uint16_t {
    spunAtRead.push_back(rig.link->SpinStepsTaken());
    return 0x00;
  };
  const std::uint64_t spun0 = rig.link->SpinStepsTaken();
  const std::uint8_t got = rig.ExchangeByte(0x00);
  EXPECT_EQ(got, 0xFF);

  // The order of the two ports matters: data before status while settling and after the falling
  // clock, status before data after the rising clock.
  std::vector<Access> want;
  for (int i = 0; i < c.P; ++i) {
    want.push_back(R(0x378, 0));
    want.push_back(R(0x379, 0));
  }
  for (int bit = 0; bit < 8; ++bit) {
    want.push_back(W(0x378, 0x00));
    want.push_back(R(0x378, 0));
    want.push_back(R(0x379, 0));
    want.push_back(W(0x378, 0x01));
    want.push_back(R(0x379, 0));
    want.push_back(R(0x378, 0));
  }
  ASSERT_EQ(rig.port->Log(), want);

  // No spin during settling; B steps before each of the 16 writes, none after the last.
  ASSERT_EQ(spunAtRead.size(), static_cast<std::size_t>(2 * c.P + 32));
  for (int i = 0; i < 2 * c.P; ++i) EXPECT_EQ(spunAtRead[static_cast<std::size_t>(i)] - spun0, 0u);
  for (int write = 0; write < 16; ++write) {
    // Two reads follow each write, so the first read after a write is found by counting pairs.
    // With P = 17, write 3 is followed by read 40, by which time 4 * B = 128 steps have been spun.
    const std::size_t readAfter = 2 * static_cast<std::size_t>(c.P + write);
    EXPECT_EQ(spunAtRead[readAfter] - spun0, static_cast<std::uint64_t>((write + 1) * c.B))
        << write;
    EXPECT_EQ(spunAtRead[readAfter + 1] - spun0, static_cast<std::uint64_t>((write + 1) * c.B));
  }
  EXPECT_EQ(rig.link->SpinStepsTaken() - spun0, static_cast<std::uint64_t>(16 * c.B));
}

TEST_P(LoopCounts, PlainAcknowledgeDelayReadsTheWindowAndAlwaysPasses) {
  const Counts c = GetParam();
  // Acknowledge low, acknowledge alone high and all bits high: the plain delay ignores what it
  // reads.
  for (const std::uint16_t status : {0x00, 0x40, 0xFF}) {
    Rig rig(Settings(c.w, c.dosV));
    rig.port->SetRead(0x379, status);
    EXPECT_TRUE(rig.WaitAck());
    EXPECT_EQ(rig.port->ReadsOf(0x379), static_cast<std::size_t>(c.A));
    // The log is as long as the status reads, so the window touches no other port.
    EXPECT_EQ(rig.port->Log().size(), static_cast<std::size_t>(c.A));
  }
}

INSTANTIATE_TEST_SUITE_P(DelayFactors, LoopCounts, testing::ValuesIn(kCounts));

TEST(ByteExchange, Sending0xA5WritesItsBitsLeastSignificantFirst) {
  Rig rig(Settings(1, true));
  rig.ExchangeByte(0xA5);
  // 0xA5 is 10100101, sent as 1, 0, 1, 0, 0, 1, 0, 1. Each bit takes two writes with the data in
  // bit 7, first with the clock in bit 0 low, then high.
  const std::vector<std::uint16_t> want = {0x80, 0x81, 0x00, 0x01, 0x80, 0x81, 0x00, 0x01,
                                           0x00, 0x01, 0x80, 0x81, 0x00, 0x01, 0x80, 0x81};
  EXPECT_EQ(rig.port->WritesTo(0x378), want);
}

TEST(ByteExchange, ReceivedBitsAreTheInvertedDataLineSampledAfterTheRisingClock) {
  struct Case {
    std::uint8_t busyBit;
    std::uint8_t expected;
  };
  // A link that sampled after the falling clock would return the complement, 0xCA instead of 0x35,
  // because each bit is queued with the opposite level first.
  for (const Case c : {Case{7, 0x35}, Case{7, 0xCA}, Case{3, 0x81}, Case{0, 0x7E}}) {
    card::TLinkSettings s = Settings(1, false);  // 2 settling rounds
    s.busy_bit = c.busyBit;
    Rig rig(s);
    const std::uint16_t line1 = 0x00;  // status bit 0: the card sent a 1
    const std::uint16_t line0 = static_cast<std::uint16_t>(1u << c.busyBit);
    // Two settling rounds use up two status answers. Without these the first bit would take them
    // and all later samples would slip.
    rig.port->QueueRead(0x379, line1);  // the two settling reads carry nothing
    rig.port->QueueRead(0x379, line0);
    for (int bit = 0; bit < 8; ++bit) {
      const bool one = (c.expected >> bit) & 1;
      rig.port->QueueRead(0x379, one ? line0 : line1);  // after clock low: the opposite level
      rig.port->QueueRead(0x379, one ? line1 : line0);  // after clock high: the sample
    }
    EXPECT_EQ(rig.ExchangeByte(0x00), c.expected) << int(c.busyBit);
  }
}

TEST(ByteExchange, StatusAllZeroGives0xFFAndBusyBitSetGivesZero) {
  Rig zero(Settings(1, true));
  zero.port->SetRead(0x379, 0x00);
  EXPECT_EQ(zero.ExchangeByte(0x5A), 0xFF);
  Rig busy(Settings(1, true));
  busy.port->SetRead(0x379, 0x80);
  EXPECT_EQ(busy.ExchangeByte(0x5A), 0x00);
  Rig others(Settings(1, true));
  // A test for a nonzero status instead of the data bit would give 0x00 here.
  others.port->SetRead(0x379, 0x7F);  // every bit but the data bit high
  EXPECT_EQ(others.ExchangeByte(0x5A), 0xFF);
}

TEST(AckWindow, SampledWindowPassesOnlyWhenEverySampleShowsTheBit) {
  card::TLinkSettings s = Settings(1, false);  // A = 266
  s.ack_use = true;
  {
    Rig rig(s);
    rig.port->SetRead(0x379, 0x40);
    EXPECT_TRUE(rig.WaitAck());
    EXPECT_EQ(rig.port->ReadsOf(0x379), 266u);
  }
  // The first, a middle and the last sample. 0xBF has all bits but the acknowledge bit set, so
  // only a test of that one bit notices it.
  for (const int lowAt : {0, 137, 265}) {
    Rig rig(s);
    int n = 0;
    rig.port->Answer = [&](std::uint16_t) -> std::uint16_t { return n++ == lowAt ? 0xBF : 0x40; };
    EXPECT_FALSE(rig.WaitAck()) << lowAt;
    EXPECT_EQ(rig.port->ReadsOf(0x379), 266u) << "the window is always read to its end";
  }
  s.ack_bit = 2;
  Rig other(s);
  other.port->SetRead(0x379, 0x04);
  EXPECT_TRUE(other.WaitAck());
  Rig wrongBit(s);
  // The default acknowledge bit 6 is high here, so a link that ignored ack_bit would wrongly pass.
  wrongBit.port->SetRead(0x379, 0xFB);
  EXPECT_FALSE(wrongBit.WaitAck());
}

// Port-type preparation on select and restoration on release.
struct PortType {
  std::uint16_t data;
  // Counts only for the printer port addresses in the table; the 0x40 and 0x140 rows list both
  // values to show it changes nothing there.
  bool modeChange;
  // The control port is data + 2. Its preparation clears bit 5 and keeps the others, 0xEC to 0xCC.
  std::vector<Access> beforeSelect;  // with the control port reading 0xEC, port 0x149 0x5A
  std::vector<Access> afterRelease;
  // What the link still holds after the release, 0 if it never read the register.
  std::uint8_t savedControl;
  std::uint8_t savedExtMode;
};

class PortTypes : public testing::TestWithParam<PortType> {};

TEST_P(PortTypes, PrepareOnSelectAndRestoreOnRelease) {
  const PortType t = GetParam();
  card::TLinkSettings s = Settings(1, true);
  s.data_io = t.data;
  s.state_io = static_cast<std::uint16_t>(t.data + 1);
  s.Mode_Change = t.modeChange;
  Rig rig(s);
  rig.port->SetRead(static_cast<std::uint16_t>(t.data + 2), 0xEC);
  rig.port->SetRead(0x149, 0x5A);

  rig.SetSelect(true);
  // Restoring must write back the value saved at select. A link that read the port again on
  // release would write 0x11 or 0x22 and fail.
  rig.port->SetRead(static_cast<std::uint16_t>(t.data + 2), 0x11);  // changed meanwhile
  rig.port->SetRead(0x149, 0x22);
  rig.SetSelect(false);

  std::vector<Access> want = t.beforeSelect;
  Repeat(want, 5, W(t.data, 0x83));
  // The next two phases both write 0x81: the end of the select and the start of the release.
  Repeat(want, 5, W(t.data, 0x81));
  Repeat(want, 5, W(t.data, 0x81));
  Repeat(want, 5, W(t.data, 0x83));
  Repeat(want, 5, W(t.data, 0x00));
  want.insert(want.end(), t.afterRelease.begin(), t.afterRelease.end());
  EXPECT_EQ(rig.port->Log(), want);
  EXPECT_EQ(rig.link->SavedControl(), t.savedControl);
  EXPECT_EQ(rig.link->SavedExtMode(), t.savedExtMode);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PortTypes,
    testing::Values(
        PortType{0x378, true, {R(0x37A, 0xEC), W(0x37A, 0xCC)}, {W(0x37A, 0xEC)}, 0xEC, 0},
        PortType{0x278, true, {R(0x27A, 0xEC), W(0x27A, 0xCC)}, {W(0x27A, 0xEC)}, 0xEC, 0},
        PortType{0x3BC, true, {R(0x3BE, 0xEC), W(0x3BE, 0xCC)}, {W(0x3BE, 0xEC)}, 0xEC, 0},
        PortType{0x378, false, {}, {}, 0, 0},
        PortType{0x3F8, true, {}, {}, 0, 0},  // not a printer port: nothing
        PortType{0x40, false, {R(0x149, 0x5A), W(0x149, 0x00)}, {W(0x149, 0x5A)}, 0, 0x5A},
        PortType{0x40, true, {R(0x149, 0x5A), W(0x149, 0x00)}, {W(0x149, 0x5A)}, 0, 0x5A},
        // 0x140: control changed on select whatever Mode_Change says, and not restored.
        PortType{0x140,
                 false,
                 {R(0x149, 0x5A), W(0x149, 0x10), R(0x142, 0xEC), W(0x142, 0xCC)},
                 {W(0x149, 0x5A)},
                 0xEC,
                 0x5A},
        PortType{0x140,
                 true,
                 {R(0x149, 0x5A), W(0x149, 0x10), R(0x142, 0xEC), W(0x142, 0xCC)},
                 {W(0x149, 0x5A)},
                 0xEC,
                 0x5A}));

TEST(Signalling, PrimitivesWithoutAPortTouchNothing) {
  const card::TLinkSettings s{};
  card::PortLink link(nullptr);
  link.SetSelect(s, true);
  // The same value as from a status port stuck at 0, so a caller cannot tell a missing port by the
  // byte.
  EXPECT_EQ(link.ExchangeByte(s, 0x81), 0xFF);
  // Fails although ack_use is off, where a link with a port would pass.
  EXPECT_FALSE(link.WaitAck(s));
  link.SetSelect(s, false);
  EXPECT_EQ(link.Port(), nullptr);
  card::TMko_M_Ac ac(nullptr, false);
  EXPECT_EQ(ac.Port(), nullptr);
}

TEST(Signalling, NewAccessorHoldsAllZeroSettingsAndApplyCopiesThemUnchanged) {
  card::TMko_M_Ac ac(nullptr, true);
  // The defaults of TLinkSettings are not in force until they are applied, which is why the rigs
  // apply settings at once.
  EXPECT_EQ(ac.Settings, card::TLinkSettings::Zero());
  // Values such as 200, 9 and -7 are kept as given; bringing them into range is left to the link.
  const card::TLinkSettings odd{0x1234, 0x4321, 200, 9, -7, false, true, true, false};
  ac.ApplyLinkSettings(odd);
  EXPECT_EQ(ac.Settings, odd);
}

}  // namespace
