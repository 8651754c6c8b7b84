// The table of image file layouts: which entry a file's bytes and size pick, why a file is
// refused, and that each layout's writer gives a file the table reads back as that layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/ImageFormats.h"
#include "support/CardBuilder.h"
#include "support/TempDir.h"

namespace {

using card::ImageFault;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCard = 131072;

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
      {"PSV", psv, "psv"},
      {"PSV cut short", Bytes(psv.begin(), psv.end() - 1), nullptr},
      {"PSV without a card behind the header", psvNoCard, nullptr},
      {"third byte V, cards at 0 and 256", mcv, "raw"},
      {"third byte V, a card at 0 only", mcvAlone, nullptr},
      {"card header with third byte X", Concat({'M', 'C', 'X'}, raw), nullptr, ImageFault::kSingleSaveRefused},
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
      EXPECT_TRUE(std::equal(read.image->begin(), read.image->end(), c.file.begin() + static_cast<std::ptrdiff_t>(at)));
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

TEST(ImageFormats, FindByName) {
  for (const card::ImageFormat& format : card::ImageFormats())
    EXPECT_EQ(card::FindImageFormat(format.name), &format);
  EXPECT_EQ(card::FindImageFormat("no such layout"), nullptr);
}

}  // namespace
