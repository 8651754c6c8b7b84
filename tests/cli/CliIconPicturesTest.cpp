// mekoru-cli icon's pictures read back with the libraries' own decoders: the PNG strip and the
// PNG frames (libpng), the GIF (giflib) and the WebP (libwebpdemux's animation decoder), each
// with the frame count, the console's frame times, the pixels with and without --transparent
// and --scale; and the command lines icon refuses.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/IconImage.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using clitest::Lines;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;
using Frame = std::vector<std::uint32_t>;  // 0xAARRGGBB, row by row

// PaletteColour's values carry no alpha byte, as the GIF comparison with plain RRGGBB colours
// needs, so the alpha is ORed on wherever a whole pixel is built.
constexpr std::uint32_t kOpaque = 0xFF000000;

// Slots 0 and 5 hold the console's transparent colour (0000), slot 9 black with the
// semi-transparency bit (8000), which is no transparent colour; the others differ.
testsupport::Palette ClearPalette() {
  // The formula runs from 331 for slot 0 to 32086 for slot 15, so nothing wraps at the mask, no
  // two slots agree and no slot is 0 by accident. The three slots set by hand afterwards are the
  // special ones.
  testsupport::Palette p{};
  for (int i = 0; i < 16; ++i)
    p[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i * 2117 + 331) & 0x7FFF);
  p[0] = 0x0000;
  p[5] = 0x0000;
  p[9] = 0x8000;
  return p;
}

// With i = y * 16 + x the index comes to (7x + y + 3k) % 16. As 7 and 16 share no factor, each row
// holds all 16 indices once, so every palette slot is tested, and consecutive frames differ at
// every pixel. For k = 1, x = 2, y = 3 it is (14 + 3 + 3) % 16 = 4.
testsupport::IconPicture Picture(int k) {
  testsupport::IconPicture picture{};
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(k) * 3 + i / 16) % 16);
  return picture;
}

// Entry 3: a save of frames icon frames.
CardBuilder IconCard(int frames) {
  CardBuilder b;
  std::vector<testsupport::IconPicture> icons(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) icons[static_cast<std::size_t>(k)] = Picture(k);
  // Everything put in the save depends on the frame count alone, the seed included, so a second
  // card built with the same count can stand for the expected bytes in
  // IndexedFramesSetBackLeaveTheSaveAsItWas.
  b.AddSave({.entries = {3},
             .title = "CLEAR",
             .iconFrames = frames,
             .palette = ClearPalette(),
             .icons = icons,
             .dataSeed = 4});
  return b;
}

// The palette index the save's frame k has at x, y of a picture scale times as large.
std::uint8_t IndexAt(int k, int x, int y, int scale) {
  // Integer division maps each scale by scale block back to its source pixel. At scale 3, x = 7
  // and y = 4 give column 2 of row 1, element 18, which is index 15 in frame 0.
  return Picture(k)[static_cast<std::size_t>(y / scale) * 16 + static_cast<std::size_t>(x / scale)];
}

std::uint32_t ColourOf(std::uint8_t index, bool transparent) {
  const std::uint16_t entry = ClearPalette()[index];
  // The conditional binds more loosely than the |, so a transparent pixel is a plain 0 and kOpaque
  // goes on the other branch alone. The whole entry is compared with 0, which keeps slot 9
  // (0x8000) an opaque black.
  return transparent && entry == 0 ? 0 : card::PaletteColour(entry) | kOpaque;
}

// What frame k should look like.
Frame Expected(int k, int scale, bool transparent) {
  // Built from the generator's formulas and not from the card file, so the expectation owes
  // nothing to the code under test beyond PaletteColour. Pixels are pushed row by row, the order
  // the decoders give.
  Frame f;
  for (int y = 0; y < 16 * scale; ++y)
    for (int x = 0; x < 16 * scale; ++x)
      f.push_back(ColourOf(IndexAt(k, x, y, scale), transparent));
  return f;
}

