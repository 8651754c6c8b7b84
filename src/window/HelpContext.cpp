/*
 * Keeps a help topic number on a widget as a dynamic property and finds the one that applies by
 * walking up the parents.
 */
#include "window/HelpContext.h"

#include <QVariant>
#include <QWidget>

namespace gui {

void SetHelpContext(QWidget* control, int context) {
  // An invalid QVariant removes a dynamic property, so OwnHelpContext then answers 0.
  control->setProperty(kHelpContextProperty, context > 0 ? QVariant(context) : QVariant());
}

int OwnHelpContext(const QWidget* control) {
  const QVariant value = control->property(kHelpContextProperty);
  return value.isValid() ? value.toInt() : 0;
}

int HelpContextOf(const QWidget* control) {
  for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
    if (const int context = OwnHelpContext(w); context > 0) return context;
    if (w->isWindow()) break;
  }
  return 0;
}

bool OwnEnabled(const QWidget* control) { return !control->testAttribute(Qt::WA_ForceDisabled); }

}  // namespace gui
