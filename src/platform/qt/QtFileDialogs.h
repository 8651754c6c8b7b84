#pragma once
// The file dialogs of the GUI: Qt's own (non-native) QFileDialog, modal over the active window.
#include <QStringList>

#include "platform/FileDialogs.h"

namespace platform {

class QtFileDialogs final : public FileDialogs {
 public:
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& start) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& defaultName, const std::string& dir,
                                      int* chosenFilterIndex) override;
};

// The Qt name filters for a classic filter text: "PS Files (*.ps)|*.ps|Both|*.ps;*.mko" gives
// "PS Files (*.ps)" and "Both (*.ps *.mko)". A description that already ends in its masks in
// parentheses is kept as it is; otherwise the masks are added in parentheses.
QStringList QtNameFilters(const std::string& filter);

}  // namespace platform
