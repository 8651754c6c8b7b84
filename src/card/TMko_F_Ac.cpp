#include "card/TMko_F_Ac.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace card {

namespace {

constexpr char kNotACard[] = "Not PS_Data File !!";
constexpr char kNoCard[] = "Not assigned File !!";
constexpr char kBadEntry[] = "id number faled!!";
constexpr std::size_t kHeaderSize = ImageFileRead::kHeaderSize;
constexpr std::size_t kImageSize = kCardSize;

bool BeginsWithMC(const std::uint8_t* image) { return image[0] == kHeaderMagic0 && image[1] == kHeaderMagic1; }

bool BeginsWithMC(const CardImage& image) { return BeginsWithMC(image.data()); }

}  // namespace

ImageFileRead ReadImageFile(const std::string& fileName, std::unique_ptr<CardImage> spare) {
  ImageFileRead read;
  std::optional<platform::BinaryFile> file;
  try {
    file.emplace(fileName, platform::BinaryFile::Mode::ReadWrite);
  } catch (const platform::IoError& error) {
    read.openError = error.what();
    return read;
  }
  read.regular = file->IsRegularFile();
  if (!read.regular) return read;
  read.image = spare ? std::move(spare) : std::make_unique_for_overwrite<CardImage>();
  std::uint8_t* const bytes = read.image->data();
  // One read for a raw image, straight into the storage it is used from. A headered file's
  // image is moved down behind its header and completed from the file.
  read.got = file->ReadUpTo(bytes, kImageSize);
  read.headered = read.got >= 3 && bytes[2] == 'V';
  if (read.headered) {
    std::copy_n(bytes, std::min(read.got, kHeaderSize), read.header.begin());
    if (read.got == kImageSize) {
      std::memmove(bytes, bytes + kHeaderSize, kImageSize - kHeaderSize);
      read.got += file->ReadUpTo(bytes + kImageSize - kHeaderSize, kHeaderSize);
    }
  }
  return read;
}

TMko_F_Ac::TMko_F_Ac(const void* owner, bool ntUse) : TMko_Act(owner, ntUse) {}

bool TMko_F_Ac::HasCard() const { return BeginsWithMC(Image); }

bool TMko_F_Ac::LoadImageFile(const std::string& fileName) {
  return TakeImageFile(ReadImageFile(fileName, std::move(spare_)));
}

// The image is read into storage of its own and takes the place of Image only when the load
// succeeds, so a load that fails leaves Image as it was. A file too short for its layout is not
// a card image, and neither is anything but an ordinary file.
bool TMko_F_Ac::TakeImageFile(ImageFileRead read) {
  // Whatever is not taken over is kept for the next load.
  struct KeepSpare {
    TMko_F_Ac& self;
    ImageFileRead& read;
    ~KeepSpare() {
      if (read.image) self.spare_ = std::move(read.image);
    }
  } keep{*this, read};
  if (read.openError) {
    platform::messages().Error(*read.openError);
    return false;
  }
  if (!read.regular || !read.image || read.got < 3) {
    platform::messages().Error(kNotACard);
    return false;
  }
  std::uint8_t* const bytes = read.image->data();
  const std::uint8_t* const start = read.headered ? read.header.data() : bytes;
  if (start[2] == 'X') {
    platform::messages().Plain("Not Support Single-PSX Format. Sorry!!");
    return false;
  }

  if (read.headered) {
    if (read.got < kHeaderSize + kImageSize || !BeginsWithMC(bytes)) {
      platform::messages().Error(kNotACard);
      return false;
    }
    if (start[0] == 'P' && start[1] == 'S') {
      Image.Swap(read.image);
      return true;
    }
    // The raw layout after all: the image from the file's start, the header being its first
    // bytes.
    if (!BeginsWithMC(start)) {
      platform::messages().Error(kNotACard);
      return false;
    }
    std::memmove(bytes + kHeaderSize, bytes, kImageSize - kHeaderSize);
    std::copy_n(start, kHeaderSize, bytes);
    Image.Swap(read.image);
    return true;
  }

  // The raw layout: the image from the file's start.
  if (read.got < kImageSize || !BeginsWithMC(bytes)) {
    platform::messages().Error(kNotACard);
    return false;
  }
  Image.Swap(read.image);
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
