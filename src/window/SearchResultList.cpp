#include "window/SearchResultList.h"

#include <QFile>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <limits>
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

// How many bytes at the start of bytes are ASCII: eight at a time, then one by one.
std::size_t AsciiPrefix(std::string_view bytes) {
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= bytes.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & kTopBits) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

bool IsAscii(std::string_view bytes) { return AsciiPrefix(bytes) == bytes.size(); }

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

bool TitleBefore(const QString& a, const QString& b) {
  return QString::localeAwareCompare(a, b) < 0;
}

// Whether b begins a two-byte Shift-JIS character.
bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }

}  // namespace

// --- Model ---------------------------------------------------------------------------------

int TSearchResultList::Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(published_);
}

int TSearchResultList::Model::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TSearchResultList::Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return index.column() == 0 ? TitleText(index.row()) : EntryText(index.row());
}

Qt::ItemFlags TSearchResultList::Model::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// A text's length goes before it in one byte when it is below 128 (every title), else in two
// (the first with its top bit set).
void TSearchResultList::Model::TextStore::NewChunk() {
  chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
  last_ = chunks_.back().get();
  lastStart_ = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunk);
  used_ = 0;
}

[[gnu::always_inline]] inline std::uint32_t TSearchResultList::Model::TextStore::Add(
    std::string_view text, std::string_view& kept) {
  const std::size_t size = std::min<std::size_t>(text.size(), 0x7fff);
  const std::size_t head = size < 0x80 ? 1 : 2;
  if (used_ + head + size > kChunk) NewChunk();
  char* const at = last_ + used_;
  if (head == 1) {
    at[0] = static_cast<char>(size);
  } else {
    at[0] = static_cast<char>(0x80 | (size >> 8));
    at[1] = static_cast<char>(size & 0xff);
  }
  std::copy_n(text.data(), size, at + head);
  kept = std::string_view(at + head, size);
  const auto start = static_cast<std::uint32_t>(lastStart_ + used_);
  used_ += head + size;
  return start;
}

inline std::string_view TSearchResultList::Model::TextStore::At(std::uint32_t at) const {
  const auto* const text =
      reinterpret_cast<const unsigned char*>(chunks_[at / kChunk].get() + at % kChunk);
  if (text[0] < 0x80) return {reinterpret_cast<const char*>(text + 1), text[0]};
  return {reinterpret_cast<const char*>(text + 2),
          static_cast<std::size_t>(text[0] & 0x7f) << 8 | text[1]};
}

void TSearchResultList::Model::TextStore::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  last_ = nullptr;
  lastStart_ = 0;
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
  lastEntryText_ = {};
  ForgetRecentTitles();
  published_ = 0;
  endResetModel();
}

[[gnu::always_inline]] inline TSearchResultList::Model::Kept TSearchResultList::Model::KeepTitle(
    std::string_view title) {
  if (title.empty() || title.size() > kRecentTitleBytes) {
    std::string_view kept;
    return {titles_.Add(title, kept), true};
  }
  // Continuations differ in their number, just before the end.
  const auto byte = [title](std::size_t i) { return static_cast<std::size_t>(title[i]) & 0xff; };
  const std::size_t n = title.size();
  const std::size_t hash =
      (n * 31 + byte(0) * 7 + byte(n >= 2 ? n - 2 : 0) * 3 + byte(n - 1)) % kRecentTitles;
  Recent& recent = recentTitles_[hash];
  if (recent.text.data() != nullptr && recent.text == title) return {recent.at, false};
  recent.at = titles_.Add(title, recent.text);
  return {recent.at, true};
}

// Inlined into AddRow, which every row of a search goes through.
[[gnu::always_inline]] inline TSearchResultList::Model::Added TSearchResultList::Model::Add(
    std::string_view title, std::string_view entry, bool sorted) {
  const bool newEntry = !lastEntry_ || lastEntryText_ != entry;
  if (newEntry) lastEntry_ = entries_.Add(entry, lastEntryText_);
  const Kept kept = KeepTitle(title);
  const Row row{kept.at, *lastEntry_};
  if (sorted) {
    Insert(title, row);
  } else {
    rows_.push_back(row);
  }
  return {newEntry, kept.isNew};
}

