#pragma once
// The search page's result list: one row per hit, the save title (decoded for display) and the
// target list entry the hit came from. Report style without column headers, read-only, one row
// selectable at a time, each column as wide as its content.
//
// Each row keeps the title's Shift-JIS bytes and the entry's bytes, so an Open uses the entry
// exactly as it stood in the target list. Rows stay in the order they were added until
// SortByTitle, which orders them by the shown titles with the locale's comparison (and keeps
// rows added later in that order) until Clear.
//
// A search may add a million rows and more, one at a time while the window repaints. So the
// rows are an array of records of 8 bytes (where the title's bytes and the entry's bytes lie in
// two byte stores) in a table model of the list's own, the entries are stored once for all the
// rows of their file, the texts are decoded only when the view asks for them (for the rows in
// sight), all of it grows by blocks without copying what it holds, and the columns are widened
// as rows come in from the characters' advances instead of laying every text out. The view is
// the list's own: every row is as high as the others, so where a row is drawn is reckoned from
// its number and the view keeps nothing for each row (a table or tree view keeps a record for
// every row of its model). Rows added in a row are told to the view together: by ShowAddedRows
// (a search calls it before each round of events), else the next time the list handles an event
// (or a member here needs the view's idea of them). New rows repaint the rows in sight only when
// they are among them or move them; below the rows in sight they move the scroll bar alone.
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class TSearchResultList : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit TSearchResultList(QWidget* parent);

  // Empties the list and turns the title sort off.
  void Clear();
  void AddRow(std::string_view title, std::string_view entry);
  // Tells the view of the rows added since it last heard of them, so that the next repaint
  // shows them and the scroll bar their number.
  void ShowAddedRows() { Publish(); }
  void SortByTitle();
  bool Sorted() const { return sorted_; }

  int RowCount() const;
  QString TitleText(int row) const;
  QString EntryText(int row) const;
  std::string Title(int row) const;
  std::string Entry(int row) const;
  // The entry of the selected row (nothing when no row is selected).
  std::optional<std::string> SelectedEntry() const;
  // Selects row (the one selected row) and makes it current.
  void SelectRow(int row);
  // Where row is drawn, in the coordinates of the viewport.
  QRect RowRect(int row) const;
  // The list shows no column headers.
  bool isHeaderHidden() const { return true; }
  int columnWidth(int column) const { return columnWidths_.at(static_cast<std::size_t>(column)); }

  // The view.
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 signals:
  // Any mouse button pressed on the list (the row under it is selected first).
  void MouseDown(Qt::MouseButton button);
  // A double click anywhere on the list.
  void DblClick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Rows added since the view last looked are shown before it handles anything.
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void reset() override;

 private:
  class Model : public QAbstractTableModel {
   public:
    explicit Model(QObject* parent) : QAbstractTableModel(parent) { ForgetRecentTitles(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Clear();
    // Adds a row for title and the entry, which is stored anew unless it is that of the last
    // row added. Appends the row, or with sorted puts it after the rows whose titles do not come
    // after its own. An appended row waits, unseen by the view, until Publish: a search appends
    // rows far faster than the view needs to hear of them one by one. Answers whether the entry
    // was new, and whether the title was (not one of the recent titles stored once).
    struct Added {
      bool newEntry = false;
      bool newTitle = false;
    };
    Added Add(std::string_view title, std::string_view entry, bool sorted);
    // Titles added from now on are new, however recently they were added before.
    void ForgetRecentTitles() { recentTitles_.fill(Recent{}); }
    // Tells the view of the rows appended since the last time, in one insertion.
    void Publish();
    void SortByTitle();
    std::string_view TitleBytes(int row) const;
    std::string_view EntryBytes(int row) const;
    QString TitleText(int row) const;
    QString EntryText(int row) const;
    // Every row added, the waiting ones included.
    int Total() const { return static_cast<int>(rows_.size()); }

   private:
    // Bytes kept one text after the other, each behind its length, in chunks of kChunk bytes
    // that never move: the store grows by a chunk at a time, without copying what it holds or
    // keeping room it does not use. A text is named by where it starts.
    class TextStore {
     public:
      static constexpr std::size_t kChunk = 1u << 16;
      // Keeps text (cut to 32,767 bytes); answers where it starts, and sets kept to the bytes
      // as kept (which stay where they are until Clear).
      std::uint32_t Add(std::string_view text, std::string_view& kept);
      std::string_view At(std::uint32_t at) const;
      void Clear();

     private:
      void NewChunk();

      std::vector<std::unique_ptr<char[]>> chunks_;
      // The last chunk and where it starts in the store.
      char* last_ = nullptr;
      std::uint32_t lastStart_ = 0;
      std::size_t used_ = kChunk;  // in the last chunk
    };
    // A row: where its title's bytes and its entry's bytes start.
    struct Row {
      std::uint32_t title;
      std::uint32_t entry;
    };

    // Where title is kept: where the same bytes were stored before, when they were among the
    // recent titles (a continuation's "(Link With n)" comes in every file), else anew.
    // Says whether it was stored anew.
    struct Kept {
      std::uint32_t at;
      bool isNew;
    };
    Kept KeepTitle(std::string_view title);
    // Puts row (of title) after the rows whose titles do not come after title, and tells the
    // view.
    void Insert(std::string_view title, const Row& row);

    // The rows in a store that grows by blocks, without copying the rows it holds.
    std::deque<Row> rows_;
    TextStore titles_;
    // Recent short titles by a hash of their bytes: where each was stored and its bytes there
    // (no bytes: none), so that a title met again is compared without looking its place up.
    struct Recent {
      std::uint32_t at = 0;
      std::string_view text;
    };
    static constexpr std::size_t kRecentTitles = 64;
    static constexpr std::size_t kRecentTitleBytes = 32;
    std::array<Recent, kRecentTitles> recentTitles_;
    // The entries, each stored once for the rows of its file; the last one's bytes as stored.
    TextStore entries_;
    std::optional<std::uint32_t> lastEntry_;
    std::string_view lastEntryText_;
    // How many of rows_ (from the front) the view knows of.
    std::size_t published_ = 0;
  };

  void NarrowColumns();
  void Publish() const {
    if (model_ != nullptr) model_->Publish();
  }
  // Widens column when a text textWidth wide does not fit in it.
  void FitColumn(int column, int textWidth);
  // A text's width from its characters' advances.
  int EstimatedWidth(const QString& text);
  // The width of bytes taken as Latin-1 characters, from the table of their advances.
  int LatinWidth(std::string_view bytes);
  // A title's width as shown, from its Shift-JIS bytes, character by character: a title is not
  // decoded to be measured.
  int TitleWidth(std::string_view title);
  int Advance(QChar ch);
  // The row height for the list's font.
  void SetRowHeight();
  void SetColumnWidth(int column, int width);
  int TotalWidth() const { return columnWidths_[0] + columnWidths_[1]; }
  // The row at y (viewport coordinates), which may be past the last row.
  int RowAt(int y) const;

  Model* model_ = nullptr;
  bool sorted_ = false;
  // What a cell adds to its text's width (margins, focus frame); -1 until measured.
  int cellMargin_ = -1;
  // The columns' widths as last set.
  std::array<int, 2> columnWidths_{};
  int rowHeight_ = 1;
  // Advance of each character met so far, in the list's font: the first 256 characters in a
  // table (-1 until met), the others in the hash; and of each Shift-JIS character of a title
  // that is not one ASCII byte, as decoded, in a table by its one or two bytes (-1 until met;
  // empty until the first such character).
  std::array<int, 256> latinAdvances_;
  // Whether an ASCII byte of a title shows as itself (AsciiDecodesAsItself, asked once).
  bool asciiAsItself_ = true;
  QHash<char16_t, int> advances_;
  std::vector<int> sjisAdvances_;
};

}  // namespace gui
