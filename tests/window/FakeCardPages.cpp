#include "FakeCardPages.h"

#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <cstddef>

#include "support/MainWindowFixtures.h"
#include "view/TMko_ListView.h"
#include "window/PageLayout.h"
#include "window/TImage.h"
#include "window/Tmko_m.h"

namespace windowtest {

FakeCardPages::FakeCardPages(gui::CardWindow& /*window*/, QWidget* pageArea) {
  namespace layout = gui::layout;
  constexpr std::array<const char*, 4> kListNames{"Mko_ListView1", "Mko_ListView2", "Mko_ListView3",
                                                  "Mko_ListView4"};
  for (std::size_t n = 0; n < pages_.size(); ++n) {
    auto* page = new QWidget(pageArea);
    page->setObjectName(QStringLiteral("FakePage%1").arg(n));
    page->resize(layout::kPageWidth, layout::kPageHeight);
    pages_[n] = page;
    focus_[n] = layout::Button(page, "FakeFocus", QStringLiteral("Focus"), 8, true, 0);
  }
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    QWidget* page = pages_[i / 2];
    // The pages' pictures: 32 x 32 above the first list of a page, 31 x 31 above the second.
    const bool first = i % 2 == 0;
    const int top = first ? 56 : 256;
    const int side = first ? 32 : 31;
    pictures_[i] = layout::Image(page, "FakeImage", 16, top - 32, side, side);
    lists_[i] = layout::ListView(page, kListNames[i], 8, top, 0);
    popups_[i] = new QMenu(page);
  }
  // As on the memory card page: ANtUse before JobType, the card accessor is made with it.
  lists_[0]->ANtUse = false;
  lists_[0]->SetJobType(core::jtMemCard);
}

std::unique_ptr<gui::CardPages> FakeCardPages::Make(gui::CardWindow& window, QWidget* pageArea) {
  return std::make_unique<FakeCardPages>(window, pageArea);
}

FakeCardPages& FakeCardPages::Of(const gui::Tmko_m& window) {
  return dynamic_cast<FakeCardPages&>(window.CardPageSet());
}

QWidget* FakeCardPages::Page(int n) const {
  return n == 0 || n == 1 ? pages_[static_cast<std::size_t>(n)] : nullptr;
}

TMko_ListView* FakeCardPages::List(int index) const {
  return index >= 0 && index < 4 ? lists_[static_cast<std::size_t>(index)] : nullptr;
}

gui::TImage& FakeCardPages::Picture(int index) const {
  return *pictures_.at(static_cast<std::size_t>(index));
}

QWidget* FakeCardPages::DefaultFocus(int n) const {
  return n == 0 || n == 1 ? focus_[static_cast<std::size_t>(n)] : nullptr;
}

QMenu* FakeCardPages::PopupMenu(int index) const {
  return index >= 0 && index < 4 ? popups_[static_cast<std::size_t>(index)] : nullptr;
}

gui::CardPagesFactory TestCardPages() { return &FakeCardPages::Make; }

}  // namespace windowtest
