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

// Whether the system's Shift-JIS decoding shows every ASCII byte but NUL as itself (and drops
// NUL), so that an all-ASCII title may be taken as it is. Asked once, of the decoder itself.
bool AsciiDecodesAsItself() {
  static const bool same = [] {
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    return platform::DecodeShiftJis(ascii) == ascii.substr(1);
  }();
  return same;
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QChar ToQChar(QChar c) { return c; }
QChar ToQChar(unsigned char c) { return QChar(static_cast<char16_t>(c)); }

// Whether a title is shown as its own bytes, NUL bytes left out.
bool ShownAsItsBytes(std::string_view title) { return IsAscii(title) && AsciiDecodesAsItself(); }

// A title as shown: its Shift-JIS bytes decoded, NUL bytes left out.
QString TitleShown(std::string_view title) {
  if (ShownAsItsBytes(title)) {
    QString text = QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
    text.remove(QChar(u'\0'));
    return text;
  }
  return QString::fromStdString(platform::DecodeShiftJis(title));
}

bool TitleBefore(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; }

}  // namespace

QString TSearchResultList::Row::TitleText() const { return titleText.isNull() ? TitleShown(title) : titleText; }

// --- Model ---------------------------------------------------------------------------------

int TSearchResultList::Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(published_);
}

int TSearchResultList::Model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TSearchResultList::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const Row& row = At(index.row());
  return index.column() == 0 ? row.TitleText() : row.entryText;
}

Qt::ItemFlags TSearchResultList::Model::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TSearchResultList::Model::Clear() {
  beginResetModel();
  rows_.clear();
  published_ = 0;
  endResetModel();
}

void TSearchResultList::Model::Add(Row row, bool sorted) {
  if (!sorted) {
    rows_.push_back(std::move(row));
    return;
  }
  Publish();
  row.titleText = TitleShown(row.title);
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), row, [](const Row& a, const Row& b) {
    return TitleBefore(a.titleText, b.titleText);
  });
  const int position = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), position, position);
  rows_.insert(at, std::move(row));
  ++published_;
  endInsertRows();
}

void TSearchResultList::Model::Publish() {
  if (published_ == rows_.size()) return;
  beginInsertRows(QModelIndex(), static_cast<int>(published_), static_cast<int>(rows_.size()) - 1);
  published_ = rows_.size();
  endInsertRows();
}

void TSearchResultList::Model::SortByTitle() {
  Publish();
  // Sorted rows keep their shown titles: every insertion compares with them.
  for (Row& row : rows_)
    if (row.titleText.isNull()) row.titleText = TitleShown(row.title);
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

TSearchResultList::TSearchResultList(QWidget* parent) : QTreeView(parent) {
  // Made here, not in the member list: making it sends the list an event, which looks at model_.
  model_ = new Model(this);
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
  latinAdvances_.fill(-1);
  NarrowColumns();
}

void TSearchResultList::NarrowColumns() {
  for (int c = 0; c < kColumns; ++c) header()->resizeSection(c, 1);
  columnWidths_.fill(1);
  lastEntry_.reset();
  lastEntryText_ = QString();
}

void TSearchResultList::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    cellMargin_ = -1;
    latinAdvances_.fill(-1);
    advances_.clear();
  }
}

template <typename Text>
int TSearchResultList::EstimatedWidth(const Text& text) {
  // The sum of the characters' own advances: the text's width but for kerning, which is small.
  // The font is measured only for a character not met before.
  std::optional<QFontMetrics> metrics;
  const auto measure = [this, &metrics](QChar ch) {
    if (!metrics) metrics.emplace(font());
    // Half of a character outside the 16-bit range counts as wide as any character can be.
    return ch.isSurrogate() ? std::max(metrics->maxWidth(), metrics->height()) : metrics->horizontalAdvance(ch);
  };
  int width = 0;
  for (const auto c : text) {
    const QChar ch = ToQChar(c);
    const char16_t code = ch.unicode();
    if (code == 0) continue;  // not shown
    if (code < latinAdvances_.size()) {
      int& advance = latinAdvances_[code];
      if (advance < 0) advance = measure(ch);
      width += advance;
      continue;
    }
    auto it = advances_.find(code);
    if (it == advances_.end()) it = advances_.insert(code, measure(ch));
    width += *it;
  }
  return width;
}

void TSearchResultList::FitColumn(int column, int textWidth) {
  if (cellMargin_ < 0) {
    Publish();
    // Taken once from the item delegate's own measure of a cell.
    const int cell = sizeHintForIndex(model_->index(0, 0)).width();
    cellMargin_ = std::max(0, cell - fontMetrics().horizontalAdvance(model_->At(0).TitleText()));
  }
  // Laying a text out to measure it costs far more than adding a row; the sum of the
  // characters' advances, with room for kerning, is as good for the width of a column.
  const int width = textWidth + cellMargin_ + kKerningAllowance;
  int& shown = columnWidths_[static_cast<std::size_t>(column)];
  if (width <= shown) return;
  shown = width;
  header()->resizeSection(column, width);
}

void TSearchResultList::Clear() {
  sorted_ = false;
  model_->Clear();
  NarrowColumns();
}

void TSearchResultList::AddRow(std::string_view title, std::string_view entry) {
  // The rows of one file come together and carry the same entry: it is decoded, measured and
  // stored once for all of them.
  const bool newEntry = !lastEntry_ || *lastEntry_ != entry;
  if (newEntry) {
    lastEntry_ = std::make_shared<const std::string>(entry);
    lastEntryText_ = QFile::decodeName(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
  }
  model_->Add(Row{std::string(title), lastEntry_, lastEntryText_, {}}, sorted_);
  // An ASCII title is shown as its bytes (less NUL, which has no advance): it is measured
  // without being decoded.
  int titleWidth = 0;
  if (ShownAsItsBytes(title)) {
    titleWidth = EstimatedWidth(std::basic_string_view<unsigned char>(
        reinterpret_cast<const unsigned char*>(title.data()), title.size()));
  } else {
    titleWidth = EstimatedWidth(TitleShown(title));
  }
  FitColumn(0, titleWidth);
  if (newEntry) FitColumn(1, EstimatedWidth(lastEntryText_));
}

void TSearchResultList::SortByTitle() {
  Publish();
  if (sorted_) return;
  sorted_ = true;
  model_->SortByTitle();
}

int TSearchResultList::RowCount() const { return model_->Total(); }
QString TSearchResultList::TitleText(int row) const { return model_->At(row).TitleText(); }
QString TSearchResultList::EntryText(int row) const { return model_->At(row).entryText; }
std::string TSearchResultList::Title(int row) const { return model_->At(row).title; }
std::string TSearchResultList::Entry(int row) const { return *model_->At(row).entry; }

std::optional<std::string> TSearchResultList::SelectedEntry() const {
  Publish();
  const QModelIndexList selected = selectionModel()->selectedRows();
  if (selected.isEmpty()) return std::nullopt;
  return Entry(selected.front().row());
}

void TSearchResultList::SelectRow(int row) {
  Publish();
  selectionModel()->setCurrentIndex(model_->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TSearchResultList::RowRect(int row) const {
  Publish();
  return visualRect(model_->index(row, 0));
}

bool TSearchResultList::event(QEvent* event) {
  Publish();
  return QTreeView::event(event);
}

bool TSearchResultList::viewportEvent(QEvent* event) {
  Publish();
  return QTreeView::viewportEvent(event);
}

void TSearchResultList::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  emit MouseDown(event->button());
}

void TSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit DblClick();
}

}  // namespace gui
