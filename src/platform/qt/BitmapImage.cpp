#include "platform/qt/BitmapImage.h"

#include <algorithm>

namespace platform {

QImage ToQImage(const Bitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return QImage();
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto row = bitmap.Row(y);
    std::transform(row.begin(), row.end(), reinterpret_cast<QRgb*>(image.scanLine(y)),
                   [](Bitmap::Rgb rgb) { return 0xFF000000u | rgb; });
  }
  return image;
}

}  // namespace platform
