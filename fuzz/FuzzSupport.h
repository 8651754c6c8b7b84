#pragma once
// What the fuzz targets share: a message service that stays silent and answers every question
// No (so that every retry loop ends), scratch files on a memory file system, a byte reader over
// the fuzz input, the compact card layout the card targets use, and the failure report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/CardLayout.h"
#include "platform/Messages.h"

namespace fuzz {

// Answers No to every question (Retry, Confirm) unless told otherwise; shows nothing.
class SilentMessages final : public platform::Messages {
 public:
  bool Show(platform::BoxKind kind, const std::string& text) override;

  bool answer = false;
  std::size_t shown = 0;
  std::vector<std::pair<platform::BoxKind, std::string>> log;  // kept only while recording
  bool recording = false;
};

// The service every target installs in LLVMFuzzerInitialize.
SilentMessages& Silent();
void InstallSilentMessages();

// A file of this process on a memory file system (/dev/shm when there is one, else $TMPDIR or
// /tmp), removed at exit.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Path() const { return path_; }
  void Write(const std::uint8_t* data, std::size_t size) const;
  void Write(const card::CardImage& image) const { Write(image.data(), image.size()); }
  std::vector<std::uint8_t> Read() const;
  void Remove() const;

 private:
  std::string path_;
};

// A directory of this process on the same file system, removed with its files at exit.
std::string ScratchDirectory();

// Reads the fuzz input front to back; past its end every byte reads `fill`.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next(std::uint8_t fill = 0) { return at_ < size_ ? data_[at_++] : fill; }
  std::uint16_t Next16() {
    const std::uint8_t low = Next();
    return static_cast<std::uint16_t>(low | (Next() << 8));
  }
  bool Done() const { return at_ >= size_; }
  std::size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
  const std::uint8_t* Rest() const { return data_ + at_; }
  void Skip(std::size_t n) { at_ = n > Left() ? size_ : at_ + n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The compact card layout of the card targets. Of a card only the frames that are read for
// meaning matter: block 0 frames 0..15 (header and directory) and frames 0..15 of each save
// block (title and icon frames). The input fills them in that order, 2048 bytes per block:
// input byte i goes to block i / 2048, frame (i % 2048) / 128, byte i % 128. What the input
// does not reach is a freshly formatted card whose save data frames carry a pattern that
// names the image, the block and the frame, so a misplaced frame shows.
inline constexpr std::size_t kCompactBlockBytes = 16 * card::kFrameSize;  // 2048
inline constexpr std::size_t kCompactSize = 16 * kCompactBlockBytes;      // 32768
void ExpandCompact(const std::uint8_t* data, std::size_t size, std::uint8_t imageId,
                   card::CardImage& image);
// The inverse, for the seed generator: the compact bytes of a whole image.
std::vector<std::uint8_t> CompactOf(const card::CardImage& image);

// Reports a broken rule with the target's own words and stops the run (libFuzzer then keeps
// the input as a crash).
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                          \
  do {                                                                       \
    if (!(condition)) ::fuzz::Fail(std::string(#condition) + ": " + (what)); \
  } while (0)
