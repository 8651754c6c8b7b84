#include "window/SearchResultList.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

#include "platform/SjisText.h"

namespace gui {
namespace {

constexpr int kColumns = 2;
// Pixels a text's laid-out width may exceed the sum of its characters' advances by (kerning).
constexpr int kKerningAllowance = 4;

bool TitleBefore(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; }

}  // namespace

// --- Model ---------------------------------------------------------------------------------

int TSearchResultList::Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TSearchResultList::Model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TSearchResultList::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const Row& row = At(index.row());
  return index.column() == 0 ? row.titleText : row.entryText;
}

Qt::ItemFlags TSearchResultList::Model::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TSearchResultList::Model::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TSearchResultList::Model::Add(Row row, bool sorted) {
  auto at = rows_.end();
  if (sorted) {
    at = std::upper_bound(rows_.begin(), rows_.end(), row,
                          [](const Row& a, const Row& b) { return TitleBefore(a.titleText, b.titleText); });
  }
  const int position = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), position, position);
  rows_.insert(at, std::move(row));
  endInsertRows();
}

void TSearchResultList::Model::SortByTitle() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Where each row goes, so that the selection and the current row move with their rows.
  std::vector<int> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    return TitleBefore(rows_[static_cast<std::size_t>(a)].titleText, rows_[static_cast<std::size_t>(b)].titleText);
  });
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> newPlace(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
    newPlace[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  QModelIndexList after;
  for (const QModelIndex& index : before)
    after.push_back(this->index(newPlace[static_cast<std::size_t>(index.row())], index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- The list ------------------------------------------------------------------------------

TSearchResultList::TSearchResultList(QWidget* parent) : QTreeView(parent), model_(new Model(this)) {
  setModel(model_);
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
  for (int c = 0; c < kColumns; ++c) header()->resizeSection(c, 1);
  lastEntry_.clear();
}

void TSearchResultList::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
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

void TSearchResultList::FitColumns(const QString& titleText, const QString& entryText) {
  const QFontMetrics metrics = fontMetrics();
  if (cellMargin_ < 0) {
    // Taken once from the item delegate's own measure of a cell.
    const int cell = sizeHintForIndex(model_->index(0, 0)).width();
    cellMargin_ = std::max(0, cell - metrics.horizontalAdvance(model_->At(0).titleText));
  }
  for (int c = 0; c < kColumns; ++c) {
    const QString& text = c == 0 ? titleText : entryText;
    // The rows of one file come together and carry the same entry.
    if (c == 1 && text == lastEntry_) continue;
    if (c == 1) lastEntry_ = text;
    // Laying a text out to measure it costs far more than adding a row; the sum of the
    // characters' advances, with room for kerning, is as good for the width of a column.
    const int width = EstimatedWidth(text, metrics) + cellMargin_ + kKerningAllowance;
    if (width > header()->sectionSize(c)) header()->resizeSection(c, width);
  }
}

void TSearchResultList::Clear() {
  sorted_ = false;
  model_->Clear();
  NarrowColumns();
}

void TSearchResultList::AddRow(const std::string& title, const std::string& entry) {
  const QString titleText = QString::fromStdString(platform::DecodeShiftJis(title));
  const QString entryText = QFile::decodeName(QByteArray::fromStdString(entry));
  model_->Add(Row{titleText, entryText, title, entry}, sorted_);
  FitColumns(titleText, entryText);
}

void TSearchResultList::SortByTitle() {
  if (sorted_) return;
  sorted_ = true;
  model_->SortByTitle();
}

int TSearchResultList::RowCount() const { return model_->rowCount(); }
QString TSearchResultList::TitleText(int row) const { return model_->At(row).titleText; }
QString TSearchResultList::EntryText(int row) const { return model_->At(row).entryText; }
std::string TSearchResultList::Title(int row) const { return model_->At(row).title; }
std::string TSearchResultList::Entry(int row) const { return model_->At(row).entry; }

std::optional<std::string> TSearchResultList::SelectedEntry() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  if (selected.isEmpty()) return std::nullopt;
  return Entry(selected.front().row());
}

void TSearchResultList::SelectRow(int row) {
  selectionModel()->setCurrentIndex(model_->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TSearchResultList::RowRect(int row) const { return visualRect(model_->index(row, 0)); }

void TSearchResultList::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  emit MouseDown(event->button());
}

void TSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit DblClick();
}

}  // namespace gui
