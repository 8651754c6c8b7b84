#include "view/TMko_ListView.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include "layout/CardLayout.h"
#include "platform/SjisText.h"
#include "platform/qt/BitmapImage.h"

namespace {

constexpr int kIconSize = 32;
// Between the process id and the list's name in the drag data.
constexpr char kDragSeparator = '/';

QString DisplayText(const std::string& caption) {
  return QString::fromStdString(platform::DecodeShiftJis(caption));
}

QPixmap IconPixmap(const platform::Bitmap& bitmap) {
  return QPixmap::fromImage(platform::ToQImage(bitmap));
}

}  // namespace

TMko_ListView::TMko_ListView(QWidget* parent) : QListWidget(parent), core::CardCore(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(kIconSize, kIconSize));
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  ApplyViewStyle();
  connect(this, &QListWidget::itemSelectionChanged, this, &TMko_ListView::Change);
  setDefaultDropAction(Qt::CopyAction);
}

TMko_ListView::~TMko_ListView() = default;

bool TMko_ListView::ItemSelected(int index) const {
  const QListWidgetItem* it = item(index);
  return it != nullptr && it->isSelected();
}

std::vector<std::uint8_t> TMko_ListView::SelectedFirstBlocks() const {
  std::vector<std::uint8_t> entries;
  const auto& model = Items();
  for (int i = 0; i < count() && static_cast<std::size_t>(i) < model.size(); ++i) {
    const std::uint8_t e = model[static_cast<std::size_t>(i)].entry;
    if (ItemSelected(i) && card::IsFirstBlock(EntryLink(e))) entries.push_back(e);
  }
  return entries;
}

void TMko_ListView::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TMko_ListView::ItemsChanged() {
  {
    const QSignalBlocker blocker(this);
    clear();
    for (const core::CardItem& model : Items()) {
      auto* it = new QListWidgetItem(DisplayText(model.caption), this);  // owned by the list
      it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
      it->setData(Qt::UserRole, model.entry);
    }
    ShowIcons();
  }
  if (count() > 0) item(0)->setSelected(true);
}

void TMko_ListView::CaptionsChanged() {
  const auto& model = Items();
  for (int i = 0; i < count() && static_cast<std::size_t>(i) < model.size(); ++i)
    item(i)->setText(DisplayText(model[static_cast<std::size_t>(i)].caption));
  // The items are spaced for their captions: a caption of another width lays them out again.
  scheduleDelayedItemsLayout();
}

void TMko_ListView::ViewStyleChanged() {
  ApplyViewStyle();
  ShowIcons();
}

void TMko_ListView::ApplyViewStyle() {
  if (ViewStyle() == core::vsIcon) {
    setViewMode(QListView::IconMode);
    setWrapping(true);
  } else {
    setViewMode(QListView::ListMode);
    setWrapping(false);
  }
  setMovement(QListView::Static);
  // The list's own item moving is off (static items); the drags between lists stay on.
  setDragEnabled(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
}

void TMko_ListView::ShowIcons() {
  const auto& model = Items();
  const auto& images = IconImages();
  for (int i = 0; i < count() && static_cast<std::size_t>(i) < model.size(); ++i) {
    const int index = model[static_cast<std::size_t>(i)].imageIndex;
    const bool show = ViewStyle() == core::vsIcon && index >= 0 &&
                      static_cast<std::size_t>(index) < images.size();
    item(i)->setIcon(show ? QIcon(IconPixmap(images[static_cast<std::size_t>(index)])) : QIcon());
  }
}

void TMko_ListView::Change() {
  if (coupling_ || count() == 0) return;
  std::vector<bool> selected(static_cast<std::size_t>(count()));
  for (int i = 0; i < count(); ++i) selected[static_cast<std::size_t>(i)] = item(i)->isSelected();
  const std::vector<bool> coupled = CoupleSelection(selected);
  coupling_ = true;
  for (int i = 0; i < count() && static_cast<std::size_t>(i) < coupled.size(); ++i)
    if (item(i)->isSelected() != coupled[static_cast<std::size_t>(i)])
      item(i)->setSelected(coupled[static_cast<std::size_t>(i)]);
  coupling_ = false;
  emit OnChange();
}

// --- Drag and drop ---------------------------------------------------------------------

std::unique_ptr<QMimeData> TMko_ListView::DragData() const {
  auto data = std::make_unique<QMimeData>();
  const QString text = QString::number(QCoreApplication::applicationPid()) +
                       QLatin1Char(kDragSeparator) + objectName();
  data->setData(QString::fromLatin1(kDragMimeType), text.toUtf8());
  return data;
}

QString TMko_ListView::DragSource(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(kDragMimeType))) return {};
  const QString text = QString::fromUtf8(data->data(QString::fromLatin1(kDragMimeType)));
  const qsizetype separator = text.indexOf(QLatin1Char(kDragSeparator));
  if (separator < 0) return {};
  bool ok = false;
  const qint64 pid = text.left(separator).toLongLong(&ok);
  if (!ok || pid != QCoreApplication::applicationPid()) return {};
  return text.mid(separator + 1);
}

QPixmap TMko_ListView::DragImage() const {
  for (int i = 0; i < count(); ++i) {
    const QListWidgetItem* it = item(i);
    if (!it->isSelected()) continue;
    if (!it->icon().isNull()) return it->icon().pixmap(iconSize());
    // Report style: the caption on a small plate.
    const QFontMetrics metrics(font());
    const QString text = it->text();
    QPixmap plate(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    plate.fill(palette().color(QPalette::Highlight));
    QPainter painter(&plate);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(plate.rect(), Qt::AlignCenter, text);
    return plate;
  }
  return {};
}

void TMko_ListView::startDrag(Qt::DropActions /*supportedActions*/) {
  // Only the left mouse button drags saves.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  const QPixmap image = DragImage();
  if (image.isNull()) return;    // nothing selected
  auto* drag = new QDrag(this);  // owned by the list; Qt cleans it up after the drag
  drag->setMimeData(DragData().release());
  drag->setPixmap(image);
  drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool TMko_ListView::AcceptsDrag(const QMimeData* data) {
  const QString source = DragSource(data);
  return !source.isEmpty() && OnDragOver && OnDragOver(*this, source);
}

void TMko_ListView::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsDrag(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TMko_ListView::dragMoveEvent(QDragMoveEvent* event) {
  // The drop position does not matter: the whole list answers alike.
  if (AcceptsDrag(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept(viewport()->rect());
  } else {
    event->ignore(viewport()->rect());
  }
}

void TMko_ListView::dropEvent(QDropEvent* event) {
  if (!AcceptsDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The drop's command runs after the drag has ended: while the drag lasts, the platform's drag
  // machinery holds the mouse and keyboard, and the command may need both for its boxes.
  const QString source = DragSource(event->mimeData());
  QMetaObject::invokeMethod(
      this,
      [this, source] {
        if (OnDragDrop) OnDragDrop(*this, source);
      },
      Qt::QueuedConnection);
}
