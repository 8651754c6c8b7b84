// The table of image file layouts: which entry a file's bytes and size pick, why a file is
// refused, and that each layout's writer gives a file the table reads back as that layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "card/SaveSignature.h"
#include "support/CardBuilder.h"
#include "support/TempDir.h"

namespace {

using card::ImageFault;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCard = 131072;
constexpr std::string_view kGmeMagic = "123-456-STD";

CardBuilder Sample() {
  CardBuilder b;
  b.AddSave({.entries = {4, 2}, .title = "TABLE", .iconFrames = 2, .dataSeed = 3});
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PickCase {
  const char* name;
  Bytes file;
  const char* format;  // nullptr: refused
  ImageFault fault = ImageFault::kNotACard;
};

std::vector<PickCase> PickCases() {
  const CardBuilder b = Sample();
  const Bytes raw = b.RawBytes();
  Bytes mcv = Concat(raw, raw);  // a card with third byte 'V' and a card at 256 as well
  mcv[2] = 'V';
  mcv[256] = 'M';
  mcv[257] = 'C';
  Bytes mcvAlone = raw;
  mcvAlone[2] = 'V';
  const Bytes psv = b.PsvBytes();
  Bytes psvNoCard = psv;
  psvNoCard[257] = 0;
  return {
      {"raw", raw, "raw"},
      {"raw with bytes after it", Concat(raw, Bytes(100, 7)), "raw"},
      {"raw cut short", Bytes(raw.begin(), raw.end() - 1), nullptr},
      {"PSV", psv, "psv-header"},
      {"PSV cut short", Bytes(psv.begin(), psv.end() - 1), nullptr},
      {"PSV without a card behind the header", psvNoCard, nullptr},
      {"third byte V, cards at 0 and 256", mcv, "raw"},
      {"third byte V, a card at 0 only", mcvAlone, nullptr},
      {"card header with third byte X", Concat({'M', 'C', 'X'}, raw), nullptr,
       ImageFault::kSingleSaveRefused},
      {"PSX", {'P', 'S', 'X'}, nullptr, ImageFault::kSingleSaveRefused},
      {"two bytes", {'M', 'C'}, nullptr},
      {"empty", {}, nullptr},
      {"text", Bytes(3000, 'a'), nullptr},
  };
}

TEST(ImageFormats, PickFollowsBytesAndSize) {
  for (const PickCase& c : PickCases()) {
    SCOPED_TRACE(c.name);
    const std::span<const std::uint8_t> start(c.file.data(), std::min(c.file.size(), kCard));
    const card::FormatPick pick = card::PickFormat(start, c.file.size());
    if (c.format) {
      ASSERT_NE(pick.format, nullptr) << pick.refusal.reason;
      EXPECT_EQ(pick.format->name, c.format);
    } else {
      EXPECT_EQ(pick.format, nullptr) << pick.format->name;
      EXPECT_EQ(pick.refusal.fault, c.fault);
      EXPECT_FALSE(pick.refusal.reason.empty());
    }
  }
}

// The same files read from disk: the format code answers the layout and the image, or the
// refusal, and never shows anything itself.
TEST(ImageFormats, ReadImageFileAnswersLayoutOrRefusal) {
  testsupport::TempDir dir;
  for (const PickCase& c : PickCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("file.bin");
    CardBuilder::WriteFile(path, c.file);
    card::ImageFileRead read = card::ReadImageFile(path);
    EXPECT_FALSE(read.openError);
    if (c.format) {
      ASSERT_NE(read.format, nullptr) << read.refusal->reason;
      EXPECT_EQ(read.format->name, c.format);
      ASSERT_TRUE(read.image);
      const std::size_t at = read.format->imageOffset;
      EXPECT_TRUE(std::equal(read.image->begin(), read.image->end(),
                             c.file.begin() + static_cast<std::ptrdiff_t>(at)));
    } else {
      EXPECT_EQ(read.format, nullptr);
      ASSERT_TRUE(read.refusal);
      EXPECT_EQ(read.refusal->fault, c.fault);
    }
  }
}

// Every layout that is written gives a file that is picked as that layout again and holds the
// same card.
TEST(ImageFormats, EachWrittenLayoutReadsBack) {
  testsupport::TempDir dir;
  const CardBuilder b = Sample();
  int written = 0;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (!format.write) continue;
    SCOPED_TRACE(std::string(format.name));
    ++written;
    const std::vector<std::uint8_t> bytes = format.write(b.Image());
    const std::string path = dir.File("written.bin");
    CardBuilder::WriteFile(path, bytes);
    card::ImageFileRead read = card::ReadImageFile(path);
    ASSERT_NE(read.format, nullptr) << read.refusal->reason;
    EXPECT_EQ(read.format, &format);
    EXPECT_TRUE(*read.image == b.Image());
  }
  EXPECT_GE(written, 2);
}

// A save exported from a card to each single-save layout that is written, and read back: a
// card holding just that save, in entries 1..n, with the same title, blocks and file name.
TEST(ImageFormats, EachSingleSaveLayoutRoundTrips) {
  CardBuilder b;
  b.AddSave({.entries = {9, 3, 12},
             .title = "THREE BLOCKS",
             .iconFrames = 3,
             .fileName = "BASLUS-01234SAVE0001",
             .dataSeed = 4});
  b.AddSave({.entries = {5}, .title = "ONE", .fileName = "BESCES-00001ONE", .dataSeed = 6});
  testsupport::TempDir dir;
  int written = 0;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (!format.writeSave) continue;
    ++written;
    for (const int head : {9, 5}) {
      SCOPED_TRACE(std::string(format.name) + " entry " + std::to_string(head));
      const std::optional<card::SingleSave> save =
          card::SaveAt(b.Image(), static_cast<std::uint8_t>(head));
      ASSERT_TRUE(save);
      // A layout that holds no name takes it from the file's name.
      const std::string path =
          dir.File(format.namedByFileName ? (head == 9 ? "BASLUS-01234SAVE0001" : "BESCES-00001ONE")
                                          : "save.bin");
      CardBuilder::WriteFile(path, format.writeSave(*save));
      card::ImageFileRead read = card::ReadImageFile(path);
      ASSERT_EQ(read.format, &format) << (read.refusal ? read.refusal->reason : "another layout");
      const std::optional<card::SingleSave> back = card::SaveAt(*read.image, 1);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->blocks, save->blocks);
      EXPECT_TRUE(std::equal(back->directory.begin() + 10, back->directory.begin() + 30,
                             save->directory.begin() + 10))
          << "the file name";
      EXPECT_EQ(card::BlockCount(back->directory), card::BlockCount(save->directory));
      // The card around it is freshly formatted: nothing but the save's entries is in use.
      for (int e = back->BlockCount() + 1; e <= 15; ++e)
        EXPECT_EQ((*read.image)[static_cast<std::size_t>(e) * 128], 0xA0) << e;
      EXPECT_EQ((*read.image)[0], 'M');
    }
  }
  EXPECT_GE(written, 2);
}

