// The card back end over the link: loading the card, single-frame reads and writes with their
// error texts, which frames the directory and icon operations fetch, and what happens when no
// port can be had.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LinkBusCard.h"
#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using linktest::BusCard;
using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::SaveSpec;
using testsupport::ScriptedMessages;
using Frames = std::vector<std::pair<int, int>>;

// An accessor on a bus card holding image.
struct CardRig {
  // The responder made by ImageCard keeps a reference to the rig's own image, so reads and writes
  // of the test reach that copy and not the caller's. The rig therefore has to stay where it was
  // built. The raw bus pointer is taken before the move, since the accessor owns the bus
  // afterwards.
  explicit CardRig(const card::CardImage& initial) : image(initial) {
    auto p = std::make_unique<BusCard>();
    bus = p.get();
    bus->respond = linktest::ImageCard(image);
    ac.SetPort(std::move(p));
    ac.ApplyLinkSettings(card::TLinkSettings{});
  }
  // Declared before ac, so it is destroyed after the accessor and the port that refer to it. A
  // frame written through the accessor shows up here.
  card::CardImage image;
  card::TMko_M_Ac ac{nullptr, false};
  // Borrowed: ac owns the bus through SetPort, and the pointer is good as long as ac keeps that
  // port.
  BusCard* bus = nullptr;
};

// One save in block 3 and one that runs 7 -> 2 -> 9. The chain is not in rising order, so
// following the links and walking the blocks give different fetch lists.
CardBuilder TwoSaves() {
  CardBuilder b;
  b.AddSave({.entries = {3}, .title = "ONE BLOCK", .iconFrames = 2});
  b.AddSave({.entries = {7, 2, 9}, .title = "CHAIN", .iconFrames = 3});
  return b;
}

// --- LoadCard ----------------------------------------------------------------------------

TEST(LoadCard, FormattedCardLoadsSilentlyAndTakesTheSettings) {
  ScriptedMessages boxes;
  CardRig rig(CardBuilder().Image());
  // The ports and bits agree with BusCard's defaults: data 0x378, status 0x379, busy bit 7,
  // acknowledge bit 6. With other ports the bus would ignore the writes and answer 0xFF to the
  // reads.
  const card::TLinkSettings s{0x379, 0x378, 7, 6, 2, true, false, false, false};
  EXPECT_TRUE(rig.ac.LoadCard(s));
  EXPECT_EQ(rig.ac.Settings, s);
  // One transfer is all a load takes: the header frame. The directory is left for ReadDirEntry.
  EXPECT_EQ(rig.bus->ReadAddresses(), (Frames{{0, 0}}));
  boxes.ExpectDone();
}

TEST(LoadCard, FailedTransferShowsItsErrorText) {
  ScriptedMessages boxes;
  // Each byte that differs from what the protocol asks for adds its tag and the value received in
  // hex. The checksum fails too: 128 data bytes of 0xFF cancel out under XOR and the header's
  // address bytes are 0, so the sum should be 0 where 0xFF came in.
  boxes.Expect(BoxKind::Error, "ID1FFID2FFCMDFFDHFFadd_hFFadd_lFFXORFFEFFF");
  card::TMko_M_Ac ac(nullptr, false);
  ac.SetPort(std::make_unique<BusCard>());  // nothing answers: every byte 0xFF
  EXPECT_FALSE(ac.LoadCard(card::TLinkSettings{}));
  boxes.ExpectDone();
}

TEST(LoadCard, CardThatAnswersWithoutHeaderIsNotFormatted) {
  ScriptedMessages boxes;
  boxes.Expect(BoxKind::Error, "This Card is not formated!!");
  CardRig rig(CardBuilder::Blank().Image());
  EXPECT_FALSE(rig.ac.LoadCard(card::TLinkSettings{}));
  boxes.ExpectDone();
}

TEST(LoadCard, OnlyTheFirstAcknowledgeFailedGivesTheBoxAndAnEmptyErrorBox) {
  ScriptedMessages boxes;
  boxes.Expect(BoxKind::Error, "Access Faled !!");
  boxes.Expect(BoxKind::Error, "");
  CardRig rig(CardBuilder().Image());
  // The line is low at status read 0 and high from then on. The answers themselves are still
  // right, so there are no codes to list and the second box has an empty text.
  rig.bus->ackHigh = [](std::uint64_t n) { return n != 0; };
  card::TLinkSettings s;
  s.ack_use = true;
  EXPECT_FALSE(rig.ac.LoadCard(s));
  boxes.ExpectDone();
}

