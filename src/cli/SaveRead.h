#pragma once
// Frames and whole saves read through a card view (an image or the card), each frame read again
// as the retry answers allow.
#include <cstdint>
#include <optional>
#include <string>

#include "card/ImageFormats.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"

namespace cli {

// One frame through the view; nullopt when it cannot be read.
std::optional<card::Frame> ReadFrame(core::CardCore& core, std::uint8_t block, std::uint8_t frame);

// The save whose first block is entry e: its directory frame and its blocks in chain order.
std::optional<card::SingleSave> ReadSave(core::CardCore& core, std::uint8_t e);

// The save's file name as its directory frame holds it (bytes 10..29, up to the first zero).
std::string RawFileName(const card::Frame& dir);

}  // namespace cli
