// The card view on screen: items mirrored from the core, icons, captions and the selection of a
// save's blocks together.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/ViewTestSupport.h"
#include "view/TMko_ListView.h"

namespace {

using testsupport::CardBuilder;

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_view";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the shown lists' input devices go with the program.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

class ListView : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  // Items: 0 = entry 1 "(Link)" of 5, 1 = entry 2 head of 2-3-4, 2 = entry 3, 3 = entry 4,
  // 4 = entry 5 head of 5-1.
  void ShowSaves(TMko_ListView& list) {
    CardBuilder b;
    b.AddSave({.entries = {2, 3, 4}, .title = "THREE BLOCK SAVE", .iconFrames = 2});
    b.AddSave({.entries = {5, 1}, .title = "TWO", .iconFrames = 1});
    viewtest::ShowImage(list, b.Image());
  }

  static std::vector<bool> Selection(const TMko_ListView& list) {
    std::vector<bool> s;
    s.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) s.push_back(list.ItemSelected(i));
    return s;
  }

  // A click on one item: the selection becomes that item alone.
  static void Click(TMko_ListView& list, int item) {
    list.setCurrentItem(list.item(item), QItemSelectionModel::ClearAndSelect);
  }

  testsupport::ScriptedMessages boxes;
};

// Counts the OnChange signals of a list.
struct ChangeCounter {
  explicit ChangeCounter(TMko_ListView& list) {
    QObject::connect(&list, &TMko_ListView::OnChange, [this] { ++n; });
  }
  int count() const { return n; }
  int n = 0;
};

TEST_F(ListView, MirrorsItemsAndSelectsTheFirstSaveAfterARebuild) {
  TMko_ListView list;
  ChangeCounter changes(list);
  ShowSaves(list);

  ASSERT_EQ(list.count(), 5);
  EXPECT_EQ(list.item(0)->text(), "(Link)");
  EXPECT_EQ(list.item(1)->text(), "THREE BL");
  EXPECT_EQ(list.item(4)->text(), "TWO");
  EXPECT_FALSE(list.item(1)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(list.viewMode(), QListView::IconMode);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  // Item 0 is a "(Link)" whose save is not selected: the selection rule takes it away again.
  EXPECT_EQ(Selection(list), (std::vector<bool>{false, false, false, false, false}));
  EXPECT_GE(changes.count(), 1);

  // Every item shows its save's first image, 32x32, in the save's colours.
  const QImage icon = list.item(0)->icon().pixmap(32, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  const platform::Bitmap& first =
      list.IconImages()[static_cast<std::size_t>(list.FirstImages()[5])];
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(icon.pixel(x, y) & 0xFFFFFFu, first.Pixel(x, y)) << x << "," << y;
      ASSERT_EQ(qAlpha(icon.pixel(x, y)), 255) << x << "," << y;
    }
  }
}