// The Action Replay header: the save's file name in bytes 0-19 and its title, as far as it
// fits, in bytes 21-52, each followed by a zero, whatever their lengths.
TEST(ImageFormats, ActionReplayHeaderEndsItsTextsWithZeros) {
  const card::ImageFormat* ar = card::FindImageFormat("ar");
  ASSERT_TRUE(ar && ar->writeSave);
  const std::string name = "BASLUS-01234SAVE0001";  // the longest a name may be
  for (const std::size_t length : {3, 31, 32, 33, 64, 92}) {
    SCOPED_TRACE(length);
    std::string title;
    for (std::size_t i = 0; i < length; ++i) title += static_cast<char>('A' + i % 26);
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = title, .fileName = name});
    const Bytes file = ar->writeSave(*card::SaveAt(b.Image(), 1));
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 20), name);
    EXPECT_EQ(file[20], 0);
    const std::size_t kept = std::min<std::size_t>(length, 32);
    EXPECT_EQ(std::string(file.begin() + 21, file.begin() + 21 + static_cast<std::ptrdiff_t>(kept)),
              title.substr(0, kept));
    for (std::size_t i = 21 + kept; i < 54; ++i) EXPECT_EQ(file[i], 0) << "header byte " << i;
  }
}

// The PS3 save is only read: a file laid out as the PS3 writes one.
TEST(ImageFormats, ReadsAPs3Save) {
  CardBuilder b;
  b.AddSave({.entries = {2, 4}, .title = "PS3", .fileName = "BISLPS-00001PS3SAVE", .dataSeed = 8});
  const std::optional<card::SingleSave> save = card::SaveAt(b.Image(), 2);
  ASSERT_TRUE(save);
  Bytes file(0x84, 0);
  file[1] = 'V';
  file[2] = 'S';
  file[3] = 'P';
  file[0x3C] = 1;
  const std::uint32_t size = static_cast<std::uint32_t>(save->blocks.size());
  for (int i = 0; i < 4; ++i) {
    file[0x40 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    file[0x44 + i] = static_cast<std::uint8_t>(0x84u >> (8 * i));
  }
  std::copy_n(save->directory.begin() + 10, 20, file.begin() + 0x64);
  file.insert(file.end(), save->blocks.begin(), save->blocks.end());
  testsupport::TempDir dir;
  CardBuilder::WriteFile(dir.File("save.psv"), file);
  card::ImageFileRead read = card::ReadImageFile(dir.File("save.psv"));
  ASSERT_NE(read.format, nullptr) << read.refusal->reason;
  EXPECT_EQ(read.format->name, "psv");
  const std::optional<card::SingleSave> back = card::SaveAt(*read.image, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->blocks, save->blocks);
  EXPECT_EQ(card::BlockCount(back->directory), 2);

  Bytes otherSystem = file;
  otherSystem[0x3C] = 2;
  Bytes wrongSize = file;
  wrongSize[0x41] ^= 0x20;
  for (const Bytes& bad : {otherSystem, wrongSize, Bytes(file.begin(), file.end() - 1),
                           Bytes(file.begin(), file.begin() + 0x84)}) {
    CardBuilder::WriteFile(dir.File("bad.psv"), bad);
    card::ImageFileRead refused = card::ReadImageFile(dir.File("bad.psv"));
    EXPECT_EQ(refused.format, nullptr);
    ASSERT_TRUE(refused.refusal);
    EXPECT_EQ(refused.refusal->fault, ImageFault::kNotACard);
  }
}

// Damaged and cut forms of every layout we write: each is refused as no card (never read as
// another layout, never read past its end: the sanitizers watch that), the cut ones saying so.
TEST(ImageFormats, DamagedAndCutFilesAreRefused) {
  const CardBuilder b = Sample();
  CardBuilder withSave;
  withSave.AddSave({.entries = {3, 1}, .title = "CUT", .fileName = "BASLUS-00002CUT"});
  testsupport::TempDir dir;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (!format.write && !format.writeSave) continue;
    SCOPED_TRACE(std::string(format.name));
    const Bytes whole = format.write ? format.write(b.Image())
                                     : format.writeSave(*card::SaveAt(withSave.Image(), 3));
    const std::size_t header =
        format.write ? format.imageOffset : whole.size() - std::size_t{2} * 8192;
    std::vector<std::pair<std::string, Bytes>> damaged = {
        {"one byte short", Bytes(whole.begin(), whole.end() - 1)},
        {"header only", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header))},
        {"half a block short", Bytes(whole.begin(), whole.end() - 4096)},
        {"first byte only", Bytes(whole.begin(), whole.begin() + 1)},
    };
    if (format.readCard) {
      // Encrypted in CBC: the block before the card header's changes the header.
      Bytes noCard = whole;
      noCard[0x70] ^= 'X';
      damaged.emplace_back("no card behind the header", noCard);
    } else if (format.write) {
      Bytes noCard = whole;
      noCard[header] = 'X';
      damaged.emplace_back("no card behind the header", noCard);
    } else {
      Bytes longer = whole;
      longer.push_back(0);
      damaged.emplace_back("one byte too long", longer);
    }
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(what);
      CardBuilder::WriteFile(dir.File("damaged.bin"), bytes);
      card::ImageFileRead read = card::ReadImageFile(dir.File("damaged.bin"));
      EXPECT_EQ(read.format, nullptr) << read.format->name;
      ASSERT_TRUE(read.refusal);
      EXPECT_EQ(read.refusal->fault, ImageFault::kNotACard);
    }
  }
}

