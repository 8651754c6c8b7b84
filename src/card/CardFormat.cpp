#include "card/CardFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace card {

namespace {

// Directory block frames of a formatted card.
constexpr int kHeaderFrame = 0;
constexpr int kHeaderCopyFrame = 63;

// Writes directory frame frame with its check byte.
void PutDirFrame(CardImage& image, int frame, Frame data) {
  data[kDirChecksum] = FrameChecksum(data);
  PutFrame(image, 0, frame, data);
}

}  // namespace

std::uint8_t FrameChecksum(const Frame& frame) {
  std::uint8_t sum = 0;
  for (int i = 0; i < kDirChecksum; ++i)
    sum = static_cast<std::uint8_t>(sum ^ frame[static_cast<std::size_t>(i)]);
  return sum;
}

void FormatCard(CardImage& image) {
  image.fill(0);

  Frame header{};
  header[0] = kHeaderMagic0;
  header[1] = kHeaderMagic1;
  PutDirFrame(image, kHeaderFrame, header);
  PutDirFrame(image, kHeaderCopyFrame, header);

  Frame freeEntry{};
  freeEntry[kDirState] = kStateFree;
  freeEntry[kDirNext] = 0xFF;
  freeEntry[kDirNext + 1] = 0xFF;
  for (int e = 1; e <= kEntryCount; ++e) PutDirFrame(image, e, freeEntry);

  Frame broken{};
  std::fill_n(broken.begin(), 4, std::uint8_t{0xFF});  // no broken frame recorded
  broken[kDirNext] = 0xFF;
  broken[kDirNext + 1] = 0xFF;
  for (int f = kBrokenListFirst; f <= kBrokenListLast; ++f) PutDirFrame(image, f, broken);
}

namespace {

// The entries reached from the first block of a live save, following each chain as far as it
// runs on the card without meeting itself.
std::array<bool, kEntryCount + 1> ReachedFromLiveSaves(
    const std::array<Frame, kEntryCount + 1>& directory) {
  std::array<bool, kEntryCount + 1> reached{};
  for (int head = 1; head <= kEntryCount; ++head) {
    if (directory[static_cast<std::size_t>(head)][kDirState] != kStateFirst) continue;
    std::array<bool, kEntryCount + 1> seen{};
    for (int e = head; e >= 1 && e <= kEntryCount && !seen[static_cast<std::size_t>(e)];) {
      seen[static_cast<std::size_t>(e)] = true;
      reached[static_cast<std::size_t>(e)] = true;
      const std::uint8_t next = directory[static_cast<std::size_t>(e)][kDirNext];
      if (next == kNextEnd) break;
      e = next + 1;
    }
  }
  return reached;
}

// A later block of a deleted save: deleted (0xA2/0xA3), or brought back (0x52/0x53) by an
// undelete that was cut short before it reached the first block.
bool IsLaterBlockState(std::uint8_t s, bool last) {
  return last ? s == kStateDeletedLast || s == kStateLast
              : s == kStateDeletedMiddle || s == kStateMiddle;
}

// The chain of a save whose pointers another tool cleared: the head, its middle blocks in
// ascending order (the order is lost with the pointers), then its last block, taken from the
// deleted blocks no live save reaches: the first blocks - 2 middle ones and the first last one.
// Empty when there are not as many.
std::vector<std::uint8_t> RebuiltChain(const std::array<Frame, kEntryCount + 1>& directory,
                                       std::uint8_t head, int blocks,
                                       const std::array<bool, kEntryCount + 1>& reached) {
  std::vector<std::uint8_t> chain{head};
  std::optional<std::uint8_t> last;
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) {
    const std::uint8_t s = directory[e][kDirState];
    if (e == head || reached[e]) continue;
    if (IsLaterBlockState(s, false) && static_cast<int>(chain.size()) < blocks - 1)
      chain.push_back(e);
    else if (IsLaterBlockState(s, true) && !last)
      last = e;
  }
  if (static_cast<int>(chain.size()) != blocks - 1 || !last) return {};
  chain.push_back(*last);
  return chain;
}

}  // namespace

