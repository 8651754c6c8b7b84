// Link settings outside their valid ranges (only a hand-edited settings file carries them):
// the link clamps them to the nearest sound value, never divides by zero, never waits forever.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "LinkBusCard.h"
#include "LinkRig.h"
#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/PortLink.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

using linktest::Rig;

// Feeds the link bit numbers and delay factors outside their ranges and measures the effect by the
// values returned, the length of the port log and the spin step counter. The link does the
// clamping when it uses a value; the accessor's settings stay as given. Large factors are treated
// in two ways: a sampled window is narrowed, while a plain delay wraps around.
TEST(LinkRange, BitNumbersAbove7CountAs7) {
  for (const std::uint8_t bit :
       {std::uint8_t{8}, std::uint8_t{31}, std::uint8_t{200}, std::uint8_t{255}}) {
    card::TLinkSettings s;
    s.busy_bit = bit;
    s.ack_bit = bit;
    s.ack_use = true;
    {
      Rig rig(s);
      // Taking 8 or 200 modulo 8 would select bit 0, which is high here, and give 0x00.
      rig.port->SetRead(0x379, 0x7F);  // bit 7 low, all others high
      EXPECT_EQ(rig.ExchangeByte(0x00), 0xFF) << int(bit);
      EXPECT_FALSE(rig.WaitAck());
    }
    {
      Rig rig(s);
      // The reverse level catches a mask shifted out to zero, which would pass the check above but
      // fail this one.
      rig.port->SetRead(0x379, 0x80);
      EXPECT_EQ(rig.ExchangeByte(0x00), 0x00) << int(bit);
      EXPECT_TRUE(rig.WaitAck());
    }
  }
}

TEST(LinkRange, DelayFactorsBelow1CountAs1) {
  for (const std::int32_t w : {0, -1, -5, INT_MIN}) {
    for (const bool dosV : {true, false}) {
      card::TLinkSettings s;
      s.wait_c = w;
      s.dos_v = dosV;
      Rig rig(s);
      rig.SetSelect(true);
      // Two phases of 5 writes, as with a factor of 1.
      EXPECT_EQ(rig.port->Log().size(), 10u) << w;  // S = 5 per phase
      rig.port->ClearLog();
      rig.ExchangeByte(0x00);
      // Two reads per settling round and 6 accesses per bit: 82 with dos_v and 52 without.
      EXPECT_EQ(rig.port->Log().size(), static_cast<std::size_t>(2 * (dosV ? 17 : 2) + 48)) << w;
      // The counter runs on across exchanges, so only the difference counts.
      const std::uint64_t spun = rig.link->SpinStepsTaken();
      rig.ExchangeByte(0x00);
      EXPECT_EQ(rig.link->SpinStepsTaken() - spun, 16u * (dosV ? 32 : 12));
      rig.port->ClearLog();
      EXPECT_TRUE(rig.WaitAck());
      EXPECT_EQ(rig.port->Log().size(), dosV ? 1278u : 266u) << w;
    }
  }
}

TEST(LinkRange, SampledWindowIsNarrowedBelow65536SoItCanPass) {
  struct Case {
    std::int32_t w;
    bool dosV;
    std::size_t samples;
  };
  // With dos_v the window is 639 * (w + 1): 101 gives 65178, while 102 would give 65817 and is cut
  // back to 101. Without it the window is 266 * w: 246 gives 65436, and 247 would give 65702.
  for (const Case c : {Case{101, true, 65178}, Case{102, true, 65178}, Case{1000, true, 65178},
                       Case{INT_MAX, true, 65178}, Case{246, false, 65436}, Case{247, false, 65436},
                       Case{100000, false, 65436}}) {
    card::TLinkSettings s;
    s.wait_c = c.w;
    s.dos_v = c.dosV;
    s.ack_use = true;
    Rig rig(s);
    rig.port->SetRead(0x379, 0x40);
    EXPECT_TRUE(rig.WaitAck()) << c.w;
    EXPECT_EQ(rig.port->Log().size(), c.samples) << c.w;
    EXPECT_EQ(rig.ac.Settings.wait_c, c.w) << "the accessor's copy keeps the value given";
  }
}

TEST(LinkRange, PlainDelayKeepsLargeFactorsModuloTheCounterWidths) {
  struct Case {
    std::int32_t w;
    bool dosV;
    std::size_t samples;
    std::size_t selectWrites;
  };
  // 639 * 1001 = 639639 = 9 * 65536 + 49815; 4 * 1000 + 1 = 4001 = 15 * 256 + 161.
  // 639 * 2^31 is a multiple of 65536; 4 * 0xFF + 1 = 1021 = 3 * 256 + 253.
  for (const Case c : {Case{1000, true, 49815, 161}, Case{INT_MAX, true, 0, 253},
                       Case{INT_MAX, false, 266ull * INT_MAX % 65536, 253}}) {
    card::TLinkSettings s;
    s.wait_c = c.w;
    s.dos_v = c.dosV;
    Rig rig(s);
    EXPECT_TRUE(rig.WaitAck());
    EXPECT_EQ(rig.port->Log().size(), c.samples) << c.w;
    rig.port->ClearLog();
    rig.SetSelect(true);
    // Select has two phases, each with the wrapped number of writes.
    EXPECT_EQ(rig.port->Log().size(), 2 * c.selectWrites) << c.w;
  }
}

TEST(LinkRange, AFrameReadWithOutOfRangeSettingsCompletesSoundly) {
  testsupport::ScriptedMessages boxes;  // no box: neither "Access Faled !!" nor any other
  card::CardImage image = testsupport::CardBuilder().Image();
  card::TLinkSettings s;
  s.busy_bit = 8;   // counts as 7, where the card's data is
  s.wait_c = 5000;  // with ack_use its window would never pass unclamped
  s.ack_use = true;
  // The card uses bit 7 for data and bit 6 for acknowledge, so the read succeeds only if busy_bit
  // 8 really counts as 7.
  auto bus = std::make_unique<linktest::BusCard>(0x378, 0x379, 7, 6);
  bus->respond = linktest::ImageCard(image);
  card::TMko_M_Ac ac(nullptr, false);
  ac.SetPort(std::move(bus));
  ac.ApplyLinkSettings(s);
  const card::TMem_data r = ac.ReadFrame(0, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.ErrText, "");
  // Frame (0, 0) is the first 128 bytes of the image.
  EXPECT_TRUE(std::equal(r.Data.begin(), r.Data.end(), image.begin()));
  boxes.ExpectDone();
}

}  // namespace