TEST(ImageFormats, VmpCarriesItsSignature) {
  const CardBuilder b = Sample();
  const card::ImageFormat* vmp = card::FindImageFormat("vmp");
  ASSERT_NE(vmp, nullptr);
  const Bytes file = vmp->write(b.Image());
  ASSERT_EQ(file.size(), 0x80u + kCard);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0, 'P', 'M', 'V', 0x80, 0, 0, 0}));
  const card::Sha1Digest signature = card::SaveSignature(file, 0x0C, 0x20);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin() + 0x20));
  EXPECT_NE(Bytes(file.begin() + 0x0C, file.begin() + 0x20), Bytes(20, 0)) << "a seed is set";
}

// A DexDrive or VGS file cut short after a whole block, as some writers leave out the unused
// blocks at the end: read with the blocks left out free and never used (a deleted save's entry
// there too); a write puts the whole layout back. A cut inside a block, or one that leaves out a
// block in use, is refused.
TEST(ImageFormats, CutShortCardsReadWithTheMissingBlocksFree) {
  CardBuilder b;
  b.AddSave({.entries = {1, 3}, .title = "KEPT", .dataSeed = 2});
  b.AddSave({.entries = {13}, .title = "GONE", .deleted = true, .dataSeed = 5});
  b.AddSave({.entries = {11}, .title = "LATE", .dataSeed = 7});
  testsupport::TempDir dir;
  for (const char* name : {"gme", "vgs"}) {
    const card::ImageFormat* format = card::FindImageFormat(name);
    ASSERT_NE(format, nullptr);
    const Bytes whole = format->write(b.Image());
    const std::size_t header = format->imageOffset;
    const auto cut = [&](int blocks) {
      return Bytes(
          whole.begin(),
          whole.begin() + static_cast<std::ptrdiff_t>(
                              header + std::size_t{8192} * static_cast<std::size_t>(blocks)));
    };
    const struct {
      int blocks;  // blocks kept
      bool read;
    } cases[] = {{12, true}, {15, true}, {4, false}, {11, false}, {1, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " cut after " + std::to_string(c.blocks) + " blocks");
      CardBuilder::WriteFile(dir.File("cut.bin"), cut(c.blocks));
      card::ImageFileRead read = card::ReadImageFile(dir.File("cut.bin"));
      if (!c.read) {
        EXPECT_EQ(read.format, nullptr);
        ASSERT_TRUE(read.refusal);
        EXPECT_NE(read.refusal->reason.find("is in use"), std::string::npos)
            << read.refusal->reason;
        continue;
      }
      ASSERT_EQ(read.format, format) << (read.refusal ? read.refusal->reason : "another layout");
      card::CardImage expected = b.Image();
      for (int block = c.blocks; block < 16; ++block) {
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(card::FrameOffset(block, 0)),
                    8192, 0);
        card::Frame free{};
        free[0] = 0xA0;
        free[8] = free[9] = 0xFF;
        free[127] = card::FrameChecksum(free);
        card::PutFrame(expected, 0, block, free);
      }
      EXPECT_TRUE(*read.image == expected);
      EXPECT_EQ(format->write(*read.image).size(), whole.size()) << "written whole";
    }
    // The deleted save's entry stays as it was while its block is in the file (cut after 15).
    CardBuilder::WriteFile(dir.File("cut.bin"), cut(15));
    EXPECT_EQ((*card::ReadImageFile(dir.File("cut.bin")).image)[card::FrameOffset(0, 13)], 0xA1);
    Bytes odd = cut(12);
    odd.pop_back();
    CardBuilder::WriteFile(dir.File("odd.bin"), odd);
    EXPECT_EQ(card::ReadImageFile(dir.File("odd.bin")).format, nullptr)
        << "not on a block boundary";
  }
}

