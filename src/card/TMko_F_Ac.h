#pragma once
// The card accessor for a card image: a complete 131072-byte copy of a card held in memory,
// loaded from and saved to a file. Files are read in every layout of card/ImageFormats.h;
// images are always written raw.
#include <memory>
#include <optional>
#include <string>

#include "card/CardImageBuffer.h"
#include "card/ImageFormats.h"
#include "card/TMko_Act.h"

namespace card {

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
  // The layout of the file last loaded (nullptr before the first load that succeeded).
  const ImageFormat* LoadedFormat() const { return loadedFormat_; }
  // Why the last load that failed did not read its file (nullopt when it could not be opened,
  // or when the last load succeeded).
  const std::optional<ImageRefusal>& LastRefusal() const { return lastRefusal_; }
  // Storage left over from the last load, for reading another file into (empty when there is
  // none); the accessor makes its own again when it needs one.
  std::unique_ptr<CardImage> TakeSpare() { return std::move(spare_); }
  // Writes Image raw, the file then exactly the raw layout, through a temporary file put in the
  // file's place in one step (platform::WriteFileAtomically: owner, group, mode and a link to the
  // file kept), so that a kill or an I/O error part way leaves the old file whole. Holds the
  // writers' lock on the file meanwhile (another writer is waited for a short while, then
  // "<file> is in use by another writer" is raised), and writes through a link only as
  // platform::ResolveLinksForWriting allows. A read-only file (platform::WriteProtection) is
  // refused for every user, anything but an ordinary file too. I/O failures are raised as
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
  const ImageFormat* loadedFormat_ = nullptr;
  std::optional<ImageRefusal> lastRefusal_;
};

}  // namespace card
