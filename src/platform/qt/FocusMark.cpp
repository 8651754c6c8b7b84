#include "platform/qt/FocusMark.h"

#include <QEvent>

namespace platform {
namespace {

// Marks its window when the window is shown (the show event comes after the show has cleared
// the mark).
class FocusMarkOnShow final : public QObject {
 public:
  explicit FocusMarkOnShow(QWidget& window) : QObject(&window) {
    setObjectName(QStringLiteral("FocusMarkOnShow"));
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent())
      static_cast<QWidget*>(watched)->setAttribute(Qt::WA_KeyboardFocusChange, true);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void ShowFocusMark(QWidget& widget) {
  QWidget& window = *widget.window();
  if (window.findChild<QObject*>(QStringLiteral("FocusMarkOnShow"), Qt::FindDirectChildrenOnly) ==
      nullptr)
    new FocusMarkOnShow(window);  // owned by the window
  window.setAttribute(Qt::WA_KeyboardFocusChange, true);
}

}  // namespace platform
