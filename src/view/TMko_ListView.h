#pragma once
// The card view on screen: a list of the save blocks of one card or image over the headless
// card core. Large icons show the 32x32 icon images with captions of up to 8 bytes; report
// style is one column of whole captions without icons. Captions are read-only; several items
// may be selected, and a save's blocks are always selected together. OnChange is emitted
// after every selection change once the blocks of each save agree (never while the list is
// empty).
//
// Drag and drop: the list starts a drag of its selection when the user drags with the left
// mouse button. The drag names the list it comes from (its objectName) and this program; a
// drag from anywhere else is never taken for one of ours. Whether a drag may be dropped is the
// owner's decision (OnDragOver, asked with the source's name), and so is what a drop does
// (OnDragDrop, run once the drag has ended, so that it may show boxes and let events through
// like any command).
#include <QListWidget>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/CardCore.h"

class QMimeData;

class TMko_ListView : public QListWidget, public core::CardCore {
  Q_OBJECT

 public:
  // The data type of a drag of saves between the lists.
  static constexpr char kDragMimeType[] = "application/x-mekoru-saves";

  // Answers whether a drag from the list named source may be dropped onto target.
  using DragOverEvent = std::function<bool(TMko_ListView& target, const QString& source)>;
  // An accepted drop from the list named source.
  using DragDropEvent = std::function<void(TMko_ListView& target, const QString& source)>;

  explicit TMko_ListView(QWidget* parent = nullptr);
  ~TMko_ListView() override;

  bool ItemSelected(int item) const;
  // The entries of the selected first-block items, in item order.
  std::vector<std::uint8_t> SelectedFirstBlocks() const;

  // Without OnDragOver every drop is refused.
  DragOverEvent OnDragOver;
  DragDropEvent OnDragDrop;
  // The data a drag of this list carries: this list's objectName and this program's process.
  std::unique_ptr<QMimeData> DragData() const;
  // The name of the list a drag comes from; "" when the data is not a drag of a list of this
  // program.
  static QString DragSource(const QMimeData* data);
  // The picture shown under the pointer while the selection is dragged (null when nothing is
  // selected): the icon of the first selected item, or its caption in report style.
  QPixmap DragImage() const;

 signals:
  void OnChange();

 protected:
  void ProcessPendingEvents() override;
  void ItemsChanged() override;
  void CaptionsChanged() override;
  void ViewStyleChanged() override;

  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Change();
  void ApplyViewStyle();
  // The drop may go on: a drag of a list of this program that OnDragOver accepts.
  bool AcceptsDrag(const QMimeData* data);
  void ShowIcons();

  bool coupling_ = false;
};
