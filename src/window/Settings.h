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
#include <string_view>
#include <utility>

#include <QPoint>

class QWidget;

#include "platform/AppPaths.h"

namespace platform {
class ProfileFile;
}
namespace view {
class CardCore;
class Tmko_MemInf;
}  // namespace view

namespace gui {

inline constexpr char kSettingsVersion[] = "1.1";

// The value rules of the file.
// Integer keys: "0x"/"0X" followed by more text is hexadecimal, else a decimal number or "$"
// and hexadecimal; a missing key or a text that is not a number gives the fallback.
std::int32_t ReadIntegerKey(const platform::ProfileFile& file, std::string_view section,
                            std::string_view key, std::int32_t fallback);
// Flag keys: the integer rule with 1 or 0 as the fallback; any nonzero number is true.
bool ReadFlagKey(const platform::ProfileFile& file, std::string_view section, std::string_view key,
                 bool fallback);
// Address keys: the text (fallback text when missing) as a number, decimal or "$" and
// hexadecimal, low 16 bits. A text that is not a number raises platform::ConvertError.
std::uint16_t ReadAddressKey(const platform::ProfileFile& file, std::string_view section,
                             std::string_view key, std::string_view fallbackText);
// "$" and exactly four upper-case hexadecimal digits: 888 gives "$0378".
std::string AddressText(std::uint16_t address);

// The position the Select Function dialog takes when it is created: "Top" and "Left" of
// "Sel Form" in the settings file found for reading, 0 for what is missing.
QPoint ReadSelFormPosition(const platform::PathEnvironment& location);

class Settings {
 public:
  static constexpr char kDefaultPortDevice[] = "/dev/parport0";

  explicit Settings(platform::PathEnvironment location) : location_(std::move(location)) {}
  const platform::PathEnvironment& Location() const { return location_; }

  // The read at start, in this order: the version check ("Not Ini File for this Version" when
  // "Ver" is not "1.1"), the main window's position (moved there), the port backend, then the
  // nine link settings into cardView's MemInf. A malformed address raises
  // platform::ConvertError: the link settings read before it stay stored, the others keep what
  // they held.
  void Read(QWidget& mainWindow, view::CardCore& cardView) const;

  // What the write at close puts into the file.
  struct Snapshot {
    QPoint mainWindow;     // x = Left, y = Top
    QPoint selectDialog;   // x = Left, y = Top
    const view::Tmko_MemInf* memInf = nullptr;
    std::string portDevice;
  };
  // The write at close: asks "Create ini File ?" unless the file it writes exists and holds
  // version "1.1" (No: nothing is written), then writes every key; a failed write shows
  // "ini File save faied" and stops. Answers whether every key was written.
  bool Write(const Snapshot& values) const;

 private:
  platform::PathEnvironment location_;
};

}  // namespace gui
