#include "core/SettingsFile.h"

#include <type_traits>

#include "core/Tmko_MemInf.h"
#include "platform/AppPaths.h"
#include "platform/Convert.h"
#include "platform/ProfileFile.h"

namespace core {

namespace {

template <class Field>
Field& At(SettingsValues& values, Field SettingsValues::*field) {
  return values.*field;
}
template <class Field>
Field& At(SettingsValues& values, Field card::TLinkSettings::*field) {
  return values.link.*field;
}
template <class Field>
const Field& At(const SettingsValues& values, Field SettingsValues::*field) {
  return values.*field;
}
template <class Field>
const Field& At(const SettingsValues& values, Field card::TLinkSettings::*field) {
  return values.link.*field;
}

// Reads one key into value by the rule of its type (see the header).
void ReadKey(const platform::ProfileText& file, const SettingKey& k, std::string& value) {
  value = file.ReadString(k.section, k.key, k.fallback);
  if (value.empty()) value = k.fallback;
}
std::int32_t ReadInteger(const platform::ProfileText& file, const SettingKey& k) {
  return platform::ProfileInteger(file.ReadString(k.section, k.key, ""),
                                  platform::StrToInt(k.fallback));
}
void ReadKey(const platform::ProfileText& file, const SettingKey& k, std::int32_t& value) {
  value = ReadInteger(file, k);
}
void ReadKey(const platform::ProfileText& file, const SettingKey& k, std::uint8_t& value) {
  value = static_cast<std::uint8_t>(ReadInteger(file, k) & 0xFF);
}
void ReadKey(const platform::ProfileText& file, const SettingKey& k, bool& value) {
  value = ReadInteger(file, k) != 0;
}
void ReadKey(const platform::ProfileText& file, const SettingKey& k, std::uint16_t& value) {
  value = static_cast<std::uint16_t>(
      platform::StrToInt(file.ReadString(k.section, k.key, k.fallback)) & 0xFFFF);
}

std::string KeyText(const std::string& value) { return value; }
std::string KeyText(std::int32_t value) { return std::to_string(value); }
std::string KeyText(std::uint8_t value) { return std::to_string(value); }
std::string KeyText(bool value) { return value ? "1" : "0"; }
std::string KeyText(std::uint16_t value) { return AddressText(value); }

}  // namespace

std::string SettingsFileForReading() {
  return platform::SettingsFileForReading(platform::PathEnvironment::FromProcess());
}

std::string AddressText(std::uint16_t address) { return "$" + platform::IntToHex(address, 4); }

std::optional<platform::ConvertError> ReadSettings(const platform::ProfileText& file,
                                                   SettingsValues& values) {
  std::optional<platform::ConvertError> error;
  std::string_view stopped;  // the section an address stopped
  for (const SettingKey& k : kSettingKeys) {
    if (k.section == stopped) continue;
    try {
      std::visit([&](auto field) { ReadKey(file, k, At(values, field)); }, k.field);
    } catch (const platform::ConvertError& e) {
      if (!error) error = e;
      stopped = k.section;
    }
  }
  return error;
}

bool WriteSettings(platform::ProfileText& file, const SettingsValues& values) {
  for (const SettingKey& k : kSettingKeys) {
    if (!k.written) continue;
    const std::string text =
        std::visit([&](auto field) { return KeyText(At(values, field)); }, k.field);
    if (!file.WriteString(k.section, k.key, text)) return false;
  }
  return true;
}

void ReadCardSettings(const platform::ProfileText& file, Tmko_MemInf& memInf,
                      std::string& portDevice) {
  SettingsValues values;
  values.link = memInf.ToLinkSettings();
  const std::optional<platform::ConvertError> error = ReadSettings(file, values);
  memInf.FromLinkSettings(values.link);
  portDevice = values.portDevice;
  if (error) throw *error;
}

std::string ReadCardSettings(const std::string& path, Tmko_MemInf& memInf,
                             std::string& portDevice) {
  std::string refusal;
  ReadCardSettings(platform::ProfileFile(path).LoadSettings(refusal), memInf, portDevice);
  return refusal;
}

bool ReadVerifyWrites(const platform::ProfileText& file) {
  SettingsValues values;
  (void)ReadSettings(file, values);
  return values.verifyWrites;
}

bool ReadVerifyWrites(const std::string& path) {
  std::string refusal;
  return ReadVerifyWrites(platform::ProfileFile(path).LoadSettings(refusal));
}

}  // namespace core
