#pragma once
// Helpers of the tests that drive a card view (the view and the page tests): a card view on a
// device, putting a built card into a file view and looking at the items it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "core/JobType.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/CardImages.h"

namespace viewtest {

// Makes core a view of the memory card on device, as the window's card page is.
inline void ViewTheCardOn(core::CardCore& core, const std::string& device) {
  core.ANtUse = false;
  core.SetJobType(core::jtMemCard);
  core.PortDevice = device;
}

// Puts image into a file view (as a load would) and builds its items.
inline void ShowImage(core::CardCore& core, const card::CardImage& image) {
  core.FileAccessor()->Image = image;
  core.RebuildItems();
}

inline card::CardImage& ImageOf(core::CardCore& core) { return core.FileAccessor()->Image.Bytes(); }

inline std::vector<int> ItemEntriesOf(const core::CardCore& core) {
  std::vector<int> entries;
  for (const core::CardItem& item : core.Items()) entries.push_back(item.entry);
  return entries;
}

inline std::vector<int> ImageIndexesOf(const core::CardCore& core) {
  std::vector<int> indexes;
  for (const core::CardItem& item : core.Items()) indexes.push_back(item.imageIndex);
  return indexes;
}

}  // namespace viewtest
