#include "card/ImageFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "card/CardFormat.h"
#include "card/SaveSignature.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"

namespace card {

namespace {

constexpr std::size_t kImageSize = kCardSize;

bool HasCardAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes.size() >= offset + 2 && bytes[offset] == kHeaderMagic0 &&
         bytes[offset + 1] == kHeaderMagic1;
}

bool BeginsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin(),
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
  if (start.size() >= 3 && start[2] == 'V' &&
      (size < kPsvHeaderSize + kImageSize || !HasCardAt(start, kPsvHeaderSize)))
    return Recognition::NotThis();
  if (start.size() < kImageSize)
    return Recognition::Refused(ImageFault::kNotACard, CutShort(size, kImageSize));
  return Recognition::Read();
}

std::vector<std::uint8_t> WriteRaw(const CardImage& image) { return {image.begin(), image.end()}; }

// Over a "PSV"-headered file the card is written raw, as it always was.
std::vector<std::uint8_t> RewriteRaw(const CardImage& image, const FileLayout&) {
  return WriteRaw(image);
}

// --- "PSV": a 256-byte header, then the card image ----------------------------------------------

Recognition RecognisePsv(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (start.size() < 3 || start[2] != 'V') return Recognition::NotThis();
  if (!BeginsWith(start, "PSV"))
    return Recognition::Refused(ImageFault::kNotACard,
                                "the third byte is 'V' but the file does not begin with \"PSV\"");
  if (size < kPsvHeaderSize + kImageSize)
    return Recognition::Refused(ImageFault::kNotACard, CutShort(size, kPsvHeaderSize + kImageSize));
  if (!HasCardAt(start, kPsvHeaderSize))
    return Recognition::Refused(ImageFault::kNotACard,
                                "no card image (\"MC\") behind the \"PSV\" header");
  return Recognition::Read();
}

std::vector<std::uint8_t> WritePsv(const CardImage& image) {
  static constexpr std::uint8_t kMagic[] = {'P', 'S', 'V'};
  return WithHeader(kMagic, kPsvHeaderSize, image);
}

// --- DexDrive (.gme): a 3904-byte header, then the card image --------------------------------

constexpr std::size_t kGmeHeaderSize = 3904;
constexpr std::string_view kGmeMagic = "123-456-STD";  // at 0
// Fields after the magic, as the DexDrive software writes them.
constexpr std::size_t kGmeMarkA = 18;     // 1
constexpr std::size_t kGmeMarkB = 20;     // 1
constexpr std::size_t kGmeCardMark = 21;  // 'M'
// The state and next bytes of directory entry e (1..15) at kGmeStates + e and kGmeNexts + e.
constexpr std::size_t kGmeStates = 21;
constexpr std::size_t kGmeNexts = 37;
// 15 comments of 256 bytes each, one per entry, from kGmeComments (empty in a new file).
constexpr std::size_t kGmeComments = 64;
constexpr std::size_t kGmeCommentSize = 256;
static_assert(kGmeComments + kEntryCount * kGmeCommentSize <= kGmeHeaderSize);

// A layout known by its first bytes, with the card image at headerSize.
Recognition RecogniseHeadered(std::span<const std::uint8_t> start, std::uint64_t size,
                              std::string_view magic, std::size_t headerSize) {
  if (!BeginsWith(start, magic)) return Recognition::NotThis();
  if (size < headerSize + kImageSize)
    return Recognition::Refused(ImageFault::kNotACard, CutShort(size, headerSize + kImageSize));
  if (!HasCardAt(start, headerSize))
    return Recognition::Refused(ImageFault::kNotACard, "no card image (\"MC\") behind the header");
  return Recognition::Read();
}

// A layout known by its first bytes whose file may end after any whole block from block 1 on,
// the blocks left out free in the directory (ReadImageFile fills them in).
Recognition RecogniseCutShort(std::span<const std::uint8_t> start, std::uint64_t size,
                              std::string_view magic, std::size_t headerSize) {
  if (!BeginsWith(start, magic)) return Recognition::NotThis();
  if (size >= headerSize + kImageSize || size < headerSize + kBlockSize ||
      (size - headerSize) % kBlockSize != 0)
    return RecogniseHeadered(start, size, magic, headerSize);
  if (!HasCardAt(start, headerSize))
    return Recognition::Refused(ImageFault::kNotACard, "no card image (\"MC\") behind the header");
  const auto present = static_cast<int>((size - headerSize) / kBlockSize);
  for (int e = present; e <= kEntryCount; ++e) {
    const std::uint8_t state = start[headerSize + FrameOffset(0, e) + kDirState];
    if (IsInUseState(state))
      return Recognition::Refused(ImageFault::kNotACard, CutShort(size, headerSize + kImageSize) +
                                                             ", and block " + std::to_string(e) +
                                                             ", left out, is in use");
  }
  return Recognition::Read();
}

