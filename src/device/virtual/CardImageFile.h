#pragma once
// The image file behind the virtual card: a raw 131072-byte card image, read whole when the card
// is opened and kept open, under an exclusive advisory lock (flock) against other writers, for as
// long as the card is in use.
//
// Each accepted frame goes into the file in place: its 128 bytes at the frame's offset, within
// its block, on the device before the card answers (the file is open for synced writes,
// O_DSYNC: each write is a data sync of its own). The file is a whole image at
// every moment, whatever stops the program, and a link to it stays a link: the write goes
// through it to the file it names.
//
// A file the card may not write is a write-protected card: the card reads as usual and refuses
// every write, with the reason. That is a file this user may not open for writing, a file
// without any write permission bit (so that root, whom the system lets write anything, still
// meets a read-only image as read-only), and a link planted in a shared sticky directory by
// another user (the protected-links rule, platform::ResolveLinksForWriting).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/BinaryFile.h"

namespace vcard {

inline constexpr std::size_t kRawImageSize = 131072;

class BackingFile {
 public:
  // Opens the raw image at path and reads it into image. Waits up to lockWait for another
  // writer's lock. Answers false with a reason (the operating system's own text, "in use by
  // another writer", or why the file is not a raw card image), which does not name the file,
  // and leaves image untouched on failure.
  bool Open(const std::string& path, std::vector<std::uint8_t>& image, std::string& reason,
            std::chrono::milliseconds lockWait = platform::kLockWait);
  void Close();
  bool IsOpen() const { return file_.has_value(); }

  bool WriteProtected() const { return !protection_.empty(); }
  // Why the card is write-protected ("" when it is not).
  const std::string& Protection() const { return protection_; }

  // Writes one frame at offset, durably. Answers false with the reason, naming the file,
  // when the card is write-protected, when the path no longer names the file that was opened
  // (removed, or something else put in its place), or when the system refuses the write.
  bool WriteFrame(std::size_t offset, std::span<const std::uint8_t> frame, std::string& reason);

 private:
  std::optional<platform::BinaryFile> file_;
  std::string path_;
  std::string protection_;
};

}  // namespace vcard
