#pragma once
// The card accessor for a card image: a complete 131072-byte copy of a card held in memory,
// loaded from and saved to a file. Files are read in every layout of card/ImageFormats.h; an
// existing file is written over in the layout it has, a new one raw unless its name's extension
// is that of another card layout.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/CardImageBuffer.h"
#include "card/ImageFormats.h"
#include "card/TMko_Act.h"

namespace card {

class TMko_F_Ac : public TMko_Act {
 public:
  TMko_F_Ac(const void* owner, bool ntUse);

  // Reads an image file, opened as openFor says (the window's: for writing too). True when the
  // file was read and holds a formatted card. A load that fails leaves Image exactly as it was.
  bool LoadImageFile(const std::string& fileName, OpenFor openFor = OpenFor::kReadingAndWriting);
  // The judging half of LoadImageFile, for a file read beforehand (ReadImageFile): shows the
  // reason in a message box and answers false when the file is no card image, else takes the
  // image over. LoadImageFile(f) is TakeImageFile(ReadImageFile(f)).
  bool TakeImageFile(ImageFileRead read);
  // The layout of the file last loaded (nullptr before the first load that succeeded).
  const ImageFormat* LoadedFormat() const { return loadedLayout_.format; }
  // What that file held besides its card (its header, comments and signature); its format is
  // nullptr before the first load that succeeded.
  const FileLayout& LoadedLayout() const { return loadedLayout_; }
  FileLayout& LoadedLayout() { return loadedLayout_; }
  // Why the last load that failed did not read its file (nullopt when it could not be opened,
  // or when the last load succeeded).
  const std::optional<ImageRefusal>& LastRefusal() const { return lastRefusal_; }
  // Storage left over from the last load, for reading another file into (empty when there is
  // none); the accessor makes its own again when it needs one.
  std::unique_ptr<CardImage> TakeSpare() { return std::move(spare_); }
  // Writes Image to fileName in the layout SaveLayoutFor chooses, through a temporary file put
  // in the file's place in one step (platform::WriteFileAtomically: owner, group, mode and a link
  // to the file kept), so that a kill or an I/O error part way leaves the old file whole. Holds
  // the writers' lock on the file meanwhile (another writer is waited for a short while, then
  // "<file> is in use by another writer" is raised), and writes through a link only as
  // platform::ResolveLinksForWriting allows. A read-only file (platform::WriteProtection) is
  // refused for every user, anything but an ordinary file too, before its layout is looked at.
  // A single-save file that Image cannot be written into is refused next, with the error box
  // "FILE holds a single save: save the card under another name.", and left as it is (false).
  // I/O failures are raised as platform::IoError.
  bool SaveImageFile(const std::string& fileName);
  // The bytes SaveImageFile writes to target, or that it writes nothing. An existing file
  // (exists) is read first: a card image keeps its layout (ImageFormats' WriteOver); a single-save
  // file takes Image only when it holds exactly one save, in that file's layout; anything else is
  // written raw. A new file is raw unless its extension names the .gme, .mem/.vgs or .vmp
  // layout.
  struct SaveBytes {
    std::vector<std::uint8_t> bytes;
    bool singleSave = false;  // a single-save file Image cannot be written into: nothing is
  };
  SaveBytes SaveLayoutFor(const std::string& target, bool exists) const;
  bool ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data);
  bool WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data);

  bool ReadDirEntry(std::uint8_t entry) override;
  bool ClearDirEntries() override;
  std::uint8_t LoadIconStrip(std::uint8_t entry) override;
  bool SelectIconFrame(std::uint8_t frame) override;

  // Does the image begin with "MC"?
  bool HasCard() const;
  // The list the image holds.
  BrokenFrames BrokenFrameList() const override;

  CardImageBuffer Image;

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;
  // The frame copied straight into data (FetchFrame answers it); one beyond the card is zeros.
  bool FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data) override;

 private:
  // Where frame (block, frame) lies in Image: through the broken-frame list (FollowBrokenFrames).
  std::size_t Offset(std::uint8_t block, std::uint8_t frame) const;
  // For one decoding that only reads Image (an entry, an icon strip), whether the list was seen
  // to name no frame at its start, so that its frames need not be looked up one by one.
  class ListLookedAt;
  bool listHoldsNone_ = false;
  // Storage left over from the last load, which the next one reads into.
  std::unique_ptr<CardImage> spare_;
  FileLayout loadedLayout_;
  std::optional<ImageRefusal> lastRefusal_;
};

}  // namespace card
