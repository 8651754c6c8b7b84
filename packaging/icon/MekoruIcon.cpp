// Writes the Mekoru program icon (app/MekoruIcon.h) as the scalable SVG icon and as a PNG at
// every size asked for.
//
// Usage: mekoru_icongen OUTDIR SIZE...
//   writes OUTDIR/scalable/mekoru.svg and OUTDIR/<SIZE>x<SIZE>/mekoru.png for each SIZE.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/MekoruIcon.h"

namespace {

using appicon::Flat;
using appicon::kShapes;
using appicon::Render;
using appicon::Shape;

// Goes over the shapes twice, first for the gradients and then for the paths. The shape index ties
// a path to its gradient, so both loops must use the same numbering.
std::string Svg() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
      << "  <title>Mekoru</title>\n  <defs>\n";
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const Shape& s = kShapes[i];
    // Flat shapes leave gaps in the numbering: if shape 1 is flat, the ids run g0, g2.
    if (Flat(s)) continue;
    // With userSpaceOnUse the top and bottom are heights in the 64 by 64 view box, not fractions
    // of the shape.
    out << "    <linearGradient id=\"g" << i << "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\""
        << s.gradientTop << "\" x2=\"0\" y2=\"" << s.gradientBottom << "\">"
        << "<stop offset=\"0\" stop-color=\"" << s.top << "\"/>"
        << "<stop offset=\"1\" stop-color=\"" << s.bottom << "\"/></linearGradient>\n";
  }
  out << "  </defs>\n";
  // SVG paints in document order, so later shapes cover earlier ones.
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
      out << " stroke=\"" << s.stroke << "\" stroke-width=\"" << s.strokeWidth
          << "\" stroke-linejoin=\"round\"";
    out << "/>\n";
  }
  out << "</svg>\n";
  return out.str();
}

}  // namespace

// Returns 2 for bad arguments and 1 when drawing or writing fails. Sizes are checked one by one,
// so files written before a bad size remain.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR SIZE...\n", argc > 0 ? argv[0] : "mekoru_icongen");
    return 2;
  }
  const fs::path outDir = argv[1];
  std::error_code error;

  // The error code is not looked at; a missing directory shows when the file in it cannot be
  // written.
  fs::create_directories(outDir / "scalable", error);
  const fs::path svgPath = outDir / "scalable" / "mekoru.svg";
  std::ofstream svg(svgPath, std::ios::binary | std::ios::trunc);
  svg << Svg();
  // Closing flushes the buffer, so the test below also catches a failure in the last write.
  svg.close();
  if (!svg) {
    std::fprintf(stderr, "mekoru_icongen: cannot write %s\n", svgPath.c_str());
    return 1;
  }

  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    // Rejects empty text, trailing characters as in "64px", and sizes outside 8 to 1024. A number
    // too large for long is clamped by strtol and fails the upper limit.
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
