// The search page's result list on its own: the rows keep the bytes they were given (entries
// stored once per file), the columns are as wide as their widest text whatever its characters,
// the title sort keeps rows added later, and the selection, in order, and new rows repaint the
// rows in sight only when they are among them.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/WindowTestSupport.h"
#include "window/SearchResultList.h"

namespace {

struct WidthCase {
  const char* name;
  std::vector<std::string> titles;
  std::vector<std::string> entries;
};

class ResultColumns : public ::testing::TestWithParam<WidthCase> {};

// Each column is at least as wide as the laid-out text of every row in it, and no wider than
// the widest one with the cell's margins and a few pixels more.
TEST_P(ResultColumns, AreAsWideAsTheirWidestText) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  list.resize(600, 200);
  const WidthCase& c = GetParam();
  for (std::size_t i = 0; i < c.titles.size(); ++i)
    list.AddRow(c.titles[i], c.entries[i % c.entries.size()]);
  ASSERT_EQ(list.RowCount(), static_cast<int>(c.titles.size()));
  QApplication::processEvents();  // the view hears of the rows
  const QFontMetrics metrics(list.font());
  const int margin = list.sizeHintForIndex(list.model()->index(0, 0)).width() -
                     metrics.horizontalAdvance(list.TitleText(0));
  for (int column = 0; column < 2; ++column) {
    int widest = 0;
    for (int row = 0; row < list.RowCount(); ++row) {
      const QString text = column == 0 ? list.TitleText(row) : list.EntryText(row);
      EXPECT_EQ(list.model()->data(list.model()->index(row, column), Qt::DisplayRole).toString(),
                text);
      widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const int width = list.columnWidth(column);
    EXPECT_GE(width, widest + margin) << "column " << column;
    EXPECT_LE(width, widest + margin + 8) << "column " << column;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ResultColumns,
    ::testing::Values(
        WidthCase{"ascii", {"AB", "A MUCH LONGER TITLE", "MID"}, {"a.ps", "a-much-longer-name.ps"}},
        // Hiragana and kanji (two bytes each) against a shorter ASCII title.
        WidthCase{"two_byte", {"SHORT", "\x82\xa0\x82\xa2\x82\xa4\x8a\xbf\x8e\x9a 12"}, {"x.ps"}},
        // Half-width katakana (one byte each, above 0x80), the widest one last.
        WidthCase{"half_width", {"\xb1\xb2", "AB", "\xb1\xb2\xb3\xb4\xb5\xb6\xb7"}, {"k.ps"}},
        // A NUL byte inside a title is not shown and takes no room.
        WidthCase{"nul_inside", {std::string("WIDE\0TITLE", 10), "WIDETITL"}, {"n.ps"}},
        // Sixteen of them in the widest title: still no room at all.
        WidthCase{
            "nul_run", {"ABC", std::string("AB\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0CD", 20)}, {"r.ps"}},
        // An entry that is not UTF-8 is shown decoded as a file name.
        WidthCase{"entry_bytes", {"T"}, {"/cards/\xff\xfe-card.ps"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchResultList, RowsKeepTheirBytesInTheOrderAdded) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  const std::string nulTitle("A\0B", 3);
  list.AddRow("FIRST", "one.ps");
  list.AddRow(nulTitle, "one.ps");
  list.AddRow("\x83\x8a\x83\x62", "/dir/\xff.ps");
  list.AddRow("FIRST", "one.ps");
  ASSERT_EQ(list.RowCount(), 4);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"FIRST", "one.ps"},
      {nulTitle, "one.ps"},
      {"\x83\x8a\x83\x62", "/dir/\xff.ps"},
      {"FIRST", "one.ps"}};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(list.Title(row), want[static_cast<std::size_t>(row)].first) << row;
    EXPECT_EQ(list.Entry(row), want[static_cast<std::size_t>(row)].second) << row;
  }
  EXPECT_EQ(list.TitleText(1), QStringLiteral("AB"));
  EXPECT_EQ(list.TitleText(2), QString::fromUtf8("\u30ea\u30c3"));
  EXPECT_FALSE(list.Sorted());
  QApplication::processEvents();
  EXPECT_EQ(list.model()->rowCount(), 4);

  // Emptied, the list takes rows anew, the entry of its last row before included.
  list.Clear();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.model()->rowCount(), 0);
  list.AddRow("AGAIN", "one.ps");
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Entry(0), "one.ps");
  EXPECT_EQ(list.Title(0), "AGAIN");
}

