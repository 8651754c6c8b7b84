#include "cli/IconImage.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace cli {

namespace {

constexpr std::uint16_t kSemiTransparent = 0x8000;

std::uint16_t PaletteEntry(std::uint32_t rgb, std::uint16_t previous) {
  const auto r = static_cast<std::uint16_t>((rgb >> 19) & 0x1F);
  const auto g = static_cast<std::uint16_t>((rgb >> 11) & 0x1F);
  const auto b = static_cast<std::uint16_t>((rgb >> 3) & 0x1F);
  return static_cast<std::uint16_t>(r | (g << 5) | (b << 10) | (previous & kSemiTransparent));
}

// The reading of a PNG file from memory, for libpng.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->bytes.size() - reader->at < length) png_error(png, "the file ends too soon");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

void ReportError(png_structp png, png_const_charp message) {
  auto* reason = static_cast<std::string*>(png_get_error_ptr(png));
  *reason = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The whole reading, in C terms: no object with a destructor lives across the setjmp (the
// caller owns the buffers).
bool ReadPng(Reader& reader, std::string& reason, Picture& out, std::vector<std::uint8_t>& rows,
             std::vector<std::uint32_t>& palette, std::vector<png_bytep>& pointers, int& channels) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, ReportError, IgnoreWarning);
  if (png == nullptr) {
    reason = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  png_set_user_limits(png, 4096, 4096);
  png_read_info(png, info);
  const png_byte type = png_get_color_type(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    for (int i = 0; i < count; ++i)
      palette.push_back((std::uint32_t{entries[i].red} << 16) |
                        (std::uint32_t{entries[i].green} << 8) | entries[i].blue);
    if (depth < 8) png_set_packing(png);
    channels = 1;
  } else {
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth < 8) png_set_expand(png);
    if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    channels = 3;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  const std::size_t stride = png_get_rowbytes(png, info);
  rows.resize(stride * static_cast<std::size_t>(out.height));
  pointers.resize(static_cast<std::size_t>(out.height));
  for (std::size_t y = 0; y < pointers.size(); ++y) pointers[y] = rows.data() + y * stride;
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

SaveIcon IconFromFrames(const card::Frame& title, std::span<const card::Frame> iconFrames) {
  SaveIcon icon;
  for (std::size_t i = 0; i < icon.palette.size(); ++i)
    icon.palette[i] = static_cast<std::uint16_t>(title[card::kTitlePalette + 2 * i] |
                                                 (title[card::kTitlePalette + 2 * i + 1] << 8));
  for (const card::Frame& f : iconFrames) {
    auto& pixels = icon.frames.emplace_back();
    for (std::size_t i = 0; i < kIconFramePixels / 2; ++i) {
      pixels[2 * i] = f[i] & 0x0F;
      pixels[2 * i + 1] = f[i] >> 4;
    }
  }
  return icon;
}

void IconToFrames(const SaveIcon& icon, card::Frame& title, std::span<card::Frame> iconFrames) {
  for (std::size_t i = 0; i < icon.palette.size(); ++i) {
    title[card::kTitlePalette + 2 * i] = static_cast<std::uint8_t>(icon.palette[i]);
    title[card::kTitlePalette + 2 * i + 1] = static_cast<std::uint8_t>(icon.palette[i] >> 8);
  }
  for (std::size_t k = 0; k < iconFrames.size() && k < icon.frames.size(); ++k)
    for (std::size_t i = 0; i < kIconFramePixels / 2; ++i)
      iconFrames[k][i] = static_cast<std::uint8_t>((icon.frames[k][2 * i] & 0x0F) |
                                                   (icon.frames[k][2 * i + 1] << 4));
}

std::vector<std::uint8_t> StripIndices(const SaveIcon& icon) {
  const std::size_t width = kIconSide * icon.frames.size();
  std::vector<std::uint8_t> indices(width * kIconSide);
  for (std::size_t k = 0; k < icon.frames.size(); ++k)
    for (std::size_t y = 0; y < kIconSide; ++y)
      for (std::size_t x = 0; x < kIconSide; ++x)
        indices[y * width + k * kIconSide + x] = icon.frames[k][y * kIconSide + x];
  return indices;
}

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           const std::array<std::uint16_t, 16>& palette,
                                           bool transparent) {
  if (width < 1 || height < 1 ||
      indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("EncodeIndexedPng: index count does not match the size");
  std::vector<std::uint8_t> colourMap;
  for (const std::uint16_t entry : palette) {
    const std::uint32_t rgb = card::PaletteColour(entry);
    colourMap.push_back(static_cast<std::uint8_t>(rgb >> 16));
    colourMap.push_back(static_cast<std::uint8_t>(rgb >> 8));
    colourMap.push_back(static_cast<std::uint8_t>(rgb));
    if (transparent) colourMap.push_back(entry == 0 ? 0 : 255);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = transparent ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  const auto fail = [&image]() {
    const std::string reason = image.message;
    png_image_free(&image);
    return std::runtime_error("cannot encode the PNG image: " + reason);
  };
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, colourMap.data()))
    throw fail();
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, indices.data(), 0, colourMap.data()))
    throw fail();
  out.resize(size);
  return out;
}