// The blocks from present on of a card read from a file cut short: free, never used, as a
// format leaves them.
void CompleteCutShortCard(CardImage& image, int present) {
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(present, 0)), image.end(),
            std::uint8_t{0});
  Frame free{};
  free[kDirState] = kStateFree;
  free[kDirNext] = kNextEnd;
  free[kDirNext + 1] = kNextEnd;
  free[kDirChecksum] = FrameChecksum(free);
  for (int e = present; e <= kEntryCount; ++e) PutFrame(image, 0, e, free);
}

Recognition RecogniseGme(std::span<const std::uint8_t> start, std::uint64_t size) {
  // A header whose signature was zeroed is still one when the size is a whole DexDrive file's
  // and the card lies behind it.
  if (size == kGmeHeaderSize + kImageSize && start.size() >= kGmeMagic.size() &&
      std::all_of(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(kGmeMagic.size()),
                  [](std::uint8_t b) { return b == 0; }) &&
      HasCardAt(start, kGmeHeaderSize))
    return Recognition::Read();
  return RecogniseCutShort(start, size, kGmeMagic, kGmeHeaderSize);
}

std::vector<std::uint8_t> WriteGme(const CardImage& image) {
  std::vector<std::uint8_t> header(kGmeHeaderSize, 0);
  std::copy(kGmeMagic.begin(), kGmeMagic.end(), header.begin());
  header[kGmeMarkA] = 1;
  header[kGmeMarkB] = 1;
  header[kGmeCardMark] = 'M';
  for (int e = 1; e <= kEntryCount; ++e) {
    const auto at = static_cast<std::size_t>(e);
    header[kGmeStates + at] = image[FrameOffset(0, e) + kDirState];
    header[kGmeNexts + at] = image[FrameOffset(0, e) + kDirNext];
  }
  return WithHeader(header, kGmeHeaderSize, image);
}

constexpr std::size_t kDirName = 10, kDirNameEnd = 30;  // a directory frame's file name

std::size_t CommentOffset(std::uint8_t entry) {
  return kGmeComments + (static_cast<std::size_t>(entry) - 1) * kGmeCommentSize;
}

// Whether a directory frame still holds the save it held: the same frame, or the first block
// of a save (live or deleted) of the same file name.
bool HoldsTheSameSave(const Frame& before, const Frame& after) {
  if (before == after) return true;
  const auto head = [](std::uint8_t state) {
    return state == kStateFirst || state == kStateDeletedFirst;
  };
  return head(before[kDirState]) && head(after[kDirState]) &&
         std::equal(before.begin() + kDirName, before.begin() + kDirNameEnd,
                    after.begin() + kDirName);
}

// The DexDrive header as the file had it, with its signature, the state and next bytes of the
// card written and the comment of each entry that no longer holds the same save cleared.
std::vector<std::uint8_t> RewriteGme(const CardImage& image, const FileLayout& previous) {
  if (previous.header.size() != kGmeHeaderSize) return WriteGme(image);
  std::vector<std::uint8_t> header = previous.header;
  // A file whose signature was zeroed gets it back.
  std::copy(kGmeMagic.begin(), kGmeMagic.end(), header.begin());
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) {
    header[kGmeStates + e] = image[FrameOffset(0, e) + kDirState];
    header[kGmeNexts + e] = image[FrameOffset(0, e) + kDirNext];
    if (!HoldsTheSameSave(previous.directory[e], GetFrame(image, 0, e)))
      std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(CommentOffset(e)), kGmeCommentSize,
                  std::uint8_t{0});
  }
  return WithHeader(header, kGmeHeaderSize, image);
}

// --- Connectix Virtual Game Station (.mem, .vgs): a 64-byte header -----------------------------

constexpr std::size_t kVgsHeaderSize = 64;

Recognition RecogniseVgs(std::span<const std::uint8_t> start, std::uint64_t size) {
  return RecogniseCutShort(start, size, "VgsM", kVgsHeaderSize);
}

std::vector<std::uint8_t> WriteVgs(const CardImage& image) {
  std::array<std::uint8_t, kVgsHeaderSize> header{'V', 'g', 's', 'M'};
  header[4] = 1;
  header[8] = 1;
  header[12] = 1;
  header[17] = 2;
  return WithHeader(header, kVgsHeaderSize, image);
}

