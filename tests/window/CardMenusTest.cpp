// The window's routes to the card pages, over the stand-in for the pages: the File and Edit
// menu items, the popup menus' items and the drops run the pages' commands (and nothing while
// the window works or is busy), the menus' enabled states follow the pages' buttons, and a
// delete from the card list steps the card page's block bar once per save.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabBar>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeCardPages.h"
#include "device/PortDevice.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixtures.h"
#include "view/TMko_ListView.h"
#include "window/CardPages.h"
#include "window/Tmko_m.h"

namespace {

using gui::CardCommand;
using windowtest::FakeCardPages;

class CardMenus : public windowtest::MainWindow {
 protected:
  void SetUp() override {
    Start();
    W().Option1->trigger();  // away from both card pages
  }
  FakeCardPages& Fake() { return FakeCardPages::Of(W()); }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  QAction* PopupItem(int menu, const char* name) {
    for (QAction* action : W().PopupMenu(menu)->actions())
      if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
  }
};

struct FileItemCase {
  const char* name;
  QAction* gui::Tmko_m::*item;
  int page;
  CardCommand command;
  const char* entered;  // the Enter handler run after the command ("" none)
};

class FileItems : public CardMenus, public ::testing::WithParamInterface<FileItemCase> {};

TEST_P(FileItems, BringTheirPageToFrontAndRunItsCommand) {
  const FileItemCase& c = GetParam();
  (W().*c.item)->trigger();
  EXPECT_EQ(W().TabSet1->currentIndex(), c.page);
  EXPECT_EQ(Fake().run, std::vector<CardCommand>{c.command});
  EXPECT_EQ(Has(Fake().calls, c.entered), *c.entered != '\0');
}

TEST_P(FileItems, DoNothingWhileTheWindowWorksOrIsBusy) {
  const FileItemCase& c = GetParam();
  {
    const gui::Tmko_m::WorkScope work(W());
    (W().*c.item)->trigger();
  }
  W().EnterBusy(gui::BusyKind::Transfer);
  (W().*c.item)->trigger();
  W().LeaveBusy(gui::BusyKind::Transfer);
  EXPECT_EQ(W().TabSet1->currentIndex(), 3);
  EXPECT_TRUE(Fake().run.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Items, FileItems,
    ::testing::Values(
        FileItemCase{"MemCardAccess1", &gui::Tmko_m::MemCardAccess1, 0, CardCommand::MemCardAccess,
                     ""},
        FileItemCase{"FileOpen1", &gui::Tmko_m::FileOpen1, 0, CardCommand::FileOpen, "EnterList 1"},
        FileItemCase{"FileSave1", &gui::Tmko_m::FileSave1, 0, CardCommand::FileSave, ""},
        FileItemCase{"FileOpen11", &gui::Tmko_m::FileOpen11, 1, CardCommand::FileOpen1,
                     "EnterList 2"},
        FileItemCase{"FileOpen21", &gui::Tmko_m::FileOpen21, 1, CardCommand::FileOpen2,
                     "EnterList 3"},
        FileItemCase{"FileSave11", &gui::Tmko_m::FileSave11, 1, CardCommand::FileSave1, ""},
        FileItemCase{"FileSave21", &gui::Tmko_m::FileSave21, 1, CardCommand::FileSave2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardMenus, SaveItemsFollowTheSaveButtons) {
  Fake().offered = {CardCommand::FileSave2};
  W().MemCardPSFile2Click();
  W().PsFilePsFile2Click();
  EXPECT_FALSE(W().FileSave1->isEnabled());
  EXPECT_FALSE(W().FileSave11->isEnabled());
  EXPECT_TRUE(W().FileSave21->isEnabled());
  Fake().offered = {CardCommand::FileSave, CardCommand::FileSave1};
  W().MemCardPSFile2Click();
  W().PsFilePsFile2Click();
  EXPECT_TRUE(W().FileSave1->isEnabled());
  EXPECT_TRUE(W().FileSave11->isEnabled());
  EXPECT_FALSE(W().FileSave21->isEnabled());
}

struct EditCase {
  int page;
  std::vector<CardCommand> offered;
  CardCommand copy;  // what Copy runs
  CardCommand del;   // what Delete runs
};

class EditItems : public CardMenus, public ::testing::WithParamInterface<EditCase> {};

// The copy button the page has enabled decides what Copy runs; Delete runs the page's delete.
TEST_P(EditItems, RunThePagesCopyAndDelete) {
  const EditCase& c = GetParam();
  W().TabSet1->setCurrentIndex(c.page);
  Fake().offered = {c.offered.begin(), c.offered.end()};
  W().Copy5Click();
  W().Delete5Click();
  EXPECT_EQ(Fake().run, (std::vector<CardCommand>{c.copy, c.del}));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EditItems,
    ::testing::Values(
        EditCase{
            0, {CardCommand::CopyCardToFile}, CardCommand::CopyCardToFile, CardCommand::Delete},
        EditCase{
            0, {CardCommand::CopyFileToCard}, CardCommand::CopyFileToCard, CardCommand::Delete},
        EditCase{1, {CardCommand::Copy1To2}, CardCommand::Copy1To2, CardCommand::DeleteFile},
        EditCase{1, {CardCommand::Copy2To1}, CardCommand::Copy2To1, CardCommand::DeleteFile}));

TEST_F(CardMenus, EditItemsOfferCopyAndDeleteForTheActiveListsSelection) {
  testsupport::CardBuilder card;
  card.AddSave({.entries = {1}, .title = "S"});
  Show(*W().Mko_ListView3(), card);
  W().Mko_ListView3()->clearSelection();
  W().TabSet1->setCurrentIndex(1);
  Fake().offered = {CardCommand::Copy1To2};
  W().EditE1Click();
  EXPECT_FALSE(W().Copy5->isEnabled()) << "nothing selected";
  W().Mko_ListView3()->item(0)->setSelected(true);
  W().EditE1Click();
  EXPECT_TRUE(W().Copy5->isEnabled());
  EXPECT_TRUE(W().Delete5->isEnabled());
  Fake().offered = {CardCommand::Copy2To1};  // the other list, which is empty
  W().EditE1Click();
  EXPECT_FALSE(W().Copy5->isEnabled());
  EXPECT_FALSE(W().Delete5->isEnabled());
}

struct PopupCase {
  int menu;
  const char* name;
  CardCommand command;
};

class PopupItems : public CardMenus, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(PopupItems, RunTheirPageCommand) {
  const PopupCase& c = GetParam();
  QAction* item = PopupItem(c.menu, c.name);
  ASSERT_NE(item, nullptr) << c.name;
  item->trigger();
  EXPECT_EQ(Fake().run, std::vector<CardCommand>{c.command});
  EXPECT_EQ(W().TabSet1->currentIndex(), 3) << "a popup item switches no page";
}

INSTANTIATE_TEST_SUITE_P(Items, PopupItems,
                         ::testing::Values(PopupCase{0, "Copy1", CardCommand::CopyCardToFile},
                                           PopupCase{0, "AllCopy1", CardCommand::AllCopy},
                                           PopupCase{0, "Delete1", CardCommand::Delete},
                                           PopupCase{1, "FileOpen2", CardCommand::FileOpen},
                                           PopupCase{1, "FileSave2", CardCommand::FileSave},
                                           PopupCase{1, "Copy2", CardCommand::CopyFileToCard},
                                           PopupCase{1, "AllCopy2", CardCommand::AllCopy},
                                           PopupCase{1, "Delete2", CardCommand::Delete},
                                           PopupCase{2, "FileOpen3", CardCommand::FileOpen1},
                                           PopupCase{2, "FileSave3", CardCommand::FileSave1},
                                           PopupCase{2, "Copy3", CardCommand::Copy1To2},
                                           PopupCase{2, "Delete3", CardCommand::DeleteFile},
                                           PopupCase{3, "FileOpen4", CardCommand::FileOpen2},
                                           PopupCase{3, "FileSave4", CardCommand::FileSave2},
                                           PopupCase{3, "Copy4", CardCommand::Copy2To1},
                                           PopupCase{3, "Delete4", CardCommand::DeleteFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardMenus, MemAccReadsTheCardAndRunsTheCardListsClickHandler) {
  PopupItem(0, "MemAcc1")->trigger();
  EXPECT_EQ(Fake().run, std::vector<CardCommand>{CardCommand::MemCardAccess});
  EXPECT_EQ(Fake().calls.back(), "ClickList 0");
}

TEST_F(CardMenus, DropsRunThePagesCopyIntoTheListTheyFellOn) {
  W().Mko_ListView1DragDrop(QStringLiteral("Mko_ListView2"));  // the card was never read
  W().Mko_ListView2DragDrop(QStringLiteral("Mko_ListView3"));  // not from its page
  EXPECT_TRUE(Fake().run.empty());
  W().Mko_ListView2DragDrop(QStringLiteral("Mko_ListView1"));
  W().Mko_ListView3DragDrop(QStringLiteral("Mko_ListView4"));
  W().Mko_ListView4DragDrop(QStringLiteral("Mko_ListView3"));
  EXPECT_EQ(Fake().run, (std::vector<CardCommand>{CardCommand::CopyCardToFile,
                                                  CardCommand::Copy2To1, CardCommand::Copy1To2}));
  W().EnterBusy(gui::BusyKind::Search);
  EXPECT_FALSE(W().Mko_ListView2DragOver(QStringLiteral("Mko_ListView1")));
  W().LeaveBusy(gui::BusyKind::Search);
}

// The card page's block bar steps once per selected save deleted from the card list; a delete
// from a file list steps no bar.
TEST_F(CardMenus, DeleteFromTheCardStepsTheCardPagesBlockBar) {
  testsupport::CardBuilder card;
  card.AddSave({.entries = {1}, .title = "A"});
  card.AddSave({.entries = {2, 3}, .title = "B"});
  const std::string path = dirs.root.File("card.mcr");
  card.WriteRaw(path);
  TMko_ListView& cardList = *W().Mko_ListView1();
  cardList.PortDevice = std::string(card::kVirtualPrefix) + path;
  ASSERT_TRUE(cardList.LoadContents());
  TMko_ListView& fileList = *W().Mko_ListView2();
  fileList.FileName = path;
  ASSERT_TRUE(fileList.LoadContents());
  for (TMko_ListView* list : {&cardList, &fileList}) {
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(true);
  }
  Fake().calls.clear();
  EXPECT_TRUE(W().DeleteSelection(fileList));
  EXPECT_FALSE(Has(Fake().calls, "ListBlockLooped 1"));
  EXPECT_TRUE(W().DeleteSelection(cardList));
  EXPECT_EQ(Fake().calls, (std::vector<std::string>{"ListBlockLooped 0", "ListBlockLooped 0"}));
  EXPECT_EQ(cardList.count(), 0);
  EXPECT_EQ(fileList.count(), 0);
}

}  // namespace
