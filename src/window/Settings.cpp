#include "window/Settings.h"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include <QWidget>

#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "platform/Convert.h"
#include "platform/Messages.h"
#include "platform/ProfileFile.h"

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

std::string AddressText(std::uint16_t address) { return "$" + platform::IntToHex(address, 4); }

QPoint ReadSelFormPosition(const platform::PathEnvironment& location) {
  // A file not safe to take was reported by the window's read.
  std::string refusal;
  const platform::ProfileText file =
      platform::ProfileFile(platform::SettingsFileForReading(location)).LoadSettings(refusal);
  const int top = view::ReadIntegerKey(file, kSelSection, "Top", 0);
  const int left = view::ReadIntegerKey(file, kSelSection, "Left", 0);
  return QPoint(left, top);
}

void Settings::Read(QWidget& mainWindow, view::CardCore& cardView) const {
  std::string refusal;
  const platform::ProfileText file =
      platform::ProfileFile(platform::SettingsFileForReading(location_)).LoadSettings(refusal);
  if (!refusal.empty()) platform::messages().Error(refusal);

  if (file.ReadString(kVersionSection, "Ver", "") != kSettingsVersion)
    platform::messages().Information("Not Ini File for this Version");

  const int top = view::ReadIntegerKey(file, kMainSection, "Top", 0);
  const int left = view::ReadIntegerKey(file, kMainSection, "Left", 0);
  mainWindow.move(left, top);

  // The port backend comes before the link settings, so that a malformed address does not cost
  // it.
  cardView.VerifyWrites = view::ReadVerifyWrites(file);
  view::ReadCardSettings(file, cardView.MemInf(), cardView.PortDevice);
}

bool Settings::Write(const Snapshot& values) const {
  platform::ProfileFile file(platform::SettingsFileForWriting(location_));
  // Nothing when the file is there but cannot be read: it is asked about like a file of another
  // version, and then cannot be written.
  std::optional<platform::ProfileText> text = file.LoadForWriting();
  const std::string version = text ? text->ReadString(kVersionSection, "Ver", "") : std::string();
  if (!IsFile(file.Path()) || version != kSettingsVersion) {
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
  // All or nothing: the keys are set in memory, in this order, and the file is replaced once.
  bool written = text.has_value();
  for (const Key& k : keys) {
    if (!written) break;
    written = text->WriteString(k.section, k.key, k.value);
  }
  if (!written || !file.Save(*text)) {
    platform::messages().Error("ini File save faied");
    return false;
  }
  return true;
}

}  // namespace gui
