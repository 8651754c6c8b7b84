#include "platform/SjisText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string_literals::operator""s;

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

TEST(DecodeShiftJis, DecodesKanjiKanaAndAscii) {
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"SAVE 01", "SAVE 01"},
      {"\x8A\xBF\x8E\x9A", "漢字"},
      {"\x82\xA0\x83\x41", "あア"},
      {"\x82\x60\x82\x61", "ＡＢ"},
      {"\xC3\xBD\xC4", "ﾃｽﾄ"},  // half-width katakana are single bytes
      {"\x83\x81\x83\x82\x83\x8A\x81\x5B\x83\x4A\x81\x5B\x83\x68", "メモリーカード"},
      {"\x87\x40\xEE\xE0", "①髙"},  // vendor extensions of code page 932
      {"A\x82\xA0" "B", "AあB"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeShiftJis(c.bytes), c.utf8);
}

TEST(DecodeShiftJis, InvalidBytesBecomeReplacementAndDecodingGoesOn) {
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"\x80" "A", kBad + "A"},
      {"\xFD\xFE\xFF", kBad + kBad + kBad},
      {"\x85\x40" "B", kBad + "@B"},   // unmapped pair with an ASCII second byte: '@' stays
      {"\xEB\x9F" "B", kBad + "B"},    // unmapped pair of two high bytes: one replacement
      {"\x81\x20" "C", kBad + " C"},   // a lead byte before a byte that cannot follow it
      {"A\x82", "A" + kBad},            // lead byte cut off at the end
      {"\x82", kBad},
      {"\x80\x82\xA0\x80", kBad + "あ" + kBad},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeShiftJis(c.bytes), c.utf8);
}

TEST(DecodeShiftJis, NulBytesShowNothingAndEndNothing) {
  EXPECT_EQ(platform::DecodeShiftJis("AB\0\0CD"s), "ABCD");
  EXPECT_EQ(platform::DecodeShiftJis("\x8A\xBF\0\x8E\x9A"s), "漢字");
  EXPECT_EQ(platform::DecodeShiftJis(""), "");
}

TEST(CutShiftJis, NeverLeavesAHalfCharacter) {
  const struct {
    std::string bytes;
    std::size_t max;
    std::string kept;
  } cases[] = {
      {"ABCDEFGHIJ", 8, "ABCDEFGH"},
      {"ABCDE", 8, "ABCDE"},
      {"ABCDEFG\x82\xA0", 8, "ABCDEFG"},             // the 8th byte is a lead byte: dropped
      {"ABCDEF\x82\xA0X", 8, "ABCDEF\x82\xA0"},       // a whole character at the end stays
      {"A\x82\x81" "B", 3, "A\x82\x81"},              // 0x81 here is a second byte, not a lead
      {"\x82\x81\x82\x81\x82\x81\x82\x81X", 7, "\x82\x81\x82\x81\x82\x81"},
      {"\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9", 8, "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8"},
      {"\xE0\x40\xFC\x40" "AB", 3, "\xE0\x40"},       // the upper lead range counts too
      {"\x82\xA0", 1, ""},
      {"ABC", 0, ""},
      {"AB\x82", 8, "AB\x82"},                        // short enough: answered whole
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::CutShiftJis(c.bytes, c.max), c.kept) << "max " << c.max;
}

}  // namespace

TEST(SjisText, EncodeTurnsTypedTextIntoTitleBytes) {
  std::string out;
  ASSERT_TRUE(platform::EncodeShiftJis("\xE5\x86\x92\xE9\x99\xBA AB", out));  // 冒険 AB
  EXPECT_EQ(out, "\x96\x60\x8C\xAF AB");
  EXPECT_EQ(platform::DecodeShiftJis(out), "\xE5\x86\x92\xE9\x99\xBA AB");
  EXPECT_FALSE(platform::EncodeShiftJis("A\xF0\x9F\x98\x80", out));  // an emoji has no CP932 bytes
  EXPECT_FALSE(platform::EncodeShiftJis("\xFF\xFE", out));           // not UTF-8
}