BrokenFrames BrokenFrames::Of(std::span<const std::uint8_t> image) {
  BrokenFrames list;
  if (image.size() < static_cast<std::size_t>(kBlockSize)) return list;
  for (int slot = 0; slot < kSlots; ++slot)
    list.SetSlot(slot, image.subspan(FrameOffset(0, kListFirst + slot), kFrameSize));
  return list;
}

std::uint16_t BrokenFrames::Named(std::span<const std::uint8_t> listFrame) {
  if (listFrame.size() < static_cast<std::size_t>(kFrameSize)) return kNone;
  const std::uint32_t n = std::uint32_t{listFrame[0]} | std::uint32_t{listFrame[1]} << 8 |
                          std::uint32_t{listFrame[2]} << 16 | std::uint32_t{listFrame[3]} << 24;
  if (n == 0xFFFFFFFF) return kNone;  // the common case, before the check byte is worked out
  std::uint8_t sum = 0;
  for (int i = 0; i < kDirChecksum; ++i) sum ^= listFrame[static_cast<std::size_t>(i)];
  if (sum != listFrame[kDirChecksum]) return kNone;
  const bool replaceable = n < static_cast<std::uint32_t>(kBlockCount * kFramesPerBlock) &&
                           (n >= static_cast<std::uint32_t>(kFramesPerBlock) ||
                            (n >= 1 && n <= static_cast<std::uint32_t>(kEntryCount)));
  return replaceable ? static_cast<std::uint16_t>(n) : kNone;
}

void BrokenFrames::SetSlot(int slot, std::span<const std::uint8_t> listFrame) {
  if (slot < 0 || slot >= kSlots) return;
  named_[static_cast<std::size_t>(slot)] = kNone;
  std::uint16_t named = Named(listFrame);
  for (int other = 0; other < slot && named != kNone; ++other)
    if (named_[static_cast<std::size_t>(other)] == named) named = kNone;
  named_[static_cast<std::size_t>(slot)] = named;
}

std::pair<std::uint8_t, std::uint8_t> BrokenFrames::WhereIn(std::span<const std::uint8_t> image,
                                                            std::uint8_t block,
                                                            std::uint8_t frame) {
  if (image.size() < static_cast<std::size_t>(kBlockSize)) return {block, frame};
  // The first slot naming the frame is the one Of's list keeps for it: a slot before it that
  // names it too names nothing (a wrong check byte), or it would be the first.
  const std::uint32_t address = std::uint32_t{block} * kFramesPerBlock + frame;
  const std::uint8_t* f = image.data() + FrameOffset(0, kListFirst);
  for (int slot = 0; slot < kSlots; ++slot, f += kFrameSize) {
    // Bytes 0..3, little-endian; the check byte only for a slot that names this frame.
    const std::uint32_t n = std::uint32_t{f[0]} | std::uint32_t{f[1]} << 8 |
                            std::uint32_t{f[2]} << 16 | std::uint32_t{f[3]} << 24;
    if (n == address && Named({f, static_cast<std::size_t>(kFrameSize)}) == address)
      return {std::uint8_t{0}, static_cast<std::uint8_t>(kReplacementFirst + slot)};
  }
  return {block, frame};
}

bool BrokenFrames::HoldsNone(std::span<const std::uint8_t> image) {
  if (image.size() < static_cast<std::size_t>(kBlockSize)) return true;
  // All 20 at once, without a branch: an all-ones word reads the same in any byte order.
  const std::uint8_t* const list = image.data() + FrameOffset(0, kListFirst);
  std::uint32_t all = 0xFFFFFFFFU;
#pragma GCC unroll 20
  for (int slot = 0; slot < kSlots; ++slot) {
    std::uint32_t n = 0;
    std::memcpy(&n, list + static_cast<std::ptrdiff_t>(slot) * kFrameSize, sizeof n);
    all &= n;
  }
  return all == 0xFFFFFFFFU;
}

std::pair<std::uint8_t, std::uint8_t> BrokenFrames::Where(std::uint8_t block,
                                                          std::uint8_t frame) const {
  const auto address = static_cast<std::uint16_t>(block * kFramesPerBlock + frame);
  for (int slot = 0; slot < kSlots; ++slot)
    if (named_[static_cast<std::size_t>(slot)] == address)
      return {std::uint8_t{0}, static_cast<std::uint8_t>(kReplacementFirst + slot)};
  return {block, frame};
}