TEST(LoadCard, ClaimFailureIsShownAndNothingIsAccessed) {
  ScriptedMessages boxes;
  boxes.Expect(BoxKind::Error, "Cannot claim port (Device or resource busy)");
  CardRig rig(CardBuilder().Image());
  rig.bus->claimFailure = "Device or resource busy";
  EXPECT_FALSE(rig.ac.LoadCard(card::TLinkSettings{}));
  // Both In16 and Out16 count here, so zero means that not even the select line was moved.
  EXPECT_EQ(rig.bus->accesses, 0u);
  boxes.ExpectDone();

  card::Frame data{};
  std::string err;
  // The frame calls return the claim's reason in err, with ERROR(m) added, where LoadCard shows it
  // in a box. For the read it takes the place of the header check's own message, "Not assigned Mem
  // ERROR".
  rig.ac.ReadBlockFrame(1, 1, data, err);
  EXPECT_EQ(err, "Cannot claim port (Device or resource busy)ERROR(m)");
  rig.ac.WriteBlockFrame(1, 1, data, err);
  EXPECT_EQ(err, "Cannot claim port (Device or resource busy)ERROR(m)");
  EXPECT_EQ(rig.bus->accesses, 0u);
}

TEST(LoadCard, DeviceThatCannotBeOpenedIsNamedWithTheReason) {
  testsupport::TempDir dir;
  const std::string locked = dir.File("locked.mcr");
  CardBuilder().WriteRaw(locked);
  // Done after the file is written, as mode 0 shuts out an ordinary user. Root would open it all
  // the same, so the EACCES case relies on the guard that is alive during the loop below.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/parport9", std::strerror(ENOENT)},
      {"virtual:" + dir.File("missing.mcr"), std::strerror(ENOENT)},
      {"virtual:" + locked, std::strerror(EACCES)},
      {"bogus", "unknown port device"},
  };
  testsupport::ScopedNoPermissionOverride asUser;
  for (const Case& c : cases) {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Cannot open port device " + c.device + ": " + c.reason);
    card::TMko_M_Ac ac(nullptr, false);
    ac.PortDevice = c.device;
    EXPECT_FALSE(ac.LoadCard(card::TLinkSettings{})) << c.device;
    EXPECT_EQ(ac.Port(), nullptr);
    boxes.ExpectDone();

    // No transfer happens without a port, and nothing shows a box.
    card::Frame data{};
    // A marker: a read that finds no port must leave the caller's frame as it was.
    data[0] = 0x77;
    std::string err;
    ac.ReadBlockFrame(0, 1, data, err);
    EXPECT_EQ(err, card::TMko_M_Ac::kNoPortError);
    ac.WriteBlockFrame(0, 1, data, err);
    EXPECT_EQ(err, card::TMko_M_Ac::kNoPortError);
    EXPECT_EQ(data[0], 0x77);
  }
}

TEST(LoadCard, ReopensTheDeviceEachTimeAndDropsTheOldPortOnFailure) {
  ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  TwoSaves().WriteRaw(path);
  card::TMko_M_Ac ac(nullptr, false);
  ac.PortDevice = "virtual:" + path;
  ASSERT_TRUE(ac.LoadCard(card::TLinkSettings{}));
  const platform::PortIO* first = ac.Port();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(ac.LoadCard(card::TLinkSettings{}));
  EXPECT_NE(ac.Port(), nullptr);

  // After a good load, a device that fails to open must leave no port behind. If the earlier one
  // stayed, later frame calls would go to a card the user is no longer pointing at.
  ac.PortDevice = "virtual:" + dir.File("gone.mcr");
  boxes.ExpectAny(BoxKind::Error);
  EXPECT_FALSE(ac.LoadCard(card::TLinkSettings{}));
  EXPECT_EQ(ac.Port(), nullptr);
  boxes.ExpectDone();
}

TEST(LoadCard, InjectedPortIsKeptWhateverPortDeviceSays) {
  ScriptedMessages boxes;
  CardRig rig(CardBuilder().Image());
  rig.ac.PortDevice = "/nonexistent/parport9";
  EXPECT_TRUE(rig.ac.LoadCard(card::TLinkSettings{}));
  // The same object, not just some port: a port given through SetPort wins over PortDevice, and
  // the rig's borrowed pointer depends on that.
  EXPECT_EQ(rig.ac.Port(), rig.bus);
}

