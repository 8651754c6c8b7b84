/*
 * Pins down the text and number conversions: the strict integer reader with its "$" hexadecimal
 * form, the looser reader for settings values that also takes "0x", and the hexadecimal writer.
 * Tables of inputs are run through the throwing and the defaulting functions, so that both keep to
 * the same rule.
 */
#include "platform/Convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace {

struct NumberCase {
  const char* text;
  std::int32_t value;
};

// Hexadecimal digits are taken as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT32_MIN,
// while decimal text has to lie within the signed range.
TEST(StrToInt, ReadsDecimalAndDollarHexadecimal) {
  const NumberCase cases[] = {
      {"0", 0},
      {"888", 888},
      {"007", 7},
      {"-5", -5},
      {"+7", 7},
      {"$0378", 0x378},
      {"$03bc", 0x3BC},
      {"$03BC", 0x3BC},
      {"-$10", -16},
      {"$12345", 0x12345},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"  12", 12},
      {"$000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::StrToInt(c.text), c.value) << "\"" << c.text << "\"";
    // No case has the value 99, so getting the default would show as a failure.
    EXPECT_EQ(platform::StrToIntDef(c.text, 99), c.value) << "\"" << c.text << "\"";
  }
}

// Leading spaces are accepted in the test above, but a trailing space or a leading tab is refused.
// $100000000 needs 33 bits and is refused, though the equally long $000000001 is fine.
TEST(StrToInt, RefusesEverythingElseWithTheClassicText) {
  // "0x378" is a settings-file form only: as an address it is a conversion error.
  const char* const cases[] = {"",           " ",           "$",          "-",   "+",
                               "0x378",      "0X378",       "abc",        "12 ", "1 2",
                               "$ 0378",     "$-5",         "+-5",        "12G", "3.0",
                               "2147483648", "-2147483649", "$100000000", "\t5", "x10"};
  for (const char* text : cases) {
    try {
      platform::StrToInt(text);
      ADD_FAILURE() << "\"" << text << "\" was accepted";
    } catch (const platform::ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
    EXPECT_EQ(platform::StrToIntDef(text, 42), 42) << "\"" << text << "\"";
  }
}

TEST(StrToInt, EmbeddedNulIsNotANumber) {
  // The explicit length 3 keeps the NUL in the string; without it the text would end at "12" and
  // be valid.
  EXPECT_THROW(platform::StrToInt(std::string("12\0", 3)), platform::ConvertError);
}

// The prefix must open the text and be followed by hexadecimal digits: "0x10" gives 16, while
// "00x5" and "0x-5" give the fallback.
TEST(ProfileInteger, ZeroXPrefixIsHexadecimalOnlyWithDigitsAfterIt) {
  const struct {
    const char* text;
    std::int32_t fallback;
    std::int32_t value;
  } cases[] = {
      {"0x10", 1, 16}, {"0X1f", 1, 31}, {"0x", 5, 5},   {"0xZZ", 5, 5}, {"0x-5", 5, 5},
      {"abc", 7, 7},   {"0", 1, 0},     {"12", 0, 12},  {"-3", 0, -3},  {"$10", 0, 16},
      {"", 6, 6},      {"00x5", 1, 1},  {"0x$5", 1, 1}, {"1x5", 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ProfileInteger(c.text, c.fallback), c.value) << "\"" << c.text << "\"";
}

TEST(IntToHex, UpperCaseWithLeadingZerosAndNoCut) {
  EXPECT_EQ(platform::IntToHex(888, 4), "0378");
  EXPECT_EQ(platform::IntToHex(956, 4), "03BC");
  EXPECT_EQ(platform::IntToHex(0x40, 4), "0040");
  EXPECT_EQ(platform::IntToHex(0, 4), "0000");
  // The digit count is a minimum: five digits asked for as four all stay.
  EXPECT_EQ(platform::IntToHex(0xABCDE, 4), "ABCDE");
  EXPECT_EQ(platform::IntToHex(0xFFFFFFFFu, 0), "FFFFFFFF");
  // The written address form round-trips through the reading rule, low 16 bits kept.
  EXPECT_EQ(platform::StrToInt("$" + platform::IntToHex(0x12345, 4)) & 0xFFFF, 0x2345);
}

}  // namespace