// The header as the file had it.
std::vector<std::uint8_t> RewriteVgs(const CardImage& image, const FileLayout& previous) {
  if (previous.header.size() != kVgsHeaderSize) return WriteVgs(image);
  return WithHeader(previous.header, kVgsHeaderSize, image);
}

// --- PSP / PS Vita virtual card (.vmp): a signed 128-byte header ------------------------------

constexpr std::size_t kVmpHeaderSize = 128;
constexpr std::size_t kVmpSeed = 0x0C;
constexpr std::size_t kVmpSignature = 0x20;

Recognition RecogniseVmp(std::span<const std::uint8_t> start, std::uint64_t size) {
  return RecogniseHeadered(start, size, std::string_view("\0PMV", 4), kVmpHeaderSize);
}

void SignVmp(std::vector<std::uint8_t>& file) {
  const Sha1Digest signature = SaveSignature(file, kVmpSeed, kVmpSignature);
  std::copy(signature.begin(), signature.end(), file.begin() + kVmpSignature);
}

std::vector<std::uint8_t> WriteVmp(const CardImage& image) {
  std::array<std::uint8_t, kVmpHeaderSize> header{0, 'P', 'M', 'V', kVmpHeaderSize};
  std::vector<std::uint8_t> file = WithHeader(header, kVmpHeaderSize, image);
  // The seed may be anything; the file's own digest makes the same card give the same file.
  const Sha1Digest seed = Sha1(file);
  std::copy(seed.begin(), seed.end(), file.begin() + kVmpSeed);
  SignVmp(file);
  return file;
}

// --- PS Vita PocketStation card (mcx-card): AES-128-CBC over a 128-byte header, the card and
// the SHA-256 of those two ---------------------------------------------------------------------

constexpr std::size_t kMcxHeaderSize = 0x80;
constexpr std::size_t kMcxHashAt = kMcxHeaderSize + kImageSize;
constexpr std::size_t kMcxSize = kMcxHashAt + 32;
constexpr AesBlock kMcxKey = {0x81, 0xD9, 0xCC, 0xE9, 0x71, 0xA9, 0x49, 0x9B,
                              0x04, 0xAD, 0xDC, 0x48, 0x30, 0x7F, 0x07, 0x92};
constexpr AesBlock kMcxIv = {0x13, 0xC2, 0xE7, 0x69, 0x4B, 0xEC, 0x69, 0x6D,
                             0x52, 0xCF, 0x00, 0x09, 0x2A, 0xC1, 0xF2, 0x72};

// Known by its size and by the card header "MC" its first 144 bytes decrypt to at 0x80.
Recognition RecogniseMcxCard(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (size != kMcxSize || start.size() < kMcxHeaderSize + 16) return Recognition::NotThis();
  std::array<std::uint8_t, kMcxHeaderSize + 16> head{};
  std::copy_n(start.begin(), head.size(), head.begin());
  Aes128CbcDecrypt(kMcxKey, kMcxIv, head);
  if (!HasCardAt(head, kMcxHeaderSize)) return Recognition::NotThis();
  return Recognition::Read();
}

// The card as it is decrypted. The SHA-256 is not required to match (other readers take the
// card without it; a write makes it anew).
void ReadMcxCard(std::span<const std::uint8_t> file, CardImage& image) {
  std::vector<std::uint8_t> plain(file.begin(), file.end());
  Aes128CbcDecrypt(kMcxKey, kMcxIv, plain);
  std::copy_n(plain.begin() + kMcxHeaderSize, kImageSize, image.begin());
}

std::vector<std::uint8_t> WriteMcxCard(const CardImage& image) {
  std::vector<std::uint8_t> file(kMcxSize, 0);
  std::copy(image.begin(), image.end(), file.begin() + kMcxHeaderSize);
  const Sha256Digest hash = Sha256(std::span(file).first(kMcxHashAt));
  std::copy(hash.begin(), hash.end(), file.begin() + kMcxHashAt);
  Aes128CbcEncrypt(kMcxKey, kMcxIv, file);
  return file;
}

// The header as the file had it, its seed too, signed anew for the card written.
std::vector<std::uint8_t> RewriteVmp(const CardImage& image, const FileLayout& previous) {
  if (previous.header.size() != kVmpHeaderSize) return WriteVmp(image);
  std::vector<std::uint8_t> file = WithHeader(previous.header, kVmpHeaderSize, image);
  SignVmp(file);
  return file;
}