// The DexDrive header after its signature: 1 at 18 and 20, 'M' at 21, then each directory
// entry's state byte (22..36) and next byte (38..52), the comments (from 64) empty.
TEST(ImageFormats, GmeHeaderCopiesEachEntrysStateAndNext) {
  CardBuilder b;
  b.AddSave({.entries = {4, 2, 9}, .title = "CHAIN"});
  b.AddSave({.entries = {7}, .title = "GONE", .deleted = true});
  const Bytes file = card::FindImageFormat("gme")->write(b.Image());
  ASSERT_GE(file.size(), 3904u);
  EXPECT_EQ(file[18], 1);
  EXPECT_EQ(file[20], 1);
  EXPECT_EQ(file[21], 'M');
  const struct {
    int entry;
    std::uint8_t state;
    std::uint8_t next;
  } entries[] = {{4, 0x51, 1}, {2, 0x52, 8}, {9, 0x53, 0xFF}, {7, 0xA1, 0xFF}, {1, 0xA0, 0xFF}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    EXPECT_EQ(file[21 + e.entry], e.state);
    EXPECT_EQ(file[37 + e.entry], e.next);
  }
  EXPECT_TRUE(
      std::all_of(file.begin() + 64, file.begin() + 3904, [](std::uint8_t c) { return c == 0; }));
}

