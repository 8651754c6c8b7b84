// The small writers of mekoru-cli: the PNG encoder's checksums and block layout, JSON strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/Png.h"

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Png, ChecksumsGiveTheirStandardCheckValues) {
  EXPECT_EQ(cli::Crc32(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(cli::Crc32(Bytes("")), 0u);
  EXPECT_EQ(cli::Crc32(Bytes("6789"), cli::Crc32(Bytes("12345"))), 0xCBF43926u);  // can be continued
  EXPECT_EQ(cli::Adler32(Bytes("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(cli::Adler32(Bytes("")), 1u);
  const std::string large(100000, '\xFF');  // sums that wrap the modulus many times
  std::uint32_t a = 1, b = 0;
  for (const char c : large) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(cli::Adler32(Bytes(large)), (b << 16) | a);
}

std::uint32_t BigEndianAt(const std::vector<std::uint8_t>& v, std::size_t at) {
  return (std::uint32_t{v[at]} << 24) | (std::uint32_t{v[at + 1]} << 16) | (std::uint32_t{v[at + 2]} << 8) | v[at + 3];
}

TEST(Png, LargeImageDataIsSplitIntoStoredBlocks) {
  // 200 x 120 RGB: 120 rows of 601 bytes = 72120 bytes, more than one stored block holds.
  const int w = 200, h = 120;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const std::vector<std::uint8_t> png = cli::EncodePng(w, h, pixels);

  // Signature, IHDR (8 + 13 + 4 + 4), then IDAT.
  ASSERT_GT(png.size(), 41u);
  EXPECT_EQ(BigEndianAt(png, 8), 13u);
  EXPECT_EQ(BigEndianAt(png, 16), 200u);
  EXPECT_EQ(BigEndianAt(png, 20), 120u);
  const std::size_t idat = 33;
  const std::uint32_t length = BigEndianAt(png, idat);
  EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
  // zlib header, two stored blocks (65535 bytes, not final; the rest, final), Adler-32.
  const std::size_t z = idat + 8;
  EXPECT_EQ(png[z], 0x78);
  EXPECT_EQ(png[z + 2], 0x00);
  EXPECT_EQ(png[z + 3] | (png[z + 4] << 8), 65535);
  const std::size_t second = z + 2 + 5 + 65535;
  EXPECT_EQ(png[second], 0x01);
  EXPECT_EQ(png[second + 1] | (png[second + 2] << 8), 72120 - 65535);
  EXPECT_EQ(length, 2u + 5 + 65535 + 5 + (72120 - 65535) + 4);
  // The first pixel row begins right after the first block header: filter 0, then RGB.
  EXPECT_EQ(png[z + 7], 0);
  EXPECT_EQ((png[z + 8] << 16) | (png[z + 9] << 8) | png[z + 10], static_cast<int>(pixels[0]));
  // IEND closes the file.
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  EXPECT_THROW(cli::EncodePng(0, 16, {}), std::invalid_argument);
  EXPECT_THROW(cli::EncodePng(2, 2, pixels), std::invalid_argument);
}

TEST(Json, StringsAreEscapedAndAlwaysValid) {
  EXPECT_EQ(cli::JsonString("plain"), "\"plain\"");
  EXPECT_EQ(cli::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(cli::JsonString(std::string("\n\t\x01\x1f", 4)), "\"\\n\\t\\u0001\\u001f\"");
  EXPECT_EQ(cli::JsonString("\xE3\x81\x82"), "\"\xE3\x81\x82\"");               // あ stays UTF-8
  EXPECT_EQ(cli::JsonString("\x82\xA0"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");       // not UTF-8: U+FFFD each
  EXPECT_EQ(cli::JsonString("\xE3\x81"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");       // cut short
  EXPECT_EQ(cli::JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");       // overlong
  EXPECT_EQ(cli::JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // surrogate
  EXPECT_EQ(cli::HexBytes(std::string("\x00\x7f\xff", 3)), "007fff");
}

}  // namespace