void TSearchResultList::Model::Insert(std::string_view title, const Row& row) {
  Publish();
  // The titles compared are decoded as they are met: a few for each row.
  const QString text = TitleShown(title);
  const auto at =
      std::upper_bound(rows_.begin(), rows_.end(), text, [this](const QString& t, const Row& r) {
        return TitleBefore(t, TitleShown(titles_.At(r.title)));
      });
  const int position = static_cast<int>(at - rows_.begin());
  beginInsertRows(QModelIndex(), position, position);
  rows_.insert(at, row);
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
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // The shown titles, for the sort only.
  std::vector<QString> shown(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) shown[i] = TitleText(static_cast<int>(i));
  // Where each row goes, so that the selection and the current row move with their rows.
  std::vector<std::uint32_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&shown](std::uint32_t a, std::uint32_t b) {
    return TitleBefore(shown[a], shown[b]);
  });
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

TSearchResultList::TSearchResultList(QWidget* parent) : QAbstractItemView(parent) {
  // Made here, not in the member list: making it sends the list an event, which looks at model_.
  model_ = new Model(this);
  setModel(model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  SetRowHeight();
  latinAdvances_.fill(-1);
  asciiAsItself_ = AsciiDecodesAsItself();
  NarrowColumns();
}

void TSearchResultList::SetRowHeight() {
  // As a list row: the text's height and the focus frame's margins above and below it.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
  rowHeight_ = std::max(1, fontMetrics().height() + 2 * margin);
  updateGeometries();
  viewport()->update();
}

void TSearchResultList::SetColumnWidth(int column, int width) {
  columnWidths_[static_cast<std::size_t>(column)] = width;
  updateGeometries();
  viewport()->update();
}

void TSearchResultList::NarrowColumns() {
  columnWidths_.fill(1);
  updateGeometries();
}

// --- The view ------------------------------------------------------------------------------

int TSearchResultList::RowAt(int y) const { return (y + verticalOffset()) / rowHeight_; }

QRect TSearchResultList::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model_) return {};
  const int x = (index.column() == 0 ? 0 : columnWidths_[0]) - horizontalOffset();
  const long long y = static_cast<long long>(index.row()) * rowHeight_ - verticalOffset();
  if (y > std::numeric_limits<int>::max() || y < std::numeric_limits<int>::min()) return {};
  return QRect(x, static_cast<int>(y), columnWidths_[static_cast<std::size_t>(index.column())],
               rowHeight_);
}

void TSearchResultList::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int top = index.row() * rowHeight_;
  const int height = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  switch (hint) {
    case PositionAtTop:
      bar->setValue(top);
      break;
    case PositionAtBottom:
      bar->setValue(top + rowHeight_ - height);
      break;
    case PositionAtCenter:
      bar->setValue(top - (height - rowHeight_) / 2);
      break;
    case EnsureVisible:
      if (top < bar->value()) {
        bar->setValue(top);
      } else if (top + rowHeight_ > bar->value() + height) {
        bar->setValue(top + rowHeight_ - height);
      }
      break;
  }
}

QModelIndex TSearchResultList::indexAt(const QPoint& point) const {
  const int row = RowAt(point.y());
  const int x = point.x() + horizontalOffset();
  if (point.y() + verticalOffset() < 0 || row >= model_->rowCount() || x < 0 || x >= TotalWidth())
    return {};
  return model_->index(row, x < columnWidths_[0] ? 0 : 1);
}

QModelIndex TSearchResultList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = model_->rowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  const int page = std::max(1, viewport()->height() / rowHeight_);
  int to = row;
  switch (cursorAction) {
    case MoveUp:
      to = row < 0 ? 0 : row - 1;
      break;
    case MoveDown:
      to = row + 1;
      break;
    case MovePageUp:
      to = row - page;
      break;
    case MovePageDown:
      to = row < 0 ? page - 1 : row + page;
      break;
    case MoveHome:
      to = 0;
      break;
    case MoveEnd:
      to = rows - 1;
      break;
    default:
      if (row < 0) to = 0;
      break;
  }
  return model_->index(std::clamp(to, 0, rows - 1), current.isValid() ? current.column() : 0);
}

