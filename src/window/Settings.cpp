#include "window/Settings.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <QWidget>

#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "platform/Messages.h"
#include "platform/ProfileFile.h"

namespace gui {
namespace {

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The file found for reading, read once; refusal says why a file not safe to take was not.
platform::ProfileText LoadForReading(const platform::PathEnvironment& location,
                                     std::string& refusal) {
  return platform::ProfileFile(platform::SettingsFileForReading(location)).LoadSettings(refusal);
}

}  // namespace

QPoint ReadSelFormPosition(const platform::PathEnvironment& location) {
  // A file not safe to take was reported by the window's read.
  std::string refusal;
  core::SettingsValues values;
  (void)core::ReadSettings(LoadForReading(location, refusal), values);
  return QPoint(values.selLeft, values.selTop);
}

void Settings::Read(QWidget& mainWindow, core::CardCore& cardView) const {
  std::string refusal;
  const platform::ProfileText file = LoadForReading(location_, refusal);
  if (!refusal.empty()) platform::messages().Error(refusal);

  // The link settings a malformed address stops keep what they held.
  core::SettingsValues values;
  values.link = cardView.MemInf().ToLinkSettings();
  const std::optional<platform::ConvertError> error = core::ReadSettings(file, values);

  if (values.version != kSettingsVersion)
    platform::messages().Information("Not Ini File for this Version");
  mainWindow.move(values.mainLeft, values.mainTop);
  cardView.VerifyWrites = values.verifyWrites;
  cardView.PortDevice = values.portDevice;
  cardView.MemInf().FromLinkSettings(values.link);
  if (error) throw *error;
}

bool Settings::Write(const Snapshot& snapshot) const {
  platform::ProfileFile file(platform::SettingsFileForWriting(location_));
  // Nothing when the file is there but cannot be read: it is asked about like a file of another
  // version, and then cannot be written.
  std::optional<platform::ProfileText> text = file.LoadForWriting();
  core::SettingsValues held;
  if (text) (void)core::ReadSettings(*text, held);
  if (!IsFile(file.Path()) || held.version != kSettingsVersion) {
    if (!platform::messages().Confirm("Create ini File ?")) return false;
  }

  core::SettingsValues values;
  values.version = kSettingsVersion;
  values.mainTop = snapshot.mainWindow.y();
  values.mainLeft = snapshot.mainWindow.x();
  values.selTop = snapshot.selectDialog.y();
  values.selLeft = snapshot.selectDialog.x();
  if (snapshot.memInf != nullptr) values.link = snapshot.memInf->ToLinkSettings();
  values.portDevice = snapshot.portDevice;
  // All or nothing: the keys are set in memory and the file is replaced once.
  if (!text || !core::WriteSettings(*text, values) || !file.Save(*text)) {
    platform::messages().Error("ini File save faied");
    return false;
  }
  return true;
}

}  // namespace gui
