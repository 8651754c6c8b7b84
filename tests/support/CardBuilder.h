#pragma once
// Builds memory card images for tests, in memory or as files, instead of binary fixtures.
//
//   testsupport::CardBuilder b;                       // a freshly formatted, empty card
//   b.AddSave({.entries = {7, 3, 9}, .title = "ABC", .iconFrames = 3});   // head 7 -> 3 -> 9
//   b.AddSave({.entries = {2}, .title = "\x82\xa0", .deleted = true});   // state 0xA1
//   b.SetDirNext(3, 0x20);                            // damage: next byte out of range
//   b.SetDirByte(5, 0, 0x51, /*fixChecksum=*/false);  // any byte, checksum left stale
//   const card::CardImage& image = b.Image();
//   b.WriteRaw(dir.File("card.mcr"));                 // 131072 bytes
//   b.WritePsv(dir.File("card.psv"));                 // "PSV" + 253 bytes + image
//
// A save's head carries state 0x51, its size (block count x 8192), its next byte and a file
// name; middle blocks 0x52, the last block 0x53 (0xA1/0xA2/0xA3 when deleted). The title frame
// holds "SC", the icon flag, the block count, the title (raw bytes, zero padded to 92) and the
// palette; icon frames 1..n hold IconPicture(k) unless pictures are given. Every other frame
// of a save's blocks holds DataByte(block, frame, i, dataSeed), so misplaced frames show.
// Directory checksums are kept right unless a call says otherwise.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CardLayout.h"

namespace testsupport {

// A 16 x 16 icon picture of palette indices 0..15, row by row (index y * 16 + x).
using IconPicture = std::array<std::uint8_t, 256>;
using Palette = std::array<std::uint16_t, 16>;

struct SaveSpec {
  // The chain in order: the head first, then each continuation (entry numbers 1..15).
  std::vector<int> entries{};
  // Title bytes (Shift-JIS, raw), written at 4..95 of the title frame, zero padded, cut at 92.
  std::string title{};
  // Number of icon frames (0..15); the icon flag becomes 0x10 | iconFrames.
  int iconFrames = 1;
  // The raw icon flag byte, when given (its low 4 bits count the icon frames decoded).
  std::optional<std::uint8_t> iconFlag{};
  // The palette; DefaultPalette() when not given.
  std::optional<Palette> palette{};
  // Pictures for icon frames 1.., IconPattern(k) for the frames not given.
  std::vector<IconPicture> icons{};
  // Block count written into the head's size field; entries.size() when not given.
  std::optional<std::uint8_t> blockCount{};
  // Deleted save: states 0xA1 / 0xA2 / 0xA3 instead of 0x51 / 0x52 / 0x53.
  bool deleted = false;
  // File name at 0x0A of the head's directory frame; "BISLPS-" + head number when empty.
  std::string fileName{};
  // Seed of the data bytes of this save's blocks.
  std::uint8_t dataSeed = 0;
};

class CardBuilder {
 public:
  // A freshly formatted card: header "MC" + checksum, 15 free directory frames, the broken-frame
  // list in frames 16..35, frame 63 a copy of frame 0.
  CardBuilder();
  // An image of all zero bytes (no card header).
  static CardBuilder Blank();

  CardBuilder(const CardBuilder& other);
  CardBuilder& operator=(const CardBuilder& other);
  CardBuilder(CardBuilder&&) noexcept = default;
  CardBuilder& operator=(CardBuilder&&) noexcept = default;
  ~CardBuilder();

  CardBuilder& AddSave(const SaveSpec& save);

  // One byte of directory frame entry (1..15); fixChecksum keeps byte 127 in step.
  CardBuilder& SetDirByte(int entry, int offset, std::uint8_t value, bool fixChecksum = true);
  CardBuilder& SetDirState(int entry, std::uint8_t state, bool fixChecksum = true);
  // Byte 8 only (the next block index, 0xFF = end).
  CardBuilder& SetDirNext(int entry, std::uint8_t next, bool fixChecksum = true);
  // Writes count x 8192 into the size field (bytes 4..7), so the decoded block count is count.
  CardBuilder& SetBlockCount(int entry, std::uint8_t count, bool fixChecksum = true);
  // Recomputes byte 127 of a directory frame.
  CardBuilder& FixChecksum(int entry);

  // Raw access: one byte anywhere, one whole frame.
  CardBuilder& SetByte(std::size_t offset, std::uint8_t value);
  CardBuilder& SetFrame(int block, int frame, const card::Frame& data);
  // The two header bytes (block 0, frame 0, bytes 0..1).
  CardBuilder& SetHeader(std::uint8_t b0, std::uint8_t b1);
  // Frame (block, frame) gone bad as the console records it: slot (0..19) of the broken-frame
  // list (block 0, frame 16 + slot) names it, its bytes move to the replacement frame 36 + slot,
  // and the frame itself is filled with damage (0xEE).
  CardBuilder& BreakFrame(int slot, int block, int frame);

  const card::CardImage& Image() const { return *image_; }
  card::Frame FrameAt(int block, int frame) const;
  card::Frame DirFrame(int entry) const { return FrameAt(0, entry); }

  // File contents: the raw image, or a 256-byte header beginning with magic (3 bytes, by
  // default "PSV"; the rest of the header is filler) followed by the image and trailer.
  std::vector<std::uint8_t> RawBytes() const;
  std::vector<std::uint8_t> PsvBytes(std::string_view magic = "PSV",
                                     const std::vector<std::uint8_t>& trailer = {}) const;
  void WriteRaw(const std::string& path) const;
  void WritePsv(const std::string& path, std::string_view magic = "PSV") const;

  // The XOR of bytes 0..126.
  static std::uint8_t Checksum(const card::Frame& frame);
  static Palette DefaultPalette();
  // The default picture of icon frame k: index (x + 2y + k) mod 16.
  static IconPicture IconPattern(int k);
  // The data byte i of frame (block, frame) of a save with the given seed.
  static std::uint8_t DataByte(int block, int frame, int i, std::uint8_t seed);
  // Writes bytes to a file (creating or replacing it); fails the test on error.
  static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
  static std::vector<std::uint8_t> ReadFile(const std::string& path);

 private:
  struct BlankTag {};
  explicit CardBuilder(BlankTag);
  std::uint8_t* FramePtr(int block, int frame);
  std::unique_ptr<card::CardImage> image_;
};

}  // namespace testsupport