// --- ReadBlockFrame / WriteBlockFrame ------------------------------------------------------

TEST(ReadBlockFrame, HeaderCheckThenTheFrame) {
  ScriptedMessages boxes;  // no box from either operation
  const card::CardImage image = TwoSaves().Image();
  struct Case {
    bool formatted;
    std::uint8_t block, frame;
    std::string expected;
    Frames fetched;
  };
  // The order of the checks shows in the mixed cases. Block 16 on an unformatted card reports the
  // missing header, and 255,200 reports the block although the frame is out of range too. Even a
  // refused address costs the header transfer, because that check comes first.
  const Case cases[] = {
      {true, 7, 1, "", {{0, 0}, {7, 1}}},
      {true, 15, 63, "", {{0, 0}, {15, 63}}},
      {true, 16, 0, "block Num ERROR(m)", {{0, 0}}},
      {true, 255, 200, "block Num ERROR(m)", {{0, 0}}},
      {true, 3, 64, "flame Num ERROR(m)", {{0, 0}}},
      {false, 16, 0, "Not assigned Mem ERROR", {{0, 0}}},
      {false, 2, 2, "Not assigned Mem ERROR", {{0, 0}}},
  };
  for (const Case& c : cases) {
    CardRig rig(c.formatted ? image : CardBuilder::Blank().Image());
    card::Frame data{};
    data.fill(0xEE);
    // Success has to clear err, not leave it alone, since callers take an empty text as the sign
    // that the read worked.
    std::string err = "untouched";
    rig.ac.ReadBlockFrame(c.block, c.frame, data, err);
    EXPECT_EQ(err, c.expected) << int(c.block) << "," << int(c.frame);
    EXPECT_EQ(rig.bus->ReadAddresses(), c.fetched);
    if (c.expected.empty()) {
      EXPECT_EQ(data, card::GetFrame(image, c.block, c.frame));
    } else {
      card::Frame untouched{};
      untouched.fill(0xEE);
      EXPECT_EQ(data, untouched);
    }
  }
}

TEST(ReadBlockFrame, HeaderTransferWithAMismatchStillPassesWhenItReadsMC) {
  const card::CardImage image = TwoSaves().Image();
  CardRig rig(image);
  // A copy of the responder, taken before the replacement below. Calling bus->respond from inside
  // the new one would call itself without end.
  const BusCard::Responder card = rig.bus->respond;
  BusCard* bus = rig.bus;
  rig.bus->respond = [card, bus](std::size_t i,
                                 const std::vector<std::uint8_t>& sent) -> std::uint8_t {
    const std::uint8_t b = card(i, sent);
    // BusCard adds the new entry to transfers before it asks for the first answer, so the size is
    // already 1 during the first transfer.
    return bus->transfers.size() == 1 && i == 2 ? 0x00 : b;  // ID1 wrong in the header transfer
  };
  card::Frame data{};
  std::string err;
  rig.ac.ReadBlockFrame(3, 0, data, err);
  // The header check goes by the data it read and not by the transfer's codes; the same mismatch
  // in the frame's own transfer would end up in err.
  EXPECT_EQ(err, "");
  EXPECT_EQ(data, card::GetFrame(image, 3, 0));
}

TEST(ReadBlockFrame, FailedFrameTransferGivesItsCodesAndLeavesTheData) {
  CardRig rig(TwoSaves().Image());
  const BusCard::Responder card = rig.bus->respond;
  BusCard* bus = rig.bus;
  rig.bus->respond = [card, bus](std::size_t i,
                                 const std::vector<std::uint8_t>& sent) -> std::uint8_t {
    const std::uint8_t b = card(i, sent);
    // Transfer 1 is the header check and transfer 2 the frame. Index 139 is the last answer of a
    // read, where a sound card sends 0x47.
    return bus->transfers.size() == 2 && i == 139 ? 0x4E : b;
  };
  card::Frame data{};
  data.fill(0x11);
  std::string err;
  rig.ac.ReadBlockFrame(3, 0, data, err);
  EXPECT_EQ(err, "EF4EERROR(m)");
  card::Frame untouched{};
  untouched.fill(0x11);
  // All 128 data bytes had arrived before the end byte failed, so the accessor may hand them over
  // only once the whole transfer has passed.
  EXPECT_EQ(data, untouched);
}

