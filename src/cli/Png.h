#pragma once
// A small PNG writer for the icon strips mekoru-cli puts out: 8-bit RGB, no interlace, the image
// data in stored (uncompressed) deflate blocks, so no compression library is needed. Any PNG
// reader takes the result.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cli {

// The CRC-32 of PNG chunks (ISO 3309 polynomial, reflected), and the Adler-32 of zlib streams.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);
std::uint32_t Adler32(std::span<const std::uint8_t> data);

// The bytes of a PNG file of width x height pixels, given as 0x00RRGGBB row by row, top row
// first. width and height are at least 1.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint32_t> pixels);

}  // namespace cli
