// Copies and deletes between an image view and a card view reading the virtual card, checked on
// the virtual card's backing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "device/ports/PortIO.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/HostBytes.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/ViewTestSupport.h"

namespace {

using card::PutFrame;
using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using testsupport::ImageFromFile;
using testsupport::Relinked;
using testsupport::SameImage;
using viewtest::ImageOf;
using viewtest::ItemEntriesOf;
using viewtest::ShowImage;
using viewtest::ViewTheCardOn;

// The virtual card behind a port that follows the host's commands, decoding the host's bytes
// from the data port the way the card reads them (HostBytes). It records every frame the host
// writes, in order; it can make the card gone for good at the start of a chosen write (that write
// and all later ones never reach the card, every bit then reads 1), and it can spoil reads of
// chosen frames (every bit the card sends after the frame's address reads 1).
class WatchedCard final : public platform::PortIO {
 public:
  struct Written {
    int block = 0, frame = 0;
    card::Frame data{};
  };

  WatchedCard(const vcard::Wiring& wiring, const std::string& image)
      : wiring_(wiring), card_(wiring) {
    std::string reason;
    EXPECT_TRUE(card_.Open(image, reason)) << reason;
  }

  std::optional<std::size_t> goneAtWrite;  // 0-based number of the write
  std::map<std::uint16_t, int> failReads;  // frame number -> reads left to spoil (-1: all)
  std::vector<Written> written;
  int spoiled = 0;

  std::uint16_t In16(std::uint16_t port) override {
    if (port == wiring_.statusPort && gone_)
      return static_cast<std::uint16_t>(1u << wiring_.ack_bit);
    std::uint16_t value = card_.In16(port);
    if (port == wiring_.statusPort && spoiling_)
      value = static_cast<std::uint16_t>(value & ~(1u << wiring_.busy_bit));
    return value;
  }

  void Out16(std::uint16_t port, std::uint16_t value) override {
    if (port == wiring_.dataPort) Watch(static_cast<std::uint8_t>(value));
    if (!gone_) card_.Out16(port, value);
  }

 private:
  void Watch(std::uint8_t value) {
    switch (host_.Watch(value)) {
      case testsupport::HostBytes::Seen::Unselected:
        spoiling_ = false;
        break;
      case testsupport::HostBytes::Seen::Byte:
        ByteDone(host_.Bytes());
        break;
      case testsupport::HostBytes::Seen::Nothing:
        break;
    }
  }

  void ByteDone(const std::vector<std::uint8_t>& bytes) {
    if (bytes[0] != 0x81) return;
    const bool write = bytes.size() > 1 && bytes[1] == 'W';
    if (write && bytes.size() == 2 && goneAtWrite == writes_++) gone_ = true;
    if (bytes.size() == 6 && bytes[1] == 'R') {
      const auto it = failReads.find(static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]));
      if (it != failReads.end() && it->second != 0) {
        if (it->second > 0) --it->second;
        spoiling_ = true;
        ++spoiled;
      }
    }
    if (write && !gone_ && bytes.size() == 6 + card::kFrameSize) {
      const int address = bytes[4] << 8 | bytes[5];
      Written w{address / card::kFramesPerBlock, address % card::kFramesPerBlock, {}};
      std::copy(bytes.begin() + 6, bytes.end(), w.data.begin());
      written.push_back(w);
    }
  }

  vcard::Wiring wiring_;
  vcard::VirtualCard card_;
  testsupport::HostBytes host_;
  bool spoiling_ = false, gone_ = false;
  std::size_t writes_ = 0;
};

// A card view on the virtual card at imagePath, through a WatchedCard; answers the port.
WatchedCard& WatchCardView(core::CardCore& core, const std::string& imagePath) {
  core.ANtUse = false;
  core.SetJobType(core::jtMemCard);
  const card::TLinkSettings s = core.MemInf().ToLinkSettings();
  auto port = std::make_unique<WatchedCard>(
      vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit}, imagePath);
  WatchedCard& watched = *port;
  core.CardAccessor()->SetPort(std::move(port));
  return watched;
}

// The entries an image's directory shows as used, decoded as a file view would.
std::vector<int> UsedEntries(const card::CardImage& image) {
  core::CardCore file;
  ShowImage(file, image);
  std::vector<int> used;
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
    if (file.EntryLink(e) != 0) used.push_back(e);
  return used;
}

