#include "app/MekoruIcon.h"

#include <QColor>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <sstream>
#include <string>

namespace appicon {

const std::array<Shape, 12> kShapes{{
    // The card body, its top right corner cut off.
    {"M15 4 L46 4 L54 12 L54 55 Q54 60 49 60 L15 60 Q10 60 10 55 L10 9 Q10 4 15 4 Z", "#61739a",
     "#2d3850", 4, 60, "#1c2333", 1.5},
    // The contact window and its six gold contacts.
    {"M16.5 7.5 L44.5 7.5 Q46 7.5 46 9 L46 17 Q46 18.5 44.5 18.5 L16.5 18.5 Q15 18.5 15 17 "
     "L15 9 Q15 7.5 16.5 7.5 Z",
     "#1c2333", "#1c2333", 0, 0, "", 0},
    {"M16.5 9.5 L19.5 9.5 L19.5 16.5 L16.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    {"M21.5 9.5 L24.5 9.5 L24.5 16.5 L21.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    {"M26.5 9.5 L29.5 9.5 L29.5 16.5 L26.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    {"M31.5 9.5 L34.5 9.5 L34.5 16.5 L31.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    {"M36.5 9.5 L39.5 9.5 L39.5 16.5 L36.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    {"M41.5 9.5 L44.5 9.5 L44.5 16.5 L41.5 16.5 Z", "#f3cf63", "#c9951f", 9.5, 16.5, "", 0},
    // The label.
    {"M17.5 22 L46.5 22 Q49 22 49 24.5 L49 52.5 Q49 55 46.5 55 L17.5 55 Q15 55 15 52.5 "
     "L15 24.5 Q15 22 17.5 22 Z",
     "#fbfbf4", "#dcdccf", 22, 55, "", 0},
    // The arrow: stem and head.
    {"M29 25.5 L35 25.5 L35 36.5 L29 36.5 Z", "#3cb458", "#2a8a41", 25.5, 36.5, "", 0},
    {"M22.5 35.5 L41.5 35.5 L32 46 Z", "#3cb458", "#217236", 35.5, 46, "", 0},
    // The tray it points into.
    {"M20.5 44 L23.5 44 L23.5 48.5 L40.5 48.5 L40.5 44 L43.5 44 L43.5 51.5 L20.5 51.5 Z", "#2a8a41",
     "#217236", 44, 51.5, "", 0},
}};

namespace {

// The outline of a shape as a painter path. Path data is our own, so a malformed one is a
// programming error: it is reported and the program fails.
std::optional<QPainterPath> ParsePath(std::string_view data) {
  std::istringstream in{std::string(data)};
  QPainterPath path;
  char command = 0;
  while (in >> command) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    switch (command) {
      case 'M':
        if (!(in >> x1 >> y1)) return std::nullopt;
        path.moveTo(x1, y1);
        break;
      case 'L':
        if (!(in >> x1 >> y1)) return std::nullopt;
        path.lineTo(x1, y1);
        break;
      case 'Q':
        if (!(in >> x1 >> y1 >> x2 >> y2)) return std::nullopt;
        path.quadTo(x1, y1, x2, y2);
        break;
      case 'Z':
        path.closeSubpath();
        break;
      default:
        return std::nullopt;
    }
  }
  return path;
}

QColor Colour(std::string_view name) {
  return QColor(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

// The program icon: the theme's "mekoru" when the theme has it, else the painted shapes; both
// looked up and painted only when the window system asks for a size.
class ProgramIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (const QIcon themed = QIcon::fromTheme(iconName());
        !themed.isNull() && !themed.availableSizes().isEmpty())
      return themed.pixmap(size, mode, state);
    const std::optional<QImage> image = Render(std::max(8, std::min(size.width(), size.height())));
    return image ? QPixmap::fromImage(*image) : QPixmap();
  }
  QIconEngine* clone() const override { return new ProgramIconEngine; }
  QString key() const override { return QStringLiteral("MekoruProgramIcon"); }
  QString iconName() override { return QStringLiteral("mekoru"); }
};

}  // namespace

std::optional<QImage> Render(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kGrid, size / kGrid);
  for (const Shape& s : kShapes) {
    const std::optional<QPainterPath> path = ParsePath(s.path);
    if (!path) return std::nullopt;
    if (Flat(s)) {
      painter.setBrush(Colour(s.top));
    } else {
      QLinearGradient gradient(0, s.gradientTop, 0, s.gradientBottom);
      gradient.setColorAt(0, Colour(s.top));
      gradient.setColorAt(1, Colour(s.bottom));
      painter.setBrush(gradient);
    }
    if (s.stroke.empty()) {
      painter.setPen(Qt::NoPen);
    } else {
      QPen pen(Colour(s.stroke), s.strokeWidth);
      pen.setJoinStyle(Qt::RoundJoin);
      painter.setPen(pen);
    }
    painter.drawPath(*path);
  }
  painter.end();
  return image;
}

QIcon ProgramIcon() { return QIcon(new ProgramIconEngine); }

}  // namespace appicon