bool SignatureAt(std::span<const std::uint8_t> file, std::size_t seed, std::size_t at) {
  if (file.size() < at + std::tuple_size_v<Sha1Digest>) return false;
  const Sha1Digest signature = SaveSignature(file, seed, at);
  return std::equal(signature.begin(), signature.end(),
                    file.begin() + static_cast<std::ptrdiff_t>(at));
}

bool VmpSignatureMatches(std::span<const std::uint8_t> file) {
  return SignatureAt(file, kVmpSeed, kVmpSignature);
}

// --- Single saves -------------------------------------------------------------------------------

constexpr int kMaxSaveBlocks = kEntryCount;
constexpr std::size_t kNameOffset = 10;  // the save's file name in its directory frame
constexpr std::size_t kNameLength = 20;

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

void PutLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A save file of headerSize bytes of header and then whole blocks: answers why not, or nothing.
std::optional<std::string> BlocksAfter(std::uint64_t size, std::size_t headerSize) {
  if (size <= headerSize || (size - headerSize) % kBlockSize != 0 ||
      (size - headerSize) / kBlockSize > kMaxSaveBlocks)
    return "a single save of " + std::to_string(size) + " bytes: not " +
           std::to_string(headerSize) + " bytes of header and 1 to 15 blocks of 8192";
  return std::nullopt;
}

bool HasTitleFrameAt(std::span<const std::uint8_t> file, std::size_t at) {
  return BeginsWith(file.subspan(std::min(at, file.size())), "SC");
}

// The first block's directory frame of a save known only by its name and size.
Frame HeadFrame(std::span<const std::uint8_t> name, int blocks) {
  Frame dir{};
  dir[kDirState] = kStateFirst;
  PutLe32(dir.data() + kDirSize, static_cast<std::uint32_t>(blocks * kBlockSize));
  dir[kDirNext] = kNextEnd;
  dir[kDirNext + 1] = kNextEnd;
  const std::size_t n = std::min(name.size(), kNameLength);
  for (std::size_t i = 0; i < n && name[i] != 0; ++i) dir[kNameOffset + i] = name[i];
  dir[kDirChecksum] = FrameChecksum(dir);
  return dir;
}

SingleSave SaveOf(const Frame& directory, std::span<const std::uint8_t> blocks) {
  SingleSave save;
  save.directory = directory;
  save.blocks.assign(blocks.begin(), blocks.end());
  return save;
}

// .mcs / .ps1: the save's 128-byte directory frame, then its blocks.
Recognition RecogniseMcs(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (start.empty() || start[0] != kStateFirst || start.size() < kFrameSize || size > kImageSize)
    return Recognition::NotThis();
  if (auto why = BlocksAfter(size, kFrameSize))
    return Recognition::Refused(ImageFault::kNotACard, *why);
  return Recognition::Read();
}

SingleSave ReadMcs(std::span<const std::uint8_t> file) {
  Frame dir{};
  std::copy_n(file.begin(), kFrameSize, dir.begin());
  return SaveOf(dir, file.subspan(kFrameSize));
}

std::vector<std::uint8_t> WriteMcs(const SingleSave& save) {
  std::vector<std::uint8_t> out(save.directory.begin(), save.directory.end());
  out.insert(out.end(), save.blocks.begin(), save.blocks.end());
  return out;
}

// .psx / .mcb / .mcx / .pda (Action Replay, GameShark, Xploder): a 54-byte header (the save's
// file name, then its title), then the blocks, the first beginning with its title frame "SC".
constexpr std::size_t kArHeaderSize = 54;

Recognition RecogniseAr(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (size > kImageSize || !HasTitleFrameAt(start, kArHeaderSize)) return Recognition::NotThis();
  if (BlocksAfter(size, kArHeaderSize)) return Recognition::NotThis();
  return Recognition::Read();
}

SingleSave ReadAr(std::span<const std::uint8_t> file) {
  const int blocks = static_cast<int>((file.size() - kArHeaderSize) / kBlockSize);
  return SaveOf(HeadFrame(file.first(kNameLength), blocks), file.subspan(kArHeaderSize));
}