// A fully transparent pixel is the same whatever colour it keeps.
Frame Normalised(Frame f) {
  // ColourOf writes 0 for a transparent pixel, while a decoder may hand back 0x00123456; without
  // this the two would compare unequal. A pixel with any alpha at all keeps its value.
  for (std::uint32_t& p : f)
    if ((p >> 24) == 0) p = 0;
  return f;
}

// --- The decoders ----------------------------------------------------------------------

struct Decoded {
  int width = 0, height = 0;
  // The decoders append here and to delaysMs, so each file needs a fresh Decoded. A PNG strip
  // counts as one wide frame.
  std::vector<Frame> frames;
  // Stays empty for a PNG, which has no times.
  std::vector<int> delaysMs;  // each frame's time
  bool animated = false;      // the file says it is an animation (loops, ANIM chunk)
  bool alpha = false;         // PNG: an alpha channel or tRNS
  bool colourMap = false;     // PNG: indexed
};

::testing::AssertionResult DecodePng(const Bytes& file, Decoded& d) {
  png_image image{};
  // libpng's simplified interface checks the version in the otherwise zeroed struct, so it must be
  // set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    return ::testing::AssertionFailure() << "libpng: " << image.message;
  // At this point format describes the file itself. Both flags have to be taken before the next
  // assignment turns format into a request for the output layout.
  d.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  d.colourMap = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a little-endian word
  // PNG_IMAGE_SIZE works from the format just set, four bytes a pixel, so this must follow that
  // assignment. Dividing by 4 turns bytes into 32-bit pixels.
  Frame pixels(PNG_IMAGE_SIZE(image) / 4);
  // No background is needed because the output keeps its alpha, a stride of 0 means tightly packed
  // rows, and no colour map is asked for. The call also releases what libpng holds for the image,
  // whether it succeeds or not.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return ::testing::AssertionFailure() << "libpng: " << image.message;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.frames.push_back(Normalised(std::move(pixels)));
  return ::testing::AssertionSuccess();
}

