#pragma once
// A plain 32-bit RGB bitmap: the drawing surface the card accessor decodes icons into. It knows
// nothing of any display; the view turns it into a QImage.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class Bitmap {
 public:
  // Colours are 0x00RRGGBB.
  using Rgb = std::uint32_t;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Resizes, keeping the pixels that stay inside; new pixels are black.
  void SetSize(int width, int height);
  // Pixels outside the bitmap are ignored on writing and read as black.
  void SetPixel(int x, int y, Rgb colour);
  Rgb Pixel(int x, int y) const;
  // Copies the rectangle (sx, sy, w, h) of source to (dx, dy) of this bitmap, pixel for pixel;
  // the parts outside either bitmap are left out.
  void CopyRect(int dx, int dy, const Bitmap& source, int sx, int sy, int w, int h);
  const std::vector<Rgb>& Pixels() const { return pixels_; }
  // The Width() pixels of row y, left to right, for work on whole rows; empty for a row outside
  // the bitmap. What is written through the mutable row must be 0x00RRGGBB as well.
  std::span<const Rgb> Row(int y) const {
    if (y < 0 || y >= height_) return {};
    return std::span<const Rgb>(pixels_).subspan(RowStart(y), static_cast<std::size_t>(width_));
  }
  std::span<Rgb> Row(int y) {
    if (y < 0 || y >= height_) return {};
    return std::span<Rgb>(pixels_).subspan(RowStart(y), static_cast<std::size_t>(width_));
  }

 private:
  std::size_t RowStart(int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace platform