std::vector<std::uint8_t> WriteAr(const SingleSave& save) {
  std::vector<std::uint8_t> out(kArHeaderSize, 0);
  std::copy_n(save.directory.begin() + kNameOffset, kNameLength, out.begin());
  // The title as the title frame holds it (Shift-JIS), as far as it fits in 32 bytes: a
  // two-byte character that would not fit whole is left out.
  constexpr std::size_t kRoom = kArHeaderSize - 22;
  for (std::size_t i = 0; i < kRoom && save.blocks[kTitleText + i] != 0;) {
    const std::uint8_t b = save.blocks[kTitleText + i];
    const std::size_t width = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    if (i + width > kRoom) break;
    for (std::size_t k = 0; k < width; ++k) out[21 + i + k] = save.blocks[kTitleText + i + k];
    i += width;
  }
  out.insert(out.end(), save.blocks.begin(), save.blocks.end());
  return out;
}

// PS3 virtual save (.psv), read only: "\0VSP", a signed header of 0x84 bytes whose type at
// 0x3C is 1 for a PS1 save, its size at 0x40, the offset of its blocks at 0x44, its name at 0x64.
constexpr std::size_t kPs3Type = 0x3C, kPs3Size = 0x40, kPs3Offset = 0x44, kPs3Name = 0x64,
                      kPs3Header = 0x84;

Recognition RecognisePs3(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (!BeginsWith(start, std::string_view("\0VSP", 4))) return Recognition::NotThis();
  if (start.size() < kPs3Header || size > kImageSize)
    return Recognition::Refused(ImageFault::kNotACard,
                                "a PS3 save of " + std::to_string(size) + " bytes");
  if (start[kPs3Type] != 1)
    return Recognition::Refused(ImageFault::kNotACard, "a PS3 save of another system than the PS1");
  const std::uint32_t saveSize = Le32(start, kPs3Size);
  const std::uint32_t offset = Le32(start, kPs3Offset);
  if (offset < kPs3Header || offset > size || BlocksAfter(size, offset) ||
      size - offset != saveSize)
    return Recognition::Refused(ImageFault::kNotACard,
                                "a PS3 save whose header does not match its size");
  return Recognition::Read();
}

SingleSave ReadPs3(std::span<const std::uint8_t> file) {
  const std::uint32_t offset = Le32(file, kPs3Offset);
  const int blocks = static_cast<int>((file.size() - offset) / kBlockSize);
  return SaveOf(HeadFrame(file.subspan(kPs3Name, kNameLength), blocks), file.subspan(offset));
}

// Written as the PS3 writes a PS1 save: the header's fixed fields, the size twice (0x40 and
// 0x5C), the directory frame's 32 bytes from the file name on at 0x64, the blocks at 0x84; then
// signed as the PS3 checks, the seed at 0x08 (the file's SHA-1, so the same save gives the
// same file) and the signature at 0x1C.
constexpr std::size_t kPs3Seed = 0x08, kPs3Signature = 0x1C, kPs3SizeAgain = 0x5C;

std::vector<std::uint8_t> WritePs3(const SingleSave& save) {
  std::vector<std::uint8_t> file(kPs3Header, 0);
  file[1] = 'V';
  file[2] = 'S';
  file[3] = 'P';
  file[0x38] = 0x14;
  file[kPs3Type] = 1;
  file[0x49] = 0x02;
  file[0x60] = 0x03;
  file[0x61] = 0x90;
  const auto size = static_cast<std::uint32_t>(save.blocks.size());
  PutLe32(file.data() + kPs3Size, size);
  PutLe32(file.data() + kPs3SizeAgain, size);
  PutLe32(file.data() + kPs3Offset, static_cast<std::uint32_t>(kPs3Header));
  std::copy_n(save.directory.begin() + kNameOffset, 32, file.begin() + kPs3Name);
  file.insert(file.end(), save.blocks.begin(), save.blocks.end());
  const Sha1Digest seed = Sha1(file);
  std::copy(seed.begin(), seed.end(), file.begin() + kPs3Seed);
  const Sha1Digest signature = SaveSignature(file, kPs3Seed, kPs3Signature);
  std::copy(signature.begin(), signature.end(), file.begin() + kPs3Signature);
  return file;
}

bool Ps3SignatureMatches(std::span<const std::uint8_t> file) {
  return SignatureAt(file, kPs3Seed, kPs3Signature);
}

// Raw single save (raw-save): the save's blocks alone, beginning with its title frame "SC"; its
// name is the file's name, as the tools that write it name the file.
Recognition RecogniseRawSave(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (!BeginsWith(start, "SC") || size == 0 || size % kBlockSize != 0 ||
      size / kBlockSize > kMaxSaveBlocks)
    return Recognition::NotThis();
  return Recognition::Read();
}

SingleSave ReadRawSave(std::span<const std::uint8_t> file) {
  return SaveOf(HeadFrame({}, static_cast<int>(file.size() / kBlockSize)), file);
}

