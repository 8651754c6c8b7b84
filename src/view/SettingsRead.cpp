#include "view/SettingsRead.h"

#include <cstdint>
#include <string_view>

#include "platform/AppPaths.h"
#include "platform/Convert.h"
#include "platform/ProfileFile.h"
#include "view/Tmko_MemInf.h"

namespace view {

namespace {

constexpr std::string_view kMemInf = "Mem Inf";

std::int32_t ReadInteger(const platform::ProfileFile& file, std::string_view key, std::int32_t fallback) {
  return platform::ProfileInteger(file.ReadString(kMemInf, key, ""), fallback);
}

bool ReadFlag(const platform::ProfileFile& file, std::string_view key, bool fallback) {
  return ReadInteger(file, key, fallback ? 1 : 0) != 0;
}

std::uint16_t ReadAddress(const platform::ProfileFile& file, std::string_view key, std::string_view fallback) {
  return static_cast<std::uint16_t>(platform::StrToInt(file.ReadString(kMemInf, key, fallback)) & 0xFFFF);
}

}  // namespace

std::string SettingsFileForReading() {
  return platform::SettingsFileForReading(platform::PathEnvironment::FromProcess());
}

void ReadCardSettings(const std::string& path, Tmko_MemInf& memInf, std::string& portDevice) {
  const platform::ProfileFile file(path);
  portDevice = file.ReadString("Port", "Device", kDefaultPortDevice);
  if (portDevice.empty()) portDevice = kDefaultPortDevice;

  memInf.Setstate_io(ReadAddress(file, "state_io", "$0379"));
  memInf.Setdata_io(ReadAddress(file, "data_io", "$0378"));
  memInf.Setwait_c(ReadInteger(file, "wait_c", 1));
  memInf.Setbusy_bit(static_cast<std::uint8_t>(ReadInteger(file, "busy_bit", 7) & 0xFF));
  memInf.Setack_bit(static_cast<std::uint8_t>(ReadInteger(file, "ack_bit", 6) & 0xFF));
  memInf.Setdos_v(ReadFlag(file, "dos_v", true));
  memInf.Setack_use(ReadFlag(file, "ack_use", false));
  memInf.SetMode_Change(ReadFlag(file, "Mode_Change", false));
  memInf.SetEF_Check(ReadFlag(file, "EF_Check", true));
}

}  // namespace view
