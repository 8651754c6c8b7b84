#pragma once
// Shared by the page tests: the main window as the program makes it (with its Select Function
// dialog), in settings directories of the test's own, shown and active so that focus changes
// run the lists' Enter handlers; scripted message boxes and file dialogs; card images written
// with the card builder, as image files or as the virtual card behind Mko_ListView1.
//
//   class MyTest : public pagestest::PageWindow {};
//   TEST_F(MyTest, Something) {
//     CardBuilder card;  card.AddSave({.entries = {1}, .title = "A"});
//     UseVirtualCard(WriteCard(card, "card.mcr"));   // Mko_ListView1 reads this image
//     Start();
//     boxes.Expect(...);  dialogs.ExpectOpen(path);
//     MF().MemCard_AccClick();
//   }
//
// The application object is windowtest::App() (the program's own application class); never
// make another one in test_pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/PortDevice.h"
#include "layout/CardLayout.h"
#include "pages/FilePage.h"
#include "pages/MainPages.h"
#include "pages/MemCardPage.h"
#include "pages/Tselfunc_win.h"
#include "support/CardBuilder.h"
#include "support/CardImages.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "view/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/Tmko_m.h"

namespace pagestest {

class PageWindow : public ::testing::Test {
 protected:
  // A file in the test's own directory.
  std::string File(const std::string& name) const { return dirs.root.Path() + "/" + name; }
  std::string ProgramIni() const { return dirs.program + "/Mekoru.ini"; }

  // Writes card as a raw image file and answers its path.
  std::string WriteCard(const testsupport::CardBuilder& card, const std::string& name) const {
    std::string path = File(name);
    card.WriteRaw(path);
    return path;
  }
  // Mko_ListView1 reads the virtual card with the image at path (takes effect at Start, or at
  // once when the window is running).
  void UseVirtualCard(const std::string& path) {
    portDevice = std::string(card::kVirtualPrefix) + path;
    if (window) window->Mko_ListView1()->PortDevice = portDevice;
  }

  // Starts the window on a settings file of this version (unless the test wrote one), with the
  // Select Function dialog, then shows and activates it. Timer1 is stopped afterwards: the
  // tests run the tick themselves, and the commands start it again as they do in the program.
  gui::Tmko_m& Start(const std::string& imageFile = {}) {
    if (!std::filesystem::exists(ProgramIni()))
      windowtest::WriteText(ProgramIni(), "[Zelvio Version]\nVer=1.1\n");
    window =
        std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), imageFile}, gui::MakeCardPages);
    if (!portDevice.empty()) window->Mko_ListView1()->PortDevice = portDevice;
    selfunc = new gui::Tselfunc_win(window.get(),
                                    window->SettingsFile().Location());  // owned by the window
    window->SetSelectFunctionDialog(selfunc);
    window->Timer1->stop();
    window->show();
    window->activateWindow();
    QApplication::processEvents();
    active = QApplication::activeWindow() == window.get();
    return *window;
  }

  gui::Tmko_m& W() const { return *window; }
  // Card view n (1..4) of the window.
  TMko_ListView& List(int n) const { return windowtest::ListView(*window, n); }
  gui::MemCardPage& MF() const { return *window->M_F; }
  gui::FilePage& FF() const { return *window->F_F; }

  static bool Enabled(const QWidget* w) { return gui::OwnEnabled(w); }

  // Selects exactly the items that show these entries (a save's blocks follow its first block
  // through the list's own selection rule).
  static void Select(TMko_ListView& list, const std::vector<int>& entries) {
    list.clearSelection();
    for (int i = 0; i < list.count(); ++i)
      if (std::find(entries.begin(), entries.end(), list.ItemEntry(i)) != entries.end())
        list.item(i)->setSelected(true);
  }
  // The entries the items of list show, in list order.
  static std::vector<int> Entries(const TMko_ListView& list) {
    std::vector<int> entries;
    entries.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i) entries.push_back(list.ItemEntry(i));
    return entries;
  }

  static card::CardImage ReadImage(const std::string& path) {
    return testsupport::ImageFromFile(path);
  }

  QApplication& app = windowtest::App();
  windowtest::Dirs dirs;
  testsupport::ScriptedMessages boxes;
  testsupport::ScriptedDialogs dialogs;
  std::string portDevice;
  std::unique_ptr<gui::Tmko_m> window;
  gui::Tselfunc_win* selfunc = nullptr;
  // The window became the active window (focus changes happen only then).
  bool active = false;
};

// Answers the Select Function dialog the next time it is shown: records which of its buttons
// are enabled, then clicks the button of the answer (1 canb, 2 Mtofb, 3 Ftomb); a disabled
// button cannot be clicked, and then, as for any other answer given (0), the dialog is closed
// by other means (which answers cancel). Only one showing is answered.
class SelectFunctionAnswer {
 public:
  SelectFunctionAnswer(gui::Tselfunc_win& dialog, int answer) : dialog_(dialog), answer_(answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(0);
  }

  bool shown = false;
  bool ftombEnabled = false;
  bool mtofbEnabled = false;
  bool canbEnabled = false;
  bool clicked = false;  // the button was clicked (not closed by other means)

 private:
  void Poll() {
    if (!dialog_.isVisible()) return;
    timer_.stop();
    shown = true;
    ftombEnabled = gui::OwnEnabled(dialog_.Ftomb);
    mtofbEnabled = gui::OwnEnabled(dialog_.Mtofb);
    canbEnabled = gui::OwnEnabled(dialog_.canb);
    QPushButton* button = answer_ == gui::Tselfunc_win::kFileToCard   ? dialog_.Ftomb
                          : answer_ == gui::Tselfunc_win::kCardToFile ? dialog_.Mtofb
                          : answer_ == gui::Tselfunc_win::kCancel     ? dialog_.canb
                                                                      : nullptr;
    if (button != nullptr && button->isEnabled()) {
      clicked = true;
      button->click();
    } else {
      dialog_.close();
    }
  }

  gui::Tselfunc_win& dialog_;
  int answer_;
  QTimer timer_;
};

}  // namespace pagestest
