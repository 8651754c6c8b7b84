#include "platform/SjisText.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

// The system's converter as the program sees it, put in front of the C library's: it passes
// every call on, except that a test can make iconv_open fail, and it counts calls made with the
// handle a failed open answers, which must never be used.
namespace iconvfake {
std::atomic<bool> failOpen{false};
std::atomic<int> failedHandleUses{0};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
bool Failed(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }
}  // namespace iconvfake

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  if (iconvfake::failOpen) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  static const auto next = iconvfake::Next<iconv_t (*)(const char*, const char*)>("iconv_open");
  return next(to, from);
}

extern "C" size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (iconvfake::Failed(cd)) {
    ++iconvfake::failedHandleUses;
    errno = EBADF;
    return static_cast<size_t>(-1);
  }
  static const auto next =
      iconvfake::Next<size_t (*)(iconv_t, char**, size_t*, char**, size_t*)>("iconv");
  return next(cd, in, inLeft, out, outLeft);
}

extern "C" int iconv_close(iconv_t cd) {
  if (iconvfake::Failed(cd)) {
    ++iconvfake::failedHandleUses;
    errno = EBADF;
    return -1;
  }
  static const auto next = iconvfake::Next<int (*)(iconv_t)>("iconv_close");
  return next(cd);
}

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
      {"A\x82\xA0"
       "B",
       "AあB"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeShiftJis(c.bytes), c.utf8);
}

TEST(DecodeShiftJis, InvalidBytesBecomeReplacementAndDecodingGoesOn) {
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"\x80"
       "A",
       kBad + "A"},
      {"\xFD\xFE\xFF", kBad + kBad + kBad},
      {"\x85\x40"
       "B",
       kBad + "@B"},  // unmapped pair with an ASCII second byte: '@' stays
      {"\xEB\x9F"
       "B",
       kBad + "B"},  // unmapped pair of two high bytes: one replacement
      {"\x81\x20"
       "C",
       kBad + " C"},          // a lead byte before a byte that cannot follow it
      {"A\x82", "A" + kBad},  // lead byte cut off at the end
      {"\x82", kBad},
      {"\x80\x82\xA0\x80", kBad + "あ" + kBad},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeShiftJis(c.bytes), c.utf8);
}

// Every ASCII byte is itself, in a text of ASCII alone as beside a kanji (decoded apart).
TEST(DecodeShiftJis, AsciiBytesAreThemselvesAloneAndAmongOthers) {
  std::string ascii;
  for (int c = 0x01; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(platform::DecodeShiftJis(ascii), ascii);
  EXPECT_EQ(platform::DecodeShiftJis(ascii + "\x8A\xBF"), ascii + "\xE6\xBC\xA2");  // 漢
  EXPECT_EQ(platform::DecodeShiftJis("\x8A\xBF" + ascii), "\xE6\xBC\xA2" + ascii);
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
      {"ABCDEFG\x82\xA0", 8, "ABCDEFG"},         // the 8th byte is a lead byte: dropped
      {"ABCDEF\x82\xA0X", 8, "ABCDEF\x82\xA0"},  // a whole character at the end stays
      {"A\x82\x81"
       "B",
       3, "A\x82\x81"},  // 0x81 here is a second byte, not a lead
      {"\x82\x81\x82\x81\x82\x81\x82\x81X", 7, "\x82\x81\x82\x81\x82\x81"},
      {"\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9", 8, "\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8"},
      {"\xE0\x40\xFC\x40"
       "AB",
       3, "\xE0\x40"},  // the upper lead range counts too
      {"\x82\xA0", 1, ""},
      {"ABC", 0, ""},
      {"AB\x82", 8, "AB\x82"},  // short enough: answered whole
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

// Without the system's code page 932 converter (iconv_open fails), a thread's decoding shows
// ASCII as itself and every other byte as U+FFFD, typed text cannot be encoded (false), and the
// handle the failed open answered is never handed to iconv.
TEST(SjisText, AConverterThatCannotBeOpenedIsReportedNotUsed) {
  std::string decoded, encoded = "left over";
  bool encodedOk = true;
  iconvfake::failOpen = true;
  iconvfake::failedHandleUses = 0;
  // The decoder is opened once per thread: a new thread opens its own.
  std::thread([&] {
    decoded = platform::DecodeShiftJis("AB\x82\xA0"s);
    encodedOk = platform::EncodeShiftJis("A", encoded);
  }).join();
  iconvfake::failOpen = false;
  EXPECT_EQ(decoded, "AB" + kBad + kBad);
  EXPECT_FALSE(encodedOk);
  EXPECT_EQ(encoded, "");
  EXPECT_EQ(iconvfake::failedHandleUses, 0);
  // With the converter back, a new thread decodes as before.
  std::thread([&] { decoded = platform::DecodeShiftJis("AB\x82\xA0"s); }).join();
  EXPECT_EQ(decoded, "AB\xE3\x81\x82");
}
