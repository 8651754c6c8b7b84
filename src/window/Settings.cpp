#include "window/Settings.h"

#include <array>
#include <filesystem>
#include <system_error>

#include <QWidget>

#include "platform/Convert.h"
#include "platform/Messages.h"
#include "platform/ProfileFile.h"
#include "view/CardCore.h"
#include "view/Tmko_MemInf.h"

namespace gui {
namespace {

constexpr char kVersionSection[] = "Zelvio Version";
constexpr char kMainSection[] = "Main Form";
constexpr char kSelSection[] = "Sel Form";
constexpr char kMemSection[] = "Mem Inf";
constexpr char kPortSection[] = "Port";
constexpr char kPortKey[] = "Device";

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::int32_t ReadIntegerKey(const platform::ProfileFile& file, std::string_view section,
                            std::string_view key, std::int32_t fallback) {
  return platform::ProfileInteger(file.ReadString(section, key, ""), fallback);
}

bool ReadFlagKey(const platform::ProfileFile& file, std::string_view section, std::string_view key,
                 bool fallback) {
  return ReadIntegerKey(file, section, key, fallback ? 1 : 0) != 0;
}

std::uint16_t ReadAddressKey(const platform::ProfileFile& file, std::string_view section,
                             std::string_view key, std::string_view fallbackText) {
  const std::string text = file.ReadString(section, key, fallbackText);
  return static_cast<std::uint16_t>(platform::StrToInt(text) & 0xFFFF);
}

std::string AddressText(std::uint16_t address) { return "$" + platform::IntToHex(address, 4); }

QPoint ReadSelFormPosition(const platform::PathEnvironment& location) {
  const platform::ProfileFile file(platform::SettingsFileForReading(location));
  const int top = ReadIntegerKey(file, kSelSection, "Top", 0);
  const int left = ReadIntegerKey(file, kSelSection, "Left", 0);
  return QPoint(left, top);
}

void Settings::Read(QWidget& mainWindow, view::CardCore& cardView) const {
  const platform::ProfileFile file(platform::SettingsFileForReading(location_));

  if (file.ReadString(kVersionSection, "Ver", "") != kSettingsVersion)
    platform::messages().Information("Not Ini File for this Version");

  const int top = ReadIntegerKey(file, kMainSection, "Top", 0);
  const int left = ReadIntegerKey(file, kMainSection, "Left", 0);
  mainWindow.move(left, top);

  // Before the link settings, so that a malformed address does not cost the port backend.
  cardView.PortDevice = file.ReadString(kPortSection, kPortKey, kDefaultPortDevice);
  if (cardView.PortDevice.empty()) cardView.PortDevice = kDefaultPortDevice;

  view::Tmko_MemInf& inf = cardView.MemInf();
  inf.Setstate_io(ReadAddressKey(file, kMemSection, "state_io", "$0379"));
  inf.Setdata_io(ReadAddressKey(file, kMemSection, "data_io", "$0378"));
  inf.Setwait_c(ReadIntegerKey(file, kMemSection, "wait_c", 1));
  inf.Setbusy_bit(static_cast<std::uint8_t>(ReadIntegerKey(file, kMemSection, "busy_bit", 7) & 0xFF));
  inf.Setack_bit(static_cast<std::uint8_t>(ReadIntegerKey(file, kMemSection, "ack_bit", 6) & 0xFF));
  inf.Setdos_v(ReadFlagKey(file, kMemSection, "dos_v", true));
  inf.Setack_use(ReadFlagKey(file, kMemSection, "ack_use", false));
  inf.SetMode_Change(ReadFlagKey(file, kMemSection, "Mode_Change", false));
  inf.SetEF_Check(ReadFlagKey(file, kMemSection, "EF_Check", true));
}

bool Settings::Write(const Snapshot& values) const {
  platform::ProfileFile file(platform::SettingsFileForWriting(location_));
  if (!IsFile(file.Path()) || file.ReadString(kVersionSection, "Ver", "") != kSettingsVersion) {
    if (!platform::messages().Confirm("Create ini File ?")) return false;
  }

  const view::Tmko_MemInf defaults;
  const view::Tmko_MemInf& inf = values.memInf != nullptr ? *values.memInf : defaults;
  auto number = [](std::int64_t value) { return std::to_string(value); };
  auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  struct Key {
    const char* section;
    const char* key;
    std::string value;
  };
  const std::array<Key, 15> keys{{
      {kVersionSection, "Ver", kSettingsVersion},
      {kMainSection, "Top", number(values.mainWindow.y())},
      {kMainSection, "Left", number(values.mainWindow.x())},
      {kSelSection, "Top", number(values.selectDialog.y())},
      {kSelSection, "Left", number(values.selectDialog.x())},
      {kMemSection, "state_io", AddressText(inf.state_io())},
      {kMemSection, "data_io", AddressText(inf.data_io())},
      {kMemSection, "wait_c", number(inf.wait_c())},
      {kMemSection, "busy_bit", number(inf.busy_bit())},
      {kMemSection, "ack_bit", number(inf.ack_bit())},
      {kMemSection, "dos_v", flag(inf.dos_v())},
      {kMemSection, "ack_use", flag(inf.ack_use())},
      {kMemSection, "Mode_Change", flag(inf.Mode_Change())},
      {kMemSection, "EF_Check", flag(inf.EF_Check())},
      {kPortSection, kPortKey, values.portDevice},
  }};
  for (const Key& k : keys) {
    if (!file.WriteString(k.section, k.key, k.value)) {
      platform::messages().Error("ini File save faied");
      return false;
    }
  }
  return true;
}

}  // namespace gui
