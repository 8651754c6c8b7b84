#pragma once
// The animated pictures mekoru-cli writes of a save's icon: a GIF (giflib) in the save's own
// palette, and a lossless WebP (libwebpmux's animation encoder) in colours. Both loop forever;
// a single frame makes a still picture.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cli {

// The bytes of a GIF file of frames of width x height palette indices each (row by row), with
// a colour map of the 16 colours of palette (0x00RRGGBB). delayCentiseconds: each frame's time
// when there are several; transparentIndex: the index drawn transparent (each frame then
// cleared to the background before the next), -1 for none. Throws std::invalid_argument for
// no frames or sizes that do not match, std::runtime_error with giflib's reason.
std::vector<std::uint8_t> EncodeGif(int width, int height,
                                    std::span<const std::vector<std::uint8_t>> frames,
                                    const std::array<std::uint32_t, 16>& palette,
                                    int delayCentiseconds, int transparentIndex);

// The bytes of a lossless WebP file of frames of width x height pixels each, given as
// 0xAARRGGBB row by row; delayMilliseconds: each frame's time when there are several. Throws
// std::invalid_argument for no frames or sizes that do not match, std::runtime_error with
// libwebp's reason.
std::vector<std::uint8_t> EncodeWebp(int width, int height,
                                     std::span<const std::vector<std::uint32_t>> frames,
                                     int delayMilliseconds);

}  // namespace cli
