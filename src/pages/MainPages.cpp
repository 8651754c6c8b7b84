#include "pages/MainPages.h"

#include <QLabel>
#include <QPushButton>

#include "pages/FilePage.h"
#include "pages/MemCardPage.h"
#include "view/widgets/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/Tmko_m.h"

namespace gui {
namespace {

class MainPages final : public CardPages {
 public:
  MainPages(Tmko_m& window, QWidget* pageArea)
      : window_(window),
        memCard_(new MemCardPage(window, pageArea)),
        files_(new FilePage(window, pageArea)) {
    window.M_F = memCard_;
    window.F_F = files_;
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
    switch (index) {
      case 0:
        return memCard_->Mko_ListView1;
      case 1:
        return memCard_->Mko_ListView2;
      case 2:
        return files_->Mko_ListView3;
      case 3:
        return files_->Mko_ListView4;
      default:
        return nullptr;
    }
  }

  TImage& Picture(int index) const override {
    switch (index) {
      case 0:
        return *memCard_->Image1;
      case 1:
        return *memCard_->Image2;
      case 2:
        return *files_->Image4;
      default:
        return *files_->Image5;
    }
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

  QWidget* FirstFocus() const override { return memCard_->MemCard_Acc; }

  void ClearShownTexts() override {
    for (QLabel* label : {memCard_->Label4, memCard_->Label5, files_->Label14, files_->Label15,
                          memCard_->Label27, files_->Label25, files_->Label26})
      label->clear();
  }

  void BuildMenus() override { window_.BuildCardMenus(); }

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
  Tmko_m& window_;
  MemCardPage* memCard_;
  FilePage* files_;
};

}  // namespace

std::unique_ptr<CardPages> MakeCardPages(Tmko_m& window, QWidget* pageArea) {
  return std::make_unique<MainPages>(window, pageArea);
}

}  // namespace gui
