#pragma once
// Keeping a window where the user can reach it.
#include <QList>
#include <QPoint>
#include <QRect>

namespace gui {

// Where a window with the frame rectangle window goes: where it is when it overlaps one of the
// screens' areas at all; otherwise moved, the shortest way, to lie within the nearest area
// (its top left corner inside that area when the window is larger). No screens: where it is.
QPoint OnNearestScreen(const QRect& window, const QList<QRect>& screens);

// The available areas of the screens the platform has.
QList<QRect> ScreenAreas();

}  // namespace gui
