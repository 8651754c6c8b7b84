/*
 * Checks the in-memory bitmap: resizing, single pixel access, copying rectangles and access by
 * row. Several tests start from a bitmap whose pixel values encode their own coordinates, so a
 * pixel that lands in the wrong place is recognised by its value.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

namespace {

using platform::Bitmap;

// A bitmap whose every pixel names its position: 0x00XXYY.
Bitmap Numbered(int w, int h) {
  Bitmap b;
  b.SetSize(w, h);
  // Pixel (3, 2) gets 3 << 8 | 2 = 0x0302. The values stay distinct as long as both coordinates
  // are below 256.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, static_cast<Bitmap::Rgb>(x << 8 | y));
  return b;
}

TEST(Bitmap, SetSizeKeepsThePixelsInsideAndBlackensNewOnes) {
  Bitmap b = Numbered(4, 3);
  // Wider but lower: columns 0 to 3 of rows 0 and 1 survive, columns 4 and 5 are new.
  b.SetSize(6, 2);
  ASSERT_EQ(b.Width(), 6);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixels().size(), 12u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(b.Pixel(x, y), x < 4 ? static_cast<Bitmap::Rgb>(x << 8 | y) : 0u) << x << "," << y;
  // A negative size counts as 0, which leaves no pixels at all.
  b.SetSize(-1, 5);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_TRUE(b.Pixels().empty());
}

TEST(Bitmap, PixelsOutsideAreIgnoredAndColoursKeep24Bits) {
  Bitmap b;
  b.SetSize(2, 2);
  b.SetPixel(1, 1, 0xFF123456u);
  EXPECT_EQ(b.Pixel(1, 1), 0x123456u);
  b.SetPixel(2, 0, 0xFFFFFF);
  b.SetPixel(-1, 0, 0xFFFFFF);
  EXPECT_EQ(b.Pixel(2, 0), 0u);
  EXPECT_EQ(b.Pixel(0, 0), 0u);
  EXPECT_EQ(b.Pixel(1, 0), 0u);
}

TEST(Bitmap, CopyRectCopiesTheRectangleAndClipsBothSides) {
  const Bitmap strip = Numbered(48, 16);  // three 16 x 16 frames side by side
  Bitmap frame;
  frame.SetSize(16, 16);
  frame.CopyRect(0, 0, strip, 32, 0, 16, 16);  // the third frame
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(frame.Pixel(x, y), strip.Pixel(32 + x, y));

  // Partly outside the source and partly outside the target: only the overlap is copied.
  Bitmap target;
  target.SetSize(4, 4);
  // The source has only columns 46 and 47 and rows 14 and 15 left. Column 46 would land at x = -1,
  // so just two pixels arrive: (47, 14) at (0, 2) and (47, 15) at (0, 3).
  target.CopyRect(-1, 2, strip, 46, 14, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int sx = 46 + x + 1, sy = 14 + y - 2;  // where target (x, y) comes from
      const bool copied = y >= 2 && sx < 48 && sy < 16;
      EXPECT_EQ(target.Pixel(x, y), copied ? strip.Pixel(sx, sy) : 0u) << x << "," << y;
    }
  }
  // Guards against a copy that did nothing: this pixel must be 47 << 8 | 14 = 0x2F0E.
  EXPECT_NE(target.Pixel(0, 2), 0u);
}

TEST(Bitmap, RowsAreThePixelsOfTheirLineAndWriteThrough) {
  Bitmap b = Numbered(5, 3);
  for (int y = 0; y < 3; ++y) {
    const Bitmap& view = b;
    const auto row = view.Row(y);
    ASSERT_EQ(row.size(), 5u) << y;
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(row[static_cast<std::size_t>(x)], b.Pixel(x, y)) << x << "," << y;
  }
  b.Row(2)[4] = 0xABCDEF;
  EXPECT_EQ(b.Pixel(4, 2), 0xABCDEFu);
  EXPECT_EQ(b.Pixel(4, 1), static_cast<Bitmap::Rgb>(4 << 8 | 1));
  // A row outside the bitmap is an empty span, so callers can test for it instead of checking the
  // range first.
  EXPECT_TRUE(b.Row(3).empty());
  EXPECT_TRUE(b.Row(-1).empty());
  EXPECT_TRUE(Bitmap().Row(0).empty());
}

}  // namespace