TEST_F(ListView, FirstItemOfAPlainCardIsSelectedWithItsChain) {
  TMko_ListView list;
  CardBuilder b;
  b.AddSave({.entries = {1, 2}, .title = "FIRST"});
  b.AddSave({.entries = {3}, .title = "OTHER"});
  viewtest::ShowImage(list, b.Image());
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(Selection(list), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(list.SelectedFirstBlocks(), (std::vector<std::uint8_t>{1}));
}

TEST_F(ListView, ClicksKeepASavesBlocksSelectedTogether) {
  TMko_ListView list;
  ShowSaves(list);
  ASSERT_EQ(list.count(), 5);
  ChangeCounter changes(list);

  Click(list, 1);
  EXPECT_EQ(Selection(list), (std::vector<bool>{false, true, true, true, false}));
  Click(list, 2);  // a "(Link)" alone
  EXPECT_EQ(Selection(list), (std::vector<bool>{false, false, false, false, false}));
  Click(list, 4);  // head after its "(Link)"
  EXPECT_EQ(Selection(list), (std::vector<bool>{true, false, false, false, true}));
  list.item(1)->setSelected(true);  // ctrl-click adds a second save
  EXPECT_EQ(Selection(list), (std::vector<bool>{true, true, true, true, true}));
  EXPECT_EQ(list.SelectedFirstBlocks(), (std::vector<std::uint8_t>{2, 5}));
  list.item(4)->setSelected(false);
  EXPECT_EQ(Selection(list), (std::vector<bool>{false, true, true, true, false}));
  EXPECT_GE(changes.count(), 5);
}

TEST_F(ListView, EmptyImageShowsNothingAndSignalsNothing) {
  TMko_ListView list;
  ChangeCounter changes(list);
  viewtest::ShowImage(list, CardBuilder().Image());
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(ListView, ReportStyleShowsWholeCaptionsWithoutIcons) {
  TMko_ListView list;
  ShowSaves(list);
  ASSERT_EQ(list.count(), 5);
  ASSERT_FALSE(list.item(1)->icon().isNull());
  list.SetViewStyle(core::vsReport);
  list.RefreshTitles();
  EXPECT_EQ(list.viewMode(), QListView::ListMode);
  EXPECT_EQ(list.item(1)->text(), "THREE BLOCK SAVE");
  EXPECT_EQ(list.item(0)->text(), "(Link)");
  for (int i = 0; i < list.count(); ++i) EXPECT_TRUE(list.item(i)->icon().isNull()) << i;
  list.SetViewStyle(core::vsIcon);
  list.RefreshTitles();
  EXPECT_EQ(list.item(1)->text(), "THREE BL");
  EXPECT_FALSE(list.item(1)->icon().isNull());
}

// Show Icon off and on again on the card list: the captions are read from the card again, with
// the events let through; once they have run, every item lies where it lies in a list read in
// that style from the start, spaced for its new caption (not the old one).
struct StyleSwitchCase {
  const char* name;
  std::vector<core::TViewStyle> switches;  // after a read in icon style
};

class ListViewStyleSwitch : public ListView,
                            public ::testing::WithParamInterface<StyleSwitchCase> {};

TEST_P(ListViewStyleSwitch, LaysTheItemsOutForTheirNewCaptions) {
  testsupport::TempDir dir;
  CardBuilder b;
  for (std::uint8_t e = 1; e <= 7; ++e)
    b.AddSave({.entries = {e}, .title = "A RATHER LONG TITLE NUMBER " + std::to_string(e)});
  const auto shown = [&dir, &b](TMko_ListView& list, const std::string& card) {
    b.WriteRaw(dir.File(card));
    list.ANtUse = false;
    list.SetJobType(core::jtMemCard);
    list.PortDevice = "virtual:" + dir.File(card);
    list.resize(465, 137);
    list.show();
    ASSERT_TRUE(list.LoadContents());
    QCoreApplication::processEvents();
  };
  TMko_ListView list;
  shown(list, "card.mcr");
  for (const core::TViewStyle style : GetParam().switches) {
    list.SetViewStyle(style);
    list.RefreshTitles();
    QCoreApplication::processEvents();
  }
  TMko_ListView fresh;
  fresh.SetViewStyle(GetParam().switches.back());
  shown(fresh, "fresh.mcr");
  ASSERT_EQ(list.count(), fresh.count());
  for (int i = 0; i < list.count(); ++i) {
    EXPECT_EQ(list.item(i)->text(), fresh.item(i)->text()) << i;
    EXPECT_EQ(list.visualItemRect(list.item(i)), fresh.visualItemRect(fresh.item(i))) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ListViewStyleSwitch,
    ::testing::Values(StyleSwitchCase{"Off", {core::vsReport}},
                      StyleSwitchCase{"OffAndOn", {core::vsReport, core::vsIcon}},
                      StyleSwitchCase{"OffOnAndOff",
                                      {core::vsReport, core::vsIcon, core::vsReport}}),
    [](const auto& info) { return std::string(info.param.name); });

// Captions that change width lay the items out again, in the list's own style: the titles of a
// file view's image rewritten (a save of the same name in its place) and read again.
TEST_F(ListView, CaptionsOfAnotherWidthLayTheItemsOutAgain) {
  const auto image = [](const char* title) {
    CardBuilder b;
    for (std::uint8_t e = 1; e <= 7; ++e) b.AddSave({.entries = {e}, .title = title});
    return b.Image();
  };
  const auto shown = [](TMko_ListView& list, const card::CardImage& card) {
    list.resize(465, 137);
    list.show();
    viewtest::ShowImage(list, card);
    QCoreApplication::processEvents();
  };
  TMko_ListView list;
  shown(list, image("I"));
  list.FileAccessor()->Image = image("WWWWWWWWWW");
  list.RefreshTitles();
  QCoreApplication::processEvents();
  TMko_ListView fresh;
  shown(fresh, image("WWWWWWWWWW"));
  ASSERT_EQ(list.count(), 7);
  for (int i = 0; i < list.count(); ++i) {
    EXPECT_EQ(list.item(i)->text(), "WWWWWWWW") << i;
    EXPECT_EQ(list.visualItemRect(list.item(i)), fresh.visualItemRect(fresh.item(i))) << i;
  }
}

TEST_F(ListView, ShiftJisCaptionsAreDecodedForDisplayOnly) {
  TMko_ListView list;
  CardBuilder b;
  // "あいうえお" in Shift-JIS: the large-icon caption is its first four characters.
  b.AddSave({.entries = {1}, .title = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"});
  viewtest::ShowImage(list, b.Image());
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0)->text(),
            QString::fromUtf8("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88"));
  EXPECT_EQ(list.Items()[0].caption, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6");
}

}  // namespace
