#include "platform/qt/Application.h"

#include <exception>

#include "platform/FileDialogs.h"
#include "platform/Messages.h"
#include "platform/qt/AppStyle.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtMessages.h"

namespace platform {

Application::Application(int& argc, char** argv, QString title)
    : QApplication(argc, argv), title_(std::move(title)) {
  setStyle(new AppStyle);
}

Application::~Application() {
  // Leave nothing installed that is about to be destroyed.
  if (messages_ && &messages() == messages_.get()) InstallMessages(nullptr);
  if (dialogs_ && &fileDialogs() == dialogs_.get()) InstallFileDialogs(nullptr);
}

void Application::InstallQtServices() {
  if (!messages_) messages_ = std::make_unique<QtMessages>(title_);
  if (!dialogs_) dialogs_ = std::make_unique<QtFileDialogs>();
  InstallMessages(messages_.get());
  InstallFileDialogs(dialogs_.get());
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    // IoError and ConvertError carry the text meant for the user; anything else from the
    // standard library shows its own text the same way.
    messages().Error(error.what());
  }
  return false;
}

}  // namespace platform