TEST(WriteBlockFrame, WritesWithoutHeaderCheckAndChecksBlockAndFrameFirst) {
  card::Frame data{};
  // Gives each of the 128 positions a different value, so a shifted or swapped byte cannot go
  // unnoticed in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xC0 ^ i);
  struct Case {
    std::uint8_t block, frame;
    std::string expected;
  };
  // Unlike the read, the write checks its range before it touches the port. With both numbers out
  // of range the block is the one reported.
  for (const Case& c : {Case{0, 64, "flame Num ERROR(m)"}, Case{16, 0, "block Num ERROR(m)"},
                        Case{16, 64, "block Num ERROR(m)"}}) {
    CardRig rig(CardBuilder().Image());
    std::string err;
    rig.ac.WriteBlockFrame(c.block, c.frame, data, err);
    EXPECT_EQ(err, c.expected);
    EXPECT_EQ(rig.bus->accesses, 0u) << "no transfer at all";
  }
  // An unformatted card is written all the same: one transfer, and one more that reads the
  // frame back when writes are verified.
  for (const bool verify : {false, true}) {
    CardRig rig(CardBuilder::Blank().Image());
    rig.ac.Verify = verify;
    std::string err = "untouched";
    rig.ac.WriteBlockFrame(9, 17, data, err);
    EXPECT_EQ(err, "");
    // Counted on transfers because ReadAddresses leaves out write commands.
    EXPECT_EQ(rig.bus->transfers.size(), verify ? 2u : 1u);
    // Block 9, frame 17 is address 9 * 64 + 17 = 593, sent as bytes 0x02 and 0x51. ImageCard
    // stores the frame only if the checksum over address and data matches, so this also proves the
    // checksum sent.
    EXPECT_EQ(card::GetFrame(rig.image, 9, 17), data);
  }
}

TEST(WriteBlockFrame, FailedTransferGivesItsCodes) {
  CardRig rig(CardBuilder().Image());
  const BusCard::Responder card = rig.bus->respond;
  rig.bus->respond = [card](std::size_t i, const std::vector<std::uint8_t>& sent) -> std::uint8_t {
    // Index 136 is the second of the two acknowledge bytes, normally 0x5D. ImageCard stores the
    // frame at index 135, so the write is reported as failed although the card already holds the
    // data.
    return i == 136 ? 0x00 : card(i, sent);
  };
  std::string err;
  rig.ac.WriteBlockFrame(1, 1, card::Frame{}, err);
  EXPECT_EQ(err, "ES200ERROR(m)");
}

// --- Directory and icons -------------------------------------------------------------------

TEST(CardDirectory, ReadDirEntryFetchesTheHeaderThenTheEntrysFrames) {
  ScriptedMessages boxes;
  CardRig rig(TwoSaves().Image());
  struct Case {
    std::uint8_t entry;
    Frames fetched;
  };
  // The chain's head fetches its entry, then its title frame, and then walks the links from its
  // own entry again, which is why {0, 7} appears twice. Entry 2 is read after entry 7, and the
  // checks below show that this does not undo the link the head recorded for it.
  const Case cases[] = {
      {5, {{0, 0}, {0, 5}}},                                  // free
      {3, {{0, 0}, {0, 3}, {3, 0}}},                          // one block
      {7, {{0, 0}, {0, 7}, {7, 0}, {0, 7}, {0, 2}, {0, 9}}},  // 7 -> 2 -> 9
      {2, {{0, 0}, {0, 2}}},                                  // a continuation's own entry
  };
  ASSERT_TRUE(rig.ac.ClearDirEntries());
  for (const Case& c : cases) {
    rig.bus->transfers.clear();
    EXPECT_TRUE(rig.ac.ReadDirEntry(c.entry));
    EXPECT_EQ(rig.bus->ReadAddresses(), c.fetched) << int(c.entry);
  }
  // The title keeps its zero padding to 92 bytes, and std::string compares those zeros as well.
  std::string one = "ONE BLOCK";
  one.resize(92, '\0');
  EXPECT_EQ(rig.ac.BlockInf.Titles[3], one);
  EXPECT_EQ(rig.ac.BlockInf.Links[3], 0x1FFFFu);
  EXPECT_EQ(rig.ac.BlockInf.Titles[2], "(Link)");
  EXPECT_EQ(rig.ac.BlockInf.Titles[9], "(Link)");
  // The second argument is the next block counted from 0, so 8 means block 9; 0xFF ends the chain.
  EXPECT_EQ(rig.ac.BlockInf.Links[2], card::ContinuationLink(7, 8));
  EXPECT_EQ(rig.ac.BlockInf.Links[9], card::ContinuationLink(7, 0xFF));
  EXPECT_EQ(rig.ac.BlockInf.Links[5], 0u);

  rig.bus->transfers.clear();
  // Clearing works on the tables in memory alone and needs no card.
  EXPECT_TRUE(rig.ac.ClearDirEntries());
  EXPECT_EQ(rig.ac.BlockInf.Titles[3], "");
  EXPECT_TRUE(rig.bus->transfers.empty());
  boxes.ExpectDone();
}

