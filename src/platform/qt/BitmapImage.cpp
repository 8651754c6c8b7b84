#include "platform/qt/BitmapImage.h"

namespace platform {

QImage ToQImage(const Bitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return QImage();
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) line[x] = 0xFF000000u | bitmap.Pixel(x, y);
  }
  return image;
}

}  // namespace platform
