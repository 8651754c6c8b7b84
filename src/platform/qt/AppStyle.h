#pragma once
// The application's style: the platform's own, with two changes.
// - Progress bars are drawn flat: the groove in the base colour, the done part from the left in
//   the highlight colour, a sunken frame round both. (The platform's bar is drawn with
//   gradients, and filling those starts painting threads.)
// - The extension button of a menu bar or tool bar (shown when its items do not fit) gets a
//   drawn double chevron. The platform's icon for it is an image file, and the first image file
//   of a run makes the image reader look through, and load, every image format plug-in: that
//   was a good part of the main window's start, since every menu bar asks for the icon when it
//   is made.
#include <QProxyStyle>

namespace platform {

class AppStyle : public QProxyStyle {
 public:
  AppStyle() = default;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace platform
