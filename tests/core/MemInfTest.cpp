// The link settings object of a card view: its defaults, and setters that only store.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/Tmko_MemInf.h"
#include "device/LinkSettings.h"

namespace {

using core::Tmko_MemInf;

TEST(MemInf, FreshObjectHoldsTheDefaults) {
  const int owner = 0;
  const Tmko_MemInf m(&owner);
  EXPECT_EQ(m.Owner(), &owner);
  EXPECT_EQ(m.state_io(), 889);
  EXPECT_EQ(m.data_io(), 888);
  EXPECT_EQ(m.busy_bit(), 7);
  EXPECT_EQ(m.ack_bit(), 6);
  EXPECT_EQ(m.wait_c(), 1);
  EXPECT_TRUE(m.dos_v());
  EXPECT_FALSE(m.ack_use());
  EXPECT_FALSE(m.Mode_Change());
  EXPECT_TRUE(m.EF_Check());
  EXPECT_EQ(m.ToLinkSettings(),
            (card::TLinkSettings{0x379, 0x378, 7, 6, 1, true, false, false, true}));
}

// Each setter stores exactly its own value, out-of-range ones included, and nothing else.
TEST(MemInf, EachSetterStoresOnlyItsOwnValue) {
  struct Case {
    const char* name;
    std::function<void(Tmko_MemInf&)> set;
    std::function<void(card::TLinkSettings&)> expect;
  };
  const Case cases[] = {
      {"state_io", [](Tmko_MemInf& m) { m.Setstate_io(0x3BD); },
       [](card::TLinkSettings& s) { s.state_io = 0x3BD; }},
      {"data_io", [](Tmko_MemInf& m) { m.Setdata_io(0x140); },
       [](card::TLinkSettings& s) { s.data_io = 0x140; }},
      {"busy_bit", [](Tmko_MemInf& m) { m.Setbusy_bit(200); },
       [](card::TLinkSettings& s) { s.busy_bit = 200; }},
      {"ack_bit", [](Tmko_MemInf& m) { m.Setack_bit(9); },
       [](card::TLinkSettings& s) { s.ack_bit = 9; }},
      {"wait_c", [](Tmko_MemInf& m) { m.Setwait_c(-5); },
       [](card::TLinkSettings& s) { s.wait_c = -5; }},
      {"dos_v", [](Tmko_MemInf& m) { m.Setdos_v(false); },
       [](card::TLinkSettings& s) { s.dos_v = false; }},
      {"ack_use", [](Tmko_MemInf& m) { m.Setack_use(true); },
       [](card::TLinkSettings& s) { s.ack_use = true; }},
      {"Mode_Change", [](Tmko_MemInf& m) { m.SetMode_Change(true); },
       [](card::TLinkSettings& s) { s.Mode_Change = true; }},
      {"EF_Check", [](Tmko_MemInf& m) { m.SetEF_Check(false); },
       [](card::TLinkSettings& s) { s.EF_Check = false; }},
  };
  for (const Case& c : cases) {
    Tmko_MemInf m;
    c.set(m);
    card::TLinkSettings want;
    c.expect(want);
    EXPECT_EQ(m.ToLinkSettings(), want) << c.name;
  }
}

TEST(MemInf, AssignTakesTheNineValuesButKeepsTheOwner) {
  const int a = 0;
  const int b = 0;
  Tmko_MemInf source(&a);
  const card::TLinkSettings odd{0x1234, 0x40, 3, 2, 77, false, true, true, false};
  source.FromLinkSettings(odd);
  EXPECT_EQ(source.wait_c(), 77);
  EXPECT_EQ(source.data_io(), 0x40);

  Tmko_MemInf target(&b);
  target.Assign(source);
  EXPECT_EQ(target.ToLinkSettings(), odd);
  EXPECT_EQ(target.Owner(), &b);
  // The copy is independent of its source.
  source.Setwait_c(5);
  EXPECT_EQ(target.wait_c(), 77);
}

}  // namespace
