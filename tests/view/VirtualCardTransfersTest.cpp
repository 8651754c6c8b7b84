// Copies and deletes between an image view and a card view reading the virtual card, checked on
// the virtual card's backing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ViewTestSupport.h"
#include "card/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "view/CardCore.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::CopyBlock;
using viewtest::ImageOf;
using viewtest::ItemEntriesOf;
using card::PutFrame;
using testsupport::Relinked;
using testsupport::SameImage;
using viewtest::ShowImage;

card::CardImage ReadCardFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = CardBuilder::ReadFile(path);
  card::CardImage image{};
  EXPECT_EQ(bytes.size(), image.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

void MakeCardView(view::CardCore& card, const std::string& imagePath) {
  card.ANtUse = false;
  card.SetJobType(view::jtMemCard);
  card.PortDevice = "virtual:" + imagePath;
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

  view::CardCore card, file;
  MakeCardView(card, cardPath);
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
  EXPECT_TRUE(SameImage(ReadCardFile(cardPath), expected));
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
  EXPECT_TRUE(SameImage(ReadCardFile(cardPath), deleted));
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

  view::CardCore card, file;
  MakeCardView(card, cardPath);
  ShowImage(file, inFile.Image());
  boxes.Expect(BoxKind::Error, "MemCard is not Assgined!!");
  boxes.Expect(BoxKind::Retry, "False. Retry This Flame ?", false);
  EXPECT_FALSE(card.CopySelectedFrom(file, 2));
  EXPECT_FALSE(card.ContentsAssigned());
  EXPECT_TRUE(SameImage(ReadCardFile(cardPath), onCard.Image()));
}

}  // namespace
