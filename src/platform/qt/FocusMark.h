#pragma once
// The keyboard focus mark of a window.
#include <QWidget>

namespace platform {

// Shows the keyboard focus mark in the window of widget, as it is shown once the focus has been
// moved with the keyboard (the platform's styles draw a push button's focus frame only after
// that), from each show of the window on: showing a window takes the mark away, so the window
// gets it back from its show event. A dialog or page whose first focus is a button calls this
// once when it is made, so that the button Return would work carries a visible mark from the
// start.
void ShowFocusMark(QWidget& widget);

}  // namespace platform
