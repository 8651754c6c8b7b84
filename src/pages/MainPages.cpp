#include "pages/MainPages.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <cstddef>
#include <functional>

#include "pages/FilePage.h"
#include "pages/MemCardPage.h"
#include "view/TMko_ListView.h"
#include "window/CardWindow.h"
#include "window/HelpContext.h"
#include "window/TProgressBar.h"

namespace gui {
namespace {

constexpr std::size_t kListCount = 4;
constexpr std::size_t kCommandCount = static_cast<std::size_t>(CardCommand::DeleteFile) + 1;

class MainPages final : public CardPages {
 public:
  MainPages(CardWindow& window, QWidget* pageArea)
      : memCard_(new MemCardPage(window, pageArea)), files_(new FilePage(window, pageArea)) {
    MemCardPage* m = memCard_;
    FilePage* f = files_;
    lists_ = {{
        {m->Mko_ListView1, m->Image1, m->PopupMenu1,
         std::bind_front(&MemCardPage::Mko_ListView1Enter, m),
         std::bind_front(&MemCardPage::Mko_ListView1Click, m),
         std::bind_front(&MemCardPage::Mko_ListView1BlockLooped, m)},
        {m->Mko_ListView2, m->Image2, m->PopupMenu2,
         std::bind_front(&MemCardPage::Mko_ListView2Enter, m),
         std::bind_front(&MemCardPage::Mko_ListView2Click, m),
         std::bind_front(&MemCardPage::Mko_ListView2BlockLooped, m)},
        {f->Mko_ListView3, f->Image4, f->PopupMenu3,
         std::bind_front(&FilePage::Mko_ListView3Enter, f),
         std::bind_front(&FilePage::Mko_ListView3Click, f),
         std::bind_front(&FilePage::Mko_ListView3BlockLooped, f)},
        {f->Mko_ListView4, f->Image5, f->PopupMenu4,
         std::bind_front(&FilePage::Mko_ListView4Enter, f),
         std::bind_front(&FilePage::Mko_ListView4Click, f),
         std::bind_front(&FilePage::Mko_ListView4BlockLooped, f)},
    }};
    // In the order of CardCommand.
    commands_ = {{
        {m->MemCard_Acc, std::bind_front(&MemCardPage::MemCard_AccClick, m)},
        {m->File_Open, std::bind_front(&MemCardPage::File_OpenClick, m)},
        {m->File_Save, std::bind_front(&MemCardPage::File_SaveClick, m)},
        {m->MtoF, std::bind_front(&MemCardPage::MtoFClick, m)},
        {m->FtoM, std::bind_front(&MemCardPage::FtoMClick, m)},
        {m->alcopyb, std::bind_front(&MemCardPage::alcopybClick, m)},
        {m->Delb, std::bind_front(&MemCardPage::DelbClick, m)},
        {f->Button8, std::bind_front(&FilePage::Button8Click, f)},
        {f->Button2, std::bind_front(&FilePage::Button2Click, f)},
        {f->Button9, std::bind_front(&FilePage::Button9Click, f)},
        {f->Button5, std::bind_front(&FilePage::Button5Click, f)},
        {f->Button4, std::bind_front(&FilePage::Button4Click, f)},
        {f->Button3, std::bind_front(&FilePage::Button3Click, f)},
        {f->Button6, std::bind_front(&FilePage::Button6Click, f)},
    }};
  }

  QWidget* Page(int n) const override {
    switch (n) {
      case 0:
        return memCard_;
      case 1:
        return files_;
      default:
        return nullptr;
    }
  }

  TMko_ListView* List(int index) const override {
    return Valid(index) ? ListAt(index).list : nullptr;
  }
  TImage& Picture(int index) const override { return *ListAt(index).picture; }
  QMenu* PopupMenu(int index) const override {
    return Valid(index) ? ListAt(index).popup : nullptr;
  }

  QWidget* DefaultFocus(int n) const override {
    switch (n) {
      case 0:
        return memCard_->DefaultFocus();
      case 1:
        return files_->DefaultFocus();
      default:
        return nullptr;
    }
  }

  MemCardPage* MemCardPanel() const override { return memCard_; }
  FilePage* FilePanel() const override { return files_; }

  QWidget* FirstFocus() const override { return memCard_->MemCard_Acc; }

  void ClearShownTexts() override {
    for (QLabel* label : {memCard_->Label4, memCard_->Label5, files_->Label14, files_->Label15,
                          memCard_->Label27, files_->Label25, files_->Label26})
      label->clear();
  }

  void Run(CardCommand command) override { CommandOf(command).click(); }
  bool Offered(CardCommand command) const override { return OwnEnabled(CommandOf(command).button); }

  void EnterList(int index) override {
    if (Valid(index)) ListAt(index).enter();
  }
  void ClickList(int index) override {
    if (Valid(index)) ListAt(index).click();
  }
  void ListBlockLooped(int index) override {
    if (Valid(index)) ListAt(index).blockLooped();
  }
  void ClearProgress(int index) override {
    if (!Valid(index)) return;
    for (TProgressBar* bar : index < 2 ? std::array{memCard_->ProBar1, memCard_->ProBar2}
                                       : std::array{files_->ProgressBar1, files_->ProgressBar2})
      bar->SetPosition(0);
  }

  void LoadPageFileData() override { memCard_->LoadPageFileData(); }
  void LoadFileData1() override { files_->LoadFileData1(); }
  void LoadFileData2() override { files_->LoadFileData2(); }

  int ShowIconList(int page, const QWidget* active) const override {
    switch (page) {
      case 0: {
        const TMko_ListView& card = *memCard_->Mko_ListView1;
        const TMko_ListView& file = *memCard_->Mko_ListView2;
        if (OwnEnabled(memCard_->MtoF) && card.ContentsAssigned()) return 0;
        if (OwnEnabled(memCard_->FtoM) && file.ContentsAssigned()) return 1;
        if (!card.ContentsAssigned() && active == &file) return 1;
        return -1;
      }
      case 1:
        if (OwnEnabled(files_->Button4)) return 2;
        if (OwnEnabled(files_->Button3)) return 3;
        return -1;
      default:
        return -1;
    }
  }

 private:
  // One list of the pages: the list, the picture beside it, its popup menu and its handlers.
  struct ListParts {
    TMko_ListView* list = nullptr;
    TImage* picture = nullptr;
    QMenu* popup = nullptr;
    std::function<void()> enter;
    std::function<void()> click;
    std::function<void()> blockLooped;
  };
  // A command's button and its click handler.
  struct Command {
    QPushButton* button = nullptr;
    std::function<void()> click;
  };

  static bool Valid(int index) { return index >= 0 && index < static_cast<int>(kListCount); }
  const ListParts& ListAt(int index) const { return lists_.at(static_cast<std::size_t>(index)); }
  const Command& CommandOf(CardCommand command) const {
    return commands_.at(static_cast<std::size_t>(command));
  }

  MemCardPage* memCard_;
  FilePage* files_;
  std::array<ListParts, kListCount> lists_;
  std::array<Command, kCommandCount> commands_;
};

}  // namespace

std::unique_ptr<CardPages> MakeCardPages(CardWindow& window, QWidget* pageArea) {
  return std::make_unique<MainPages>(window, pageArea);
}

}  // namespace gui