std::vector<std::uint8_t> WriteRawSave(const SingleSave& save) { return save.blocks; }

// The save's name taken from the name of its file (the last path component, its first 20
// bytes).
void NameFromFileName(SingleSave& save, std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::fill_n(save.directory.begin() + kNameOffset, kNameLength, std::uint8_t{0});
  std::copy_n(base.begin(), std::min(base.size(), kNameLength),
              save.directory.begin() + kNameOffset);
  save.directory[kDirChecksum] = FrameChecksum(save.directory);
}

// --- The table ------------------------------------------------------------------------------

const std::vector<ImageFormat>& Table() {
  static const std::vector<ImageFormat> table = {
      {.name = "single-x",
       .description = "single save with 'X' as its third byte (not read)",
       .recognise = RecogniseRefusedSingleSave},
      {.name = "raw",
       .description = "raw card image (131072 bytes)",
       .extensions = {".mcr", ".mcd", ".mc", ".srm", ".bin", ".ddf", ".ps", ".mko", ".vm1", ".vmc",
                      ".sav", ".psm", ".mci"},
       .recognise = RecogniseRaw,
       .imageOffset = 0,
       .write = WriteRaw},
      {.name = "psv-header",
       .description = "card image behind a 256-byte \"PSV\" header",
       .formerName = "psv",
       .recognise = RecognisePsv,
       .imageOffset = kPsvHeaderSize,
       .write = WritePsv,
       .rewrite = RewriteRaw},
      {.name = "gme",
       .description = "DexDrive card image (3904-byte header)",
       .extensions = {".gme"},
       .recognise = RecogniseGme,
       .imageOffset = kGmeHeaderSize,
       .write = WriteGme,
       .rewrite = RewriteGme,
       .readsCutShort = true},
      {.name = "vgs",
       .description = "Connectix Virtual Game Station card image (64-byte header)",
       .extensions = {".mem", ".vgs"},
       .recognise = RecogniseVgs,
       .imageOffset = kVgsHeaderSize,
       .write = WriteVgs,
       .rewrite = RewriteVgs,
       .readsCutShort = true},
      {.name = "vmp",
       .description = "PSP / PS Vita card image (signed 128-byte header)",
       .extensions = {".vmp"},
       .recognise = RecogniseVmp,
       .imageOffset = kVmpHeaderSize,
       .write = WriteVmp,
       .rewrite = RewriteVmp,
       .signatureMatches = VmpSignatureMatches},
      {.name = "mcx-card",
       .description = "PS Vita PocketStation card image (AES-128-CBC, SHA-256 check)",
       .recognise = RecogniseMcxCard,
       .write = WriteMcxCard,
       .readCard = ReadMcxCard},
      {.name = "mcs",
       .description = "single save: its directory frame, then its blocks",
       .extensions = {".mcs", ".ps1"},
       .recognise = RecogniseMcs,
       .readSave = ReadMcs,
       .writeSave = WriteMcs},
      {.name = "psv",
       .description = "PS3 single save (signed)",
       .formerName = "ps3",
       .extensions = {".psv"},
       .recognise = RecognisePs3,
       .readSave = ReadPs3,
       .writeSave = WritePs3,
       .signatureMatches = Ps3SignatureMatches},
      {.name = "ar",
       .description = "single save behind a 54-byte header (Action Replay, GameShark, Xploder)",
       .extensions = {".psx", ".mcb", ".mcx", ".pda"},
       .recognise = RecogniseAr,
       .readSave = ReadAr,
       .writeSave = WriteAr},
      {.name = "raw-save",
       .description = "raw single save: its blocks alone, named by the file's name",
       .recognise = RecogniseRawSave,
       .readSave = ReadRawSave,
       .writeSave = WriteRawSave,
       .namedByFileName = true},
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

const ImageFormat* FindWritableFormat(std::string_view name, bool singleSave) {
  const auto writes = [singleSave](const ImageFormat& format) {
    return singleSave ? format.writeSave != nullptr : format.write != nullptr;
  };
  for (const ImageFormat& format : Table())
    if (writes(format) && format.name == name) return &format;
  for (const ImageFormat& format : Table())
    if (writes(format) && !format.formerName.empty() && format.formerName == name) return &format;
  return nullptr;
}

std::string WritableFormatNames(bool singleSave) {
  std::vector<std::string_view> names;
  for (const ImageFormat& format : Table())
    if (singleSave ? format.writeSave != nullptr : format.write != nullptr)
      names.push_back(format.name);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? " or " : ", ";
    joined += names[i];
  }
  return joined;
}

const ImageFormat* FormatForExtension(std::string_view path, bool singleSave) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
    return nullptr;
  std::string extension(path.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ImageFormat& format : Table())
    if (format.IsSingleSave() == singleSave &&
        std::find(format.extensions.begin(), format.extensions.end(), extension) !=
            format.extensions.end())
      return &format;
  return nullptr;
}