// A copy onto the card writes the save's data first and its directory frames last, the first
// block's frame at the very end: ended after any number of frames, the card shows the entries
// it was filling as free. The free entries here hold an older deleted save, as on a used card.
TEST(VirtualCardTransfers, ACopyEndedAtAnyFrameLeavesItsEntriesFree) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  CardBuilder onCard;
  onCard.AddSave({.entries = {1}, .title = "ON THE CARD", .dataSeed = 2});
  onCard.AddSave({.entries = {2, 3}, .title = "DELETED BEFORE", .deleted = true, .dataSeed = 3});
  onCard.WriteRaw(cardPath);
  CardBuilder inFile;
  inFile.AddSave({.entries = {4, 6}, .title = "FROM THE FILE", .iconFrames = 3, .dataSeed = 6});
  core::CardCore file;
  ShowImage(file, inFile.Image());

  // One whole copy, every frame the card stores recorded in order.
  std::vector<WatchedCard::Written> written;
  {
    core::CardCore card;
    WatchedCard& port = WatchCardView(card, cardPath);
    ASSERT_TRUE(card.LoadContents());
    ASSERT_TRUE(card.CopySelectedFrom(file, 4));
    written = port.written;
  }
  ASSERT_EQ(written.size(), 2u * card::kFramesPerBlock + 2);
  // Ended after k frames, the card holds the first k of them.
  card::CardImage image = onCard.Image();
  for (std::size_t k = 0; k <= written.size(); ++k) {
    SCOPED_TRACE("ended after " + std::to_string(k) + " frames");
    const std::vector<int> used =
        k < written.size() ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
    EXPECT_EQ(UsedEntries(image), used);
    if (k < written.size()) PutFrame(image, written[k].block, written[k].frame, written[k].data);
  }
  EXPECT_TRUE(SameImage(image, ImageFromFile(cardPath)));

  // On the card itself: pulled out as the first block's directory frame, the last, was to be
  // written. The copy fails; the next copy finds the entries free and goes through.
  onCard.WriteRaw(cardPath);
  {
    core::CardCore card;
    WatchCardView(card, cardPath).goneAtWrite = written.size() - 1;
    ASSERT_TRUE(card.LoadContents());
    boxes.ExpectAny(BoxKind::Retry, false);
    EXPECT_FALSE(card.CopySelectedFrom(file, 4));
    boxes.ExpectDone();
  }
  EXPECT_EQ(UsedEntries(ImageFromFile(cardPath)), std::vector<int>{1});
  core::CardCore card;
  ViewTheCardOn(card, "virtual:" + cardPath);
  ASSERT_TRUE(card.LoadContents());
  ASSERT_TRUE(card.CopySelectedFrom(file, 4));
  EXPECT_TRUE(SameImage(ImageFromFile(cardPath), image));
}

// A directory frame whose transfer fails while the card's directory is read is read again while
// the retry prompt says Yes. Answered No, the read fails ("Assign Failed!!") and the view makes
// no copy or delete from the directory it could not read.
TEST(VirtualCardTransfers, AFailedDirectoryFrameIsReadAgainOrTheDirectoryIsNotUsed) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  CardBuilder onCard;
  onCard.AddSave({.entries = {1}, .title = "ON THE CARD", .dataSeed = 2});
  onCard.AddSave({.entries = {2, 3}, .title = "TWO ON THE CARD", .dataSeed = 3});
  onCard.WriteRaw(cardPath);
  CardBuilder inFile;
  inFile.AddSave({.entries = {4}, .title = "FROM THE FILE", .dataSeed = 6});
  core::CardCore file;
  ShowImage(file, inFile.Image());

  {
    core::CardCore card;
    WatchedCard& port = WatchCardView(card, cardPath);
    port.failReads[card::FrameAddress(0, 3)] = 2;  // a continuation's frame, twice
    boxes.ExpectAny(BoxKind::Retry, true);
    boxes.ExpectAny(BoxKind::Retry, true);
    ASSERT_TRUE(card.LoadContents());
    boxes.ExpectDone();
    EXPECT_EQ(port.spoiled, 2);
    EXPECT_EQ(ItemEntriesOf(card), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(card.ChainLength(2), 2);
  }

  core::CardCore card;
  WatchedCard& port = WatchCardView(card, cardPath);
  port.failReads[card::FrameAddress(0, 1)] = -1;
  boxes.ExpectAny(BoxKind::Retry, true);
  boxes.ExpectAny(BoxKind::Retry, false);
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  EXPECT_FALSE(card.LoadContents());
  boxes.ExpectDone();
  EXPECT_EQ(card.UnreadDirFrame(), std::optional<std::uint8_t>(1));
  EXPECT_FALSE(card.ContentsAssigned());
  // Refused with the reason and without a transfer: no write, no read of the file's frames.
  for (int i = 0; i < 3; ++i) boxes.Expect(BoxKind::Error, core::CardCore::kDirectoryNotReadInFull);
  EXPECT_FALSE(card.CopySelectedFrom(file, 4));
  EXPECT_FALSE(file.CopySelectedFrom(card, 2));
  EXPECT_FALSE(card.DeleteSelected(2));
  boxes.ExpectDone();
  EXPECT_TRUE(port.written.empty());
  EXPECT_TRUE(SameImage(ImageOf(file), inFile.Image()));
  EXPECT_TRUE(SameImage(ImageFromFile(cardPath), onCard.Image()));
}

