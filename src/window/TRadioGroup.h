#pragma once
// A captioned group of radio buttons with one index, laid out in a number of columns. The
// index is the number of the checked item (-1: none). Changing the index, by the user or by
// SetItemIndex, emits Click once; setting the index it already has changes nothing and emits
// nothing.
//
// Keyboard: only the checked item (the first item while none is checked) takes the focus by
// Tab; the arrow keys move within the group. Put a group into a tab order with AddToTabChain.
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace gui {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  // name: the group's object name; its items are named name + "0", name + "1", ...
  // Items are laid out column by column, each column filled from the top.
  TRadioGroup(const QString& name, const QString& caption, const QStringList& items, int columns,
              QWidget* parent);

  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Item(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Toggled(int id, bool checked);
  void UpdateFocusPolicies();
  void PlaceItems();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
  int columns_;
  int index_ = -1;
};

// Puts the controls into the focus chain in the given order; a radio group stands for its
// items.
void SetTabChain(const std::vector<QWidget*>& controls);

}  // namespace gui
