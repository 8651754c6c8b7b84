#include "card/CardFormat.h"

#include <algorithm>

namespace card {

namespace {

// Directory block frames of a formatted card.
constexpr int kHeaderFrame = 0;
constexpr int kBrokenListFirst = 16;  // frames 16..35: the broken-frame list
constexpr int kBrokenListLast = 35;
constexpr int kHeaderCopyFrame = 63;
constexpr std::uint8_t kStateFree = 0xA0;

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
  if (state(head) != (kStateFreeBase | 0x01)) {
    plan.refusal = "entry " + std::to_string(head) + " holds no deleted save";
    return plan;
  }
  std::vector<std::uint8_t> chain{head};
  for (std::uint8_t next = directory[head][kDirNext]; next != kNextEnd;
       next = directory[chain.back()][kDirNext]) {
    const int e = next + 1;
    if (e > kEntryCount || std::find(chain.begin(), chain.end(), e) != chain.end()) {
      plan.refusal = "its chain of blocks is broken after entry " + std::to_string(chain.back());
      return plan;
    }
    const std::uint8_t s = state(e);
    if (s == 0x51 || s == 0x52 || s == 0x53) {
      plan.refusal = "block " + std::to_string(e) + " of its chain is in use by another save";
      return plan;
    }
    if (s != (kStateFreeBase | 0x02) && s != (kStateFreeBase | 0x03)) {
      plan.refusal = "block " + std::to_string(e) + " of its chain no longer holds it";
      return plan;
    }
    chain.push_back(static_cast<std::uint8_t>(e));
  }
  const std::string own = title(head);
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) {
    if (state(e) == kStateFirst && title(e) == own) {
      plan.refusal = "its title is already on the card, at entry " + std::to_string(e);
      return plan;
    }
  }
  for (const std::uint8_t e : chain) {
    Frame dir = directory[e];
    PatchDirByte(dir, kDirState, static_cast<std::uint8_t>(0x50 | (dir[kDirState] & 0x0F)));
    plan.writes.emplace_back(e, dir);
  }
  return plan;
}

}  // namespace card