// Titles that come again (every file's continuations) are stored once, and titles alike in
// length and in the bytes the store looks at first are still each row's own: here titles
// differing only in the middle, a title one byte long, the empty title and one too long to be
// looked for again.
TEST(SearchResultList, TitlesThatComeAgainAreStillEachRowsOwn) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  const std::string longTitle(40, 'L');
  const std::vector<std::string> titles = {"(Link With 2)",
                                           "(Lxnk With 2)",
                                           "(Link With 3)",
                                           "(Link With 2)",
                                           "X",
                                           "",
                                           "(Lxnk With 2)",
                                           longTitle,
                                           longTitle + "M",
                                           "X",
                                           "(Link With 3)",
                                           "Y"};
  for (int file = 0; file < 3; ++file)
    for (const std::string& title : titles) list.AddRow(title, "card" + std::to_string(file));
  ASSERT_EQ(list.RowCount(), static_cast<int>(3 * titles.size()));
  for (int row = 0; row < list.RowCount(); ++row) {
    const auto i = static_cast<std::size_t>(row);
    EXPECT_EQ(list.Title(row), titles[i % titles.size()]) << row;
    EXPECT_EQ(list.Entry(row), "card" + std::to_string(i / titles.size())) << row;
  }
  // After a clear nothing is found again in the store that went.
  list.Clear();
  list.AddRow("Y", "again.ps");
  list.AddRow("(Link With 2)", "again.ps");
  EXPECT_EQ(list.Title(0), "Y");
  EXPECT_EQ(list.Title(1), "(Link With 2)");
}

// A title met again is not measured again, unless the font changed in between: then its
// column widens to fit it in the new font.
TEST(SearchResultList, ATitleMetAgainAfterAFontChangeFitsItsColumn) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  list.AddRow("(Link With 2)", "one.ps");
  const int before = list.columnWidth(0);
  QFont bigger = list.font();
  bigger.setPixelSize(QFontInfo(bigger).pixelSize() * 3);
  list.setFont(bigger);
  list.AddRow("(Link With 2)", "two.ps");
  EXPECT_GE(list.columnWidth(0), QFontMetrics(bigger).horizontalAdvance("(Link With 2)"));
  EXPECT_GT(list.columnWidth(0), before);
}

TEST(SearchResultList, TitleSortKeepsLaterRowsAndTheSelectionInOrder) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  list.AddRow("CHARLIE", "c.ps");
  list.AddRow("ALPHA", "a.ps");
  list.AddRow("BRAVO", "b.ps");
  list.SelectRow(0);
  list.SortByTitle();
  EXPECT_TRUE(list.Sorted());
  list.AddRow("ALPHA TWO", "a2.ps");
  list.AddRow("ZULU", "z.ps");
  list.AddRow("ALPHA", "a3.ps");  // after the rows of the same title
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(list.RowCount()));
  for (int row = 0; row < list.RowCount(); ++row)
    rows.push_back(list.Title(row) + "|" + list.Entry(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"ALPHA|a.ps", "ALPHA|a3.ps", "ALPHA TWO|a2.ps",
                                            "BRAVO|b.ps", "CHARLIE|c.ps", "ZULU|z.ps"}));
  EXPECT_EQ(list.SelectedEntry(), std::optional<std::string>("c.ps"));
  list.Clear();
  EXPECT_FALSE(list.Sorted());
  EXPECT_EQ(list.SelectedEntry(), std::nullopt);
}