TEST(VirtualCardTransfers, CopyBothWaysAndDeleteOnTheCard) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  CardBuilder onCard;
  onCard.AddSave({.entries = {1}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = 2});
  onCard.WriteRaw(cardPath);
  CardBuilder inFile;
  inFile.AddSave({.entries = {4, 6}, .title = "FROM THE FILE", .iconFrames = 3, .dataSeed = 6});

  core::CardCore card, file;
  ViewTheCardOn(card, "virtual:" + cardPath);
  ShowImage(file, inFile.Image());
  ASSERT_TRUE(card.LoadContents());
  ASSERT_EQ(ItemEntriesOf(card), (std::vector<int>{1}));
  EXPECT_EQ(card.IconFrameCount(1), 2);

  // Image -> card: no header frame goes to a card.
  ASSERT_TRUE(card.CopySelectedFrom(file, 4));
  card::CardImage expected = onCard.Image();
  PutFrame(expected, 0, 2, Relinked(inFile.DirFrame(4), 2));
  PutFrame(expected, 0, 3, Relinked(inFile.DirFrame(6), 0xFF));
  CopyBlock(expected, 2, inFile.Image(), 4);
  CopyBlock(expected, 3, inFile.Image(), 6);
  EXPECT_TRUE(SameImage(ImageFromFile(cardPath), expected));
  ASSERT_EQ(ItemEntriesOf(card), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(card.Items()[1].caption, "FROM THE");

  // Card -> image.
  ASSERT_TRUE(file.CopySelectedFrom(card, 1));
  card::CardImage expectedFile = inFile.Image();
  PutFrame(expectedFile, 0, 0, onCard.FrameAt(0, 0));
  PutFrame(expectedFile, 0, 1, onCard.DirFrame(1));
  CopyBlock(expectedFile, 1, onCard.Image(), 1);
  EXPECT_TRUE(SameImage(ImageOf(file), expectedFile));

  // Delete on the card: the two directory frames of the save change, nothing else.
  ASSERT_TRUE(card.DeleteSelected(2));
  card::CardImage deleted = expected;
  PutFrame(deleted, 0, 2, [&] {
    card::Frame f = card::GetFrame(expected, 0, 2);
    card::PatchDirByte(f, card::kDirState, 0xA1);
    return f;
  }());
  PutFrame(deleted, 0, 3, [&] {
    card::Frame f = card::GetFrame(expected, 0, 3);
    card::PatchDirByte(f, card::kDirState, 0xA3);
    return f;
  }());
  EXPECT_TRUE(SameImage(ImageFromFile(cardPath), deleted));
  card.Refresh();
  EXPECT_EQ(ItemEntriesOf(card), (std::vector<int>{1}));
}

TEST(VirtualCardTransfers, WritesToACardNeverReadAreRefused) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  CardBuilder onCard;
  onCard.WriteRaw(cardPath);
  CardBuilder inFile;
  inFile.AddSave({.entries = {2}, .title = "WAITING"});

  core::CardCore card, file;
  ViewTheCardOn(card, "virtual:" + cardPath);
  ShowImage(file, inFile.Image());
  boxes.Expect(BoxKind::Error, "MemCard is not Assgined!!");
  boxes.Expect(BoxKind::Retry, "False. Retry This Flame ?", false);
  EXPECT_FALSE(card.CopySelectedFrom(file, 2));
  EXPECT_FALSE(card.ContentsAssigned());
  EXPECT_TRUE(SameImage(ImageFromFile(cardPath), onCard.Image()));
}

}  // namespace
