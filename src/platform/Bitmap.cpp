#include "platform/Bitmap.h"

#include <algorithm>

namespace platform {

void Bitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<Rgb> next(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < std::min(height, height_); ++y)
    for (int x = 0; x < std::min(width, width_); ++x)
      next[static_cast<std::size_t>(y) * width + x] =
          pixels_[static_cast<std::size_t>(y) * width_ + x];
  pixels_ = std::move(next);
  width_ = width;
  height_ = height;
}

void Bitmap::SetPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = colour & 0xFFFFFFu;
}

Bitmap::Rgb Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Bitmap::CopyRect(int dx, int dy, const Bitmap& source, int sx, int sy, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int tx = dx + x, ty = dy + y, fx = sx + x, fy = sy + y;
      if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
      if (fx < 0 || fy < 0 || fx >= source.width_ || fy >= source.height_) continue;
      pixels_[static_cast<std::size_t>(ty) * width_ + tx] =
          source.pixels_[static_cast<std::size_t>(fy) * source.width_ + fx];
    }
  }
}

}  // namespace platform
