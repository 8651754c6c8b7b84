#pragma once
// The PNG files mekoru-cli writes (the icon strips): 8-bit RGB, or RGBA, compressed by libpng.
#include <cstdint>
#include <span>
#include <vector>

namespace cli {

// The bytes of a PNG file of width x height pixels, given as 0x00RRGGBB row by row, top row
// first; with alpha as 0xAARRGGBB, written with their opacity. width and height are at least 1;
// throws std::invalid_argument otherwise, and std::runtime_error with libpng's reason when it
// cannot encode.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint32_t> pixels,
                                    bool alpha = false);

}  // namespace cli
