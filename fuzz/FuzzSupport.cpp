#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "card/CardFormat.h"

namespace fuzz {

bool SilentMessages::Show(platform::BoxKind kind, const std::string& text) {
  ++shown;
  if (recording) log.emplace_back(kind, text);
  return answer;
}

SilentMessages& Silent() {
  static SilentMessages service;
  return service;
}

void InstallSilentMessages() { platform::InstallMessages(&Silent()); }

namespace {

std::string ScratchRoot() {
  static const std::string root = [] {
    std::string base = "/dev/shm";
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(base.c_str(), W_OK) != 0) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string dir = base + "/mekoru-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // Removed when the process ends normally; a crashed run leaves it for the crash's reader.
    static struct Cleanup {
      std::string path;
      ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } cleanup{dir};
    return dir;
  }();
  return root;
}

}  // namespace

std::string ScratchDirectory() { return ScratchRoot(); }

ScratchFile::ScratchFile(const std::string& name) : path_(ScratchRoot() + "/" + name) {}

ScratchFile::~ScratchFile() { Remove(); }

void ScratchFile::Write(const std::uint8_t* data, std::size_t size) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write scratch file " + path_);
}

std::vector<std::uint8_t> ScratchFile::Read() const {
  std::ifstream in(path_, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void ScratchFile::Remove() const { ::unlink(path_.c_str()); }

namespace {

std::uint8_t Pattern(std::uint8_t imageId, int block, int frame, int i) {
  std::uint32_t h = (imageId + 1u) * 0x9E3779B1u ^
                    static_cast<std::uint32_t>(block * 64 + frame) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(i) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x27D4EB2Fu;
  h ^= h >> 13;
  return static_cast<std::uint8_t>(h);
}

std::size_t CompactToImage(std::size_t i) {
  const std::size_t block = i / kCompactBlockBytes;
  const std::size_t within = i % kCompactBlockBytes;
  return block * card::kBlockSize + within;
}

}  // namespace

void ExpandCompact(const std::uint8_t* data, std::size_t size, std::uint8_t imageId,
                   card::CardImage& image) {
  card::FormatCard(image);
  for (int b = 1; b < card::kBlockCount; ++b)
    for (int f = 16; f < card::kFramesPerBlock; ++f)
      for (int i = 0; i < card::kFrameSize; ++i)
        image[card::FrameOffset(b, f) + static_cast<std::size_t>(i)] = Pattern(imageId, b, f, i);
  const std::size_t n = std::min(size, kCompactSize);
  for (std::size_t i = 0; i < n; ++i) image[CompactToImage(i)] = data[i];
}

std::vector<std::uint8_t> CompactOf(const card::CardImage& image) {
  std::vector<std::uint8_t> out(kCompactSize);
  for (std::size_t i = 0; i < kCompactSize; ++i) out[i] = image[CompactToImage(i)];
  return out;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "\n==== broken rule: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