// A DexDrive file whose "123-456-STD" was zeroed is read when its size is a whole DexDrive
// file's and the card lies behind the header; not otherwise.
TEST(ImageFormats, GmeWithAZeroedSignature) {
  const CardBuilder b = Sample();
  const card::ImageFormat* gme = card::FindImageFormat("gme");
  Bytes zeroed = gme->write(b.Image());
  std::fill_n(zeroed.begin(), 11, 0);
  Bytes noCard = zeroed;
  noCard[3904] = 0;
  Bytes cut(zeroed.begin(), zeroed.end() - 8192);
  Bytes other = zeroed;
  other[0] = '1';
  const struct {
    const char* what;
    Bytes file;
    bool read;
  } cases[] = {
      {"zeroed", zeroed, true},
      {"zeroed, no card", noCard, false},
      {"zeroed and cut short", cut, false},
      {"neither zero nor the signature", other, false},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardBuilder::WriteFile(dir.File("z.gme"), c.file);
    const card::ImageFileRead read = card::ReadImageFile(dir.File("z.gme"));
    if (c.read) {
      ASSERT_EQ(read.format, gme) << (read.refusal ? read.refusal->reason : "another layout");
      EXPECT_TRUE(*read.image == b.Image());
      EXPECT_TRUE(std::equal(kGmeMagic.begin(), kGmeMagic.end(), gme->write(*read.image).begin()))
          << "written with its signature";
    } else {
      EXPECT_NE(read.format, gme);
    }
  }
}

// The PocketStation card of the PS Vita: the file is AES-128-CBC over a 128-byte zero header,
// the card and the SHA-256 of those two, as a second reading here decrypts it.
TEST(ImageFormats, McxCardIsEncryptedWithItsHash) {
  const CardBuilder b = Sample();
  const card::ImageFormat* mcx = card::FindImageFormat("mcx-card");
  ASSERT_NE(mcx, nullptr);
  EXPECT_TRUE(mcx->extensions.empty()) << ".mcx stays the Datel single save";
  Bytes file = mcx->write(b.Image());
  ASSERT_EQ(file.size(), 0x200A0u);
  const card::AesBlock key = {0x81, 0xD9, 0xCC, 0xE9, 0x71, 0xA9, 0x49, 0x9B,
                              0x04, 0xAD, 0xDC, 0x48, 0x30, 0x7F, 0x07, 0x92};
  const card::AesBlock iv = {0x13, 0xC2, 0xE7, 0x69, 0x4B, 0xEC, 0x69, 0x6D,
                             0x52, 0xCF, 0x00, 0x09, 0x2A, 0xC1, 0xF2, 0x72};
  Bytes plain = file;
  card::Aes128CbcDecrypt(key, iv, plain);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 0x80), Bytes(0x80, 0));
  EXPECT_TRUE(std::equal(b.Image().begin(), b.Image().end(), plain.begin() + 0x80));
  const card::Sha256Digest hash = card::Sha256(std::span(plain).first(0x20080));
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), plain.begin() + 0x20080));
  // Not to be taken for a raw card with bytes after it, nor the other way round.
  EXPECT_EQ(card::PickFormat(std::span(file).first(kCard), file.size()).format, mcx);
  Bytes rawLonger = Concat(b.RawBytes(), Bytes(0xA0, 0));
  EXPECT_EQ(card::PickFormat(std::span(rawLonger).first(kCard), rawLonger.size()).format->name,
            "raw");
}

