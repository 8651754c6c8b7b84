#include "card/TMko_F_Ac.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace card {

namespace {

constexpr int kHeaderedOffset = 256;  // a "PSV" file's card image starts here
constexpr char kNotACard[] = "Not PS_Data File !!";
constexpr char kNoCard[] = "Not assigned File !!";
constexpr char kBadEntry[] = "id number faled!!";

// Opens a file for loading, with read and write access. A failure is shown in an error box
// with the system's own text; the answer is then empty.
std::optional<platform::BinaryFile> OpenForLoad(const std::string& fileName) {
  try {
    return platform::BinaryFile(fileName, platform::BinaryFile::Mode::ReadWrite);
  } catch (const platform::IoError& error) {
    platform::messages().Error(error.what());
    return std::nullopt;
  }
}

// The bytes of a file as far as the headered layout reaches: a raw image at 0, or a header and
// the image behind it.
using LoadBuffer = std::array<std::uint8_t, kHeaderedOffset + kCardSize>;

bool BeginsWithMC(const std::uint8_t* image) { return image[0] == kHeaderMagic0 && image[1] == kHeaderMagic1; }

bool BeginsWithMC(const CardImage& image) { return BeginsWithMC(image.data()); }

}  // namespace

TMko_F_Ac::TMko_F_Ac(const void* owner, bool ntUse) : TMko_Act(owner, ntUse) {}

bool TMko_F_Ac::HasCard() const { return BeginsWithMC(Image); }

// The image is read into a buffer of its own and taken over only when the load succeeds, so a
// load that fails leaves Image as it was. A file too short for its layout is not a card image,
// and neither is anything but an ordinary file: reading a FIFO or a terminal would wait for
// good. The file is opened once (with read and write access, so a file that may only be read is
// refused) and read once.
bool TMko_F_Ac::LoadImageFile(const std::string& fileName) {
  auto file = OpenForLoad(fileName);
  if (!file) return false;
  if (!file->IsRegularFile()) {
    platform::messages().Error(kNotACard);
    return false;
  }
  // The file is read once, from its start, as far as its layout can reach: the three bytes that
  // tell the layout, then the rest in one go. Each layout tried is then taken from that read.
  const auto buffer = std::make_unique_for_overwrite<LoadBuffer>();
  std::uint8_t* const bytes = buffer->data();
  constexpr std::size_t kStart = 3;
  if (file->ReadUpTo(bytes, kStart) < kStart) {
    platform::messages().Error(kNotACard);
    return false;
  }
  if (bytes[2] == 'X') {
    platform::messages().Plain("Not Support Single-PSX Format. Sorry!!");
    return false;
  }
  const bool headered = bytes[2] == 'V';
  const std::size_t wanted = headered ? buffer->size() : static_cast<std::size_t>(kCardSize);
  const std::size_t got = kStart + file->ReadUpTo(bytes + kStart, wanted - kStart);

  if (headered) {
    const std::uint8_t* const image = bytes + kHeaderedOffset;
    if (got < buffer->size() || !BeginsWithMC(image)) {
      platform::messages().Error(kNotACard);
      return false;
    }
    if (bytes[0] == 'P' && bytes[1] == 'S') {
      std::copy_n(image, kCardSize, Image.begin());
      return true;
    }
  }

  // The raw layout: the image from the file's start.
  if (got < static_cast<std::size_t>(kCardSize) || !BeginsWithMC(bytes)) {
    platform::messages().Error(kNotACard);
    return false;
  }
  std::copy_n(bytes, kCardSize, Image.begin());
  return true;
}

bool TMko_F_Ac::SaveImageFile(const std::string& fileName) {
  // Created when missing, never truncated: an existing file is written over in place and keeps
  // any bytes beyond the image.
  platform::BinaryFile file(fileName, platform::BinaryFile::Mode::CreateKeepWriteOnly);
  std::size_t last = 0;
  for (int block = 0; block < kBlockCount; ++block)
    last = file.Write(Image.data() + FrameOffset(block, 0), static_cast<std::size_t>(kBlockSize));
  file.Close();
  return last == static_cast<std::size_t>(kBlockSize);
}

bool TMko_F_Ac::ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data) {
  if (!HasCard()) {
    platform::messages().Error("Not assigned File(f) !!");
    return false;
  }
  if (block >= kBlockCount) {
    platform::messages().Error("block Num Faled(f) !!");
    return false;
  }
  if (frame >= kFramesPerBlock) {
    platform::messages().Error("flame Num Faled(f) !!");
    return false;
  }
  std::copy_n(Image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(block, frame)), kFrameSize,
              data.begin());
  return true;
}

bool TMko_F_Ac::WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data) {
  if (block >= kBlockCount) {
    platform::messages().Error("block Num Faled !!(f)");
    return false;
  }
  if (frame >= kFramesPerBlock) {
    platform::messages().Error("flame Num Faled !!(f)");
    return false;
  }
  std::copy(data.begin(), data.end(),
            Image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(block, frame)));
  return true;
}

bool TMko_F_Ac::ReadDirEntry(std::uint8_t entry) {
  if (!HasCard()) {
    platform::messages().Error(kNoCard);
    return false;
  }
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error(kBadEntry);
    return false;
  }
  DecodeDirEntry(entry, "(Link With " + std::to_string(entry) + ")");
  return true;
}

bool TMko_F_Ac::ClearDirEntries() {
  ClearTables();
  return true;
}

std::uint8_t TMko_F_Ac::LoadIconStrip(std::uint8_t entry) {
  if (!HasCard()) {
    platform::messages().Error(kNoCard);
    return 0;
  }
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error(kBadEntry);
    return 0;
  }
  const std::uint32_t link = BlockInf.Links[entry];
  if (link == 0) return 0;
  std::uint8_t head = entry;
  if (IsContinuation(link)) head = LinkHead(link);
  if (head < 1 || head > kEntryCount) return 0;  // a link word no decoding writes
  DecodeIconStrip(head);
  return SelectIconFrame(1) ? IconCount : 0;
}

bool TMko_F_Ac::SelectIconFrame(std::uint8_t frame) {
  return SelectFrame(frame, "Not Set AniBitmaps !!", kBadEntry);
}

Frame TMko_F_Ac::FetchFrame(std::uint8_t block, std::uint8_t frame) {
  Frame out{};
  if (block >= kBlockCount || frame >= kFramesPerBlock) return out;
  std::copy_n(Image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(block, frame)), kFrameSize,
              out.begin());
  return out;
}

}  // namespace card
