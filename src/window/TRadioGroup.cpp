#include "window/TRadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace gui {

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                         int columns, QWidget* parent)
    : QGroupBox(caption, parent),
      group_(new QButtonGroup(this)),
      columns_(columns > 0 ? columns : 1) {
  setObjectName(name);
  group_->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items.at(i), this);
    button->setObjectName(objectName() + QString::number(i));
    group_->addButton(button, i);
    buttons_.push_back(button);
  }
  connect(group_, &QButtonGroup::idToggled, this, &TRadioGroup::Toggled);
  UpdateFocusPolicies();
  PlaceItems();
}

void TRadioGroup::SetItemIndex(int index) {
  // As the class library does: below -1 means none, past the end means the last item.
  if (index < -1) index = -1;
  if (index >= Count()) index = Count() - 1;
  if (index == index_) return;
  if (index < 0) {
    group_->setExclusive(false);
    for (QRadioButton* button : buttons_) button->setChecked(false);
    group_->setExclusive(true);
    index_ = -1;
    UpdateFocusPolicies();
    emit Click();
    return;
  }
  Item(index)->setChecked(true);  // Toggled records the index and emits Click
}

void TRadioGroup::Toggled(int id, bool checked) {
  if (!checked || id == index_) return;
  index_ = id;
  UpdateFocusPolicies();
  emit Click();
}

void TRadioGroup::UpdateFocusPolicies() {
  const int tabItem = index_ >= 0 ? index_ : 0;
  for (int i = 0; i < Count(); ++i) {
    Item(i)->setFocusPolicy(i == tabItem ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

void TRadioGroup::PlaceItems() {
  if (buttons_.empty()) return;
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect inner =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  const int rows = (Count() + columns_ - 1) / columns_;
  const int left = inner.left() + 4;
  const int top = inner.top();
  const int width = (inner.width() - 4) / columns_;
  const int height = rows > 0 ? inner.height() / rows : inner.height();
  for (int i = 0; i < Count(); ++i) {
    const int column = i / rows;
    const int row = i % rows;
    Item(i)->setGeometry(left + column * width, top + row * height, width, height);
  }
}

void SetTabChain(const std::vector<QWidget*>& controls) {
  std::vector<QWidget*> chain;
  for (QWidget* control : controls) {
    if (auto* group = qobject_cast<TRadioGroup*>(control)) {
      for (int i = 0; i < group->Count(); ++i) chain.push_back(group->Item(i));
    } else {
      chain.push_back(control);
    }
  }
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace gui