const ImageFormat* CardLayoutForFile(const std::string& path) {
  const ImageFormat* named = FormatForExtension(path, false);
  if (!named || !named->write) return nullptr;
  std::string extension = path.substr(path.size() - std::min<std::size_t>(path.size(), 4));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".bin") return named;
  // A ".bin" file that is there already may hold the PocketStation card: judged by its bytes.
  const ImageFormat* mcx = FindImageFormat("mcx-card");
  try {
    platform::BinaryFile file(path, platform::BinaryFile::Mode::ReadOnly);
    if (!file.IsRegularFile()) return named;
    std::array<std::uint8_t, kMcxHeaderSize + 16> start{};
    const std::size_t got = file.ReadUpTo(start.data(), start.size());
    if (mcx->recognise({start.data(), got}, file.SizeWhenOpened()).verdict ==
        Recognition::Verdict::kRead)
      return mcx;
  } catch (const platform::IoError&) {
    // No file to judge (or none that may be read): a new ".bin" file is raw.
  }
  return named;
}

std::string CardExtensions() {
  std::string joined;
  for (const ImageFormat& format : Table())
    if (format.write && !format.IsSingleSave())
      for (const std::string_view extension : format.extensions)
        joined += (joined.empty() ? "" : " ") + std::string(extension);
  return joined;
}

void LayOutSingleSave(const SingleSave& save, CardImage& card) {
  FormatCard(card);
  const int n = save.BlockCount();
  for (int i = 0; i < n; ++i) {
    const int entry = i + 1;
    Frame dir{};
    if (i == 0)
      dir = save.directory;
    else
      dir[kDirState] = i + 1 == n ? kStateLast : kStateMiddle;
    // The next entry is entry + 1, whose next byte (its index from 0) is entry.
    const bool last = i + 1 == n;
    dir[kDirNext] = last ? kNextEnd : static_cast<std::uint8_t>(entry);
    dir[kDirNext + 1] = last ? kNextEnd : 0;
    dir[kDirChecksum] = FrameChecksum(dir);
    std::copy(dir.begin(), dir.end(),
              card.begin() + static_cast<std::ptrdiff_t>(FrameOffset(0, entry)));
    std::copy_n(save.blocks.begin() + static_cast<std::ptrdiff_t>(i) * kBlockSize, kBlockSize,
                card.begin() + static_cast<std::ptrdiff_t>(FrameOffset(entry, 0)));
  }
}

std::optional<SingleSave> SaveAt(const CardImage& image, std::uint8_t head) {
  if (head < 1 || head > kEntryCount || image[FrameOffset(0, head)] != kStateFirst)
    return std::nullopt;
  SingleSave save;
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(0, head)), kFrameSize,
              save.directory.begin());
  std::array<bool, kEntryCount + 1> seen{};
  for (int entry = head;;) {
    if (entry < 1 || entry > kEntryCount || seen[static_cast<std::size_t>(entry)])
      return std::nullopt;
    seen[static_cast<std::size_t>(entry)] = true;
    const auto block = image.begin() + static_cast<std::ptrdiff_t>(FrameOffset(entry, 0));
    save.blocks.insert(save.blocks.end(), block, block + kBlockSize);
    const std::uint8_t next = image[FrameOffset(0, entry) + kDirNext];
    if (next == kNextEnd) break;
    entry = next + 1;
  }
  return save;
}

std::string_view SignatureWord(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kOk:
      return "ok";
    case SignatureCheck::kBad:
      return "bad";
    case SignatureCheck::kNone:
      break;
  }
  return "none";
}

std::vector<std::uint8_t> WriteOver(const FileLayout& previous, const CardImage& image) {
  const ImageFormat& format = *previous.format;
  return format.rewrite ? format.rewrite(image, previous) : format.write(image);
}

const ImageFormat& LayoutWrittenOver(const FileLayout& previous) {
  return previous.format->rewrite == RewriteRaw ? *FindImageFormat("raw") : *previous.format;
}

bool HoldsComments(const FileLayout& layout) {
  return layout.format && layout.format->write == WriteGme &&
         layout.header.size() == kGmeHeaderSize;
}

