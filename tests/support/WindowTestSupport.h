#pragma once
// Shared by the window and page tests: the application object, settings directories of a test's
// own, small file helpers, the window's card views by number and a walk of the Tab key's focus
// chain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/qt/Application.h"
#include "support/TempDir.h"
#include "view/TMko_ListView.h"
#include "window/Tmko_m.h"

namespace windowtest {

// Made once and never destroyed: destroying it among the exit handlers would run after Qt's own
// global objects are gone. It is the program's own application class, so that an error that
// escapes the delivery of an event reaches the standard error box (the test's message service)
// as it does in the program. Every window and page test program uses this one.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_window";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new platform::Application(argc, argv, QStringLiteral("Mekoru R/W"));
  return *app;
}

// A program directory, a per-user config home and a current directory inside one temporary
// directory.
struct Dirs {
  testsupport::TempDir root;
  std::string program = root.Path() + "/program";
  std::string configHome = root.Path() + "/config";
  std::string home = root.Path() + "/home";
  std::string current = root.Path() + "/current";

  Dirs() {
    for (const std::string& d : {program, configHome, home, current})
      std::filesystem::create_directories(d);
  }
  platform::PathEnvironment Env() const { return {program, configHome, home, current}; }
  std::string UserConfig() const { return configHome + "/mekoru"; }
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string HelpSource() {
  return (std::filesystem::path(__FILE__).parent_path() / "../../resources/Mekoru.hlp")
      .lexically_normal()
      .string();
}

// The window's card view n: 1 the card page's card, 2 its file, 3 and 4 the file page's two.
inline TMko_ListView& ListView(const gui::Tmko_m& window, int n) {
  switch (n) {
    case 1:
      return *window.Mko_ListView1();
    case 2:
      return *window.Mko_ListView2();
    case 3:
      return *window.Mko_ListView3();
    default:
      return *window.Mko_ListView4();
  }
}

// The controls the Tab key visits, in order, from start on (at most one round).
inline std::vector<QWidget*> TabChain(QWidget* start, int limit) {
  std::vector<QWidget*> chain;
  QWidget* window = start->window();
  QWidget* w = start;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(window) &&
        w->isEnabled())
      chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != start && static_cast<int>(chain.size()) < limit);
  return chain;
}

inline std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
  std::vector<std::string> names;
  names.reserve(widgets.size());
  for (const QWidget* w : widgets) names.push_back(w->objectName().toStdString());
  return names;
}

}  // namespace windowtest
