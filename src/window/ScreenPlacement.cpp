#include "window/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace gui {
namespace {

// The distance of one span from another along one axis (0 when they overlap).
std::int64_t Gap(int first, int last, int areaFirst, int areaLast) {
  if (last < areaFirst) return std::int64_t{areaFirst} - last;
  if (first > areaLast) return std::int64_t{first} - areaLast;
  return 0;
}

// The squared distance between two rectangles (0 when they overlap).
std::int64_t Distance(const QRect& a, const QRect& b) {
  const std::int64_t dx = Gap(a.left(), a.right(), b.left(), b.right());
  const std::int64_t dy = Gap(a.top(), a.bottom(), b.top(), b.bottom());
  return dx * dx + dy * dy;
}

// first moved so that a span of this length lies within the area, or starts at its start when
// it is longer.
int Within(int first, int length, int areaFirst, int areaLength) {
  if (length >= areaLength) return areaFirst;
  return std::clamp(first, areaFirst, areaFirst + areaLength - length);
}

}  // namespace

QPoint OnNearestScreen(const QRect& window, const QList<QRect>& screens) {
  const QRect* nearest = nullptr;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const QRect& area : screens) {
    if (area.isEmpty()) continue;
    if (area.intersects(window)) return window.topLeft();
    if (const std::int64_t d = Distance(window, area); d < best) {
      best = d;
      nearest = &area;
    }
  }
  if (nearest == nullptr) return window.topLeft();
  return {Within(window.left(), window.width(), nearest->left(), nearest->width()),
          Within(window.top(), window.height(), nearest->top(), nearest->height())};
}

QList<QRect> ScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.append(screen->availableGeometry());
  return areas;
}

}  // namespace gui
