// Draws the Mekoru program icon: a memory card with its contact strip and a label carrying a
// green "save down" arrow into a tray. The drawing is one list of shapes on a 64 x 64 grid; the
// same list is written out as the scalable SVG icon and painted into a PNG at every size asked
// for, so the two never drift apart.
//
// Usage: mekoru_icongen OUTDIR SIZE...
//   writes OUTDIR/scalable/mekoru.svg and OUTDIR/<SIZE>x<SIZE>/mekoru.png for each SIZE.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr double kGrid = 64.0;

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

constexpr std::array<Shape, 12> kShapes{{
    // The card body, its top right corner cut off.
    {"M15 4 L46 4 L54 12 L54 55 Q54 60 49 60 L15 60 Q10 60 10 55 L10 9 Q10 4 15 4 Z",
     "#61739a", "#2d3850", 4, 60, "#1c2333", 1.5},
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
    {"M20.5 44 L23.5 44 L23.5 48.5 L40.5 48.5 L40.5 44 L43.5 44 L43.5 51.5 L20.5 51.5 Z",
     "#2a8a41", "#217236", 44, 51.5, "", 0},
}};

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

QColor Colour(std::string_view name) { return QColor(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))); }

bool Flat(const Shape& s) { return s.top == s.bottom; }

std::string Svg() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
      << "  <title>Mekoru</title>\n  <defs>\n";
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const Shape& s = kShapes[i];
    if (Flat(s)) continue;
    out << "    <linearGradient id=\"g" << i << "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\""
        << s.gradientTop << "\" x2=\"0\" y2=\"" << s.gradientBottom << "\">"
        << "<stop offset=\"0\" stop-color=\"" << s.top << "\"/>"
        << "<stop offset=\"1\" stop-color=\"" << s.bottom << "\"/></linearGradient>\n";
  }
  out << "  </defs>\n";
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const Shape& s = kShapes[i];
    out << "  <path d=\"" << s.path << "\" fill=\"";
    if (Flat(s)) {
      out << s.top;
    } else {
      out << "url(#g" << i << ")";
    }
    out << "\"";
    if (!s.stroke.empty())
      out << " stroke=\"" << s.stroke << "\" stroke-width=\"" << s.strokeWidth << "\" stroke-linejoin=\"round\"";
    out << "/>\n";
  }
  out << "</svg>\n";
  return out.str();
}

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

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR SIZE...\n", argc > 0 ? argv[0] : "mekoru_icongen");
    return 2;
  }
  const fs::path outDir = argv[1];
  std::error_code error;

  fs::create_directories(outDir / "scalable", error);
  const fs::path svgPath = outDir / "scalable" / "mekoru.svg";
  std::ofstream svg(svgPath, std::ios::binary | std::ios::trunc);
  svg << Svg();
  svg.close();
  if (!svg) {
    std::fprintf(stderr, "mekoru_icongen: cannot write %s\n", svgPath.c_str());
    return 1;
  }

  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || size < 8 || size > 1024) {
      std::fprintf(stderr, "mekoru_icongen: not an icon size: %s\n", argv[i]);
      return 2;
    }
    const std::optional<QImage> image = Render(static_cast<int>(size));
    if (!image) {
      std::fprintf(stderr, "mekoru_icongen: malformed shape outline\n");
      return 1;
    }
    const fs::path dir = outDir / (std::to_string(size) + "x" + std::to_string(size));
    fs::create_directories(dir, error);
    const fs::path png = dir / "mekoru.png";
    if (!image->save(QString::fromStdString(png.string()), "PNG")) {
      std::fprintf(stderr, "mekoru_icongen: cannot write %s\n", png.c_str());
      return 1;
    }
  }
  return 0;
}
