#pragma once
// The application object. Besides being the QApplication, it is where the errors meant to reach
// the event loop end up: a platform::IoError, platform::ConvertError or any other
// std::exception that escapes the delivery of an event is shown with its text in the standard
// error box (through platform::messages()), and the program carries on with the next event.
// Its style is AppStyle.
#include <QApplication>
#include <QString>
#include <memory>

namespace platform {

class QtFileDialogs;
class QtMessages;

class Application : public QApplication {
 public:
  // title: the application title, the window title of every message box.
  Application(int& argc, char** argv, QString title);
  ~Application() override;

  const QString& Title() const { return title_; }

  // Makes the Qt message boxes and file dialogs the services in force, until the application
  // object goes (tests leave this out and install their scripted doubles).
  void InstallQtServices();

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
  std::unique_ptr<QtMessages> messages_;
  std::unique_ptr<QtFileDialogs> dialogs_;
};

}  // namespace platform
