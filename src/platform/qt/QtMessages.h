#pragma once
// The message service of the GUI: every box is a modal QMessageBox over the active window, with
// the application title as its window title.
#include <QString>
#include <utility>

#include "platform/Messages.h"

namespace platform {

class QtMessages final : public Messages {
 public:
  explicit QtMessages(QString title) : title_(std::move(title)) {}

  // Error: critical icon, OK. Information: information icon, OK. Retry: information icon, Yes
  // and No. Confirm: question icon, Yes and No. Plain: no icon, OK. Yes is the default button,
  // Escape answers No.
  bool Show(BoxKind kind, const std::string& text) override;

 private:
  QString title_;
};

}  // namespace platform