int TSearchResultList::horizontalOffset() const { return horizontalScrollBar()->value(); }
int TSearchResultList::verticalOffset() const { return verticalScrollBar()->value(); }
bool TSearchResultList::isIndexHidden(const QModelIndex&) const { return false; }

void TSearchResultList::setSelection(const QRect& rect,
                                     QItemSelectionModel::SelectionFlags command) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const QRect r = rect.normalized();
  const int first = std::clamp(RowAt(r.top()), 0, rows - 1);
  const int last = std::clamp(RowAt(r.bottom()), 0, rows - 1);
  selectionModel()->select(
      QItemSelection(model_->index(first, 0), model_->index(last, kColumns - 1)), command);
}

QRegion TSearchResultList::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int firstShown = RowAt(0);
  const int lastShown = RowAt(viewport()->height());
  for (const QItemSelectionRange& range : selection) {
    const int top = std::max(range.top(), firstShown);
    const int bottom = std::min(range.bottom(), lastShown);
    if (top > bottom) continue;
    const QRect a = visualRect(model_->index(top, 0));
    region += QRect(a.left(), a.top(), TotalWidth(), (bottom - top + 1) * rowHeight_);
  }
  return region;
}

void TSearchResultList::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const int rows = model_->rowCount();
  if (rows == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QRect area = event->rect();
  const int first = std::max(0, RowAt(area.top()));
  const int last = std::min(rows - 1, RowAt(area.bottom()));
  const QModelIndex current = currentIndex();
  const bool focused = hasFocus();
  const bool enabled = isEnabled();
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const QModelIndex index = model_->index(row, column);
      QStyleOptionViewItem cell = option;
      cell.rect = visualRect(index);
      if (!cell.rect.intersects(area)) continue;
      cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Enabled);
      if (enabled) cell.state |= QStyle::State_Enabled;
      if (selectionModel()->isSelected(index)) cell.state |= QStyle::State_Selected;
      // The focus frame marks the current row.
      if (focused && current.isValid() && current.row() == row)
        cell.state |= QStyle::State_HasFocus;
      cell.palette.setCurrentColorGroup(!enabled           ? QPalette::Disabled
                                        : isActiveWindow() ? QPalette::Active
                                                           : QPalette::Inactive);
      itemDelegateForIndex(index)->paint(&painter, cell, index);
    }
  }
}

void TSearchResultList::updateGeometries() {
  if (model_ == nullptr) return;
  const long long height = static_cast<long long>(model_->rowCount()) * rowHeight_;
  const int viewHeight = viewport()->height();
  verticalScrollBar()->setSingleStep(rowHeight_);
  verticalScrollBar()->setPageStep(viewHeight);
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(
                                       height - viewHeight, 0, std::numeric_limits<int>::max())));
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, TotalWidth() - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

void TSearchResultList::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void TSearchResultList::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  // The rows from the first new one down move or appear: what of them is in sight is drawn
  // again. Rows added below the rows in sight (a search's, once the list is full) change the
  // scroll bar alone, which updateGeometries has told to repaint.
  const long long top = static_cast<long long>(start) * rowHeight_ - verticalOffset();
  const int height = viewport()->height();
  if (top >= height) return;
  const int from = static_cast<int>(std::max(0LL, top));
  viewport()->update(0, from, viewport()->width(), height - from);
}

void TSearchResultList::reset() {
  QAbstractItemView::reset();
  updateGeometries();
  viewport()->update();
}

void TSearchResultList::changeEvent(QEvent* event) {
  QAbstractItemView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    cellMargin_ = -1;
    latinAdvances_.fill(-1);
    advances_.clear();
    sjisAdvances_.clear();
    sjisAdvances_.shrink_to_fit();
    // Titles met again are measured again, in the new font.
    model_->ForgetRecentTitles();
    SetRowHeight();
  }
}

