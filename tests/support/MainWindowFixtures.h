#pragma once
// The main window test fixtures, shared by the window's own tests (test_window, over a stand-in
// for the card pages) and the tests of the window with its card pages (test_window_pages): the
// window started in settings directories of the test's own, the animation tick's set-up and a
// help file beside the program. Each of the two programs defines TestCardPages, the card pages
// its windows are made with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

#include "card/TMko_F_Ac.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "view/TMko_ListView.h"
#include "window/CardPages.h"
#include "window/HelpContext.h"
#include "window/HelpWindow.h"
#include "window/TImage.h"
#include "window/Tmko_m.h"

namespace windowtest {

// The card pages the test program's windows are made with (defined once in each program).
gui::CardPagesFactory TestCardPages();

class MainWindow : public ::testing::Test {
 protected:
  static constexpr char kCurrentIni[] = "[Zelvio Version]\nVer=1.1\n";

  std::string ProgramIni() const { return dirs.program + "/Mekoru.ini"; }

  // Starts the window; a settings file of this version beside the program unless one is there.
  gui::Tmko_m& Start(const std::string& imageFile = {}) {
    if (!std::filesystem::exists(ProgramIni()) && !noIni) WriteText(ProgramIni(), kCurrentIni);
    window =
        std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), imageFile}, TestCardPages());
    window->Timer1->stop();  // the tests run the tick themselves
    return *window;
  }
  gui::Tmko_m& W() { return *window; }

  // Puts a card image into a view as a load would, and selects nothing.
  static void Show(TMko_ListView& list, const testsupport::CardBuilder& card) {
    list.FileAccessor()->Image = card.Image();
    list.RebuildItems();
  }
  static platform::Bitmap Frame(const TMko_ListView& list, int entry, int k) {
    platform::Bitmap b;
    list.GetIconFrame(static_cast<std::uint8_t>(entry), k, b);
    return b;
  }
  static bool Enabled(const QWidget* w) { return gui::OwnEnabled(w); }

  QApplication& app = App();
  Dirs dirs;
  bool noIni = false;
  testsupport::ScriptedMessages boxes;
  std::unique_ptr<gui::Tmko_m> window;
};

// The animation tick over Mko_ListView2 holding a save of one icon frame (entry 2) and one of
// three (entries 4 and 5).
class Tick : public MainWindow {
 protected:
  void SetUp() override {
    Start();
    testsupport::CardBuilder card;
    card.AddSave({.entries = {2}, .title = "ONE FRAME", .iconFrames = 1});
    card.AddSave({.entries = {4, 5}, .title = "THREE FRAMES", .iconFrames = 3});
    lv2 = W().Mko_ListView2();
    image2 = &W().CardPageSet().Picture(1);  // Image2
    Show(*lv2, card);
    // Loading selected the first item and its change handler drew it: start the counts here.
    W().ShownEntry = {0, 0, 0, 0};
    base2 = image2->RepaintCount();
  }
  // Repaints of Image2 since the set-up.
  int Repaints2() const { return image2->RepaintCount() - base2; }
  TMko_ListView* lv2 = nullptr;
  gui::TImage* image2 = nullptr;
  int base2 = 0;
};

// The window with the help file beside the program.
class Help : public MainWindow {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(HelpSource(), dirs.program + "/Mekoru.hlp");
    Start();
  }
  int Shown() { return W().Help().CurrentContext(); }
};

}  // namespace windowtest
