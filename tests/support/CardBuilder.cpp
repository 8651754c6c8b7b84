#include "support/CardBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {

void CheckEntry(int entry) {
  if (entry < 1 || entry > card::kEntryCount)
    throw std::out_of_range("CardBuilder: entry " + std::to_string(entry) + " outside 1..15");
}

void CheckFrame(int block, int frame) {
  if (block < 0 || block >= card::kBlockCount || frame < 0 || frame >= card::kFramesPerBlock)
    throw std::out_of_range("CardBuilder: frame (" + std::to_string(block) + ", " +
                            std::to_string(frame) + ") outside the card");
}

}  // namespace

CardBuilder::CardBuilder(BlankTag) : image_(std::make_unique<card::CardImage>()) {}

CardBuilder CardBuilder::Blank() { return CardBuilder(BlankTag{}); }

CardBuilder::CardBuilder() : CardBuilder(BlankTag{}) {
  std::uint8_t* header = FramePtr(0, 0);
  header[0] = card::kHeaderMagic0;
  header[1] = card::kHeaderMagic1;
  header[card::kDirChecksum] = static_cast<std::uint8_t>(header[0] ^ header[1]);
  for (int e = 1; e <= card::kEntryCount; ++e) {
    std::uint8_t* dir = FramePtr(0, e);
    dir[card::kDirState] = card::kStateFreeBase;
    dir[card::kDirNext] = 0xFF;
    dir[card::kDirNext + 1] = 0xFF;
    FixChecksum(e);
  }
  for (int f = 16; f <= 35; ++f) {
    std::uint8_t* broken = FramePtr(0, f);
    std::memset(broken, 0xFF, 4);
    broken[8] = 0xFF;
    broken[9] = 0xFF;
    card::Frame copy;
    std::memcpy(copy.data(), broken, card::kFrameSize);
    broken[card::kDirChecksum] = Checksum(copy);
  }
  std::memcpy(FramePtr(0, 63), FramePtr(0, 0), card::kFrameSize);
}

CardBuilder::CardBuilder(const CardBuilder& other)
    : image_(std::make_unique<card::CardImage>(*other.image_)) {}

CardBuilder& CardBuilder::operator=(const CardBuilder& other) {
  if (this != &other) image_ = std::make_unique<card::CardImage>(*other.image_);
  return *this;
}

CardBuilder::~CardBuilder() = default;

std::uint8_t* CardBuilder::FramePtr(int block, int frame) {
  CheckFrame(block, frame);
  return image_->data() + card::FrameOffset(block, frame);
}

card::Frame CardBuilder::FrameAt(int block, int frame) const {
  CheckFrame(block, frame);
  card::Frame out;
  std::memcpy(out.data(), image_->data() + card::FrameOffset(block, frame), card::kFrameSize);
  return out;
}

