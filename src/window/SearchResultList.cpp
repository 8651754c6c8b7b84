#include "window/SearchResultList.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

#include "platform/SjisText.h"

namespace gui {
namespace {

constexpr int kBytesRole = Qt::UserRole;
// Pixels a text's laid-out width may exceed the sum of its characters' advances by.
constexpr int kKerningAllowance = 4;

// A row compares by its shown title, the way the system's locale orders text.
class ResultRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    return QString::localeAwareCompare(text(0), other.text(0)) < 0;
  }
};

}  // namespace

TSearchResultList::TSearchResultList(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  // Each column as wide as its content: widened as rows come in (a header that measures its
  // columns itself would measure every row again after each one added).
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(1);
  NarrowColumns();
}

void TSearchResultList::NarrowColumns() {
  for (int c = 0; c < columnCount(); ++c) header()->resizeSection(c, 1);
  lastEntry_.clear();
}

void TSearchResultList::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    cellMargin_ = -1;
    advances_.clear();
  }
}

int TSearchResultList::EstimatedWidth(const QString& text, const QFontMetrics& metrics) {
  // The sum of the characters' own advances: the text's width but for kerning, which is small.
  int width = 0;
  for (const QChar ch : text) {
    const char16_t code = ch.unicode();
    auto it = advances_.find(code);
    if (it == advances_.end()) {
      // Half of a character outside the 16-bit range counts as wide as any character can be.
      const int advance = ch.isSurrogate() ? std::max(metrics.maxWidth(), metrics.height()) : metrics.horizontalAdvance(ch);
      it = advances_.insert(code, advance);
    }
    width += *it;
  }
  return width;
}

void TSearchResultList::FitColumns(QTreeWidgetItem* row) {
  const QFontMetrics metrics = fontMetrics();
  // What a cell adds to its text's width (margins, focus frame), taken once from the item
  // delegate's own measure.
  if (cellMargin_ < 0) {
    cellMargin_ = std::max(0, sizeHintForIndex(indexFromItem(row, 0)).width() - metrics.horizontalAdvance(row->text(0)));
  }
  for (int c = 0; c < columnCount(); ++c) {
    const QString text = row->text(c);
    // The rows of one file come together and carry the same entry.
    if (c == 1 && text == lastEntry_) continue;
    if (c == 1) lastEntry_ = text;
    // Laying a text out to measure it costs far more than adding a row, so only a text that
    // may be wider than its column (within a few pixels of kerning) is measured exactly.
    const int room = header()->sectionSize(c);
    if (EstimatedWidth(text, metrics) + cellMargin_ + kKerningAllowance <= room) continue;
    const int width = metrics.horizontalAdvance(text) + cellMargin_;
    if (width > room) header()->resizeSection(c, width);
  }
}

void TSearchResultList::Clear() {
  setSortingEnabled(false);
  clear();
  NarrowColumns();
}

void TSearchResultList::AddRow(const std::string& title, const std::string& entry) {
  // Filled before it joins the list, so that the list hears of it once.
  auto row = std::make_unique<ResultRow>();
  row->setText(0, QString::fromStdString(platform::DecodeShiftJis(title)));
  row->setData(0, kBytesRole, QByteArray::fromStdString(title));
  row->setText(1, QFile::decodeName(QByteArray::fromStdString(entry)));
  row->setData(1, kBytesRole, QByteArray::fromStdString(entry));
  row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  QTreeWidgetItem* added = row.release();
  addTopLevelItem(added);  // the list owns it from here
  FitColumns(added);
}

void TSearchResultList::SortByTitle() {
  if (isSortingEnabled()) return;
  // Sorting a view sorts it at once and keeps it sorted as rows are added.
  sortByColumn(0, Qt::AscendingOrder);
  setSortingEnabled(true);
}

QString TSearchResultList::TitleText(int row) const { return topLevelItem(row)->text(0); }

std::string TSearchResultList::Title(int row) const {
  return topLevelItem(row)->data(0, kBytesRole).toByteArray().toStdString();
}

std::string TSearchResultList::Entry(int row) const {
  return topLevelItem(row)->data(1, kBytesRole).toByteArray().toStdString();
}

std::optional<std::string> TSearchResultList::SelectedEntry() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return selected.front()->data(1, kBytesRole).toByteArray().toStdString();
}

void TSearchResultList::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  emit MouseDown(event->button());
}

void TSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  emit DblClick();
}

}  // namespace gui
