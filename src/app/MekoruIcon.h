#pragma once
// The Mekoru program icon: a memory card with its contact strip and a label carrying a green
// "save down" arrow into a tray. The drawing is one list of shapes on a 64 x 64 grid; the window
// paints it as its built-in icon, and the build writes the same list out as the scalable SVG
// icon and as a PNG at every installed size, so they never drift apart.
#include <QIcon>
#include <QImage>

#include <array>
#include <optional>
#include <string_view>

namespace appicon {

inline constexpr double kGrid = 64.0;

// One filled shape. Its outline is path data with the absolute commands M, L, Q and Z only.
// The fill is a vertical gradient from top to bottom (equal colours: a flat fill) over the rows
// gradientTop..gradientBottom of the grid; an optional outline is drawn in stroke at strokeWidth.
struct Shape {
  std::string_view path;
  std::string_view top;
  std::string_view bottom;
  double gradientTop;
  double gradientBottom;
  std::string_view stroke;  // "" for none
  double strokeWidth;
};

extern const std::array<Shape, 12> kShapes;

inline bool Flat(const Shape& s) { return s.top == s.bottom; }

// The icon painted at size x size pixels; nullopt when a shape's outline is malformed.
std::optional<QImage> Render(int size);

// The icon of the program's windows: the icon theme's "mekoru" where one is installed, else the
// painted one. Nothing is looked up or painted before a size is asked for.
QIcon ProgramIcon();

}  // namespace appicon
