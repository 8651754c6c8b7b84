#pragma once
// The card accessor for a card image: a complete 131072-byte copy of a card held in memory,
// loaded from and saved to a file. Raw images and images behind a 256-byte "PSV" header are
// read; images are always written raw.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "card/CardImageBuffer.h"
#include "card/TMko_Act.h"

namespace card {

// What reading an image file brought, before anything is judged of it: the file's bytes from
// its start, as far as its layout can reach, or why there are none. Reading shows no message
// and touches no accessor, so it may run on any thread; TMko_F_Ac::TakeImageFile judges it.
struct ImageFileRead {
  static constexpr std::size_t kHeaderSize = 256;  // a "PSV" file's card image starts here

  // The system's text when the file could not be opened.
  std::optional<std::string> openError;
  // An ordinary file (not a FIFO, device node, socket or directory).
  bool regular = false;
  // Byte 2 is 'V': a header, then the image. The header is then in header and the bytes
  // behind it in image; otherwise image holds the file's first bytes.
  bool headered = false;
  std::array<std::uint8_t, kHeaderSize> header{};
  std::unique_ptr<CardImage> image;
  // Bytes read from the file's start, the header's included.
  std::size_t got = 0;
};

// Opens fileName with read and write access (so a file that may only be read is refused) and
// reads it once, into spare when one is given. Only what the file may be judged on is read: a
// FIFO or terminal, which would be waited on for good, is not read at all. Failures to open are
// answered; an error while reading is raised as platform::IoError.
ImageFileRead ReadImageFile(const std::string& fileName, std::unique_ptr<CardImage> spare = nullptr);

class TMko_F_Ac : public TMko_Act {
 public:
  TMko_F_Ac(const void* owner, bool ntUse);

  // Reads an image file. True when the file was read and holds a formatted card. A load that
  // fails leaves Image exactly as it was.
  bool LoadImageFile(const std::string& fileName);
  // The judging half of LoadImageFile, for a file read beforehand (ReadImageFile): shows the
  // reason in a message box and answers false when the file is no card image, else takes the
  // image over. LoadImageFile(f) is TakeImageFile(ReadImageFile(f)).
  bool TakeImageFile(ImageFileRead read);
  // Storage left over from the last load, for reading another file into (empty when there is
  // none); the accessor makes its own again when it needs one.
  std::unique_ptr<CardImage> TakeSpare() { return std::move(spare_); }
  // Writes Image raw from offset 0, in place (never truncating). I/O failures are raised as
  // platform::IoError.
  bool SaveImageFile(const std::string& fileName);
  bool ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data);
  bool WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data);

  bool ReadDirEntry(std::uint8_t entry) override;
  bool ClearDirEntries() override;
  std::uint8_t LoadIconStrip(std::uint8_t entry) override;
  bool SelectIconFrame(std::uint8_t frame) override;

  // Does the image begin with "MC"?
  bool HasCard() const;

  CardImageBuffer Image;

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;

 private:
  // Storage left over from the last load, which the next one reads into.
  std::unique_ptr<CardImage> spare_;
};

}  // namespace card
