#pragma once
// The image file behind the virtual card: a raw 131072-byte card image, read whole when the card
// is opened and written back whole after every accepted write.
//
// Writing never leaves a half-written file in place of the image: the bytes go to a temporary
// file in the same directory, which gets the image's permission bits, is flushed to the disk and
// then renamed over the image (the directory is flushed too). On failure the old image stays as
// it was and the temporary file is removed.
#include <cstdint>
#include <string>
#include <vector>

namespace vcard {

inline constexpr std::size_t kRawImageSize = 131072;

// Reads the raw image at path into image. Answers false with a reason (the operating system's own
// text, or why the file is not a raw card image) and leaves image untouched on failure.
bool LoadRawImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& reason);

// Replaces the file at path by image, atomically. Answers false with the operating system's own
// text on failure.
bool SaveRawImageAtomically(const std::string& path, const std::vector<std::uint8_t>& image,
                            std::string& reason);

}  // namespace vcard
