// A card whose directory could not be read in full on the memory card and file page: the mark
// lasts until the card is read in full again (Show Icon and a switch of pages keep it), and
// while it is set a copy onto the card or a delete from it is refused with a box that says why.
#include <gtest/gtest.h>

#include <QTabBar>

#include <memory>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "support/CardImages.h"
#include "support/FaultyCard.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::FaultyCard;
using testsupport::SameImage;

class IncompleteDirectory : public pagestest::PageWindow {
 protected:
  void SetUp() override {
    onCard.AddSave({.entries = {1}, .title = "CARD ONE", .dataSeed = 2});
    onCard.AddSave({.entries = {2, 3}, .title = "CARD TWO", .dataSeed = 3});
    onCard.AddSave({.entries = {6}, .title = "CARD SIX", .dataSeed = 6});
    inFile.AddSave({.entries = {1}, .title = "FILE ONE", .dataSeed = 9});
    inFile.AddSave({.entries = {2}, .title = "FILE TWO", .dataSeed = 10});
    cardPath = WriteCard(onCard, "card.mcr");
    filePath = WriteCard(inFile, "file.mcr");
    Start();
    // The card list reads the virtual card through a port whose chosen frames fail.
    const card::TLinkSettings s = Card().MemInf().ToLinkSettings();
    auto port = std::make_unique<FaultyCard>(
        vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit}, cardPath, spoiled);
    faults = port.get();
    Card().CardAccessor()->SetPort(std::move(port));
    MF().MemCard_AccClick();
    ASSERT_EQ(Card().count(), 4);
    dialogs.ExpectOpen(filePath);
    MF().File_OpenClick();
    ASSERT_EQ(FileList().count(), 2);
  }

  TMko_ListView& Card() const { return *MF().Mko_ListView1; }
  TMko_ListView& FileList() const { return *MF().Mko_ListView2; }
  void CopyToCard(int entry) {
    MF().Mko_ListView2Click();
    Select(FileList(), {entry});
    MF().FtoMClick();
  }

  CardBuilder onCard, inFile;
  std::string cardPath, filePath;
  int spoiled = 0;
  FaultyCard* faults = nullptr;  // owned by the card list's accessor
};

// A directory frame given up while the card list is rebuilt after a copy: Show Icon re-reads
// the titles shown and a page switch comes back, the mark stays; the next copy onto the card
// and a delete from it are refused with the box, and the card keeps what the first copy left.
TEST_F(IncompleteDirectory, AGivenUpDirectoryFrameRefusesCopiesAndDeletesUntilTheCardIsRead) {
  faults->FailFrame('R', 0, 6, -1);
  boxes.ExpectAny(BoxKind::Retry, false);  // entry 6's directory frame, read after the copy
  CopyToCard(1);
  boxes.ExpectDone();
  ASSERT_EQ(Card().UnreadDirFrame(), std::optional<std::uint8_t>(6));
  const card::CardImage afterCopy = ReadImage(cardPath);
  EXPECT_FALSE(SameImage(afterCopy, onCard.Image()));  // the first copy was written

  W().ShowIcon[0]->trigger();  // the card list's titles are read again
  W().TabSet1->setCurrentIndex(1);
  W().TabSet1->setCurrentIndex(0);
  EXPECT_EQ(Card().UnreadDirFrame(), std::optional<std::uint8_t>(6));

  boxes.Expect(BoxKind::Error, core::CardCore::kDirectoryNotReadInFull);
  CopyToCard(2);
  boxes.ExpectDone();
  MF().Mko_ListView1Click();
  Select(Card(), {1});
  boxes.ExpectAny(BoxKind::Confirm, true);
  boxes.Expect(BoxKind::Error, core::CardCore::kDirectoryNotReadInFull);
  boxes.ExpectAny(BoxKind::Retry, false);  // the list is read again after a delete, entry 6 too
  MF().DelbClick();
  boxes.ExpectDone();
  EXPECT_EQ(Card().UnreadDirFrame(), std::optional<std::uint8_t>(6));
  EXPECT_TRUE(SameImage(ReadImage(cardPath), afterCopy));

  // Read again in full, the card takes copies again.
  faults->FailFrame('R', 0, 6, 0);
  MF().MemCard_AccClick();
  EXPECT_FALSE(Card().UnreadDirFrame());
  CopyToCard(2);
  boxes.ExpectDone();
  EXPECT_FALSE(SameImage(ReadImage(cardPath), afterCopy));
}

// A title frame that cannot be read: the card is read and listed, the save shown without a
// caption or an icon; copies from the card of the other saves go on, but copies onto it and
// deletes from it are refused with the box until it is read in full again.
TEST_F(IncompleteDirectory, AnUnreadTitleFrameKeepsTheCardReadableButNotWritable) {
  faults->FailFrame('R', 6, 0, -1);
  boxes.ExpectAny(BoxKind::Retry, false);  // the title, for the directory
  boxes.ExpectAny(BoxKind::Retry, false);  // the title, for the icon
  MF().MemCard_AccClick();
  boxes.ExpectDone();
  ASSERT_TRUE(Card().ContentsAssigned());
  ASSERT_EQ(Entries(Card()), (std::vector<int>{1, 2, 3, 6}));
  EXPECT_TRUE(Card().TitleUnread(6));
  EXPECT_EQ(Card().item(3)->text().toStdString(), "");
  EXPECT_EQ(Card().IconFrameCount(6), 0);

  boxes.ExpectAny(BoxKind::Retry, false);  // the title, read again with the other titles
  W().ShowIcon[0]->trigger();
  boxes.ExpectDone();
  EXPECT_TRUE(Card().TitleUnread(6));
  boxes.Expect(BoxKind::Error, core::CardCore::kDirectoryNotReadInFull);
  CopyToCard(2);
  boxes.ExpectDone();
  EXPECT_TRUE(SameImage(ReadImage(cardPath), onCard.Image()));

  // Card -> file: a save whose frames all read is copied.
  MF().Mko_ListView1Click();
  Select(Card(), {2});
  MF().MtoFClick();
  boxes.ExpectDone();
  EXPECT_EQ(Entries(FileList()), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
