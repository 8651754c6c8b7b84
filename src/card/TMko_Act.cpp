#include "card/TMko_Act.h"

#include <algorithm>
#include <bitset>

#include "platform/Messages.h"

namespace card {

namespace {

constexpr int kIconSize = 16;

bool IsEntry(unsigned value) { return value >= 1 && value <= kEntryCount; }

}  // namespace

TMko_Act::TMko_Act(const void* owner, bool /*ntUse*/) : Owner(owner) {}

TMko_Act::~TMko_Act() = default;

void TMko_Act::ClearTables() {
  for (int e = 1; e <= kEntryCount; ++e) {
    BlockInf.Titles[static_cast<std::size_t>(e)].clear();
    BlockInf.Links[static_cast<std::size_t>(e)] = 0;
  }
}

bool TMko_Act::FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data) {
  data = FetchFrame(block, frame);
  return true;
}

void TMko_Act::NoteUnreadDirFrame(std::uint8_t frame) {
  if (!unreadDirFrame_) unreadDirFrame_ = frame;
}

void TMko_Act::NoteUnreadIconFrame(std::uint8_t block, std::uint8_t frame) {
  if (!unreadIconFrame_) unreadIconFrame_ = FramePlace{block, frame};
}

bool TMko_Act::TitleUnread(std::uint8_t entry) const {
  return IsEntry(entry) && unreadTitles_.test(entry);
}

void TMko_Act::ForgetUnreadFrames() {
  unreadDirFrame_.reset();
  unreadTitles_.reset();
}

// The chain of a save is walked from its head: each step marks the block named by the current
// next index as a continuation of the head. A legal chain that reaches its end (0xFF) before the
// block count is used up marks its last block again for the steps left. A damaged directory
// ends the walk instead of leading anywhere: a next index that names no entry (15..254) or a
// step back onto a block this walk has already passed (a loop). A block count no card can hold
// (above 15) is taken as 15: the walk still follows the whole chain, so that none of the save's
// blocks reads as free, and never takes more steps than a full card has blocks.
void TMko_Act::DecodeDirEntry(std::uint8_t entry, const std::string& continuationTitle) {
  if (!IsEntry(entry)) return;
  // A directory frame that did not come through ends the decoding here: its bytes would make
  // a save look free or shorter than it is.
  const auto dirFrame = [this](unsigned e, Frame& frame) {
    if (FetchCheckedFrame(0, static_cast<std::uint8_t>(e), frame)) return true;
    NoteUnreadDirFrame(static_cast<std::uint8_t>(e));
    return false;
  };
  Frame head;  // filled by dirFrame, or not used
  if (!dirFrame(entry, head)) return;
  if (head[kDirState] != kStateFirst) return;

  const std::uint8_t next = head[kDirNext];
  BlockInf.Links[entry] = FirstBlockLink(next);
  // A title that did not come through is not taken: its bytes would be compared and shown. The
  // save's blocks are still marked, so that none of them reads as free.
  Frame title;
  if (FetchCheckedFrame(entry, 0, title)) {
    BlockInf.Titles[entry].assign(reinterpret_cast<const char*>(title.data()) + kTitleText,
                                  kTitleLength);
  } else {
    BlockInf.Titles[entry].clear();
    unreadTitles_.set(entry);
  }
  if (next == kNextEnd) return;

  Frame again;
  if (!dirFrame(entry, again)) return;
  const int count = std::min<int>(BlockCount(again), kEntryCount);

  std::bitset<kEntryCount + 1> passed;
  passed.set(entry);
  unsigned cur = next;
  bool atEnd = false;  // the last block marked ends the chain (its next byte is 0xFF)
  for (int step = 1; step < count; ++step) {
    const unsigned c = cur + 1;
    if (!IsEntry(c)) return;               // a next index of 15..254 names no entry
    if (passed.test(c) && !atEnd) return;  // back onto a block already passed: a loop
    Frame link;
    if (!dirFrame(c, link)) return;
    BlockInf.Titles[c] = continuationTitle;
    const std::uint8_t own = link[kDirNext];
    BlockInf.Links[c] = ContinuationLink(entry, own);
    passed.set(c);
    atEnd = own == kNextEnd;
    if (!atEnd) cur = own;
  }
}

std::uint8_t TMko_Act::DecodeIconStrip(std::uint8_t head) {
  ForgetUnreadIconFrame();
  // A frame that did not come through leaves the whole icon blank: no bytes that were not read
  // are drawn.
  const auto blank = [this, head](std::uint8_t frame) {
    NoteUnreadIconFrame(head, frame);
    IconCount = 0;
    IconStrip.SetSize(0, kIconSize);
    return IconCount;
  };
  Frame title;
  if (!FetchCheckedFrame(head, 0, title)) return blank(0);
  const auto count = static_cast<std::uint8_t>(title[kTitleIconFlag] & 0x0F);

  std::array<platform::Bitmap::Rgb, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto entry = static_cast<std::uint16_t>(title[kTitlePalette + 2 * i] |
                                                  (title[kTitlePalette + 2 * i + 1] << 8));
    colours[i] = PaletteColour(entry);
  }

  IconCount = count;
  IconStrip.SetSize(kIconSize * count, kIconSize);
  for (int k = 1; k <= count; ++k) {
    Frame icon;
    if (!FetchCheckedFrame(head, static_cast<std::uint8_t>(k), icon))
      return blank(static_cast<std::uint8_t>(k));
    const int x0 = (k - 1) * kIconSize;
    for (int y = 0; y < kIconSize; ++y) {
      for (int j = 0; j < kIconSize / 2; ++j) {
        const std::uint8_t pair =
            icon[static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(j)];
        IconStrip.SetPixel(x0 + 2 * j, y, colours[pair & 0x0F]);
        IconStrip.SetPixel(x0 + 2 * j + 1, y, colours[pair >> 4]);
      }
    }
  }
  return IconCount;
}

bool TMko_Act::SelectFrame(std::uint8_t frame, const char* noStripMessage,
                           const char* rangeMessage) {
  if (IconStrip.Height() != kIconSize) {
    platform::messages().Error(noStripMessage);
    return false;
  }
  const auto i = static_cast<std::uint8_t>(frame - 1);
  if (i > IconCount) {
    platform::messages().Error(rangeMessage);
    return false;
  }
  // Frame IconCount + 1 lies just right of the strip: it comes out black.
  CurrentIcon = platform::Bitmap();
  CurrentIcon.SetSize(kIconSize, kIconSize);
  CurrentIcon.CopyRect(0, 0, IconStrip, i * kIconSize, 0, kIconSize, kIconSize);
  return true;
}

}  // namespace card
