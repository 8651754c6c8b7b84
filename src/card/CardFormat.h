#pragma once
// The layout of a freshly formatted memory card, for an image that has to become a card before
// anything is written into it.
#include <cstdint>

#include "card/CardLayout.h"

namespace card {

// XOR of bytes 0..126 of a frame: the check byte a system frame carries at byte 127.
std::uint8_t FrameChecksum(const Frame& frame);

// Lays out a freshly formatted card in image: the header frame ("MC", zeros, check byte), the
// 15 directory frames free (state 0xA0, size 0, next 0xFFFF), the broken-frame list (frames
// 16..35) empty, frame 63 of block 0 a copy of the header, every check byte correct. Every other
// byte of the image, the save blocks included, becomes zero.
void FormatCard(CardImage& image);

}  // namespace card
