#pragma once
// Conversions between numbers and their text, with the rules of the class library the settings
// file and the Option page were written against.
//
// A number text is: any leading blanks, an optional "+" or "-", then either decimal digits or
// "$" followed by hexadecimal digits (either case). Nothing may follow the digits, trailing
// blanks included. "0x378" is NOT a number text here; only ProfileInteger knows that form.
// Decimal values must fit a 32-bit signed integer; hexadecimal ones may use all 32 bits
// ("$FFFFFFFF" is -1), before the sign is applied.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The number the text stands for; raises ConvertError "'<text>' is not a valid integer value"
// when it is not a number text.
std::int32_t StrToInt(std::string_view text);
// The number the text stands for, or fallback when it is not a number text.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
// The integer rule of a settings file value: a text longer than 2 characters that begins with
// "0x" or "0X" is read as hexadecimal; anything else as StrToIntDef does.
std::int32_t ProfileInteger(std::string_view text, std::int32_t fallback);

// Upper-case hexadecimal digits of value, at least `digits` of them (zeros in front), with no
// prefix: IntToHex(888, 4) is "0378", IntToHex(0x12345, 4) is "12345".
std::string IntToHex(std::uint32_t value, int digits);

}  // namespace platform
