#pragma once
// A stand-in for the two card pages, for the tests of the window alone: two empty panels, each
// with two card lists made as the pages make theirs (the first the memory card, the others
// image files), the pictures beside them, their empty popup menus and a button that takes the
// page's focus. It runs no page command: it records what the window asks of it, and answers
// Offered and ShowIconList as the test sets them.
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "window/CardPages.h"

class QPushButton;

namespace gui {
class Tmko_m;
}

namespace windowtest {

class FakeCardPages final : public gui::CardPages {
 public:
  FakeCardPages(gui::CardWindow& window, QWidget* pageArea);

  // The factory to hand to the window.
  static std::unique_ptr<gui::CardPages> Make(gui::CardWindow& window, QWidget* pageArea);
  // The fake pages of a window made with Make.
  static FakeCardPages& Of(const gui::Tmko_m& window);

  QWidget* Page(int n) const override;
  TMko_ListView* List(int index) const override;
  gui::TImage& Picture(int index) const override;
  QWidget* DefaultFocus(int n) const override;
  gui::MemCardPage* MemCardPanel() const override { return nullptr; }
  gui::FilePage* FilePanel() const override { return nullptr; }
  QWidget* FirstFocus() const override { return DefaultFocus(0); }
  void ClearShownTexts() override { calls.emplace_back("ClearShownTexts"); }
  void Run(gui::CardCommand command) override { run.push_back(command); }
  bool Offered(gui::CardCommand command) const override { return offered.count(command) > 0; }
  void EnterList(int index) override { calls.push_back("EnterList " + std::to_string(index)); }
  void ClickList(int index) override { calls.push_back("ClickList " + std::to_string(index)); }
  void ListBlockLooped(int index) override {
    calls.push_back("ListBlockLooped " + std::to_string(index));
  }
  void ClearProgress(int index) override {
    calls.push_back("ClearProgress " + std::to_string(index));
  }
  QMenu* PopupMenu(int index) const override;
  void LoadPageFileData() override { calls.emplace_back("LoadPageFileData"); }
  void LoadFileData1() override { calls.emplace_back("LoadFileData1"); }
  void LoadFileData2() override { calls.emplace_back("LoadFileData2"); }
  int ShowIconList(int /*page*/, const QWidget* /*active*/) const override { return showIconList; }

  // What the window asked, in order: the commands it ran, and its other calls by name.
  std::vector<gui::CardCommand> run;
  std::vector<std::string> calls;
  // The commands whose buttons count as enabled, and the answer of ShowIconList.
  std::set<gui::CardCommand> offered;
  int showIconList = -1;

 private:
  std::array<QWidget*, 2> pages_{};
  std::array<QPushButton*, 2> focus_{};
  std::array<TMko_ListView*, 4> lists_{};
  std::array<gui::TImage*, 4> pictures_{};
  std::array<QMenu*, 4> popups_{};
};

}  // namespace windowtest
