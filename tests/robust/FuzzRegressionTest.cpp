// One named regression test for every fault the fuzz targets found, each the smallest case that
// shows it (the crash input itself is kept in fuzz/regressions/<target>/ and replayed there).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "RobustSupport.h"
#include "card/TMko_M_Ac.h"
#include "device/virtual/VirtualCard.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

constexpr vcard::Wiring kWiring{};

// Clocks one byte the way the host does (command bit with the clock low, then the clock high);
// the last write of the byte is its eighth rising edge.
void ClockByte(vcard::VirtualCard& card, std::uint8_t value) {
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint8_t cmd = ((value >> i) & 1) ? 0x80 : 0x00;
    card.Out16(kWiring.dataPort, cmd);
    card.Out16(kWiring.dataPort, cmd | 0x01);
    card.In16(kWiring.statusPort);
  }
}

// fuzz_vcard, input 26 a7 01 00 00 14 6b 6b 6b 27 27 6b 6b (card-put-back-before-it-left): a
// card pulled out after a byte of a command leaves at the next falling clock edge or release;
// put back (ClearFaults and InsertCard) before that edge, it used to leave all the same at the
// release and stay gone although it had been inserted.
TEST(FuzzRegression, VirtualCardPutBackBeforeItLeftStaysIn) {
  testsupport::ScriptedMessages boxes;
  robust::ScratchDir dir;
  const testsupport::CardBuilder built;
  built.WriteRaw(dir.File("card.mcr"));
  auto owned = std::make_unique<vcard::VirtualCard>(kWiring);
  vcard::VirtualCard& card = *owned;
  std::string reason;
  ASSERT_TRUE(card.Open(dir.File("card.mcr"), reason)) << reason;

  card.PullOutAfter(1);
  card.Out16(kWiring.dataPort, 0x83);
  card.Out16(kWiring.dataPort, 0x81);  // selected
  ClockByte(card, 0x81);
  ClockByte(card, 0x52);  // byte 1 complete: the card is about to leave
  card.ClearFaults();
  card.InsertCard();  // ... and is put back before it has gone

  card::TMko_M_Ac host(nullptr, false);
  card::TLinkSettings settings;
  settings.dos_v = false;
  host.ApplyLinkSettings(settings);
  host.SetPort(std::move(owned));
  const card::TMem_data r = host.ReadFrame(0, 0);
  EXPECT_TRUE(r.Ok) << r.ErrText;
  EXPECT_TRUE(std::equal(r.Data.begin(), r.Data.end(), built.Image().begin()));
}

}  // namespace