// The read position giflib's callback advances through a buffer it borrows; the buffer must
// outlive the decoding.
struct GifBytes {
  const Bytes* bytes;
  std::size_t at = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<GifBytes*>(gif->UserData);
  // At the end of the file fewer bytes are copied than asked for, and giflib takes the short count
  // as a read error, so a truncated GIF fails to decode. The position can't pass the size, so the
  // subtraction doesn't wrap.
  const std::size_t n = std::min(static_cast<std::size_t>(length), in->bytes->size() - in->at);
  std::memcpy(out, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// A GIF as giflib reads it, with what its frames say besides their pixels.
struct GifFacts {
  // As 0xRRGGBB with no alpha, in the file's order, duplicates included.
  std::vector<std::uint32_t> colours;  // the global colour map
  std::vector<std::vector<std::uint8_t>> indices;
  std::vector<int> transparentIndex;  // each frame's, -1 for none
  std::vector<int> disposal;
  // Tells a frame without the extension from one whose extension names no transparent index; both
  // have -1 in transparentIndex.
  std::vector<bool> hasControl;  // a graphics control extension
  bool loopsForever = false;
};

::testing::AssertionResult DecodeGif(const Bytes& file, Decoded& d, GifFacts& g) {
  // giflib keeps this address as its UserData for every later read, so the object has to live
  // until DGifCloseFile.
  GifBytes in{&file};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, ReadGifBytes, &error);
  if (gif == nullptr) return ::testing::AssertionFailure() << "giflib: " << GifErrorString(error);
  if (DGifSlurp(gif) == GIF_ERROR) {
    // The error code is copied first because closing frees the GifFileType it sits in.
    const int e = gif->Error;
    DGifCloseFile(gif, &error);
    return ::testing::AssertionFailure() << "giflib: " << GifErrorString(e);
  }
  d.width = gif->SWidth;
  d.height = gif->SHeight;
  // Without a global map the colours stay empty, and every pixel below then decodes as 0 and fails
  // against an opaque expectation.
  if (gif->SColorMap != nullptr)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType c = gif->SColorMap->Colors[i];
      g.colours.push_back((std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue);
    }
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    GraphicsControlBlock control{};
    // The zeroed block would name index 0 as transparent, so a frame with no control extension
    // needs this set to -1 by hand.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    bool found = false;
    // giflib files the extension blocks that precede an image under that image, so the loop block
    // before the first frame turns up in frame 0's list.
    for (int b = 0; b < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& block = image.ExtensionBlocks[b];
      if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
        DGifExtensionToGCB(static_cast<std::size_t>(block.ByteCount), block.Bytes, &control);
        found = true;
      }
      // The loop count is in the sub-block after the application's name, which giflib stores as
      // the next entry of the list; hence the test that b + 1 exists.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && b + 1 < image.ExtensionBlockCount) {
        const ExtensionBlock& loops = image.ExtensionBlocks[b + 1];
        // The data is a sub-block number of 1 and then a 16-bit count with its low byte first; a
        // count of 0 means to repeat without end.
        g.loopsForever = loops.ByteCount == 3 && loops.Bytes[0] == 1 && loops.Bytes[1] == 0 &&
                         loops.Bytes[2] == 0;
      }
    }
    g.hasControl.push_back(found);
    g.transparentIndex.push_back(control.TransparentColor);
    g.disposal.push_back(control.DisposalMode);
    // GIF delays are in hundredths of a second: 32 becomes 320 ms.
    d.delaysMs.push_back(control.DelayTime * 10);
    const GifImageDesc& desc = image.ImageDesc;
    // Frames are compared without laying one over another, which works if each covers the whole
    // canvas. The check also guarantees that RasterBits holds the width times height bytes copied
    // next.
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != d.width || desc.Height != d.height) {
      DGifCloseFile(gif, &error);
      return ::testing::AssertionFailure() << "frame " << k << " is not the whole picture";
    }
    // A copy is taken because the raster belongs to giflib and goes when the file is closed.
    std::vector<std::uint8_t> indices(
        image.RasterBits,
        image.RasterBits + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    Frame pixels;
    // A transparent index of -1 matches no byte, so nothing is transparent then. An index past the
    // end of the map becomes 0 and isn't looked up.
    for (const std::uint8_t i : indices)
      pixels.push_back(
          i == control.TransparentColor || i >= g.colours.size() ? 0 : g.colours[i] | kOpaque);
    // Moved after the loop above has finished reading the indices; the other way round it would
    // walk an empty vector.
    g.indices.push_back(std::move(indices));
    d.frames.push_back(std::move(pixels));
  }
  d.animated = g.loopsForever;
  DGifCloseFile(gif, &error);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DecodeWebp(const Bytes& file, Decoded& d, int& loopCount) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
    return ::testing::AssertionFailure() << "not a WebP file";
  d.animated = features.has_animation != 0;
  // This borrows the bytes and copies nothing, so file must stay alive until the decoder is
  // deleted.
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoderOptions options;
  // Fails if the header and the linked library disagree on the interface version.
  if (!WebPAnimDecoderOptionsInit(&options)) return ::testing::AssertionFailure() << "libwebp";
  options.color_mode = MODE_BGRA;  // 0xAARRGGBB in a little-endian word
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return ::testing::AssertionFailure() << "WebPAnimDecoderNew failed";
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  d.width = static_cast<int>(info.canvas_width);
  d.height = static_cast<int>(info.canvas_height);
  loopCount = static_cast<int>(info.loop_count);
  // The decoder reports when each frame ends, counted from the start of the animation, so a
  // frame's own time is the difference from the one before: 220, 440, 660 give 220 three times.
  int previous = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
      WebPAnimDecoderDelete(decoder);
      return ::testing::AssertionFailure() << "a frame does not decode";
    }
    Frame pixels(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    // The buffer belongs to the decoder, which reuses it for the next frame, so its pixels are
    // copied out. It holds the whole canvas with earlier frames already blended in, so no check of
    // frame offsets is needed as in DecodeGif.
    std::memcpy(pixels.data(), rgba, pixels.size() * 4);
    d.frames.push_back(Normalised(std::move(pixels)));
    d.delaysMs.push_back(timestamp - previous);
    previous = timestamp;
  }
  WebPAnimDecoderDelete(decoder);
  return ::testing::AssertionSuccess();
}