TEST(CardDirectory, HeaderAndEntryChecks) {
  {
    ScriptedMessages boxes;  // an unformatted card answers false without a box
    CardRig rig(CardBuilder::Blank().Image());
    EXPECT_FALSE(rig.ac.ReadDirEntry(3));
    EXPECT_EQ(rig.bus->ReadAddresses(), (Frames{{0, 0}}));
  }
  // The two values just outside the valid entries 1 to 15. The header is still read before the
  // number is refused.
  for (const std::uint8_t entry : {std::uint8_t{0}, std::uint8_t{16}}) {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "id number faled(m)!!");
    CardRig rig(TwoSaves().Image());
    EXPECT_FALSE(rig.ac.ReadDirEntry(entry));
    EXPECT_EQ(rig.bus->ReadAddresses(), (Frames{{0, 0}}));
    boxes.ExpectDone();
  }
}

TEST(CardIcons, LoadIconStripFetchesTheHeadsTitleAndIconFrames) {
  ScriptedMessages boxes;
  CardRig rig(TwoSaves().Image());
  rig.ac.ClearDirEntries();
  // LoadIconStrip looks up the entry in the tables that ReadDirEntry fills, so they have to be
  // complete before the cases run.
  for (std::uint8_t e = 1; e <= 15; ++e) rig.ac.ReadDirEntry(e);
  struct Case {
    std::uint8_t entry;
    std::uint8_t count;
    Frames fetched;
  };
  // Frame 0 of the head block holds the title and the icon frames follow it, so a count of 3
  // fetches frames 0 to 3.
  const Case cases[] = {
      {7, 3, {{0, 0}, {7, 0}, {7, 1}, {7, 2}, {7, 3}}},
      {9, 3, {{0, 0}, {7, 0}, {7, 1}, {7, 2}, {7, 3}}},  // a continuation shows its head's icon
      {3, 2, {{0, 0}, {3, 0}, {3, 1}, {3, 2}}},
      {5, 0, {{0, 0}}},  // free: nothing more, no box
  };
  for (const Case& c : cases) {
    rig.bus->transfers.clear();
    EXPECT_EQ(rig.ac.LoadIconStrip(c.entry), c.count) << int(c.entry);
    EXPECT_EQ(rig.bus->ReadAddresses(), c.fetched) << int(c.entry);
  }
  rig.bus->transfers.clear();
  // The strip is still that of entry 3, as the last case, a free entry, loaded nothing. Its two
  // frames of 16 pixels make the width 32. Frames count from 1, so frame 2 is the part that starts
  // at x = 16.
  EXPECT_TRUE(rig.ac.SelectIconFrame(2));
  EXPECT_TRUE(rig.bus->transfers.empty());
  EXPECT_EQ(rig.ac.IconStrip.Width(), 32);
  EXPECT_EQ(rig.ac.CurrentIcon.Pixels(), [&] {
    platform::Bitmap b;
    b.SetSize(16, 16);
    b.CopyRect(0, 0, rig.ac.IconStrip, 16, 0, 16, 16);
    return b.Pixels();
  }());
  boxes.ExpectDone();
}