// A PS3 save is written signed as the PS3 checks: its header's fields, the seed at 0x08 and the
// signature over the file at 0x1C.
TEST(ImageFormats, Ps3SaveIsWrittenSigned) {
  CardBuilder b;
  b.AddSave({.entries = {2, 4}, .title = "PS3", .fileName = "BISLPS-00001PS3SAVE", .dataSeed = 8});
  const std::optional<card::SingleSave> save = card::SaveAt(b.Image(), 2);
  ASSERT_TRUE(save);
  const Bytes file = card::FindImageFormat("psv")->writeSave(*save);
  ASSERT_EQ(file.size(), 0x84u + 2 * 8192);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0, 'V', 'S', 'P'}));
  const auto le32 = [&](std::size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
  };
  EXPECT_EQ(le32(0x3C), 1);
  EXPECT_EQ(le32(0x40), 2 * 8192);
  EXPECT_EQ(le32(0x44), 0x84);
  EXPECT_EQ(le32(0x5C), 2 * 8192);
  EXPECT_EQ(std::string(file.begin() + 0x64, file.begin() + 0x64 + 19), "BISLPS-00001PS3SAVE");
  EXPECT_TRUE(std::equal(save->blocks.begin(), save->blocks.end(), file.begin() + 0x84));
  const card::Sha1Digest signature = card::SaveSignature(file, 0x08, 0x1C);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin() + 0x1C));
  EXPECT_NE(Bytes(file.begin() + 0x08, file.begin() + 0x1C), Bytes(20, 0)) << "a seed is set";
}

// A raw single save takes its name from its file's name (its first 20 bytes), wherever the
// file lies; any other file of whole blocks that begins "SC" is one.
TEST(ImageFormats, RawSaveIsNamedByItsFile) {
  CardBuilder b;
  b.AddSave({.entries = {3, 5, 7}, .title = "RAW", .fileName = "BESLES-01234GAME", .dataSeed = 1});
  const std::optional<card::SingleSave> save = card::SaveAt(b.Image(), 3);
  ASSERT_TRUE(save);
  const card::ImageFormat* raw = card::FindImageFormat("raw-save");
  ASSERT_NE(raw, nullptr);
  const Bytes file = raw->writeSave(*save);
  EXPECT_EQ(file, save->blocks);
  testsupport::TempDir dir;
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"BESLES-01234GAME", "BESLES-01234GAME"},
      {"BASLUS-00000ABCDEFGHIJKLMNOP", "BASLUS-00000ABCDEFGH"},
      {"save", "save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CardBuilder::WriteFile(dir.File(c.file), file);
    const card::ImageFileRead read = card::ReadImageFile(dir.File(c.file));
    ASSERT_EQ(read.format, raw) << (read.refusal ? read.refusal->reason : "another layout");
    const std::optional<card::SingleSave> back = card::SaveAt(*read.image, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blocks, save->blocks);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->directory.data()) + 10), c.name);
    EXPECT_EQ(back->directory[127], card::FrameChecksum(back->directory));
    EXPECT_EQ(card::BlockCount(back->directory), 3);
  }
  Bytes sixteenBlocks = file;
  sixteenBlocks.resize(std::size_t{16} * 8192);
  Bytes notSc = file;
  notSc[1] = 'D';
  for (const Bytes& notOne :
       {Concat(file, {0}), Bytes(file.begin(), file.end() - 1), sixteenBlocks, notSc}) {
    CardBuilder::WriteFile(dir.File("x"), notOne);
    EXPECT_NE(card::ReadImageFile(dir.File("x")).format, raw);
  }
}

