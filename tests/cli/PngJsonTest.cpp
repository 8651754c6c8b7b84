// The writers of mekoru-cli: PNG files libpng reads back to the same pixels, JSON text that is
// always valid UTF-8.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/Png.h"

namespace {

// The pixels (0xRRGGBB) of a PNG file, read with libpng; empty when it cannot be read.
std::vector<std::uint32_t> ReadPng(const std::vector<std::uint8_t>& file, png_uint_32& width,
                                   png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
  return pixels;
}

TEST(Png, DecodesToTheSamePixelsAndIsCompressed) {
  struct Case {
    int width, height;
    std::uint32_t (*pixel)(std::size_t);
  };
  const Case cases[] = {
      {1, 1, [](std::size_t) { return 0x123456u; }},
      {16, 16,
       [](std::size_t i) {
         return static_cast<std::uint32_t>(i % 16 * 0x080808);
       }},  // an icon frame
      {48, 16,
       [](std::size_t i) { return i % 48 < 16   ? 0xF80000u
                                  : i % 48 < 32 ? 0x00F800u
                                                : 0x0000F8u; }},
      {200, 120,
       [](std::size_t i) {
         return static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
       }},  // noise
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width * c.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = c.pixel(i);
    const std::vector<std::uint8_t> png = cli::EncodePng(c.width, c.height, pixels);
    png_uint_32 w = 0, h = 0;
    EXPECT_EQ(ReadPng(png, w, h), pixels) << c.width << "x" << c.height;
    EXPECT_EQ(w, static_cast<png_uint_32>(c.width));
    EXPECT_EQ(h, static_cast<png_uint_32>(c.height));
  }
  // An icon strip of three frames in a few colours: far smaller than its 3 bytes a pixel.
  std::vector<std::uint32_t> strip(std::size_t{48} * 16);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = (i / 7 % 4) * 0x404040u;
  EXPECT_LT(cli::EncodePng(48, 16, strip).size(), strip.size());

  EXPECT_THROW(cli::EncodePng(0, 16, {}), std::invalid_argument);
  const std::vector<std::uint32_t> four(4);
  EXPECT_THROW(cli::EncodePng(3, 2, four), std::invalid_argument);
}

TEST(Json, StringsAreEscapedAndAlwaysValid) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\n\t\x01\x1f", 4), "\"\\n\\t\\u0001\\u001f\""},
      {"\xE3\x81\x82", "\"\xE3\x81\x82\""},          // あ stays UTF-8
      {"\x82\xA0", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // not UTF-8: U+FFFD each
      {"\xE3\x81", "\"\xEF\xBF\xBD\""},              // cut short: one U+FFFD
      {"a\xE3\x81z", "\"a\xEF\xBF\xBDz\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(cli::JsonString(c.text), c.json) << c.json;
  EXPECT_EQ(cli::HexBytes(std::string("\x00\x7f\xff", 3)), "007fff");
}

// The string literals are written without the library for well-formed text: byte for byte what
// the library writes, for every text of one and two bytes, the three- and four-byte forms around
// each limit of UTF-8, and longer mixed texts; and appended after what out holds.
TEST(Json, StringsAreWrittenAsTheLibraryWritesThem) {
  const auto library = [](const std::string& text) { return cli::JsonText(cli::Json(text)); };
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    texts.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0xE0; lead <= 0xF5; ++lead)
    for (const int b : edges)
      for (const int c : edges) {
        const std::string three{static_cast<char>(lead), static_cast<char>(b),
                                static_cast<char>(c)};
        texts.push_back(three);
        for (const int d : edges) texts.push_back(three + static_cast<char>(d));
      }
  texts.insert(texts.end(), {"a\"b\\c\x01\x1f\x7f/", "\xE3\x81\x82 x\ty\n\xF0\x9F\x98\x80!",
                             "tail\xE3\x81", std::string("nul\0in", 6), ""});
  for (const std::string& text : texts) {
    ASSERT_EQ(cli::JsonString(text), library(text)) << cli::HexBytes(text);
    std::string out = "x: ";
    cli::AppendJsonString(out, text);
    ASSERT_EQ(out, "x: " + library(text)) << cli::HexBytes(text);
  }
}

TEST(Json, ObjectsStayOnOneLineInTheirOrder) {
  EXPECT_EQ(
      cli::JsonLine({{"title", "A\xFF"}, {"file", "x"}, {"blocks", nullptr}, {"link", 66050u}}),
      "{\"title\": \"A\xEF\xBF\xBD\", \"file\": \"x\", \"blocks\": null, \"link\": 66050}");
  EXPECT_EQ(cli::JsonLine(cli::Json::object()), "{}");
}

}  // namespace
