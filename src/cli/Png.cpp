#include "cli/Png.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace cli {

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint32_t> pixels,
                                    bool alpha) {
  if (width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("EncodePng: pixel count does not match the size");

  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.size() * (alpha ? 4 : 3));
  for (const std::uint32_t p : pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p));
    if (alpha) rgb.push_back(static_cast<std::uint8_t>(p >> 24));
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const auto fail = [&image]() {
    const std::string reason = image.message;
    png_image_free(&image);
    return std::runtime_error("cannot encode the PNG image: " + reason);
  };
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) throw fail();
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
    throw fail();
  out.resize(size);
  return out;
}

}  // namespace cli
