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

void PutFrame(CardImage& image, int frame, Frame data) {
  data[kDirChecksum] = FrameChecksum(data);
  std::copy(data.begin(), data.end(),
            image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(0, frame)));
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
  PutFrame(image, kHeaderFrame, header);
  PutFrame(image, kHeaderCopyFrame, header);

  Frame freeEntry{};
  freeEntry[kDirState] = kStateFree;
  freeEntry[kDirNext] = 0xFF;
  freeEntry[kDirNext + 1] = 0xFF;
  for (int e = 1; e <= kEntryCount; ++e) PutFrame(image, e, freeEntry);

  Frame broken{};
  std::fill_n(broken.begin(), 4, std::uint8_t{0xFF});  // no broken frame recorded
  broken[kDirNext] = 0xFF;
  broken[kDirNext + 1] = 0xFF;
  for (int f = kBrokenListFirst; f <= kBrokenListLast; ++f) PutFrame(image, f, broken);
}

}  // namespace card
