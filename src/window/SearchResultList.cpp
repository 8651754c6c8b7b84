#include "window/SearchResultList.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QStyle>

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

// Whether b begins a two-byte Shift-JIS character.
bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }

}  // namespace

// --- Model ---------------------------------------------------------------------------------

int TSearchResultList::Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(published_);
}

int TSearchResultList::Model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TSearchResultList::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return index.column() == 0 ? TitleText(index.row()) : EntryText(index.row());
}

Qt::ItemFlags TSearchResultList::Model::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

std::uint32_t TSearchResultList::Model::TextStore::Add(std::string_view text) {
  const std::size_t size = std::min(text.size(), kChunk - 2);
  if (used_ + 2 + size > kChunk) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
    used_ = 0;
  }
  char* const at = chunks_.back().get() + used_;
  at[0] = static_cast<char>(size & 0xff);
  at[1] = static_cast<char>(size >> 8);
  std::copy_n(text.data(), size, at + 2);
  const auto start = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunk + used_);
  used_ += 2 + size;
  return start;
}

std::string_view TSearchResultList::Model::TextStore::At(std::uint32_t at) const {
  const char* const text = chunks_[at / kChunk].get() + at % kChunk;
  const std::size_t size = static_cast<unsigned char>(text[0]) | static_cast<std::size_t>(static_cast<unsigned char>(text[1])) << 8;
  return {text + 2, size};
}

void TSearchResultList::Model::TextStore::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  used_ = kChunk;
}

std::string_view TSearchResultList::Model::TitleBytes(int row) const {
  return titles_.At(rows_.at(static_cast<std::size_t>(row)).title);
}

std::string_view TSearchResultList::Model::EntryBytes(int row) const {
  return entries_.At(rows_.at(static_cast<std::size_t>(row)).entry);
}

QString TSearchResultList::Model::TitleText(int row) const { return TitleShown(TitleBytes(row)); }

QString TSearchResultList::Model::EntryText(int row) const {
  const std::string_view entry = EntryBytes(row);
  return QFile::decodeName(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
}

void TSearchResultList::Model::Clear() {
  beginResetModel();
  // The storage goes with the rows: a search that found a million rows leaves nothing behind.
  std::deque<Row>().swap(rows_);
  titles_.Clear();
  entries_.Clear();
  lastEntry_.reset();
  published_ = 0;
  endResetModel();
}

bool TSearchResultList::Model::Add(std::string_view title, std::string_view entry, bool sorted) {
  const bool newEntry = !lastEntry_ || entries_.At(*lastEntry_) != entry;
  if (newEntry) lastEntry_ = entries_.Add(entry);
  const Row row{titles_.Add(title), *lastEntry_};
  if (!sorted) {
    rows_.push_back(row);
    return newEntry;
  }
  Publish();
  // The titles compared are decoded as they are met: a few for each row.
  const QString text = TitleShown(title);
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), text, [this](const QString& t, const Row& r) {
    return TitleBefore(t, TitleShown(titles_.At(r.title)));
  });
  const int position = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), position, position);
  rows_.insert(at, row);
  ++published_;
  endInsertRows();
  return newEntry;
}

void TSearchResultList::Model::Publish() {
  if (published_ == rows_.size()) return;
  beginInsertRows(QModelIndex(), static_cast<int>(published_), static_cast<int>(rows_.size()) - 1);
  published_ = rows_.size();
  endInsertRows();
}

