// The program's start: the application titled "Mekoru R/W" with its message boxes and file
// dialogs, the main window (whose creation reads the settings file and loads an image file
// named on the command line), the Select Function dialog, then the event loop until the main
// window has closed.
//
// MEKORU_SMOKE_TEST (set and not empty) is for checking an installed program where nobody sits
// at the screen: every message box is written to standard error as "<kind>: <text>" and
// answered Yes, and once the event loop runs the program opens its help contents and closes its
// window through the ordinary close sequence (so the settings file is written).
// MEKORU_SMOKE_TEST=start is the start-up check: no help; once the window has been painted for
// the first time, "window shown" is written to standard error and the window is closed through
// the same close sequence.
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Messages.h"

#include "app/MekoruIcon.h"
#include "pages/MainPages.h"
#include "pages/Tselfunc_win.h"
#include "platform/qt/Application.h"
#include "platform/qt/JapaneseFont.h"
#include "window/Tmko_m.h"

namespace {

class AnsweringMessages final : public platform::Messages {
 public:
  bool Show(platform::BoxKind kind, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", platform::BoxKindName(kind), text.c_str());
    return true;
  }
};

// Closes the window through its close sequence, at the next turn of the event loop, once the
// window's first paint event has been delivered.
class CloseAfterFirstPaint final : public QObject {
 public:
  explicit CloseAfterFirstPaint(QWidget& window) : window_(window) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint) {
      window_.removeEventFilter(this);
      std::fputs("window shown\n", stderr);
      QTimer::singleShot(0, &window_, [this] { window_.close(); });
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

int main(int argc, char** argv) {
  platform::Application app(argc, argv, QStringLiteral("Mekoru R/W"));
  app.InstallQtServices();
  // Every window of the program, its message boxes and dialogs as well, shows its text in the
  // main window's font; a control that lays out text in the application's font before it takes
  // its window's font (an edit box does, when it is made) then has no second font to load.
  QApplication::setFont(platform::JapaneseGothicFont(12));
  // Every window's icon: the installed theme's "mekoru", else the one drawn in the program.
  QApplication::setWindowIcon(appicon::ProgramIcon());

  const char* smoke = std::getenv("MEKORU_SMOKE_TEST");
  const bool smokeTest = smoke != nullptr && *smoke != '\0';
  const bool startCheck = smokeTest && std::string_view(smoke) == "start";
  AnsweringMessages answering;
  std::optional<platform::ScopedMessages> answered;
  if (smokeTest) answered.emplace(answering);

  gui::StartOptions options;
  // The only argument is a card image file; any further ones are ignored.
  if (argc > 1 && argv[1] != nullptr) options.imageFile = argv[1];
  gui::Tmko_m window(options, gui::MakeCardPages);

  // The Select Function dialog, hidden until All Copy asks; the window owns it. Its creation
  // reads its position from the settings file, and the window's close writes it back.
  auto* selfunc_win = new gui::Tselfunc_win(&window, window.SettingsFile().Location());
  window.SetSelectFunctionDialog(selfunc_win);

  std::optional<CloseAfterFirstPaint> closer;
  if (startCheck) closer.emplace(window);
  window.show();
  window.activateWindow();
  if (smokeTest && !startCheck) {
    QTimer::singleShot(0, &window, [&window] {
      window.HelpH1Click();
      window.close();
    });
  }
  return app.exec();
}