CardBuilder& CardBuilder::AddSave(const SaveSpec& save) {
  if (save.entries.empty()) throw std::invalid_argument("CardBuilder: a save needs an entry");
  for (int e : save.entries) CheckEntry(e);
  const int head = save.entries.front();
  const std::size_t n = save.entries.size();
  const std::uint8_t count = save.blockCount.value_or(static_cast<std::uint8_t>(n));

  // Directory frames of the chain.
  for (std::size_t i = 0; i < n; ++i) {
    const int e = save.entries[i];
    std::uint8_t* dir = FramePtr(0, e);
    std::memset(dir, 0, card::kFrameSize);
    std::uint8_t state = i == 0 ? 0x51 : (i + 1 == n ? 0x53 : 0x52);
    if (save.deleted) state = static_cast<std::uint8_t>(0xA0 | (state & 0x0F));
    dir[card::kDirState] = state;
    if (i + 1 < n) {
      dir[card::kDirNext] = static_cast<std::uint8_t>(save.entries[i + 1] - 1);
      dir[card::kDirNext + 1] = 0x00;
    } else {
      dir[card::kDirNext] = 0xFF;
      dir[card::kDirNext + 1] = 0xFF;
    }
    if (i == 0) {
      const std::string name =
          save.fileName.empty() ? "BISLPS-" + std::to_string(head) : save.fileName;
      std::memcpy(dir + 0x0A, name.data(), std::min<std::size_t>(name.size(), 0x1F - 0x0A));
    }
    FixChecksum(e);
    if (i == 0) SetBlockCount(e, count);

    // Data frames of this block (the head's title and icon frames are written below).
    for (int f = 0; f < card::kFramesPerBlock; ++f) {
      std::uint8_t* frame = FramePtr(e, f);
      for (int b = 0; b < card::kFrameSize; ++b) frame[b] = DataByte(e, f, b, save.dataSeed);
    }
  }

  // Title frame.
  const std::uint8_t flag =
      save.iconFlag.value_or(static_cast<std::uint8_t>(0x10 | (save.iconFrames & 0x0F)));
  std::uint8_t* title = FramePtr(head, 0);
  std::memset(title, 0, card::kFrameSize);
  title[0] = 'S';
  title[1] = 'C';
  title[card::kTitleIconFlag] = flag;
  title[3] = count;
  std::copy_n(save.title.begin(), std::min<std::size_t>(save.title.size(), card::kTitleLength),
              title + card::kTitleText);
  const Palette palette = save.palette.value_or(DefaultPalette());
  for (int i = 0; i < 16; ++i) {
    title[card::kTitlePalette + 2 * i] = static_cast<std::uint8_t>(palette[i] & 0xFF);
    title[card::kTitlePalette + 2 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
  }

  // Icon frames.
  const int frames = flag & 0x0F;
  for (int k = 1; k <= frames; ++k) {
    const IconPicture picture = static_cast<std::size_t>(k) <= save.icons.size()
                                    ? save.icons[static_cast<std::size_t>(k - 1)]
                                    : IconPattern(k);
    std::uint8_t* frame = FramePtr(head, k);
    for (int y = 0; y < 16; ++y)
      for (int j = 0; j < 8; ++j)
        frame[y * 8 + j] = static_cast<std::uint8_t>((picture[y * 16 + 2 * j] & 0x0F) |
                                                     ((picture[y * 16 + 2 * j + 1] & 0x0F) << 4));
  }
  return *this;
}

CardBuilder& CardBuilder::SetDirByte(int entry, int offset, std::uint8_t value, bool fixChecksum) {
  CheckEntry(entry);
  if (offset < 0 || offset >= card::kFrameSize)
    throw std::out_of_range("CardBuilder: directory byte offset outside 0..127");
  std::uint8_t* dir = FramePtr(0, entry);
  const std::uint8_t old = dir[offset];
  dir[offset] = value;
  if (fixChecksum && offset != card::kDirChecksum)
    dir[card::kDirChecksum] = static_cast<std::uint8_t>(dir[card::kDirChecksum] ^ old ^ value);
  return *this;
}

CardBuilder& CardBuilder::SetDirState(int entry, std::uint8_t state, bool fixChecksum) {
  return SetDirByte(entry, card::kDirState, state, fixChecksum);
}

CardBuilder& CardBuilder::SetDirNext(int entry, std::uint8_t next, bool fixChecksum) {
  return SetDirByte(entry, card::kDirNext, next, fixChecksum);
}

CardBuilder& CardBuilder::SetBlockCount(int entry, std::uint8_t count, bool fixChecksum) {
  const std::uint32_t size = static_cast<std::uint32_t>(count) * card::kBlockSize;
  for (int i = 0; i < 4; ++i)
    SetDirByte(entry, card::kDirSize + i, static_cast<std::uint8_t>(size >> (8 * i)), fixChecksum);
  return *this;
}

CardBuilder& CardBuilder::FixChecksum(int entry) {
  CheckEntry(entry);
  FramePtr(0, entry)[card::kDirChecksum] = Checksum(FrameAt(0, entry));
  return *this;
}

CardBuilder& CardBuilder::SetByte(std::size_t offset, std::uint8_t value) {
  image_->at(offset) = value;
  return *this;
}

CardBuilder& CardBuilder::BreakFrame(int slot, int block, int frame) {
  card::Frame entry{};
  const auto n = static_cast<std::uint32_t>(block * 64 + frame);
  for (int i = 0; i < 4; ++i)
    entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  entry[8] = 0xFF;
  entry[9] = 0xFF;
  entry[127] = Checksum(entry);
  SetFrame(0, 36 + slot, FrameAt(block, frame));
  SetFrame(0, 16 + slot, entry);
  card::Frame damage;
  damage.fill(0xEE);
  return SetFrame(block, frame, damage);
}

CardBuilder& CardBuilder::SetFrame(int block, int frame, const card::Frame& data) {
  std::memcpy(FramePtr(block, frame), data.data(), card::kFrameSize);
  return *this;
}

CardBuilder& CardBuilder::SetHeader(std::uint8_t b0, std::uint8_t b1) {
  std::uint8_t* header = FramePtr(0, 0);
  header[0] = b0;
  header[1] = b1;
  return *this;
}

std::vector<std::uint8_t> CardBuilder::RawBytes() const {
  return std::vector<std::uint8_t>(image_->begin(), image_->end());
}

std::vector<std::uint8_t> CardBuilder::PsvBytes(std::string_view magic,
                                                const std::vector<std::uint8_t>& trailer) const {
  std::vector<std::uint8_t> out(256, 0);
  for (std::size_t i = 3; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0x30 + i % 7);
  std::memcpy(out.data(), magic.data(), std::min<std::size_t>(magic.size(), 3));
  out.insert(out.end(), image_->begin(), image_->end());
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

void CardBuilder::WriteRaw(const std::string& path) const { WriteFile(path, RawBytes()); }

void CardBuilder::WritePsv(const std::string& path, std::string_view magic) const {
  WriteFile(path, PsvBytes(magic));
}

std::uint8_t CardBuilder::Checksum(const card::Frame& frame) {
  std::uint8_t x = 0;
  for (int i = 0; i < card::kDirChecksum; ++i) x = static_cast<std::uint8_t>(x ^ frame[i]);
  return x;
}

Palette CardBuilder::DefaultPalette() {
  Palette p{};
  for (int i = 0; i < 16; ++i) {
    const int r = i * 2, g = 31 - i * 2, b = (i * 5) % 32;
    p[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(r | (g << 5) | (b << 10));
  }
  return p;
}

IconPicture CardBuilder::IconPattern(int k) {
  IconPicture pic{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      pic[static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((x + 2 * y + k) % 16);
  return pic;
}

std::uint8_t CardBuilder::DataByte(int block, int frame, int i, std::uint8_t seed) {
  return static_cast<std::uint8_t>((block * 37 + frame * 11 + i * 3 + seed * 101) & 0xFF);
}

void CardBuilder::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot create " << path;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::vector<std::uint8_t> CardBuilder::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