void TSearchResultList::Model::SortByTitle() {
  Publish();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // The shown titles, for the sort only.
  std::vector<QString> shown(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) shown[i] = TitleText(static_cast<int>(i));
  // Where each row goes, so that the selection and the current row move with their rows.
  std::vector<std::uint32_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&shown](std::uint32_t a, std::uint32_t b) { return TitleBefore(shown[a], shown[b]); });
  std::deque<Row> sortedRows;
  std::vector<int> newPlace(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sortedRows.push_back(rows_[order[i]]);
    newPlace[order[i]] = static_cast<int>(i);
  }
  rows_.swap(sortedRows);
  QModelIndexList after;
  for (const QModelIndex& index : before)
    after.push_back(this->index(newPlace[static_cast<std::size_t>(index.row())], index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- The list ------------------------------------------------------------------------------

TSearchResultList::TSearchResultList(QWidget* parent) : QTableView(parent) {
  // Made here, not in the member list: making it sends the list an event, which looks at model_.
  model_ = new Model(this);
  setModel(model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Tab leaves the list as it leaves any other control.
  setTabKeyNavigation(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each column as wide as its content: widened as rows come in (a header that measures its
  // columns itself would measure every row again after each one added).
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  SetRowHeight();
  latinAdvances_.fill(-1);
  NarrowColumns();
}

bool TSearchResultList::isHeaderHidden() const { return horizontalHeader()->isHidden() && verticalHeader()->isHidden(); }

void TSearchResultList::SetRowHeight() {
  // As a list row: the text's height and the focus frame's margins above and below it.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2 * margin);
}

void TSearchResultList::NarrowColumns() {
  for (int c = 0; c < kColumns; ++c) horizontalHeader()->resizeSection(c, 1);
  columnWidths_.fill(1);
}

void TSearchResultList::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    cellMargin_ = -1;
    latinAdvances_.fill(-1);
    advances_.clear();
    sjisAdvances_.clear();
    SetRowHeight();
  }
}

int TSearchResultList::Advance(QChar ch) {
  const char16_t code = ch.unicode();
  if (code == 0) return 0;  // not shown
  const auto measure = [this, ch] {
    const QFontMetrics metrics(font());
    // Half of a character outside the 16-bit range counts as wide as any character can be.
    return ch.isSurrogate() ? std::max(metrics.maxWidth(), metrics.height()) : metrics.horizontalAdvance(ch);
  };
  if (code < latinAdvances_.size()) {
    int& advance = latinAdvances_[code];
    if (advance < 0) advance = measure();
    return advance;
  }
  auto it = advances_.find(code);
  if (it == advances_.end()) it = advances_.insert(code, measure());
  return *it;
}

int TSearchResultList::EstimatedWidth(const QString& text) {
  // The sum of the characters' own advances: the text's width but for kerning, which is small.
  // The font is measured only for a character not met before.
  int width = 0;
  for (const QChar ch : text) width += Advance(ch);
  return width;
}

int TSearchResultList::TitleWidth(std::string_view title) {
  const bool asciiAsItself = AsciiDecodesAsItself();
  int width = 0;
  for (std::size_t i = 0; i < title.size();) {
    const auto b = static_cast<unsigned char>(title[i]);
    if (b < 0x80 && asciiAsItself) {
      width += Advance(QChar(static_cast<char16_t>(b)));
      ++i;
      continue;
    }
    const std::size_t size = IsLeadByte(b) && i + 1 < title.size() ? 2 : 1;
    const std::uint16_t code =
        size == 2 ? static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(title[i + 1])) : b;
    auto it = sjisAdvances_.find(code);
    if (it == sjisAdvances_.end())
      it = sjisAdvances_.insert(code, EstimatedWidth(TitleShown(title.substr(i, size))));
    width += *it;
    i += size;
  }
  return width;
}

void TSearchResultList::FitColumn(int column, int textWidth) {
  if (cellMargin_ < 0) {
    Publish();
    // Taken once from the item delegate's own measure of a cell.
    const int cell = sizeHintForIndex(model_->index(0, 0)).width();
    cellMargin_ = std::max(0, cell - fontMetrics().horizontalAdvance(model_->TitleText(0)));
  }
  // Laying a text out to measure it costs far more than adding a row; the sum of the
  // characters' advances, with room for kerning, is as good for the width of a column.
  const int width = textWidth + cellMargin_ + kKerningAllowance;
  int& shown = columnWidths_[static_cast<std::size_t>(column)];
  if (width <= shown) return;
  shown = width;
  horizontalHeader()->resizeSection(column, width);
}

void TSearchResultList::Clear() {
  sorted_ = false;
  model_->Clear();
  NarrowColumns();
}

void TSearchResultList::AddRow(std::string_view title, std::string_view entry) {
  // The rows of one file come together and carry the same entry: it is stored and measured
  // once for all of them.
  const bool newEntry = model_->Add(title, entry, sorted_);
  FitColumn(0, TitleWidth(title));
  if (newEntry)
    FitColumn(1, EstimatedWidth(QFile::decodeName(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())))));
}

void TSearchResultList::SortByTitle() {
  Publish();
  if (sorted_) return;
  sorted_ = true;
  model_->SortByTitle();
}

int TSearchResultList::RowCount() const { return model_->Total(); }
QString TSearchResultList::TitleText(int row) const { return model_->TitleText(row); }
QString TSearchResultList::EntryText(int row) const { return model_->EntryText(row); }
std::string TSearchResultList::Title(int row) const { return std::string(model_->TitleBytes(row)); }
std::string TSearchResultList::Entry(int row) const { return std::string(model_->EntryBytes(row)); }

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
  return QTableView::event(event);
}

bool TSearchResultList::viewportEvent(QEvent* event) {
  Publish();
  return QTableView::viewportEvent(event);
}

void TSearchResultList::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  emit MouseDown(event->button());
}

void TSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  emit DblClick();
}

}  // namespace gui