int TSearchResultList::Advance(QChar ch) {
  const char16_t code = ch.unicode();
  const auto measure = [this, ch, code] {
    if (code == 0) return 0;  // not shown
    const QFontMetrics metrics(font());
    // Half of a character outside the 16-bit range counts as wide as any character can be.
    return ch.isSurrogate() ? std::max(metrics.maxWidth(), metrics.height())
                            : metrics.horizontalAdvance(ch);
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

int TSearchResultList::LatinWidth(std::string_view bytes) {
  // Summed from the table straight away; when a character was not met before (its advance -1
  // in the table), again with it measured.
  int width = 0;
  int unmet = 0;
  for (const char c : bytes) {
    const int advance = latinAdvances_[static_cast<unsigned char>(c)];
    width += advance;
    unmet |= advance;
  }
  if (unmet >= 0) return width;
  width = 0;
  for (const char c : bytes)
    width += Advance(QChar(static_cast<char16_t>(static_cast<unsigned char>(c))));
  return width;
}

int TSearchResultList::TitleWidth(std::string_view title) {
  // Most titles are ASCII bytes alone, shown as themselves: their advances come from the table
  // straight away (every new title of a search is measured).
  int width = 0;
  std::size_t i = 0;
  if (asciiAsItself_) {
    int unmet = 0;
    for (; i < title.size(); ++i) {
      const auto b = static_cast<unsigned char>(title[i]);
      if (b >= 0x80) break;
      const int advance = latinAdvances_[b];
      width += advance;
      unmet |= advance;
    }
    if (unmet < 0) width = LatinWidth(title.substr(0, i));
  }
  while (i < title.size()) {
    const auto b = static_cast<unsigned char>(title[i]);
    if (b < 0x80 && asciiAsItself_) {
      const int advance = latinAdvances_[b];
      width += advance >= 0 ? advance : Advance(QChar(static_cast<char16_t>(b)));
      ++i;
      continue;
    }
    const std::size_t size = IsLeadByte(b) && i + 1 < title.size() ? 2 : 1;
    const std::uint16_t code =
        size == 2 ? static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(title[i + 1]))
                  : b;
    if (sjisAdvances_.empty()) sjisAdvances_.assign(0x10000, -1);
    int& advance = sjisAdvances_[code];
    if (advance < 0) advance = EstimatedWidth(TitleShown(title.substr(i, size)));
    width += advance;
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
  SetColumnWidth(column, width);
}

void TSearchResultList::Clear() {
  sorted_ = false;
  model_->Clear();
  NarrowColumns();
}

void TSearchResultList::AddRow(std::string_view title, std::string_view entry) {
  // The rows of one file come together and carry the same entry: it is stored and measured
  // once for all of them.
  // A title stored once for several rows was measured with the first of them.
  const Model::Added added = model_->Add(title, entry, sorted_);
  // A column is widened only for a text that does not fit in it (once measured, the margin
  // is known).
  const auto fit = [this](int column, int textWidth) {
    if (cellMargin_ < 0 || textWidth + cellMargin_ + kKerningAllowance >
                               columnWidths_[static_cast<std::size_t>(column)])
      FitColumn(column, textWidth);
  };
  if (added.newTitle) fit(0, TitleWidth(title));
  if (!added.newEntry) return;
  // A file name of ASCII bytes is those characters: measured from the bytes, not decoded.
  if (IsAscii(entry)) {
    fit(1, LatinWidth(entry));
    return;
  }
  FitColumn(1, EstimatedWidth(QFile::decodeName(
                   QByteArray(entry.data(), static_cast<qsizetype>(entry.size())))));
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
  selectionModel()->setCurrentIndex(
      model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRect TSearchResultList::RowRect(int row) const {
  Publish();
  return visualRect(model_->index(row, 0));
}

bool TSearchResultList::event(QEvent* event) {
  Publish();
  return QAbstractItemView::event(event);
}

bool TSearchResultList::viewportEvent(QEvent* event) {
  Publish();
  return QAbstractItemView::viewportEvent(event);
}

void TSearchResultList::mousePressEvent(QMouseEvent* event) {
  QAbstractItemView::mousePressEvent(event);
  emit MouseDown(event->button());
}

void TSearchResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  QAbstractItemView::mouseDoubleClickEvent(event);
  emit DblClick();
}

}  // namespace gui
