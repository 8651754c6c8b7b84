#pragma once
// The layout of a freshly formatted memory card, for an image that has to become a card before
// anything is written into it.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/CardLayout.h"

namespace card {

// XOR of bytes 0..126 of a frame: the check byte a system frame carries at byte 127.
std::uint8_t FrameChecksum(const Frame& frame);

// Lays out a freshly formatted card in image: the header frame ("MC", zeros, check byte), the
// 15 directory frames free (state 0xA0, size 0, next 0xFFFF), the broken-frame list (frames
// 16..35) empty, frame 63 of block 0 a copy of the header, every check byte correct. Every other
// byte of the image, the save blocks included, becomes zero.
void FormatCard(CardImage& image);

// The card's broken-frame list: block 0, frames 16..35, each of the 20 naming in its bytes 0..3
// (little-endian) a frame that has gone bad, as block * 64 + frame (0xFFFFFFFF: none). The
// console then reads and writes that frame at the replacement frame of the same place in block
// 0, frames 36..55. A list frame whose check byte (byte 127) is wrong names nothing, nor do
// frames no console replaces (beyond the card, the header frame 0, the list, the replacement
// frames and frames 56..63 of block 0); a frame named twice is replaced by its first place.
class BrokenFrames {
 public:
  static constexpr int kListFirst = 16;
  static constexpr int kReplacementFirst = 36;
  static constexpr int kSlots = 20;

  // The list as image holds it (a whole card image; frames 16..35 of block 0).
  static BrokenFrames Of(std::span<const std::uint8_t> image);
  // Place slot (0..19) from its list frame (block 0, frame 16 + slot: 128 bytes).
  void SetSlot(int slot, std::span<const std::uint8_t> listFrame);

  // Where frame (block, frame) is kept: (0, its replacement frame) when the list names it,
  // otherwise itself.
  std::pair<std::uint8_t, std::uint8_t> Where(std::uint8_t block, std::uint8_t frame) const;
  // Of(image).Where(block, frame), looked up in image's list frames without making the list:
  // the card accessors ask it for every frame they fetch.
  static std::pair<std::uint8_t, std::uint8_t> WhereIn(std::span<const std::uint8_t> image,
                                                       std::uint8_t block, std::uint8_t frame);
  // Whether every slot of image's list holds 0xFFFFFFFF, as on nearly every card: then the list
  // names no frame (the converse does not hold: a slot may name nothing in other ways).
  static bool HoldsNone(std::span<const std::uint8_t> image);
  bool Empty() const;

  struct Replacement {
    int block = 0;
    int frame = 0;
    int replacement = 0;  // the frame of block 0 it is kept at
  };
  // Every frame replaced, in the list's order.
  std::vector<Replacement> Replacements() const;

 private:
  static constexpr std::uint16_t kNone = 0xFFFF;
  // The frame number a list frame names (128 bytes), or kNone: none, a wrong check byte, or a
  // frame no console replaces.
  static std::uint16_t Named(std::span<const std::uint8_t> listFrame);
  std::array<std::uint16_t, kSlots> named_ = [] {
    std::array<std::uint16_t, kSlots> none{};
    none.fill(kNone);
    return none;
  }();
};

// Bringing back a deleted save: the directory frames to write, or why it cannot come back.
struct UndeletePlan {
  std::vector<std::pair<std::uint8_t, Frame>> writes;  // (entry, its directory frame)
  std::string refusal;                                 // empty when the save can come back
  // The chain's pointers were gone (another tool cleared them) and the chain was made again
  // from the blocks' states and the size field, its middle blocks taken in ascending order.
  bool rebuilt = false;
};

// Plans bringing back the deleted save whose first block is entry head. directory holds the 15
// directory frames (index = entry; index 0 unused); title(e) gives the title bytes of the
// title frame of block e (92 bytes). Deleting changed only each block's state byte (0x5n to
// 0xAn) and its check byte, so changing them back makes the directory what it was before the
// delete. Where the chain's pointers are gone (the first block's next is the end while its size
// field counts more blocks), the chain is rebuilt from the blocks' states: the deleted middle
// blocks in ascending order, as many as the size field asks for, then the first deleted last
// block, their pointers written anew. The writes run from the last block to the first, so an
// undelete cut short leaves the save deleted and can be run again: a block counts as in use only
// when a live save's chain reaches it. Refused when head holds no deleted first block, when a block
// of its chain is in use or has been cleared (its state no longer that of a later block, or the
// chain runs off the card or onto itself), when the chain is shorter or longer than the size field
// says or not enough deleted blocks are left for it, or when a save on the card has the same title.
UndeletePlan PlanUndelete(const std::array<Frame, kEntryCount + 1>& directory, std::uint8_t head,
                          const std::function<std::string(std::uint8_t)>& title);

}  // namespace card
