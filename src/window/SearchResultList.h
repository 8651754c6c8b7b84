#pragma once
// The search page's result list: one row per hit, the save title (decoded for display) and the
// target list entry the hit came from. Report style without column headers, read-only, one row
// selectable at a time, each column as wide as its content.
//
// Each row keeps the title's Shift-JIS bytes and the entry's bytes beside the shown text, so an
// Open uses the entry exactly as it stood in the target list. Rows stay in the order they were
// added until SortByTitle, which orders them by the shown titles with the locale's comparison
// (and keeps rows added later in that order) until Clear.
#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <optional>
#include <string>

class QFontMetrics;

namespace gui {

class TSearchResultList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TSearchResultList(QWidget* parent);

  // Empties the list and turns the title sort off.
  void Clear();
  void AddRow(const std::string& title, const std::string& entry);
  void SortByTitle();
  bool Sorted() const { return isSortingEnabled(); }

  int RowCount() const { return topLevelItemCount(); }
  QString TitleText(int row) const;
  std::string Title(int row) const;
  std::string Entry(int row) const;
  // The entry of the selected row (nothing when no row is selected).
  std::optional<std::string> SelectedEntry() const;

 signals:
  // Any mouse button pressed on the list (the row under it is selected first).
  void MouseDown(Qt::MouseButton button);
  // A double click anywhere on the list.
  void DblClick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void NarrowColumns();
  // Widens the columns that row's texts do not fit in.
  void FitColumns(QTreeWidgetItem* row);
  int EstimatedWidth(const QString& text, const QFontMetrics& metrics);

  int cellMargin_ = -1;
  QString lastEntry_;
  // Advance of each character met so far, in the list's font.
  QHash<char16_t, int> advances_;
};

}  // namespace gui