// --- What icon writes ------------------------------------------------------------------

struct PictureCase {
  // Also the suffix of the generated test's name, so it must be unique within the suite and made
  // of letters and digits.
  const char* name;
  int iconFrames;  // the save's
  // Its extension chooses the format and decoder in either case of letters; without one a PNG is
  // expected.
  const char* out;
  bool frames = false;
  bool indexed = false;
  bool transparent = false;
  int scale = 1;
  const char* said = "";  // what icon says after "wrote OUT (N icon frame(s)"
};

std::vector<std::string> Args(const Fixture& run, const PictureCase& c) {
  std::vector<std::string> args = {"icon",  run.File("card.mcr"), "--entry", "3",
                                   "--out", run.File(c.out)};
  if (c.frames) args.emplace_back("--frames");
  if (c.indexed) args.emplace_back("--indexed");
  if (c.transparent) args.emplace_back("--transparent");
  // A scale of 1 is left off, so these cases run the default; ScaleOneWritesTheSameStrip passes it
  // outright.
  if (c.scale != 1) args.insert(args.end(), {"--scale", std::to_string(c.scale)});
  return args;
}

// Frames side by side.
Frame Strip(const std::vector<Frame>& frames, int side) {
  // Row y of each frame is appended in turn before row y + 1 begins. With three frames of side 16
  // a strip row is 48 pixels, and frame 1's part of row y starts at y * 48 + 16.
  Frame strip;
  for (int y = 0; y < side; ++y)
    for (const Frame& f : frames)
      strip.insert(strip.end(), f.begin() + std::ptrdiff_t{y} * side,
                   f.begin() + std::ptrdiff_t{y + 1} * side);
  return strip;
}

