// The program's start: the application titled "Mekoru R/W" with its message boxes and file
// dialogs, the main window (whose creation reads the settings file and loads an image file
// named on the command line), the Select Function dialog, then the event loop until the main
// window has closed.
#include <string>

#include "platform/qt/Application.h"
#include "window/Tmko_m.h"

int main(int argc, char** argv) {
  platform::Application app(argc, argv, QStringLiteral("Mekoru R/W"));
  app.InstallQtServices();

  gui::StartOptions options;
  // The only argument is a card image file; any further ones are ignored.
  if (argc > 1 && argv[1] != nullptr) options.imageFile = argv[1];
  gui::Tmko_m window(std::move(options));

  // TODO(select function dialog): create the Select Function dialog here, hidden, owned by the
  // window (its creation reads its position from "Sel Form"), and hand it to the window so that
  // All Copy can show it and the close writes its position:
  //   auto* selfunc_win = new gui::Tselfunc_win(&window, window.SettingsFile().Location());
  //   window.SetSelectFunctionDialog(selfunc_win);

  window.show();
  window.activateWindow();
  return app.exec();
}
