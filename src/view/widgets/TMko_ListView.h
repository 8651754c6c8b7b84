#pragma once
// The card view on screen: a list of the save blocks of one card or image over the headless
// card core. Large icons show the 32x32 icon images with captions of up to 8 bytes; report
// style is one column of whole captions without icons. Captions are read-only; several items
// may be selected, and a save's blocks are always selected together. OnChange is emitted
// after every selection change once the blocks of each save agree (never while the list is
// empty).
#include <QListWidget>
#include <vector>

#include "view/CardCore.h"

class TMko_ListView : public QListWidget, public view::CardCore {
  Q_OBJECT

 public:
  explicit TMko_ListView(QWidget* parent = nullptr);
  ~TMko_ListView() override;

  bool ItemSelected(int item) const;
  // The entries of the selected first-block items, in item order.
  std::vector<std::uint8_t> SelectedFirstBlocks() const;

 signals:
  void OnChange();

 protected:
  void ProcessPendingEvents() override;
  void ItemsChanged() override;
  void CaptionsChanged() override;
  void ViewStyleChanged() override;

 private:
  void Change();
  void ApplyViewStyle();
  void ShowIcons();

  bool coupling_ = false;
};
