#pragma once
// A second, deliberately plain reading of a card image, written from the card layout alone, and
// the checks that hold a card view up against it. The robustness tests and the fuzz targets
// share it: they feed the product damaged or random cards and compare what the view shows with
// what this reading says the card holds.
//
// The reference decodes the directory exactly as the layout describes it. Where a directory is
// damaged in a way the layout leaves open (a next byte naming no entry, a chain that runs back
// onto itself, a block count no card can hold) it says so (sound = false) and the checks fall
// back to the rules that hold whatever the policy: only entries 1..15 are touched, every chain
// is short and free of repeats, every item stands for a recognised entry.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "card/TMko_Act.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "platform/Bitmap.h"

namespace robust {

inline bool HasHeader(const card::CardImage& image) { return image[0] == 'M' && image[1] == 'C'; }

// A card holding just one save, laid out as a copy into an empty card lays it: a formatted
// card, the save's blocks in entries 1..n, the first directory frame the one given, the others
// 0x52 (0x53 last), each next byte naming the entry after it.
inline void CardWithSave(const card::Frame& head, const std::uint8_t* blocks, int n,
                         card::CardImage& image) {
  image.fill(0);
  auto put = [&image](int frame, card::Frame f) {
    std::uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[static_cast<std::size_t>(i)];
    f[127] = x;
    card::PutFrame(image, 0, frame, f);
  };
  card::Frame f{};
  f[0] = 'M';
  f[1] = 'C';
  put(0, f);
  put(63, f);
  for (int e = 1; e <= 15; ++e) {
    card::Frame d = e == 1 ? head : card::Frame{};
    if (e > n)
      d[0] = 0xA0;
    else if (e > 1)
      d[0] = e == n ? 0x53 : 0x52;
    d[8] = e < n ? static_cast<std::uint8_t>(e) : 0xFF;
    d[9] = e < n ? 0 : 0xFF;
    put(e, d);
  }
  card::Frame broken{};
  broken[0] = broken[1] = broken[2] = broken[3] = broken[8] = broken[9] = 0xFF;
  for (int k = 16; k <= 35; ++k) put(k, broken);
  std::copy_n(blocks, static_cast<std::size_t>(n) * 8192, image.begin() + 8192);
}

inline card::Frame NamedHead(const std::uint8_t* name, int n) {
  card::Frame d{};
  d[0] = 0x51;
  const std::uint32_t size = static_cast<std::uint32_t>(n) * 8192;
  d[4] = static_cast<std::uint8_t>(size);
  d[5] = static_cast<std::uint8_t>(size >> 8);
  d[6] = static_cast<std::uint8_t>(size >> 16);
  for (std::size_t i = 0; i < 20 && name[i] != 0; ++i) d[10 + i] = name[i];
  return d;
}

// Whether an image file loads by the layout rules, and the card image it gives: a raw file of
// at least 131072 bytes beginning "MC"; "PSV" + 253 bytes + an image beginning "MC"; a third
// byte 'X' refused; a third byte 'V' read as headered first; a file too short for its layout
// refused. Then the layouts of other tools: a card image behind "123-456-STD" (3904 bytes),
// "VgsM" (64) or "\0PMV" (128); a single save as its directory frame (first byte 0x51) and
// 1..15 blocks, behind a 54-byte header with its first block beginning "SC", or as a PS1 save of
// the PS3 ("\0VSP", type 1 at 0x3C, size at 0x40, offset at 0x44, name at 0x64). A DexDrive or
// VGS file may end after a whole block when the blocks left out are free, and a DexDrive file
// whose signature was zeroed is one by its size. (A raw single save, its blocks alone, takes its
// name from the file's name, which these bytes do not hold: RawSingleSave tells it apart.)
inline bool RawSingleSave(const std::uint8_t* d, std::size_t n) {
  return n >= 8192 && n % 8192 == 0 && n / 8192 <= 15 && d[0] == 'S' && d[1] == 'C' &&
         d[2] != 'X' && d[2] != 'V';
}
inline bool ExpectedLoad(const std::uint8_t* d, std::size_t n, card::CardImage& image) {
  constexpr std::size_t kHeader = 256;
  constexpr std::size_t kCard = card::kCardSize;
  if (n < 3 || d[2] == 'X') return false;
  const auto mcAt = [&](std::size_t at) { return n >= at + 2 && d[at] == 'M' && d[at + 1] == 'C'; };
  if (d[2] == 'V') {
    if (n < kHeader + card::kCardSize || d[kHeader] != 'M' || d[kHeader + 1] != 'C') return false;
    if (d[0] == 'P' && d[1] == 'S') {
      std::copy_n(d + kHeader, card::kCardSize, image.begin());
      return true;
    }
  }
  if (mcAt(0)) {
    if (n < kCard) return false;
    std::copy_n(d, card::kCardSize, image.begin());
    return true;
  }
  if (d[2] == 'V') return false;
  // A DexDrive file whose signature was zeroed: its whole size and the card behind the header.
  if (n == 3904 + kCard && std::all_of(d, d + 11, [](std::uint8_t b) { return b == 0; }) &&
      mcAt(3904)) {
    std::copy_n(d + 3904, kCard, image.begin());
    return true;
  }
  const struct {
    const char* magic;
    std::size_t length, header;
    bool mayBeCutShort;
  } headered[] = {{"123-456-STD", 11, 3904, true}, {"VgsM", 4, 64, true}, {"\0PMV", 4, 128, false}};
  for (const auto& h : headered) {
    if (n < h.length || !std::equal(h.magic, h.magic + h.length, d)) continue;
    if (!mcAt(h.header)) return false;
    if (n >= h.header + kCard) {
      std::copy_n(d + h.header, kCard, image.begin());
      return true;
    }
    // Cut short after a whole block: the blocks left out must all be free; they read as free,
    // never-used blocks.
    if (!h.mayBeCutShort || n < h.header + 8192 || (n - h.header) % 8192 != 0) return false;
    const std::size_t present = (n - h.header) / 8192;
    for (std::size_t e = present; e <= 15; ++e)
      if ((d[h.header + e * 128] & 0xF0) == 0x50) return false;
    std::fill(image.begin(), image.end(), std::uint8_t{0});
    std::copy_n(d + h.header, present * 8192, image.begin());
    for (std::size_t e = present; e <= 15; ++e) {
      card::Frame free{};
      free[0] = 0xA0;
      free[8] = free[9] = 0xFF;
      std::uint8_t x = 0;
      for (std::size_t i = 0; i < 127; ++i) x ^= free[i];
      free[127] = x;
      std::copy(free.begin(), free.end(), image.begin() + static_cast<std::ptrdiff_t>(e * 128));
    }
    return true;
  }
  const auto blocksAfter = [n](std::size_t header) {
    return n > header && (n - header) % 8192 == 0 && (n - header) / 8192 <= 15
               ? static_cast<int>((n - header) / 8192)
               : 0;
  };
  if (d[0] == 0x51 && n >= 128 && n <= kCard) {
    const int blocks = blocksAfter(128);
    if (blocks == 0) return false;
    card::Frame head{};
    std::copy_n(d, 128, head.begin());
    CardWithSave(head, d + 128, blocks, image);
    return true;
  }
  if (n >= 4 && d[0] == 0 && d[1] == 'V' && d[2] == 'S' && d[3] == 'P') {
    if (n < 0x84 || n > kCard || d[0x3C] != 1) return false;
    const auto le32 = [d](std::size_t at) {
      return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
             std::uint32_t{d[at + 3]} << 24;
    };
    const std::uint32_t size = le32(0x40), offset = le32(0x44);
    if (offset < 0x84 || offset > n || n - offset != size) return false;
    const int blocks = blocksAfter(offset);
    if (blocks == 0) return false;
    CardWithSave(NamedHead(d + 0x64, blocks), d + offset, blocks, image);
    return true;
  }
  if (n <= kCard && n >= 56 && d[54] == 'S' && d[55] == 'C') {
    const int blocks = blocksAfter(54);
    if (blocks == 0) return false;
    CardWithSave(NamedHead(d, blocks), d + 54, blocks, image);
    return true;
  }
  return false;
}

inline std::uint8_t Xor126(const card::Frame& f) {
  std::uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[static_cast<std::size_t>(i)];
  return x;
}

// The tables the directory decoding must give, entries 1..15.
struct RefDirectory {
  std::array<std::uint32_t, 16> links{};
  std::array<std::string, 16> titles{};
  bool sound = true;  // no chain needed a decision the layout leaves open
};

// fileStyle: continuation titles "(Link With h)" (an image) or "(Link)" (the card).
inline RefDirectory DecodeDirectory(const card::CardImage& image, bool fileStyle) {
  RefDirectory d;
  for (int e = 1; e <= 15; ++e) {
    const card::Frame dir = card::GetFrame(image, 0, e);
    if (dir[0] != 0x51) continue;
    const std::uint8_t next = dir[8];
    d.links[static_cast<std::size_t>(e)] = 0x10000u + next * 257u;
    const card::Frame title = card::GetFrame(image, e, 0);
    d.titles[static_cast<std::size_t>(e)].assign(reinterpret_cast<const char*>(title.data()) + 4,
                                                 92);
    if (next == 0xFF) continue;
    const int count = (dir[6] * 8 + dir[5] / 32) % 256;
    if (count > 15) {
      d.sound = false;
      continue;
    }
    std::set<int> walked = {e};
    int cur = next;
    bool lastWasEnd = false;
    for (int step = 1; step < count; ++step) {
      const int c = cur + 1;
      if (c < 1 || c > 15) {
        d.sound = false;
        break;
      }
      if (walked.count(c) != 0 && !lastWasEnd) {  // a loop
        d.sound = false;
        break;
      }
      walked.insert(c);
      d.titles[static_cast<std::size_t>(c)] =
          fileStyle ? "(Link With " + std::to_string(e) + ")" : std::string("(Link)");
      const std::uint8_t own = card::GetFrame(image, 0, c)[8];
      d.links[static_cast<std::size_t>(c)] = 0x100000u + static_cast<std::uint32_t>(e) * 256u + own;
      lastWasEnd = own == 0xFF;
      if (!lastWasEnd) cur = own;
    }
  }
  return d;
}

// Colour of pixel (x, y) of icon frame k (1-based) of the save whose first block is head.
inline platform::Bitmap::Rgb IconPixel(const card::CardImage& image, int head, int k, int x,
                                       int y) {
  const card::Frame title = card::GetFrame(image, head, 0);
  const card::Frame icon = card::GetFrame(image, head, k);
  const std::uint8_t pair = icon[static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(x / 2)];
  const auto index = static_cast<std::size_t>((x % 2 == 0) ? (pair & 0x0F) : (pair >> 4));
  const unsigned entry = title[96 + 2 * index] | (title[97 + 2 * index] << 8);
  const unsigned r = (entry & 0x1F) << 3, g = ((entry >> 5) & 0x1F) << 3,
                 b = ((entry >> 10) & 0x1F) << 3;
  return (r << 16) | (g << 8) | b;
}

inline bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The caption of a first block: trailing bytes 0x00..0x20 go; large icons show 8 bytes at most,
// never half a two-byte character.
inline std::string CaptionOf(std::string title, core::TViewStyle style) {
  while (!title.empty() && static_cast<unsigned char>(title.back()) <= 0x20) title.pop_back();
  if (style != core::vsIcon || title.size() <= 8) return title;
  std::size_t i = 0;
  while (i < 8) {
    const std::size_t width = IsLead(static_cast<unsigned char>(title[i])) ? 2 : 1;
    if (i + width > 8) break;
    i += width;
  }
  return title.substr(0, i);
}

// Collects the differences between a view and the card image it shows.
class Findings {
 public:
  template <typename... T>
  void Add(const T&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    lines_.push_back(out.str());
  }
  bool Empty() const { return lines_.empty(); }
  std::string Text() const {
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

inline bool IsEntry(int e) { return e >= 1 && e <= 15; }

// Every check of a view against the image it shows (a file view: its own image; a card view:
// the card). checkIcons compares every pixel of every icon image.
inline void CheckView(const core::CardCore& core, const card::CardImage& image, bool fileStyle,
                      bool checkIcons, Findings& out) {
  const card::TBlockinf& tables = core.Accessor().BlockInf;
  if (!tables.Titles[0].empty() || tables.Links[0] != 0)
    out.Add("entry 0 of the tables was written");

  if (!HasHeader(image)) {
    for (int e = 1; e <= 15; ++e)
      if (tables.Links[static_cast<std::size_t>(e)] != 0)
        out.Add("entry ", e, " decoded without a card header");
    if (!core.Items().empty()) out.Add("items shown for a card without header");
    return;
  }

  const RefDirectory ref = DecodeDirectory(image, fileStyle);
  for (int e = 1; e <= 15; ++e) {
    const auto i = static_cast<std::size_t>(e);
    const std::uint32_t link = tables.Links[i];
    const bool first = card::IsFirstBlock(link), cont = card::IsContinuation(link);
    if (link != 0 && !first && !cont)
      out.Add("entry ", e, ": link word 0x", std::hex, link, " of no known form");
    if (cont && !IsEntry(card::LinkHead(link)))
      out.Add("entry ", e, ": continuation of head ", int(card::LinkHead(link)));
    if (ref.sound) {
      if (link != ref.links[i])
        out.Add("entry ", e, ": link 0x", std::hex, link, " where the card gives 0x", ref.links[i]);
      if (tables.Titles[i] != ref.titles[i])
        out.Add("entry ", e, ": title differs from the card's");
    } else if (first) {
      // A head is recorded from its own directory frame whatever its chain holds.
      if (card::GetFrame(image, 0, e)[0] != 0x51)
        out.Add("entry ", e, ": first block without state 0x51");
      if (link != 0x10000u + card::GetFrame(image, 0, e)[8] * 257u)
        out.Add("entry ", e, ": head link not from its next byte");
    }
  }

  // Chains: short, in range, no repeats, starting at the entry.
  for (int e = 1; e <= 15; ++e) {
    const std::vector<std::uint8_t> chain = core.Chain(static_cast<std::uint8_t>(e));
    if (chain.empty() || chain.size() > 15 || chain.front() != e) {
      out.Add("entry ", e, ": chain of ", chain.size(), " blocks");
      continue;
    }
    std::set<int> seen;
    for (const std::uint8_t c : chain) {
      if (!IsEntry(c) || !seen.insert(c).second)
        out.Add("entry ", e, ": chain holds ", int(c), " out of range or twice");
    }
    if (core.ChainLength(static_cast<std::uint8_t>(e)) != chain.size())
      out.Add("entry ", e, ": ChainLength differs from Chain");
  }

  // Items: one per recognised entry, in entry order, with the caption rule and a valid image.
  std::vector<int> expectEntries;
  for (int e = 1; e <= 15; ++e) {
    const std::uint32_t link = tables.Links[static_cast<std::size_t>(e)];
    if (card::IsFirstBlock(link) || card::IsContinuation(link)) expectEntries.push_back(e);
  }
  const std::vector<core::CardItem>& items = core.Items();
  std::vector<int> itemEntries;
  itemEntries.reserve(items.size());
  for (const core::CardItem& item : items) itemEntries.push_back(item.entry);
  if (itemEntries != expectEntries) {
    out.Add("items show ", itemEntries.size(), " entries where the tables hold ",
            expectEntries.size());
    return;
  }
  const int images = static_cast<int>(core.IconImages().size());
  for (std::size_t n = 0; n < items.size(); ++n) {
    const core::CardItem& item = items[n];
    const std::uint32_t link = tables.Links[item.entry];
    if (core.ItemEntry(static_cast<int>(n)) != item.entry)
      out.Add("item ", n, ": ItemEntry disagrees");
    if (item.imageIndex < -1 || item.imageIndex >= images)
      out.Add("item ", n, ": image ", item.imageIndex, " of ", images);
    if (card::IsFirstBlock(link)) {
      const std::string want = CaptionOf(tables.Titles[item.entry], core.ViewStyle());
      if (item.caption != want) out.Add("item ", n, ": caption does not follow the caption rule");
      const int frames = card::GetFrame(image, item.entry, 0)[2] & 0x0F;
      if (core.IconFrameCount(item.entry) != frames)
        out.Add("entry ", int(item.entry), ": ", int(core.IconFrameCount(item.entry)),
                " icon frames, the title frame says ", frames);
      if (checkIcons) {
        for (int k = 0; k < frames; ++k) {
          platform::Bitmap shown;
          core.GetIconFrame(item.entry, k, shown);
          if (shown.Width() != 32 || shown.Height() != 32) {
            out.Add("entry ", int(item.entry), " frame ", k, ": no 32x32 image");
            continue;
          }
          bool same = true;
          for (int y = 0; y < 32 && same; ++y)
            for (int x = 0; x < 32 && same; ++x)
              same = shown.Pixel(x, y) == IconPixel(image, item.entry, k + 1, x / 2, y / 2);
          if (!same)
            out.Add("entry ", int(item.entry), " icon frame ", k + 1,
                    " differs from the card's pixels");
        }
      }
    } else if (item.caption != "(Link)") {
      out.Add("item ", n, ": continuation caption '", item.caption, "'");
    }
  }

  // The selection rule settles: coupling an already coupled selection changes nothing.
  std::vector<bool> all(items.size(), true), none(items.size(), false), alternate(items.size());
  for (std::size_t n = 0; n < items.size(); ++n) alternate[n] = n % 2 == 0;
  for (const std::vector<bool>& pick : {all, none, alternate}) {
    const std::vector<bool> once = core.CoupleSelection(pick);
    if (once.size() != items.size() || core.CoupleSelection(once) != once)
      out.Add("the selection rule does not settle");
  }
}

}  // namespace robust
