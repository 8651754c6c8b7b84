#pragma once
// The value rules of the settings file "Mekoru.ini", and the reading of its card link part: the
// nine "Mem Inf" values and the port backend ("Port", "Device"). The main window's settings
// read uses them for the link values, the port backend and its positions; mekoru-cli reads the
// link part alone. Nothing here writes the file.
//
// The value rules:
// - integer keys (Top, Left, wait_c, busy_bit, ack_bit): "0x"/"0X" followed by more text is
//   hexadecimal, else a decimal number or "$" and hexadecimal; a missing key or a text that is
//   not a number gives the default. busy_bit and ack_bit keep the low 8 bits.
// - flag keys (dos_v, ack_use, Mode_Change, EF_Check): the integer rule with 1 or 0 as the
//   default; any nonzero number is true.
// - address keys (state_io, data_io): the text ("$0379" / "$0378" when missing) as a number,
//   decimal or "$" and hexadecimal, low 16 bits; a text that is not a number raises
//   platform::ConvertError.
// - "Device" of "Port": the text, "/dev/parport0" when missing or empty.
// - "Verify" of "Port": the flag rule with 1 as the default (frames written to a card are read
//   back and compared).
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class ProfileText;
}

namespace view {

class Tmko_MemInf;

inline constexpr const char* kDefaultPortDevice = "/dev/parport0";

// The settings file the window reads: beside the program, in the per-user configuration
// directory or in the current directory (platform::SettingsFileForReading).
std::string SettingsFileForReading();

std::int32_t ReadIntegerKey(const platform::ProfileText& file, std::string_view section,
                            std::string_view key, std::int32_t fallback);
bool ReadFlagKey(const platform::ProfileText& file, std::string_view section, std::string_view key,
                 bool fallback);
std::uint16_t ReadAddressKey(const platform::ProfileText& file, std::string_view section,
                             std::string_view key, std::string_view fallbackText);

// Reads the port backend into portDevice, then the nine link settings into memInf, in the
// order the window reads them (state_io, data_io, wait_c, busy_bit, ack_bit, dos_v, ack_use,
// Mode_Change, EF_Check). A missing file gives every default. A malformed address raises
// platform::ConvertError: what was read before it stays stored.
void ReadCardSettings(const platform::ProfileText& file, Tmko_MemInf& memInf,
                      std::string& portDevice);
// The same from the file at path, read once (platform::ProfileFile::LoadSettings). A file that
// is not safe to take gives every default; the answer then says why, naming it ("" otherwise).
std::string ReadCardSettings(const std::string& path, Tmko_MemInf& memInf, std::string& portDevice);
// "Verify" of "Port" (from the file at path: read as ReadCardSettings reads it, a file that is
// not safe to take giving the default).
bool ReadVerifyWrites(const platform::ProfileText& file);
bool ReadVerifyWrites(const std::string& path);

}  // namespace view
