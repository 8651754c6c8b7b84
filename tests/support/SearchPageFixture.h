#pragma once
// The search page test fixture, shared by the search page's own tests (test_window) and those of
// its Open into the card pages (test_window_pages): the window started in directories of the
// test's own with its search page made, and a directory of card image files.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <vector>

#include "support/CardBuilder.h"
#include "support/MainWindowFixtures.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "window/FileSystemControls.h"
#include "window/HelpContext.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/Tmko_m.h"

namespace windowtest {

// The window's state at the moment a box is shown.
struct BoxMoment {
  std::string text;
  bool busy;
  bool working;
  bool hourglass;
  bool pageEnabled;
};

inline testsupport::CardBuilder OneSave(const std::string& title, int entry = 1) {
  testsupport::CardBuilder b;
  b.AddSave({.entries = {entry}, .title = title});
  return b;
}

class SearchPageTest : public ::testing::Test {
 protected:
  SearchPageTest() {
    WriteText(dirs.program + "/Mekoru.ini", "[Zelvio Version]\nVer=1.1\n");
    window = std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), {}}, TestCardPages());
    window->Timer1->stop();
    page = &window->FileSeach();
  }

  gui::Tmko_m& W() { return *window; }
  gui::SearchPage& P() { return *page; }

  // Shows the search page on the directory cards.
  void Open(const std::string& dir) {
    W().PsFileSeach1->trigger();
    P().DirectoryListBox1->SetDirectory(dir);
  }

  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(page->ListView1->RowCount()));
    for (int i = 0; i < page->ListView1->RowCount(); ++i) out.push_back(page->ListView1->Title(i));
    return out;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(page->ListView1->RowCount()));
    for (int i = 0; i < page->ListView1->RowCount(); ++i) out.push_back(page->ListView1->Entry(i));
    return out;
  }

  BoxMoment Moment(const std::string& text) {
    return {text, W().Busy(), W().Working(), QApplication::overrideCursor() != nullptr,
            gui::OwnEnabled(page)};
  }

  static void Click(QAbstractItemView* view, QPoint at, Qt::MouseButton button,
                    QEvent::Type type = QEvent::MouseButtonPress) {
    const QPointF local(at);
    QMouseEvent event(type, local, view->viewport()->mapToGlobal(local), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  }
  static void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  }

  QApplication& app = App();
  Dirs dirs;
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir cards;
  std::unique_ptr<gui::Tmko_m> window;
  gui::SearchPage* page = nullptr;
};

}  // namespace windowtest
