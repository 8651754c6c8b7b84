#pragma once
// Building and comparing expected card images in tests: whole blocks copied between images,
// directory frames with a byte changed, the image in a file, and an image comparison that names
// the first difference. Frames are read and written with card::GetFrame and card::PutFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "layout/CardLayout.h"
#include "support/CardBuilder.h"

namespace testsupport {

inline void CopyBlock(card::CardImage& target, int targetBlock, const card::CardImage& source,
                      int sourceBlock) {
  for (int f = 0; f < card::kFramesPerBlock; ++f)
    card::PutFrame(target, targetBlock, f, card::GetFrame(source, sourceBlock, f));
}

// A directory frame with one byte changed and its check byte recomputed from scratch.
inline card::Frame WithByte(card::Frame dir, int offset, std::uint8_t value) {
  dir[static_cast<std::size_t>(offset)] = value;
  dir[card::kDirChecksum] = CardBuilder::Checksum(dir);
  return dir;
}

// A directory frame with its next byte changed (and its check byte recomputed).
inline card::Frame Relinked(const card::Frame& dir, std::uint8_t next) {
  return WithByte(dir, card::kDirNext, next);
}

// The card image in the file at path (its first 131072 bytes; a file of another size fails the
// test).
inline card::CardImage ImageFromFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = CardBuilder::ReadFile(path);
  card::CardImage image{};
  EXPECT_EQ(bytes.size(), image.size()) << path;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

// Equal images, or the first difference as block / frame / byte.
inline ::testing::AssertionResult SameImage(const card::CardImage& actual,
                                            const card::CardImage& expected) {
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (diff.first == actual.end()) return ::testing::AssertionSuccess();
  const auto offset = static_cast<std::size_t>(diff.first - actual.begin());
  std::ostringstream out;
  out << "images differ first at block " << offset / card::kBlockSize << " frame "
      << (offset % card::kBlockSize) / card::kFrameSize << " byte " << offset % card::kFrameSize
      << ": 0x" << std::hex << int(*diff.first) << " instead of 0x" << int(*diff.second);
  return ::testing::AssertionFailure() << out.str();
}

}  // namespace testsupport