// The Action Replay header holds 32 bytes of the title: a two-byte Shift-JIS character that
// would not fit whole is left out, never cut in half.
TEST(ImageFormats, ArHeaderTitleEndsOnACharacter) {
  const std::string wide = "\x82\x60";  // a full-width A
  std::string sixteenWide;
  for (int i = 0; i < 17; ++i) sixteenWide += wide;
  const struct {
    std::string title;
    std::string header;  // the 32 bytes the header holds
  } cases[] = {
      {std::string(31, 'A') + wide, std::string(31, 'A')},
      {std::string(30, 'A') + wide + "B", std::string(30, 'A') + wide},
      {"A" + sixteenWide, "A" + sixteenWide.substr(0, 30)},
      {sixteenWide, sixteenWide.substr(0, 32)},
      {std::string(40, 'C'), std::string(32, 'C')},
      {"SHORT", "SHORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = c.title});
    const Bytes file = card::FindImageFormat("ar")->writeSave(*card::SaveAt(b.Image(), 1));
    const std::string header(file.begin() + 21, file.begin() + 53);
    EXPECT_EQ(header.substr(0, header.find('\0')), c.header);
    EXPECT_EQ(file[53], 0);
  }
}

TEST(ImageFormats, LayoutByExtension) {
  const struct {
    const char* path;
    bool single;
    const char* format;
  } cases[] = {
      {"a.mcr", false, "raw"},   {"dir.x/A.MCD", false, "raw"},
      {"a.mko", false, "raw"},   {"a.vm1", false, "raw"},
      {"a.VMC", false, "raw"},   {"a.sav", false, "raw"},
      {"a.psm", false, "raw"},   {"a.mci", false, "raw"},
      {"a.ddf", false, "raw"},   {"a.mc", false, "raw"},
      {"a.srm", false, "raw"},   {"a.bin", false, "raw"},
      {"a.gme", false, "gme"},   {"a.mem", false, "vgs"},
      {"a.VGS", false, "vgs"},   {"a.vmp", false, "vmp"},
      {"a.mcs", true, "mcs"},    {"a.ps1", true, "mcs"},
      {"a.psx", true, "ar"},     {"a.PDA", true, "ar"},
      {"a.mcb", true, "ar"},     {"a.mcx", true, "ar"},
      {"a.psv", true, "psv"},    {"a.txt", false, nullptr},
      {"a.mcs", false, nullptr}, {"a.gme", true, nullptr},
      {"noext", false, nullptr}, {"dir.mcr/file", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const card::ImageFormat* format = card::FormatForExtension(c.path, c.single);
    if (!c.format) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->name, c.format);
    }
  }
}

TEST(ImageFormats, FindByName) {
  for (const card::ImageFormat& format : card::ImageFormats())
    EXPECT_EQ(card::FindImageFormat(format.name), &format);
  EXPECT_EQ(card::FindImageFormat("no such layout"), nullptr);
}

// Written over a file of each card layout, a card keeps that file's layout: read back in that
// layout (a "PSV"-headered file as raw, as it always was) with the new card, as long as before,
// the header's own bytes as they were and a signature that matches.
TEST(ImageFormats, WritingOverAFileKeepsItsLayout) {
  testsupport::TempDir dir;
  CardBuilder changed = Sample();
  changed.AddSave({.entries = {9}, .title = "NEW", .dataSeed = 5});
  // A byte of each header that the layout's writer leaves zero, as another tool may set it.
  const std::map<std::string_view, std::size_t> own = {{"gme", 60}, {"vgs", 40}, {"vmp", 0x60}};
  for (const card::ImageFormat& format : card::ImageFormats()) {
    if (!format.write) continue;
    SCOPED_TRACE(std::string(format.name));
    Bytes file = format.write(Sample().Image());
    const auto mark = own.find(format.name);
    if (mark != own.end()) file[mark->second] = 0x5A;
    const std::string path = dir.File("over.bin");
    CardBuilder::WriteFile(path, file);
    const card::ImageFileRead before = card::ReadImageFile(path);
    ASSERT_EQ(before.format, &format) << before.refusal->reason;
    const Bytes written = card::WriteOver(before.layout, changed.Image());
    const bool raw = format.name == "psv-header";
    EXPECT_EQ(&card::LayoutWrittenOver(before.layout),
              raw ? card::FindImageFormat("raw") : &format);
    EXPECT_EQ(written.size(), raw ? kCard : file.size());
    if (mark != own.end()) {
      EXPECT_EQ(written[mark->second], 0x5A);
    }
    CardBuilder::WriteFile(path, written);
    const card::ImageFileRead after = card::ReadImageFile(path);
    ASSERT_EQ(after.format, raw ? card::FindImageFormat("raw") : &format);
    EXPECT_TRUE(*after.image == changed.Image());
    EXPECT_NE(after.layout.signature, card::SignatureCheck::kBad);
  }
}

}  // namespace
