#pragma once
// A plain 32-bit RGB bitmap: the drawing surface the card accessor decodes icons into. It knows
// nothing of any display; the view turns it into a QImage.
#include <cstdint>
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

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace platform
