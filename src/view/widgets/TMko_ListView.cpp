#include "view/widgets/TMko_ListView.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalBlocker>

#include "card/CardLayout.h"
#include "platform/SjisText.h"

namespace {

constexpr int kIconSize = 32;

QString DisplayText(const std::string& caption) {
  return QString::fromStdString(platform::DecodeShiftJis(caption));
}

QPixmap IconPixmap(const platform::Bitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) image.setPixel(x, y, 0xFF000000u | bitmap.Pixel(x, y));
  return QPixmap::fromImage(image);
}

}  // namespace

TMko_ListView::TMko_ListView(QWidget* parent) : QListWidget(parent), view::CardCore(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(kIconSize, kIconSize));
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  ApplyViewStyle();
  connect(this, &QListWidget::itemSelectionChanged, this, &TMko_ListView::Change);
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
    for (const view::CardItem& model : Items()) {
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
}

void TMko_ListView::ViewStyleChanged() {
  ApplyViewStyle();
  ShowIcons();
}

void TMko_ListView::ApplyViewStyle() {
  if (ViewStyle() == view::vsIcon) {
    setViewMode(QListView::IconMode);
    setWrapping(true);
  } else {
    setViewMode(QListView::ListMode);
    setWrapping(false);
  }
  setMovement(QListView::Static);
}

void TMko_ListView::ShowIcons() {
  const auto& model = Items();
  const auto& images = IconImages();
  for (int i = 0; i < count() && static_cast<std::size_t>(i) < model.size(); ++i) {
    const int index = model[static_cast<std::size_t>(i)].imageIndex;
    const bool show = ViewStyle() == view::vsIcon && index >= 0 &&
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
