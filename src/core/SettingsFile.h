#pragma once
// The settings file "Mekoru.ini": one table of its keys (kSettingKeys) that both the read and
// the write follow, and the record they fill and take (SettingsValues). The main window reads it
// at start and writes it at close (window/Settings.h adds the boxes and the window's positions);
// mekoru-cli reads the link part (ReadCardSettings).
//
// A key's rule follows from the type of the field it fills:
// - integers (Top, Left, wait_c) and bytes (busy_bit, ack_bit: the low 8 bits): "0x"/"0X"
//   followed by more text is hexadecimal, else a decimal number or "$" and hexadecimal; a
//   missing key or a text that is not a number gives the default. Written as decimal numbers.
// - flags (dos_v, ack_use, Mode_Change, EF_Check, Verify): the integer rule; any nonzero
//   number is true. Written as "1" or "0".
// - addresses (state_io, data_io): the text (the default text when missing) as a number,
//   decimal or "$" and hexadecimal, low 16 bits; a text that is not a number is a
//   platform::ConvertError. Written as "$" and four upper-case hexadecimal digits.
// - texts (Ver, Device): the text; missing or empty gives the default.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "platform/Errors.h"

namespace platform {
class ProfileText;
}

namespace core {

class Tmko_MemInf;

// The version a file of these keys says it is ("Ver" of "Zelvio Version").
inline constexpr char kSettingsVersion[] = "1.1";

// Everything the settings file holds.
struct SettingsValues {
  std::string version;       // [Zelvio Version] Ver
  std::int32_t mainTop = 0;  // [Main Form] Top, Left: the main window's position
  std::int32_t mainLeft = 0;
  std::int32_t selTop = 0;  // [Sel Form] Top, Left: the Select Function dialog's
  std::int32_t selLeft = 0;
  card::TLinkSettings link;                           // [Mem Inf]: the nine link settings
  std::string portDevice = card::kDefaultPortDevice;  // [Port] Device: the card device
  bool verifyWrites = true;  // [Port] Verify: written frames are read back (read only)
  // [History]: the write history (core/WriteHistory.h; read only). An empty Dir means the
  // default place.
  std::string historyDir;
  bool historyKeep = true;
  std::int32_t historyMaxMiB = 256;
  std::int32_t historyDays = 90;
};

// Where a key's value lives: a field of the record or of its link settings.
using SettingField = std::variant<std::string SettingsValues::*, std::int32_t SettingsValues::*,
                                  bool SettingsValues::*, std::uint16_t card::TLinkSettings::*,
                                  std::uint8_t card::TLinkSettings::*,
                                  std::int32_t card::TLinkSettings::*, bool card::TLinkSettings::*>;

struct SettingKey {
  const char* section;
  const char* key;
  const char* fallback;  // the value of a missing key, as the file would hold it
  bool written;          // the write puts it into the file (Verify is only read)
  SettingField field;
};

// Every key, in the order the write sets them (and so the order of a new file); the keys that
// are only read come last.
inline constexpr std::array<SettingKey, 20> kSettingKeys{{
    {"Zelvio Version", "Ver", "", true, &SettingsValues::version},
    {"Main Form", "Top", "0", true, &SettingsValues::mainTop},
    {"Main Form", "Left", "0", true, &SettingsValues::mainLeft},
    {"Sel Form", "Top", "0", true, &SettingsValues::selTop},
    {"Sel Form", "Left", "0", true, &SettingsValues::selLeft},
    {"Mem Inf", "state_io", "$0379", true, &card::TLinkSettings::state_io},
    {"Mem Inf", "data_io", "$0378", true, &card::TLinkSettings::data_io},
    {"Mem Inf", "wait_c", "1", true, &card::TLinkSettings::wait_c},
    {"Mem Inf", "busy_bit", "7", true, &card::TLinkSettings::busy_bit},
    {"Mem Inf", "ack_bit", "6", true, &card::TLinkSettings::ack_bit},
    {"Mem Inf", "dos_v", "1", true, &card::TLinkSettings::dos_v},
    {"Mem Inf", "ack_use", "0", true, &card::TLinkSettings::ack_use},
    {"Mem Inf", "Mode_Change", "0", true, &card::TLinkSettings::Mode_Change},
    {"Mem Inf", "EF_Check", "1", true, &card::TLinkSettings::EF_Check},
    {"Port", "Device", card::kDefaultPortDevice, true, &SettingsValues::portDevice},
    {"Port", "Verify", "1", false, &SettingsValues::verifyWrites},
    {"History", "Dir", "", false, &SettingsValues::historyDir},
    {"History", "Keep", "1", false, &SettingsValues::historyKeep},
    {"History", "MaxMiB", "256", false, &SettingsValues::historyMaxMiB},
    {"History", "Days", "90", false, &SettingsValues::historyDays},
}};

// The settings file the window reads: beside the program, in the per-user configuration
// directory or in the current directory (platform::SettingsFileForReading).
std::string SettingsFileForReading();

// Reads every key of the table from file into values, in the table's order. An address that is
// not a number stops the reading of its section there (the later keys of the section keep what
// values held); the other sections are still read, and the first such error is the answer.
std::optional<platform::ConvertError> ReadSettings(const platform::ProfileText& file,
                                                   SettingsValues& values);
// Sets every written key of the table in file, in the table's order; false as soon as one
// cannot be set (platform::ProfileFile::WriteString's reason).
bool WriteSettings(platform::ProfileText& file, const SettingsValues& values);
// "$" and exactly four upper-case hexadecimal digits: 888 gives "$0378".
std::string AddressText(std::uint16_t address);

// The card part: the port backend and the nine link settings into memInf. A missing file gives
// every default. A malformed address raises platform::ConvertError: what was read before it
// stays stored.
void ReadCardSettings(const platform::ProfileText& file, Tmko_MemInf& memInf,
                      std::string& portDevice);
// The same from the file at path, read once (platform::ProfileFile::LoadSettings). A file that
// is not safe to take gives every default; the answer then says why, naming it ("" otherwise).
std::string ReadCardSettings(const std::string& path, Tmko_MemInf& memInf, std::string& portDevice);
// "Verify" of "Port" (from the file at path: read as ReadCardSettings reads it, a file that is
// not safe to take giving the default).
bool ReadVerifyWrites(const platform::ProfileText& file);
bool ReadVerifyWrites(const std::string& path);

}  // namespace core
