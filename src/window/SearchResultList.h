#pragma once
// The search page's result list: one row per hit, the save title (decoded for display) and the
// target list entry the hit came from. Report style without column headers, read-only, one row
// selectable at a time, each column as wide as its content.
//
// Each row keeps the title's Shift-JIS bytes and the entry's bytes beside the shown texts, so an
// Open uses the entry exactly as it stood in the target list. Rows stay in the order they were
// added until SortByTitle, which orders them by the shown titles with the locale's comparison
// (and keeps rows added later in that order) until Clear.
//
// A search adds thousands of rows one at a time while the window repaints, so the rows live in
// a plain table model of the list's own (no item object per row), and the columns are widened
// as rows come in from the characters' advances instead of laying every text out. Rows added
// in a row are told to the view together, the next time it handles an event (or a member here
// needs the view's idea of them).
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QTreeView>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class TSearchResultList : public QTreeView {
  Q_OBJECT

 public:
  explicit TSearchResultList(QWidget* parent);

  // Empties the list and turns the title sort off.
  void Clear();
  void AddRow(std::string_view title, std::string_view entry);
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

 private:
  struct Row {
    std::string title;
    // Shared by the rows of one file.
    std::shared_ptr<const std::string> entry;
    QString entryText;
    // The title as shown, kept only while the rows are sorted by it (else decoded whenever
    // it is wanted: only the rows in sight are).
    QString titleText;
    QString TitleText() const;
  };

  class Model : public QAbstractTableModel {
   public:
    explicit Model(QObject* parent) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Clear();
    // Appends row, or with sorted puts it after the rows whose titles do not come after its own.
    // An appended row waits, unseen by the view, until Publish: a search appends rows far
    // faster than the view needs to hear of them one by one.
    void Add(Row row, bool sorted);
    // Tells the view of the rows appended since the last time, in one insertion.
    void Publish();
    void SortByTitle();
    const Row& At(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // Every row added, the waiting ones included.
    int Total() const { return static_cast<int>(rows_.size()); }

   private:
    std::vector<Row> rows_;
    // How many of rows_ (from the front) the view knows of.
    std::size_t published_ = 0;
  };

  void NarrowColumns();
  void Publish() const {
    if (model_ != nullptr) model_->Publish();
  }
  // Widens column when a text textWidth wide does not fit in it.
  void FitColumn(int column, int textWidth);
  // A text's width from its characters' advances: a QString, or bytes that are Latin-1.
  template <typename Text>
  int EstimatedWidth(const Text& text);

  Model* model_ = nullptr;
  bool sorted_ = false;
  // What a cell adds to its text's width (margins, focus frame); -1 until measured.
  int cellMargin_ = -1;
  // The columns' widths as last set.
  std::array<int, 2> columnWidths_{};
  // The entry of the last row added, as the rows of its file share it, and decoded: the rows of
  // one file come together.
  std::shared_ptr<const std::string> lastEntry_;
  QString lastEntryText_;
  // Advance of each character met so far, in the list's font: the first 256 characters in a
  // table (-1 until met), the others in the hash.
  std::array<int, 256> latinAdvances_;
  QHash<char16_t, int> advances_;
};

}  // namespace gui