// The palette indices of an indexed PNG, as icon-set reads them, and its colours in order.
void ExpectSavePalette(const Bytes& file, int frames, int scale, int firstFrame) {
  // Comparing indices catches what pixels can't: slots 0 and 5 have the same colour, so an encoder
  // that merged them would still give the right picture. A failed ASSERT here leaves this helper
  // alone; the calling test goes on.
  std::string reason;
  const auto picture = cli::DecodePicture(file, reason);
  ASSERT_TRUE(picture) << reason;
  ASSERT_TRUE(picture->palette);
  ASSERT_EQ(picture->palette->size(), 16u);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ((*picture->palette)[i], card::PaletteColour(ClearPalette()[i])) << i;
  const int side = 16 * scale;
  // The picture is frames * side wide, so that is the row stride: with side 32 and three frames, x
  // = 1, y = 1 of frame 2 is element 96 + 64 + 1 = 161. A strip passes firstFrame 0; a file of one
  // frame passes frames as 1 and its own frame number as firstFrame.
  for (int k = 0; k < frames; ++k)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        ASSERT_EQ(picture->indices[static_cast<std::size_t>(y * side * frames + k * side + x)],
                  IndexAt(firstFrame + k, x, y, scale))
            << "frame " << k << " at " << x << "," << y;
}

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class IconPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(IconPictures, ReadBackAsWritten) {
  const PictureCase& c = GetParam();
  Fixture run;
  IconCard(c.iconFrames).WriteRaw(run.File("card.mcr"));
  const clitest::Result r = run(Args(run, c));
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  const int side = 16 * c.scale;
  const std::string ext = std::filesystem::path(c.out).extension().string();
  // The lower-case copy is for choosing a decoder. The original spelling is kept for file names,
  // since icon.PNG is expected to give icon-1.PNG.
  std::string kind = ext;  // by the extension, in either case
  for (char& ch : kind) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::vector<Frame> expected(static_cast<std::size_t>(c.iconFrames));
  for (int k = 0; k < c.iconFrames; ++k)
    expected[static_cast<std::size_t>(k)] = Expected(k, c.scale, c.transparent);

  if (c.frames) {
    const std::string stem = std::filesystem::path(c.out).stem().string();
    std::string said;
    for (int k = 0; k < c.iconFrames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k + 1));
      const std::string file = run.File(stem + "-" + std::to_string(k + 1).append(ext));
      // The lines are gathered in frame order and compared with the whole output after the loop,
      // so an extra, missing or reordered line fails. One reads "wrote .../icon-2.PNG (icon frame
      // 2 of 2, indexed)".
      said += "wrote " + file + " (icon frame " + std::to_string(k + 1) + " of " +
              std::to_string(c.iconFrames) + c.said + ")\n";
      Decoded d;
      ASSERT_TRUE(DecodePng(CardBuilder::ReadFile(file), d));
      EXPECT_EQ(d.width, side);
      EXPECT_EQ(d.height, side);
      EXPECT_EQ(d.colourMap, c.indexed);
      // Checked both ways: transparency must bring alpha into the file, and its absence must keep
      // it out.
      EXPECT_EQ(d.alpha, c.transparent);
      EXPECT_EQ(d.frames.at(0), expected[static_cast<std::size_t>(k)]);
      if (c.indexed) ExpectSavePalette(CardBuilder::ReadFile(file), 1, c.scale, k);
    }
    EXPECT_EQ(r.out, said);
    // With --frames the given name serves as a pattern for the others and must not be written
    // itself. The next check rules out one file too many, such as icon-4.png for three frames.
    EXPECT_FALSE(std::filesystem::exists(run.File(c.out)));
    EXPECT_FALSE(
        std::filesystem::exists(run.File(stem + "-" + std::to_string(c.iconFrames + 1) + ext)));
    return;
  }

  EXPECT_EQ(r.out, "wrote " + run.File(c.out) + " (" + std::to_string(c.iconFrames) +
                       " icon frame(s)" + c.said + ")\n");
  const Bytes file = CardBuilder::ReadFile(run.File(c.out));
  Decoded d;
  if (kind == ".gif") {
    GifFacts g;
    ASSERT_TRUE(DecodeGif(file, d, g));
    // The save's own palette, in its order, and its indices; the first transparent slot (0)
    // stands for the other (5).
    std::vector<std::uint32_t> colours;
    for (const std::uint16_t entry : ClearPalette()) colours.push_back(card::PaletteColour(entry));
    EXPECT_EQ(g.colours, colours);
    // Bounded by both counts so that a GIF with too few frames doesn't index past the end here;
    // the frame count itself is asserted further down.
    for (int k = 0; k < c.iconFrames && k < static_cast<int>(g.indices.size()); ++k)
      for (int i = 0; i < side * side; ++i) {
        // Pixel 37 at side 16 is x = 5, y = 2, index 5 in frame 0; a transparent GIF can name one
        // transparent index per frame, so 0 is wanted there.
        std::uint8_t want = IndexAt(k, i % side, i / side, c.scale);
        if (c.transparent && want == 5) want = 0;
        ASSERT_EQ(g.indices[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], want)
            << "frame " << k << " pixel " << i;
      }
    // A still, opaque GIF needs neither a delay nor a transparent index, so it is expected to have
    // no control extension at all.
    const bool animated = c.iconFrames > 1;
    for (std::size_t k = 0; k < g.indices.size(); ++k) {
      EXPECT_EQ(g.hasControl[k], animated || c.transparent) << k;
      EXPECT_EQ(g.transparentIndex[k], c.transparent ? 0 : NO_TRANSPARENT_COLOR) << k;
      // A transparent pixel shows the background, not the frame before.
      if (g.hasControl[k]) {
        EXPECT_EQ(g.disposal[k], c.transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT) << k;
      }
    }
  } else if (kind == ".webp") {
    // Starts at a value that can't pass for 0, the count that means endless.
    int loops = -1;
    ASSERT_TRUE(DecodeWebp(file, d, loops));
    if (c.iconFrames > 1) {
      EXPECT_EQ(loops, 0);  // for ever
    }
  } else {
    ASSERT_TRUE(DecodePng(file, d));
    EXPECT_EQ(d.width, side * c.iconFrames);
    EXPECT_EQ(d.height, side);
    EXPECT_EQ(d.colourMap, c.indexed);
    EXPECT_EQ(d.alpha, c.transparent);
    EXPECT_EQ(d.frames.at(0), Strip(expected, side));
    if (c.indexed) ExpectSavePalette(file, c.iconFrames, c.scale, 0);
    // A PNG is one picture without times, so the animation checks below don't apply to it.
    return;
  }
  // The animations: a frame each, the whole picture, at the console's pace.
  EXPECT_EQ(d.width, side);
  EXPECT_EQ(d.height, side);
  // For a GIF this is the endless-loop block, for a WebP the header's animation flag; a still must
  // have neither.
  EXPECT_EQ(d.animated, c.iconFrames > 1);
  // An ASSERT, because the loop below indexes expected by the number of decoded frames.
  ASSERT_EQ(d.frames.size(), static_cast<std::size_t>(c.iconFrames));
  for (std::size_t k = 0; k < d.frames.size(); ++k)
    EXPECT_EQ(d.frames[k], expected[k]) << "frame " << k;
  if (c.iconFrames > 1) {
    // A PAL frame lasts 20 ms, so 16 of them make 320 and 11 make 220.
    const int ms = c.iconFrames == 2 ? 320 : 220;  // 16 or 11 frames of a PAL console
    EXPECT_EQ(d.delaysMs, std::vector<int>(static_cast<std::size_t>(c.iconFrames), ms));
  }
}

