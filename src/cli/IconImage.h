#pragma once
// A save's icon as pictures and back: its 16-colour palette (in the save's title frame) and its
// icon frames (16 x 16 pixels of 4 bits each), the indexed PNG files that hold them as they are,
// and the mapping of any PNG picture onto a palette of at most 16 colours.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/CardLayout.h"

namespace cli {

inline constexpr int kIconSide = 16;
inline constexpr std::size_t kIconFramePixels = 256;

// How long the console shows each frame of an animated icon, in frames of a PAL console (50 a
// second), by the icon frames the save's icon flag gives: 16 for two, 11 for three (and more);
// 0 for one, a still icon.
constexpr int IconFrameFields(int frames) { return frames <= 1 ? 0 : frames == 2 ? 16 : 11; }

struct SaveIcon {
  std::array<std::uint16_t, 16> palette{};                         // as the title frame holds it
  std::vector<std::array<std::uint8_t, kIconFramePixels>> frames;  // palette indices, row by row
};

// The icon of a save from its title frame and its icon frames (as many as it has).
SaveIcon IconFromFrames(const card::Frame& title, std::span<const card::Frame> iconFrames);
// Puts icon into the title frame's palette and into the icon frames (one per icon frame).
void IconToFrames(const SaveIcon& icon, card::Frame& title, std::span<card::Frame> iconFrames);

// The palette indices of icon's frames side by side, row by row (16 x n by 16).
std::vector<std::uint8_t> StripIndices(const SaveIcon& icon);

// The bytes of an 8-bit indexed PNG of width x height palette indices (row by row) with the
// 16 colours of palette; transparent: the colour 0x0000 (the console's transparent colour) is
// written fully transparent.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> indices,
                                           const std::array<std::uint16_t, 16>& palette,
                                           bool transparent);

// A PNG file read back: its size, and either its own palette with an index per pixel (an
// indexed PNG) or a 0x00RRGGBB colour per pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::optional<std::vector<std::uint32_t>> palette;  // 0x00RRGGBB, the file's own order
  std::vector<std::uint8_t> indices;                  // with a palette
  std::vector<std::uint32_t> colours;                 // without one
};
// Reads a PNG file's bytes; nullopt and reason when they are no PNG libpng can read.
std::optional<Picture> DecodePicture(std::span<const std::uint8_t> bytes, std::string& reason);

// Whether the picture is an icon frame or a strip of them side by side: 16 pixels high, a whole
// number of 16-pixel frames wide.
bool IsIconStrip(const Picture& picture);

// The icon the pictures make, frames of 16 x 16 each, a picture 16 pixels high holding one frame
// or more side by side. want: the icon frames the save has; the pictures must give exactly that
// many. previous: the save's palette now, whose top bits (the console's semi-transparency) each
// slot keeps. An indexed picture's palette is taken as it is (all pictures then share it);
// others are mapped to at most 16 colours. nullopt and reason when they do not fit.
std::optional<SaveIcon> IconFromPictures(std::span<const Picture> pictures, int want,
                                         const std::array<std::uint16_t, 16>& previous,
                                         std::string& reason);

}  // namespace cli