bool BrokenFrames::Empty() const {
  return std::all_of(named_.begin(), named_.end(), [](std::uint16_t n) { return n == kNone; });
}

std::vector<BrokenFrames::Replacement> BrokenFrames::Replacements() const {
  std::vector<Replacement> out;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::uint16_t n = named_[static_cast<std::size_t>(slot)];
    if (n != kNone)
      out.push_back({n / kFramesPerBlock, n % kFramesPerBlock, kReplacementFirst + slot});
  }
  return out;
}

UndeletePlan PlanUndelete(const std::array<Frame, kEntryCount + 1>& directory, std::uint8_t head,
                          const std::function<std::string(std::uint8_t)>& title) {
  UndeletePlan plan;
  const auto state = [&](int e) { return directory[static_cast<std::size_t>(e)][kDirState]; };
  if (head < 1 || head > kEntryCount) {
    plan.refusal = "there is no entry " + std::to_string(head);
    return plan;
  }
  if (state(head) == kStateFirst) {
    plan.refusal = "entry " + std::to_string(head) + " holds a save that is not deleted";
    return plan;
  }
  if (state(head) != kStateDeletedFirst) {
    plan.refusal = "entry " + std::to_string(head) + " holds no deleted save";
    return plan;
  }
  const std::array<bool, kEntryCount + 1> reached = ReachedFromLiveSaves(directory);
  const int blocks = BlockCount(directory[head]);
  if (blocks < 1 || blocks > kEntryCount) {
    plan.refusal = "its size field says " + std::to_string(blocks) + " blocks";
    return plan;
  }
  std::vector<std::uint8_t> chain{head};
  if (directory[head][kDirNext] == kNextEnd && blocks > 1) {
    // Another tool cleared the pointers when it deleted the save: the blocks' states and the
    // size field are all that is left of the chain.
    chain = RebuiltChain(directory, head, blocks, reached);
    if (chain.empty()) {
      plan.refusal = "its chain's pointers are gone, and the card holds fewer than the " +
                     std::to_string(blocks - 2) +
                     " deleted middle block(s) and the deleted last block its size field asks "
                     "for";
      return plan;
    }
    plan.rebuilt = true;
  } else {
    for (std::uint8_t next = directory[head][kDirNext]; next != kNextEnd;
         next = directory[chain.back()][kDirNext]) {
      const int e = next + 1;
      if (e > kEntryCount || std::find(chain.begin(), chain.end(), e) != chain.end()) {
        plan.refusal = "its chain of blocks is broken after entry " + std::to_string(chain.back());
        return plan;
      }
      const std::uint8_t s = state(e);
      if (reached[static_cast<std::size_t>(e)]) {
        plan.refusal = "block " + std::to_string(e) + " of its chain is in use by another save";
        return plan;
      }
      if (!IsLaterBlockState(s, false) && !IsLaterBlockState(s, true)) {
        plan.refusal = "block " + std::to_string(e) + " of its chain no longer holds it";
        return plan;
      }
      chain.push_back(static_cast<std::uint8_t>(e));
    }
    if (static_cast<int>(chain.size()) != blocks) {
      plan.refusal = "its chain holds " + std::to_string(chain.size()) +
                     " block(s) where its size field says " + std::to_string(blocks);
      return plan;
    }
  }
  const std::string own = title(head);
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) {
    if (state(e) == kStateFirst && title(e) == own) {
      plan.refusal = "its title is already on the card, at entry " + std::to_string(e);
      return plan;
    }
  }
  // The last block first and the first block last: until the first block is written, the card
  // holds no save with missing blocks, and an undelete cut short can simply be run again.
  for (std::size_t i = chain.size(); i-- > 0;) {
    const std::uint8_t e = chain[i];
    Frame dir = directory[e];
    PatchDirByte(dir, kDirState, RestoredStateOf(dir[kDirState]));
    if (plan.rebuilt) {
      const bool last = i + 1 == chain.size();
      PatchDirByte(dir, kDirNext, last ? kNextEnd : static_cast<std::uint8_t>(chain[i + 1] - 1));
      PatchDirByte(dir, kDirNext + 1, last ? kNextEnd : 0);
    }
    plan.writes.emplace_back(e, dir);
  }
  return plan;
}

}  // namespace card
