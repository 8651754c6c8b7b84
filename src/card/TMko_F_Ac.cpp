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

// Reads a card image, one block at a time, from the current position. Answers whether the
// whole image was there. A read error is raised as platform::IoError.
bool ReadImage(platform::BinaryFile& file, CardImage& into) {
  std::size_t total = 0;
  for (int block = 0; block < kBlockCount; ++block) {
    const std::size_t got =
        file.ReadUpTo(into.data() + FrameOffset(block, 0), static_cast<std::size_t>(kBlockSize));
    total += got;
    if (got < static_cast<std::size_t>(kBlockSize)) break;
  }
  return total == static_cast<std::size_t>(kCardSize);
}

bool BeginsWithMC(const CardImage& image) {
  return image[0] == kHeaderMagic0 && image[1] == kHeaderMagic1;
}

}  // namespace

TMko_F_Ac::TMko_F_Ac(const void* owner, bool ntUse) : TMko_Act(owner, ntUse) {}

bool TMko_F_Ac::HasCard() const { return BeginsWithMC(Image); }

// The image is read into a buffer of its own and taken over only when the load succeeds, so a
// load that fails leaves Image as it was. A file too short for its layout is not a card image,
// and neither is anything but an ordinary file: reading a FIFO or a terminal would wait for
// good. The file is opened once (with read and write access, so a file that may only be read is
// refused) and read again from its start for each layout tried.
bool TMko_F_Ac::LoadImageFile(const std::string& fileName) {
  auto file = OpenForLoad(fileName);
  if (!file) return false;
  if (!file->IsRegularFile()) {
    platform::messages().Error(kNotACard);
    return false;
  }
  std::array<std::uint8_t, 3> start{};
  if (file->ReadUpTo(start.data(), start.size()) < start.size()) {
    platform::messages().Error(kNotACard);
    return false;
  }
  if (start[2] == 'X') {
    platform::messages().Plain("Not Support Single-PSX Format. Sorry!!");
    return false;
  }

  const auto buffer = std::make_unique_for_overwrite<CardImage>();
  if (start[2] == 'V') {
    file->Seek(0);
    std::array<std::uint8_t, kHeaderedOffset> header;
    const bool whole =
        file->ReadUpTo(header.data(), header.size()) == header.size() && ReadImage(*file, *buffer);
    if (!whole || !BeginsWithMC(*buffer)) {
      platform::messages().Error(kNotACard);
      return false;
    }
    if (start[0] == 'P' && start[1] == 'S') {
      Image = *buffer;
      return true;
    }
  }

  file->Seek(0);
  if (!ReadImage(*file, *buffer) || !BeginsWithMC(*buffer)) {
    platform::messages().Error(kNotACard);
    return false;
  }
  Image = *buffer;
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
