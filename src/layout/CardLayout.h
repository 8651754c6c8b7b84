#pragma once
// The memory card as the system reads and writes it: 16 blocks of 64 frames of 128 bytes.
// Block 0 is the directory block; directory entry e (1..15) describes block e. Only the fields
// named here are interpreted; everything else is carried byte for byte as whole frames.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace card {

inline constexpr int kFrameSize = 128;
inline constexpr int kFramesPerBlock = 64;
inline constexpr int kBlockCount = 16;
inline constexpr int kBlockSize = kFrameSize * kFramesPerBlock;  // 8192
inline constexpr int kCardSize = kBlockSize * kBlockCount;       // 131072
inline constexpr int kEntryCount = 15;                           // entries 1..15

using Frame = std::array<std::uint8_t, kFrameSize>;
using CardImage = std::array<std::uint8_t, kCardSize>;

// Offset of frame (block, frame) in a card image.
constexpr std::size_t FrameOffset(int block, int frame) {
  return static_cast<std::size_t>(block) * kBlockSize +
         static_cast<std::size_t>(frame) * kFrameSize;
}
// The frame (block, frame) of a card image (kCardSize bytes, or more), and writing one there.
inline Frame GetFrame(std::span<const std::uint8_t> image, int block, int frame) {
  Frame f;  // every byte is copied in
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(block, frame)), kFrameSize,
              f.begin());
  return f;
}
inline void PutFrame(std::span<std::uint8_t> image, int block, int frame, const Frame& data) {
  std::copy(data.begin(), data.end(),
            image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(block, frame)));
}
// Frame number on the link: block * 64 + frame (0..1023).
constexpr std::uint16_t FrameAddress(int block, int frame) {
  return static_cast<std::uint16_t>(block * kFramesPerBlock + frame);
}
// The frame number as the two bytes the card's commands send, high byte first.
struct AddressBytes {
  std::uint8_t hi;
  std::uint8_t lo;
};
constexpr AddressBytes FrameAddressBytes(int block, int frame) {
  const std::uint16_t address = FrameAddress(block, frame);
  return {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF)};
}

// Card header (block 0, frame 0): begins with "MC".
inline constexpr std::uint8_t kHeaderMagic0 = 'M';
inline constexpr std::uint8_t kHeaderMagic1 = 'C';

// Directory frame (block 0, frame e).
inline constexpr int kDirState = 0;       // the block's state, below
inline constexpr int kDirSize = 4;        // save size in bytes, little-endian (4 bytes)
inline constexpr int kDirNext = 8;        // next block index 0..14, 0xFF = last block
inline constexpr int kDirChecksum = 127;  // XOR of bytes 0..126
// Block states: the blocks of a save are 0x5n; deleting one writes 0xA0 | n, so a deleted
// save's blocks are 0xAn with the n they had, and bringing it back writes 0x50 | n again.
inline constexpr std::uint8_t kStateInUseBase = 0x50;
inline constexpr std::uint8_t kStateFreeBase = 0xA0;
inline constexpr std::uint8_t kStateFirst = 0x51;   // the first block of a save
inline constexpr std::uint8_t kStateMiddle = 0x52;  // a later block with one after it
inline constexpr std::uint8_t kStateLast = 0x53;    // the last block of a save of two or more
inline constexpr std::uint8_t kStateFree = kStateFreeBase;  // free, never used
constexpr std::uint8_t DeletedStateOf(std::uint8_t state) {
  return static_cast<std::uint8_t>(kStateFreeBase | (state & 0x0F));
}
constexpr std::uint8_t RestoredStateOf(std::uint8_t state) {
  return static_cast<std::uint8_t>(kStateInUseBase | (state & 0x0F));
}
constexpr bool IsInUseState(std::uint8_t state) { return (state & 0xF0) == kStateInUseBase; }
inline constexpr std::uint8_t kStateDeletedFirst = DeletedStateOf(kStateFirst);    // 0xA1
inline constexpr std::uint8_t kStateDeletedMiddle = DeletedStateOf(kStateMiddle);  // 0xA2
inline constexpr std::uint8_t kStateDeletedLast = DeletedStateOf(kStateLast);      // 0xA3
inline constexpr std::uint8_t kNextEnd = 0xFF;

// The broken-frame list: directory frames 16..35.
inline constexpr int kBrokenListFirst = 16;
inline constexpr int kBrokenListLast = 35;

// Title frame (block h, frame 0 of a save's head h).
inline constexpr int kTitleIconFlag = 2;  // low 4 bits: icon frame count
inline constexpr int kTitleText = 4;      // 92 bytes of Shift-JIS
inline constexpr int kTitleLength = 92;
inline constexpr int kTitlePalette = 96;  // 16 little-endian 16-bit colours

// Link word of an entry.
//   0                              not part of a recognised save
//   0x10000 + next * 257           first block (upper bits 1)
//   0x100000 + head * 256 + next   continuation (upper bits 0x10)
inline constexpr std::uint32_t kLinkFirst = 1;
inline constexpr std::uint32_t kLinkContinuation = 0x10;
constexpr bool IsFirstBlock(std::uint32_t link) { return (link >> 16) == kLinkFirst; }
constexpr bool IsContinuation(std::uint32_t link) { return (link >> 16) == kLinkContinuation; }
constexpr std::uint8_t LinkNext(std::uint32_t link) {
  return static_cast<std::uint8_t>(link & 0xFF);
}
constexpr std::uint8_t LinkHead(std::uint32_t link) {
  return static_cast<std::uint8_t>((link >> 8) & 0xFF);
}
constexpr std::uint32_t FirstBlockLink(std::uint8_t next) { return 0x10000u + next * 257u; }
constexpr std::uint32_t ContinuationLink(std::uint8_t head, std::uint8_t next) {
  return 0x100000u + head * 256u + next;
}

// Block count of a directory frame: size bits 13..20, as an 8-bit value.
constexpr std::uint8_t BlockCount(const Frame& dir) {
  return static_cast<std::uint8_t>((dir[6] * 8 + dir[5] / 32) % 256);
}

// Changes one byte of a directory frame and keeps its check byte (127) in step.
inline void PatchDirByte(Frame& dir, int offset, std::uint8_t value) {
  const std::uint8_t old = dir[static_cast<std::size_t>(offset)];
  dir[static_cast<std::size_t>(offset)] = value;
  dir[kDirChecksum] = static_cast<std::uint8_t>(dir[kDirChecksum] ^ old ^ value);
}

// A palette entry (5 bits each of red, green, blue) as a 0x00RRGGBB colour, each component
// shifted left by 3.
constexpr std::uint32_t PaletteColour(std::uint16_t entry) {
  const std::uint32_t r = (entry & 0x1Fu) << 3;
  const std::uint32_t g = ((entry >> 5) & 0x1Fu) << 3;
  const std::uint32_t b = ((entry >> 10) & 0x1Fu) << 3;
  return (r << 16) | (g << 8) | b;
}

// One frame transfer over the link.
struct TMem_data {
  Frame Data{};
  bool Ok = true;
  std::string ErrText;
  // What the device answered besides the data, for a trace of the transfer: the check byte it
  // sent with a frame read and the byte that ended its answer (the card's end byte; a DexDrive's
  // answer code), -1 for a byte that did not come.
  std::int16_t CheckByte = -1;
  std::int16_t EndByte = -1;
};

// The per-entry tables of one card, indexed by entry 1..15 (index 0 is unused and never
// written).
struct TBlockinf {
  std::array<std::string, kEntryCount + 1> Titles{};
  std::array<std::uint32_t, kEntryCount + 1> Links{};
};

}  // namespace card
