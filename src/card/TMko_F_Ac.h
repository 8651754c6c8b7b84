#pragma once
// The card accessor for a card image: a complete 131072-byte copy of a card held in memory,
// loaded from and saved to a file. Raw images and images behind a 256-byte "PSV" header are
// read; images are always written raw.
#include <string>

#include "card/TMko_Act.h"

namespace card {

class TMko_F_Ac : public TMko_Act {
 public:
  TMko_F_Ac(const void* owner, bool ntUse);

  // Reads an image file. True when the file was read and holds a formatted card. A load that
  // fails leaves Image exactly as it was.
  bool LoadImageFile(const std::string& fileName);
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

  CardImage Image{};

 protected:
  Frame FetchFrame(std::uint8_t block, std::uint8_t frame) override;
};

}  // namespace card
