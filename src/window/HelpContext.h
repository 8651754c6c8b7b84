#pragma once
// Help contexts of the window's controls. Each control that has a topic in Mekoru.hlp carries
// its context number as the dynamic property "helpContext"; F1 asks for the context of the
// focused control, or of the nearest enclosing widget that has one.
class QWidget;

namespace gui {

inline constexpr char kHelpContextProperty[] = "helpContext";

// Stores the context (0 removes it).
void SetHelpContext(QWidget* control, int context);
// The control's own context, 0 when it has none.
int OwnHelpContext(const QWidget* control);
// The context of the control or of its nearest parent that has one; 0 when none in the chain
// up to (and including) its window has one.
int HelpContextOf(const QWidget* control);

// The control's own Enabled flag, as the window's commands test it: true unless the control
// itself was disabled. A control inside a disabled panel (a hidden page, the busy state) keeps
// its own state; QWidget::isEnabled would answer false for it.
bool OwnEnabled(const QWidget* control);

}  // namespace gui
