#include "core/SettingsRead.h"

#include "core/Tmko_MemInf.h"
#include "platform/AppPaths.h"
#include "platform/Convert.h"
#include "platform/ProfileFile.h"

namespace view {

namespace {

constexpr std::string_view kMemInf = "Mem Inf";

}  // namespace

std::string SettingsFileForReading() {
  return platform::SettingsFileForReading(platform::PathEnvironment::FromProcess());
}

std::int32_t ReadIntegerKey(const platform::ProfileText& file, std::string_view section,
                            std::string_view key, std::int32_t fallback) {
  return platform::ProfileInteger(file.ReadString(section, key, ""), fallback);
}

bool ReadFlagKey(const platform::ProfileText& file, std::string_view section, std::string_view key,
                 bool fallback) {
  return ReadIntegerKey(file, section, key, fallback ? 1 : 0) != 0;
}

std::uint16_t ReadAddressKey(const platform::ProfileText& file, std::string_view section,
                             std::string_view key, std::string_view fallbackText) {
  return static_cast<std::uint16_t>(
      platform::StrToInt(file.ReadString(section, key, fallbackText)) & 0xFFFF);
}

void ReadCardSettings(const platform::ProfileText& file, Tmko_MemInf& memInf,
                      std::string& portDevice) {
  portDevice = file.ReadString("Port", "Device", kDefaultPortDevice);
  if (portDevice.empty()) portDevice = kDefaultPortDevice;

  memInf.Setstate_io(ReadAddressKey(file, kMemInf, "state_io", "$0379"));
  memInf.Setdata_io(ReadAddressKey(file, kMemInf, "data_io", "$0378"));
  memInf.Setwait_c(ReadIntegerKey(file, kMemInf, "wait_c", 1));
  memInf.Setbusy_bit(
      static_cast<std::uint8_t>(ReadIntegerKey(file, kMemInf, "busy_bit", 7) & 0xFF));
  memInf.Setack_bit(static_cast<std::uint8_t>(ReadIntegerKey(file, kMemInf, "ack_bit", 6) & 0xFF));
  memInf.Setdos_v(ReadFlagKey(file, kMemInf, "dos_v", true));
  memInf.Setack_use(ReadFlagKey(file, kMemInf, "ack_use", false));
  memInf.SetMode_Change(ReadFlagKey(file, kMemInf, "Mode_Change", false));
  memInf.SetEF_Check(ReadFlagKey(file, kMemInf, "EF_Check", true));
}

std::string ReadCardSettings(const std::string& path, Tmko_MemInf& memInf,
                             std::string& portDevice) {
  std::string refusal;
  ReadCardSettings(platform::ProfileFile(path).LoadSettings(refusal), memInf, portDevice);
  return refusal;
}

bool ReadVerifyWrites(const platform::ProfileText& file) {
  return ReadFlagKey(file, "Port", "Verify", true);
}

bool ReadVerifyWrites(const std::string& path) {
  std::string refusal;
  return ReadVerifyWrites(platform::ProfileFile(path).LoadSettings(refusal));
}

}  // namespace view