TEST(CardIcons, CardBackEndMessages) {
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Not Set AniBitmaps(m) !!");
    card::TMko_M_Ac ac(nullptr, false);
    EXPECT_FALSE(ac.SelectIconFrame(1));
    boxes.ExpectDone();
  }
  {
    ScriptedMessages boxes;
    boxes.Expect(BoxKind::Error, "Not assigned File(m) !!");
    CardRig rig(CardBuilder::Blank().Image());
    EXPECT_EQ(rig.ac.LoadIconStrip(3), 0);
    EXPECT_EQ(rig.bus->ReadAddresses(), (Frames{{0, 0}}));
    boxes.ExpectDone();
  }
  {
    ScriptedMessages boxes;
    // The two texts differ by a space: LoadIconStrip gives the first, SelectIconFrame the second.
    boxes.Expect(BoxKind::Error, "id number faled(m)!!");
    boxes.Expect(BoxKind::Error, "id number faled (m)!!");
    CardRig rig(TwoSaves().Image());
    EXPECT_EQ(rig.ac.LoadIconStrip(16), 0);
    // A strip has to be loaded first; without one, SelectIconFrame would complain about the
    // missing bitmaps and not about frame 0.
    rig.ac.ReadDirEntry(3);
    EXPECT_EQ(rig.ac.LoadIconStrip(3), 2);
    EXPECT_FALSE(rig.ac.SelectIconFrame(0));
    boxes.ExpectDone();
  }
}

TEST(CardBackEnd, WithoutAPortNothingIsTouchedAndTheChecksFail) {
  ScriptedMessages boxes;
  boxes.Expect(BoxKind::Error, "Not assigned File(m) !!");
  card::TMko_M_Ac ac(nullptr, false);
  // Applying settings does not open a port; the frame calls below still find none.
  ac.ApplyLinkSettings(card::TLinkSettings{});
  card::Frame data{};
  data.fill(0x42);
  std::string err;
  ac.ReadBlockFrame(1, 1, data, err);
  EXPECT_EQ(err, "No port open ERROR(m)");
  ac.WriteBlockFrame(1, 1, data, err);
  EXPECT_EQ(err, "No port open ERROR(m)");
  EXPECT_EQ(data[5], 0x42);
  // Fails without a box. The one box expected comes from LoadIconStrip, which gives the same text
  // as for an unformatted card.
  EXPECT_FALSE(ac.ReadDirEntry(1));
  EXPECT_EQ(ac.LoadIconStrip(1), 0);
  boxes.ExpectDone();
}

}  // namespace

namespace {

// Reading a whole card in block order with HeaderOncePerBlock: one header check per block, and
// one again after a frame that failed.
TEST(ReadBlockFrame, HeaderOncePerBlockChecksTheHeaderAtEachBlockAndAfterAFailure) {
  for (const bool once : {false, true}) {
    CardRig rig(TwoSaves().Image());
    rig.ac.HeaderOncePerBlock = once;
    for (std::uint8_t b = 0; b < 3; ++b) {
      for (std::uint8_t f = 0; f < card::kFramesPerBlock; ++f) {
        card::Frame data{};
        std::string err;
        rig.ac.ReadBlockFrame(b, f, data, err);
        ASSERT_EQ(err, "");
        ASSERT_EQ(data, card::GetFrame(rig.image, b, f));
      }
    }
    const std::size_t frames = std::size_t{3} * card::kFramesPerBlock;
    // For 3 blocks of 64 frames that is 192 + 3 = 195 transfers with one check per block, against
    // 384 with a check before each frame.
    EXPECT_EQ(rig.bus->transfers.size(), once ? frames + 3 : 2 * frames);
  }
  // A failed frame: the next read checks the header again before its frame.
  CardRig rig(TwoSaves().Image());
  rig.ac.HeaderOncePerBlock = true;
  card::Frame data{};
  std::string err;
  // Passes the header check for block 4, so the next read in this block would normally go straight
  // to its frame.
  rig.ac.ReadBlockFrame(4, 0, data, err);
  ASSERT_EQ(err, "");
  const BusCard::Responder card = rig.bus->respond;
  rig.bus->respond = [card](std::size_t i, const std::vector<std::uint8_t>& sent) -> std::uint8_t {
    return i == 139 ? 0x4E : card(i, sent);  // a bad end byte
  };
  rig.ac.ReadBlockFrame(4, 1, data, err);
  EXPECT_EQ(err, "EF4EERROR(m)");
  rig.bus->respond = card;
  const std::size_t before = rig.bus->transfers.size();
  rig.ac.ReadBlockFrame(4, 1, data, err);
  EXPECT_EQ(err, "");
  // The header and then the frame. Had the failure not cancelled the earlier check, this would be
  // a single transfer.
  EXPECT_EQ(rig.bus->transfers.size() - before, 2u);
  EXPECT_EQ(rig.bus->ReadAddresses().back(), (std::pair<int, int>{4, 1}));
}

}  // namespace