// The values after the file name are, in order, frames, indexed, transparent, scale and the extra
// text. That text begins with a comma because it goes straight before the closing bracket of
// icon's message.
INSTANTIATE_TEST_SUITE_P(
    CliIcon, IconPictures,
    ::testing::Values(
        PictureCase{"Strip", 3, "icon.png"}, PictureCase{"StripWithoutAnExtension", 2, "icon"},
        PictureCase{"StripTransparent", 3, "icon.png", false, false, true},
        PictureCase{"StripScaled", 2, "icon.png", false, false, false, 3},
        PictureCase{"StripIndexedTransparentScaled", 3, "icon.png", false, true, true, 2,
                    ", indexed"},
        PictureCase{"Frames", 3, "icon.png", true},
        PictureCase{"FramesWithoutAnExtension", 2, "icon", true},
        PictureCase{"FramesIndexedScaled", 2, "icon.PNG", true, true, false, 4, ", indexed"},
        PictureCase{"FramesTransparent", 1, "icon.png", true, false, true},
        PictureCase{"GifStill", 1, "icon.gif"},
        PictureCase{"GifStillTransparent", 1, "icon.gif", false, false, true},
        PictureCase{"GifTwoFrames", 2, "icon.gif", false, false, false, 1, ", 320 ms each"},
        PictureCase{"GifThreeFramesTransparentScaled", 3, "icon.GIF", false, false, true, 5,
                    ", 220 ms each"},
        PictureCase{"WebpStill", 1, "icon.webp"},
        PictureCase{"WebpTwoFramesTransparent", 2, "icon.webp", false, false, true, 1,
                    ", 320 ms each"},
        PictureCase{"WebpThreeFramesScaled", 3, "icon.webp", false, false, false, 2,
                    ", 220 ms each"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// Without the new options the strip is the 8-bit RGB PNG icon has always written: --scale 1
// changes nothing, and no alpha channel.
TEST(CliIcon, ScaleOneWritesTheSameStrip) {
  Fixture run;
  IconCard(3).WriteRaw(run.File("card.mcr"));
  ASSERT_EQ(run({"icon", run.File("card.mcr"), "--entry", "3", "--out", run.File("a.png")}).status,
            cli::kExitOk);
  ASSERT_EQ(run({"icon", run.File("card.mcr"), "--entry", "3", "--out", run.File("b.png"),
                 "--scale", "1"})
                .status,
            cli::kExitOk);
  // Compared byte for byte, so a different encoding of the same pixels would fail too.
  EXPECT_EQ(CardBuilder::ReadFile(run.File("a.png")), CardBuilder::ReadFile(run.File("b.png")));
}

// The frames of --frames --indexed, given back to icon-set together, leave the save as it was.
TEST(CliIcon, IndexedFramesSetBackLeaveTheSaveAsItWas) {
  for (int frames = 1; frames <= 3; ++frames) {
    SCOPED_TRACE(std::to_string(frames) + " frame(s)");
    Fixture run;
    const std::string card = run.File("card.mcr");
    IconCard(frames).WriteRaw(card);
    // --transparent is included to show that the transparency stored in the PNG changes neither
    // the indices nor the palette when icon-set reads it back.
    clitest::Result r = run({"icon", card, "--entry", "3", "--out", run.File("f.png"), "--frames",
                             "--indexed", "--transparent"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    std::vector<std::string> args = {"icon-set", card, "--entry", "3", "--from"};
    // The files are numbered from 1 and must be given in frame order, since their order decides
    // which icon frame each one becomes.
    for (int k = 1; k <= frames; ++k) args.push_back(run.File("f-" + std::to_string(k) + ".png"));
    r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    // The whole card is compared with one built afresh. That covers slot 9's semi-transparency
    // bit, which an RGB colour can't show: 0x8000 and 0x0000 are both black.
    EXPECT_EQ(CardBuilder::ReadFile(card), IconCard(frames).RawBytes());
  }
}

// --frames checks every frame's file before it writes the first: a directory in the place of
// the second leaves the first unwritten; files already there are replaced, as icon's --out is.
TEST(CliIcon, FramesAreCheckedBeforeAnyIsWritten) {
  Fixture run;
  IconCard(3).WriteRaw(run.File("card.mcr"));
  std::filesystem::create_directory(run.File("f-2.png"));
  // A picture there already (the start of a PNG).
  const Bytes old = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'o', 'l', 'd'};
  CardBuilder::WriteFile(run.File("f-1.png"), old);
  clitest::Result r =
      run({"icon", run.File("card.mcr"), "--entry", "3", "--out", run.File("f.png"), "--frames"});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"mekoru-cli: icon: " + run.File("f-2.png") +
                                                   " is a directory"})
      << r;
  // The old contents prove that the first file wasn't touched, which its mere existence couldn't
  // show.
  EXPECT_EQ(CardBuilder::ReadFile(run.File("f-1.png")), old);
  EXPECT_FALSE(std::filesystem::exists(run.File("f-3.png")));

  // With the obstacle gone the same command must succeed. The 11 old bytes are no complete PNG, so
  // a first file that decodes must have been replaced.
  std::filesystem::remove(run.File("f-2.png"));
  r = run({"icon", run.File("card.mcr"), "--entry", "3", "--out", run.File("f.png"), "--frames"});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  Decoded d;
  EXPECT_TRUE(DecodePng(CardBuilder::ReadFile(run.File("f-1.png")), d));
}

// --- What icon refuses -----------------------------------------------------------------

struct RefusedCase {
  const char* name;
  // An option starting with @ is a file name to be placed in the test's own directory, as that
  // path isn't known when the table is built.
  std::vector<std::string> options;  // after "icon card.mcr --entry 3"
  std::string reason;                // the whole line after "mekoru-cli: "
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class IconRefusals : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(IconRefusals, AreUsageErrorsThatWriteNothing) {
  const RefusedCase& c = GetParam();
  Fixture run;
  IconCard(3).WriteRaw(run.File("card.mcr"));
  std::vector<std::string> args = {"icon", run.File("card.mcr"), "--entry", "3"};
  for (const std::string& option : c.options)
    args.push_back(option.starts_with("@") ? run.File(option.substr(1)) : option);
  const clitest::Result r = run(args);
  EXPECT_EQ(r.status, cli::kExitUsage) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"mekoru-cli: " + c.reason}) << r;
  // Lists whatever has appeared beside the card, under any name, so a failure prints the stray
  // files.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir.Path()))
    if (entry.path().filename() != "card.mcr") written.push_back(entry.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{});
}

// 0 and 65 lie just outside the accepted range, and 2x shows that a number with text after it is
// refused whole. An extension is reported in lower case, so i.WebP gives ".webp".
INSTANTIATE_TEST_SUITE_P(
    CliIcon, IconRefusals,
    ::testing::Values(
        RefusedCase{"ScaleZero",
                    {"--out", "@i.png", "--scale", "0"},
                    "--scale takes a whole number from 1 to 64, not '0'"},
        RefusedCase{"ScaleTooLarge",
                    {"--out", "@i.png", "--scale", "65"},
                    "--scale takes a whole number from 1 to 64, not '65'"},
        RefusedCase{"ScaleNotANumber",
                    {"--out", "@i.png", "--scale=2x"},
                    "--scale takes a whole number from 1 to 64, not '2x'"},
        RefusedCase{"ScaleNegative",
                    {"--out", "@i.png", "--scale", "-2"},
                    "--scale takes a whole number from 1 to 64, not '-2'"},
        RefusedCase{"ScaleTwice",
                    {"--out", "@i.png", "--scale", "2", "--scale", "3"},
                    "option --scale given twice"},
        RefusedCase{
            "ScaleWithoutValue", {"--out", "@i.png", "--scale"}, "option --scale needs a value"},
        RefusedCase{
            "UnknownExtension",
            {"--out", "@i.jpg"},
            "icon writes a .png, .gif or .webp file (by --out's extension), not a .jpg file"},
        RefusedCase{"FramesOfAGif",
                    {"--out", "@i.gif", "--frames"},
                    "--frames writes a PNG file for each frame, not a .gif file (which animates "
                    "them)"},
        RefusedCase{"FramesOfAWebp",
                    {"--out", "@i.WebP", "--frames"},
                    "--frames writes a PNG file for each frame, not a .webp file (which animates "
                    "them)"},
        RefusedCase{"IndexedGif",
                    {"--out", "@i.gif", "--indexed"},
                    "--indexed writes an indexed PNG file, not a .gif file"},
        RefusedCase{"IndexedWebp",
                    {"--out", "@i.webp", "--indexed"},
                    "--indexed writes an indexed PNG file, not a .webp file"},
        RefusedCase{"FramesToStandardOutput",
                    {"--out", "-", "--frames"},
                    "--frames writes a file for each frame, which standard output cannot take"},
        RefusedCase{"TransparentTakesNoValue",
                    {"--out", "@i.png", "--transparent=yes"},
                    "option --transparent takes no value"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The new options are icon's alone.
TEST(CliIcon, ItsPictureOptionsApplyToNoOtherCommand) {
  Fixture run;
  // --scale comes with a value so that the complaint is about the command and not about a missing
  // value.
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--frames"}, {"--transparent"}, {"--scale", "2"}}) {
    // a.mcr is not created, so the usage error also shows that the option is refused before the
    // absent card is reported.
    std::vector<std::string> args = {"export", run.File("a.mcr"), "--entry",
                                     "1",      "--out",           run.File("b.mcs")};
    args.insert(args.end(), option.begin(), option.end());
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitUsage) << r;
    EXPECT_TRUE(
        HasLine(r.err, "mekoru-cli: option " + option.front() + " does not apply to export"))
        << r;
  }
}

}  // namespace