std::optional<Picture> DecodePicture(std::span<const std::uint8_t> bytes, std::string& reason) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    reason = "not a PNG file";
    return std::nullopt;
  }
  Reader reader{bytes};
  Picture picture;
  std::vector<std::uint8_t> rows;
  std::vector<std::uint32_t> palette;
  std::vector<png_bytep> pointers;
  int channels = 0;
  if (!ReadPng(reader, reason, picture, rows, palette, pointers, channels)) return std::nullopt;
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  if (channels == 1) {
    picture.palette = std::move(palette);
    picture.indices = std::move(rows);
    picture.indices.resize(count);
  } else {
    picture.colours.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      picture.colours.push_back((std::uint32_t{rows[3 * i]} << 16) |
                                (std::uint32_t{rows[3 * i + 1]} << 8) | rows[3 * i + 2]);
  }
  return picture;
}

bool IsIconStrip(const Picture& picture) {
  return picture.height == kIconSide && picture.width % kIconSide == 0 && picture.width > 0;
}

std::optional<SaveIcon> IconFromPictures(std::span<const Picture> pictures, int want,
                                         const std::array<std::uint16_t, 16>& previous,
                                         std::string& reason) {
  int given = 0;
  for (const Picture& p : pictures) {
    if (!IsIconStrip(p)) {
      reason = "a picture of " + std::to_string(p.width) + "x" + std::to_string(p.height) +
               " pixels is no 16x16 icon frame nor a strip of them";
      return std::nullopt;
    }
    given += p.width / kIconSide;
  }
  if (given != want) {
    reason = "the pictures hold " + std::to_string(given) + " icon frame(s); the save has " +
             std::to_string(want) + " (the frames after them hold the game's data)";
    return std::nullopt;
  }

  SaveIcon icon;
  icon.palette = previous;
  // One palette shared by every picture: taken as it is, index for index.
  const bool indexed = std::all_of(pictures.begin(), pictures.end(), [&](const Picture& p) {
    return p.palette && *p.palette == *pictures.front().palette;
  });
  std::vector<std::uint32_t> colours;  // without a shared palette: the colours, in first use
  if (indexed) {
    const std::vector<std::uint32_t>& own = *pictures.front().palette;
    if (own.size() > icon.palette.size()) {
      reason = "the pictures' palette has " + std::to_string(own.size()) +
               " colours; an icon has at most 16";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < own.size(); ++i)
      icon.palette[i] = PaletteEntry(own[i], previous[i]);
  }
  for (const Picture& p : pictures) {
    for (int k = 0; k < p.width / kIconSide; ++k) {
      auto& frame = icon.frames.emplace_back();
      for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                                 static_cast<std::size_t>(k * kIconSide + x);
          std::uint8_t index = 0;
          if (indexed) {
            index = p.indices[at];
            if (index >= p.palette->size()) {
              reason = "a pixel has colour " + std::to_string(index) + ", beyond the palette";
              return std::nullopt;
            }
          } else {
            const std::uint32_t c =
                p.palette
                    ? (*p.palette)[std::min<std::size_t>(p.indices[at], p.palette->size() - 1)]
                    : p.colours[at];
            const auto found = std::find(colours.begin(), colours.end(), c);
            index = static_cast<std::uint8_t>(found - colours.begin());
            if (found == colours.end()) colours.push_back(c);
          }
          frame[static_cast<std::size_t>(y) * kIconSide + static_cast<std::size_t>(x)] = index;
        }
      }
    }
  }
  if (!indexed) {
    if (colours.size() > icon.palette.size()) {
      reason = "the pictures have " + std::to_string(colours.size()) +
               " colours; an icon has at most 16";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < colours.size(); ++i)
      icon.palette[i] = PaletteEntry(colours[i], previous[i]);
  }
  return icon;
}

}  // namespace cli