std::string Comment(const FileLayout& layout, std::uint8_t entry) {
  if (!HoldsComments(layout) || entry < 1 || entry > kEntryCount) return {};
  const auto* at = layout.header.data() + CommentOffset(entry);
  const auto* end = std::find(at, at + kGmeCommentSize, std::uint8_t{0});
  return {at, end};
}

void SetComment(FileLayout& layout, std::uint8_t entry, std::string_view text) {
  if (!HoldsComments(layout) || entry < 1 || entry > kEntryCount) return;
  const auto at = layout.header.begin() + static_cast<std::ptrdiff_t>(CommentOffset(entry));
  std::fill_n(at, kGmeCommentSize, std::uint8_t{0});
  std::copy_n(text.begin(), std::min(text.size(), kMaxCommentLength), at);
}

FormatPick PickFormat(std::span<const std::uint8_t> start, std::uint64_t size) {
  for (const ImageFormat& format : Table()) {
    Recognition r = format.recognise(start, size);
    if (r.verdict == Recognition::Verdict::kRead) return {&format, {}};
    if (r.verdict == Recognition::Verdict::kRefused) return {nullptr, std::move(r.refusal)};
  }
  return {nullptr, {ImageFault::kNotACard, "not a card image of any layout that is read"}};
}

ImageFileRead ReadImageFile(const std::string& fileName, std::unique_ptr<CardImage> spare,
                            OpenFor openFor) {
  ImageFileRead read;
  std::optional<platform::BinaryFile> file;
  try {
    file.emplace(fileName, openFor == OpenFor::kReadingOnly
                               ? platform::BinaryFile::Mode::ReadOnly
                               : platform::BinaryFile::Mode::ReadWrite);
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
  // The size from the open: a file that grows or shrinks while it is read has no one size.
  const std::uint64_t size =
      got < kImageSize ? got : std::max<std::uint64_t>(file->SizeWhenOpened(), got);
  FormatPick pick = PickFormat({bytes, got}, size);
  if (!pick.format) {
    read.refusal = std::move(pick.refusal);
    return read;
  }
  const ImageFormat& format = *pick.format;
  FileLayout& layout = read.layout;
  layout.format = &format;
  if (format.readSave) {
    // The whole file is in the first read: a single save is shorter than a card image.
    SingleSave save = format.readSave({bytes, got});
    if (format.namedByFileName) NameFromFileName(save, fileName);
    if (format.signatureMatches)
      layout.signature =
          format.signatureMatches({bytes, got}) ? SignatureCheck::kOk : SignatureCheck::kBad;
    LayOutSingleSave(save, *read.image);
  } else if (format.readCard) {
    std::vector<std::uint8_t> whole(bytes, bytes + got);
    whole.resize(size);
    const std::size_t rest = file->ReadUpTo(whole.data() + got, whole.size() - got);
    if (got + rest < whole.size()) {
      read.refusal = ImageRefusal{ImageFault::kNotACard, CutShort(got + rest, whole.size())};
      return read;
    }
    format.readCard(whole, *read.image);
  } else if (format.imageOffset > 0) {
    const std::size_t offset = format.imageOffset;
    layout.header.assign(bytes, bytes + std::min(offset, got));
    std::size_t have = got > offset ? got - offset : 0;
    std::memmove(bytes, bytes + std::min(offset, got), have);
    if (offset > got) {  // the header reaches beyond the first read: skip the rest of it
      file->Seek(offset);
    }
    have += file->ReadUpTo(bytes + have, kImageSize - have);
    if (have < kImageSize && format.readsCutShort && have >= kBlockSize && have % kBlockSize == 0 &&
        offset + have == size) {
      CompleteCutShortCard(*read.image, static_cast<int>(have / kBlockSize));
    } else if (have < kImageSize) {
      read.refusal =
          ImageRefusal{ImageFault::kNotACard, CutShort(offset + have, offset + kImageSize)};
      return read;
    }
  } else if (got < kImageSize) {
    read.refusal = ImageRefusal{ImageFault::kNotACard, CutShort(got, kImageSize)};
    return read;
  }
  if (format.signatureMatches && !format.readSave) {
    std::vector<std::uint8_t> file = layout.header;
    file.insert(file.end(), read.image->begin(), read.image->end());
    layout.signature = format.signatureMatches(file) ? SignatureCheck::kOk : SignatureCheck::kBad;
  }
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) layout.directory[e] = GetFrame(*read.image, 0, e);
  read.format = pick.format;
  return read;
}

}  // namespace card