// The list draws its rows itself: the rows in sight show their texts, the selected row is
// drawn in the highlight colour across both columns, and scrolling to the last of many rows
// brings it into sight.
TEST(SearchResultList, PaintsTheRowsInSightAndScrollsToTheLast) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  list.resize(400, 120);
  list.show();
  for (int i = 0; i < 5000; ++i)
    list.AddRow("TITLE " + std::to_string(i), "file" + std::to_string(i / 14) + ".ps");
  list.SelectRow(1);
  QApplication::processEvents();
  const QImage image = list.viewport()->grab().toImage();
  const QColor base = list.palette().color(QPalette::Active, QPalette::Base);
  const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
  // Whether some pixel of rect is not the colour background.
  const auto drawnOn = [&image](const QRect& rect, const QColor& background) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (image.pixelColor(x, y) != background) return true;
    return false;
  };
  const QRect row0 = list.RowRect(0);
  ASSERT_FALSE(row0.isEmpty());
  EXPECT_TRUE(drawnOn(QRect(row0.left(), row0.top(), list.columnWidth(0), row0.height()),
                      base));  // its title
  EXPECT_TRUE(drawnOn(QRect(list.columnWidth(0), row0.top(), list.columnWidth(1), row0.height()),
                      base));  // its file
  const QRect row1 = list.RowRect(1);
  EXPECT_EQ(row1.top(), row0.bottom() + 1);
  // The style shades the highlight colour a little: the fill is the same at both ends of the
  // row, nearer the highlight than the base colour.
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  const QColor left = image.pixelColor(2, row1.top() + 1);
  const QColor right =
      image.pixelColor(list.columnWidth(0) + list.columnWidth(1) - 3, row1.top() + 1);
  EXPECT_EQ(left, right);
  EXPECT_LT(near(left, highlight), near(left, base));
  EXPECT_EQ(image.pixelColor(2, list.RowRect(2).top() + 1), base);  // a row not selected
  // Below the rows in sight nothing is drawn of them; the last row, scrolled to, is in sight.
  EXPECT_GT(list.RowRect(4999).top(), list.viewport()->height());
  list.scrollTo(list.model()->index(4999, 0));
  QApplication::processEvents();
  const QRect last = list.RowRect(4999);
  EXPECT_GE(last.top(), 0);
  EXPECT_LE(last.bottom(), list.viewport()->height());
  EXPECT_EQ(list.indexAt(last.center()).row(), 4999);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Rows handed to the view move its scroll bar at once. Rows added below the rows in sight
// repaint the scroll bar alone; rows among the rows in sight, or that move them, repaint those.
TEST(SearchResultList, NewRowsRepaintTheRowsInSightOnlyWhenTheyAreAmongThem) {
  windowtest::App();
  gui::TSearchResultList list(nullptr);
  list.resize(400, 120);
  list.show();
  int added = 0;
  const auto add = [&](int rows) {
    for (int i = 0; i < rows; ++i, ++added) list.AddRow("TITLE", "file.ps");
  };
  add(1);
  QApplication::processEvents();
  const int rowHeight = list.RowRect(0).height();
  const int inSight = list.viewport()->height() / rowHeight;
  ASSERT_GT(inSight, 2);
  const PaintCounter rowsPainted(list.viewport());
  const PaintCounter barPainted(list.verticalScrollBar());
  const auto maximum = [&] { return std::max(0, added * rowHeight - list.viewport()->height()); };

  // Among the rows in sight: drawn.
  add(1);
  list.ShowAddedRows();
  QApplication::processEvents();
  EXPECT_EQ(list.model()->rowCount(), added);
  EXPECT_GT(rowsPainted.paints, 0);

  // Filling the rows in sight and going on below them: the scroll bar appears.
  add(2 * inSight);
  list.ShowAddedRows();
  EXPECT_EQ(list.model()->rowCount(), added);
  EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum());
  QApplication::processEvents();
  ASSERT_TRUE(list.verticalScrollBar()->isVisible());

  // Below the rows in sight: the scroll bar moves, and the rows in sight are not drawn again.
  for (int round = 0; round < 3; ++round) {
    const int rowsBefore = rowsPainted.paints;
    const int barBefore = barPainted.paints;
    add(100);
    list.ShowAddedRows();
    EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum()) << round;
    QApplication::processEvents();
    EXPECT_EQ(rowsPainted.paints, rowsBefore) << round;
    EXPECT_GT(barPainted.paints, barBefore) << round;
  }

  // Sorted, a row that goes first moves every row in sight: they are drawn again (the row is
  // no wider than the others, so its column stays as it is).
  list.SortByTitle();
  QApplication::processEvents();
  const int widthBefore = list.columnWidth(0);
  const int rowsBefore = rowsPainted.paints;
  list.AddRow("A", "file.ps");
  ++added;
  QApplication::processEvents();
  EXPECT_EQ(list.columnWidth(0), widthBefore);
  EXPECT_GT(rowsPainted.paints, rowsBefore);
  EXPECT_EQ(list.Title(0), "A");
  EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum());
}

}  // namespace
