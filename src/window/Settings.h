#pragma once
// The settings file "Mekoru.ini": the settings version, the positions of the main window and
// of the Select Function dialog, the nine link settings of the card view and the port backend
// the card view opens. Read once at start, written once at close.
//
// Where it is: platform/AppPaths.h (beside the program, the per-user config directory, the
// current directory), given as a platform::PathEnvironment so that tests can point it at
// directories of their own.
#include <cstdint>
#include <string>
#include <utility>

#include <QPoint>

#include "core/SettingsFile.h"
#include "platform/AppPaths.h"

class QWidget;

namespace core {
class CardCore;
class Tmko_MemInf;
}  // namespace core

namespace gui {

using core::kSettingsVersion;

// The keys, their defaults and value rules are those of the one table of core/SettingsFile.h,
// which this reads and writes through.

// The position the Select Function dialog takes when it is created: "Top" and "Left" of
// "Sel Form" in the settings file found for reading, 0 for what is missing.
QPoint ReadSelFormPosition(const platform::PathEnvironment& location);

class Settings {
 public:
  explicit Settings(platform::PathEnvironment location) : location_(std::move(location)) {}
  const platform::PathEnvironment& Location() const { return location_; }

  // The read at start, from one read of the file, in this order: a file not safe to take
  // (platform::ProfileFile::LoadSettings) is reported in an error box naming it and read as a
  // missing file; the version check ("Not Ini
  // File for this Version" when "Ver" is not "1.1"), the main window's position (moved there),
  // the port backend, then the nine link settings into cardView's MemInf. A malformed address
  // raises platform::ConvertError: the link settings read before it stay stored, the others
  // keep what they held.
  void Read(QWidget& mainWindow, core::CardCore& cardView) const;

  // What the write at close puts into the file (version "1.1" with it).
  struct Snapshot {
    QPoint mainWindow;    // x = Left, y = Top
    QPoint selectDialog;  // x = Left, y = Top
    const core::Tmko_MemInf* memInf = nullptr;
    std::string portDevice;
  };
  // The write at close: asks "Create ini File ?" unless the file it writes exists and holds
  // version "1.1" (No: nothing is written), then sets every key in memory and replaces the
  // file in one atomic write. When that fails, "ini File save faied" is shown and the file
  // stays as it was: no key is written. Answers whether the keys were written.
  bool Write(const Snapshot& values) const;

 private:
  platform::PathEnvironment location_;
};

}  // namespace gui
