#include "card/ImageFormats.h"

#include <algorithm>
#include <cstring>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"

namespace card {

namespace {

constexpr std::size_t kImageSize = kCardSize;

bool HasCardAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes.size() >= offset + 2 && bytes[offset] == kHeaderMagic0 && bytes[offset + 1] == kHeaderMagic1;
}

bool BeginsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin(),
                                                   [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::string CutShort(std::uint64_t size, std::uint64_t needed) {
  return "the file is cut short: " + std::to_string(size) + " bytes, where the layout needs " +
         std::to_string(needed);
}

std::vector<std::uint8_t> WithHeader(std::span<const std::uint8_t> header, std::size_t headerSize,
                                     const CardImage& image) {
  std::vector<std::uint8_t> out(headerSize + kImageSize, 0);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(headerSize));
  return out;
}

// --- Single saves of a layout that is not read: third byte 'X' -------------------------------

Recognition RecogniseRefusedSingleSave(std::span<const std::uint8_t> start, std::uint64_t) {
  if (start.size() < 3 || start[2] != 'X') return Recognition::NotThis();
  return Recognition::Refused(ImageFault::kSingleSaveRefused,
                              "a single-save file (third byte 'X'), a layout that is not read");
}

// --- Raw: the whole file is the card image ------------------------------------------------------

constexpr std::size_t kPsvHeaderSize = 256;

Recognition RecogniseRaw(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (!HasCardAt(start, 0)) return Recognition::NotThis();
  // A card whose own third byte is 'V' is read raw only when the headered layout would find a
  // card behind its header too; otherwise the headered layout judges it.
  if (start.size() >= 3 && start[2] == 'V' && (size < kPsvHeaderSize + kImageSize || !HasCardAt(start, kPsvHeaderSize)))
    return Recognition::NotThis();
  if (start.size() < kImageSize) return Recognition::Refused(ImageFault::kNotACard, CutShort(size, kImageSize));
  return Recognition::Read();
}

std::vector<std::uint8_t> WriteRaw(const CardImage& image) { return {image.begin(), image.end()}; }

// --- "PSV": a 256-byte header, then the card image ----------------------------------------------

Recognition RecognisePsv(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (start.size() < 3 || start[2] != 'V') return Recognition::NotThis();
  if (!BeginsWith(start, "PSV"))
    return Recognition::Refused(ImageFault::kNotACard, "the third byte is 'V' but the file does not begin with \"PSV\"");
  if (size < kPsvHeaderSize + kImageSize)
    return Recognition::Refused(ImageFault::kNotACard, CutShort(size, kPsvHeaderSize + kImageSize));
  if (!HasCardAt(start, kPsvHeaderSize))
    return Recognition::Refused(ImageFault::kNotACard, "no card image (\"MC\") behind the \"PSV\" header");
  return Recognition::Read();
}

std::vector<std::uint8_t> WritePsv(const CardImage& image) {
  static constexpr std::uint8_t kMagic[] = {'P', 'S', 'V'};
  return WithHeader(kMagic, kPsvHeaderSize, image);
}

// --- The table ------------------------------------------------------------------------------

const std::vector<ImageFormat>& Table() {
  static const std::vector<ImageFormat> table = {
      {.name = "psx",
       .description = "single save with 'X' as its third byte (not read)",
       .recognise = RecogniseRefusedSingleSave},
      {.name = "raw",
       .description = "raw card image (131072 bytes)",
       .extensions = {".mcr", ".mcd", ".mc", ".srm", ".bin", ".ddf", ".ps", ".mko"},
       .recognise = RecogniseRaw,
       .imageOffset = 0,
       .write = WriteRaw},
      {.name = "psv",
       .description = "card image behind a 256-byte \"PSV\" header",
       .recognise = RecognisePsv,
       .imageOffset = kPsvHeaderSize,
       .write = WritePsv},
  };
  return table;
}

}  // namespace

std::span<const ImageFormat> ImageFormats() { return Table(); }

const ImageFormat* FindImageFormat(std::string_view name) {
  for (const ImageFormat& format : Table())
    if (format.name == name) return &format;
  return nullptr;
}

FormatPick PickFormat(std::span<const std::uint8_t> start, std::uint64_t size) {
  for (const ImageFormat& format : Table()) {
    Recognition r = format.recognise(start, size);
    if (r.verdict == Recognition::Verdict::kRead) return {&format, {}};
    if (r.verdict == Recognition::Verdict::kRefused) return {nullptr, std::move(r.refusal)};
  }
  return {nullptr, {ImageFault::kNotACard, "not a card image of any layout that is read"}};
}

ImageFileRead ReadImageFile(const std::string& fileName, std::unique_ptr<CardImage> spare) {
  ImageFileRead read;
  std::optional<platform::BinaryFile> file;
  try {
    file.emplace(fileName, platform::BinaryFile::Mode::ReadWrite);
  } catch (const platform::IoError& error) {
    read.openError = error.what();
    read.image = std::move(spare);
    return read;
  }
  if (!file->IsRegularFile()) {
    read.refusal = ImageRefusal{ImageFault::kNotACard, "not an ordinary file"};
    read.image = std::move(spare);
    return read;
  }
  read.image = spare ? std::move(spare) : std::make_unique_for_overwrite<CardImage>();
  std::uint8_t* const bytes = read.image->data();
  // One read for a raw image, straight into the storage it is used from. A headered image is
  // moved down behind its header and completed from the file.
  const std::size_t got = file->ReadUpTo(bytes, kImageSize);
  const std::uint64_t size = got < kImageSize ? got : std::max<std::uint64_t>(file->Size(), got);
  FormatPick pick = PickFormat({bytes, got}, size);
  if (!pick.format) {
    read.refusal = std::move(pick.refusal);
    return read;
  }
  const ImageFormat& format = *pick.format;
  if (format.readSave) {
    auto card = std::make_unique<CardImage>();
    if (auto refusal = format.readSave({bytes, got}, *card)) {
      read.refusal = std::move(refusal);
      return read;
    }
    std::copy(card->begin(), card->end(), bytes);
  } else if (format.imageOffset > 0) {
    const std::size_t offset = format.imageOffset;
    std::size_t have = got > offset ? got - offset : 0;
    std::memmove(bytes, bytes + std::min(offset, got), have);
    if (offset > got) {  // the header reaches beyond the first read: skip the rest of it
      file->Seek(offset);
    }
    have += file->ReadUpTo(bytes + have, kImageSize - have);
    if (have < kImageSize) {
      read.refusal = ImageRefusal{ImageFault::kNotACard, CutShort(offset + have, offset + kImageSize)};
      return read;
    }
  } else if (got < kImageSize) {
    read.refusal = ImageRefusal{ImageFault::kNotACard, CutShort(got, kImageSize)};
    return read;
  }
  read.format = pick.format;
  return read;
}

}  // namespace card
