#pragma once
// Helpers shared by the card view tests: putting a built card into a file view, looking at
// frames of an image and comparing whole images with a readable first difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "card/CardLayout.h"
#include "card/TMko_F_Ac.h"
#include "support/CardBuilder.h"
#include "view/CardCore.h"

namespace viewtest {

// Puts image into a file view (as a load would) and builds its items.
inline void ShowImage(view::CardCore& core, const card::CardImage& image) {
  core.FileAccessor()->Image = image;
  core.RebuildItems();
}

inline card::CardImage& ImageOf(view::CardCore& core) { return core.FileAccessor()->Image.Bytes(); }

inline card::Frame GetFrame(const card::CardImage& image, int block, int frame) {
  card::Frame f{};
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(card::FrameOffset(block, frame)),
              card::kFrameSize, f.begin());
  return f;
}

inline void PutFrame(card::CardImage& image, int block, int frame, const card::Frame& data) {
  std::copy(data.begin(), data.end(),
            image.begin() + static_cast<std::ptrdiff_t>(card::FrameOffset(block, frame)));
}

inline void CopyBlock(card::CardImage& target, int targetBlock, const card::CardImage& source,
                      int sourceBlock) {
  for (int f = 0; f < card::kFramesPerBlock; ++f)
    PutFrame(target, targetBlock, f, GetFrame(source, sourceBlock, f));
}

// A directory frame with byte 8 changed and its check byte recomputed from scratch.
inline card::Frame Relinked(card::Frame dir, std::uint8_t next) {
  dir[card::kDirNext] = next;
  dir[card::kDirChecksum] = testsupport::CardBuilder::Checksum(dir);
  return dir;
}

inline std::vector<int> ItemEntriesOf(const view::CardCore& core) {
  std::vector<int> entries;
  for (const view::CardItem& item : core.Items()) entries.push_back(item.entry);
  return entries;
}

inline std::vector<int> ImageIndexesOf(const view::CardCore& core) {
  std::vector<int> indexes;
  for (const view::CardItem& item : core.Items()) indexes.push_back(item.imageIndex);
  return indexes;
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

}  // namespace viewtest
