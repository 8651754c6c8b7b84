#pragma once
// What the main window needs of its two card pages: page 0 (the memory card and file page) and
// page 1 (the file and file page), with the four card lists Mko_ListView1..4 and the menus
// that act on them. The pages are made on the pages side (pages/MainPages.h) and handed to the
// window through a CardPagesFactory, so that the window knows them only through this
// interface.
//
// The pages are widgets owned by the window's client area (Qt parent); this object only
// refers to them and lives as long as the window.
#include <functional>
#include <memory>

class QWidget;
class TMko_ListView;

namespace gui {

class TImage;
class Tmko_m;

class CardPages {
 public:
  virtual ~CardPages() = default;

  // The panel of card page n (0 or 1), nullptr for any other n.
  virtual QWidget* Page(int n) const = 0;
  // Mko_ListView1..4 by index 0..3.
  virtual TMko_ListView* List(int index) const = 0;
  // The picture beside Mko_ListView1..4 (index 0..3) that shows the animated icon of the list's
  // shown save.
  virtual TImage& Picture(int index) const = 0;
  // The control card page n focuses when it has no remembered control.
  virtual QWidget* DefaultFocus(int n) const = 0;
  // The control that has the focus when the window starts.
  virtual QWidget* FirstFocus() const = 0;
  // Clears the titles and path labels of both pages (the window's start).
  virtual void ClearShownTexts() = 0;
  // Adds the File and Edit menu handlers, the popup menus of the four lists, the shortcut rule
  // and the drag and drop of the lists (after the window has made its menus).
  virtual void BuildMenus() = 0;
  // The load routines: Mko_ListView2, Mko_ListView3 or Mko_ListView4 from its FileName.
  virtual void LoadPageFileData() = 0;
  virtual void LoadFileData1() = 0;
  virtual void LoadFileData2() = 0;
  // The list (0..3) whose Show Icon item the View menu's Show Icon mirrors on card page page,
  // given the window's active control; -1 when there is none.
  virtual int ShowIconList(int page, const QWidget* active) const = 0;
};

// Makes the card pages of window inside its page area (called once, while the window is made).
using CardPagesFactory =
    std::function<std::unique_ptr<CardPages>(Tmko_m& window, QWidget* pageArea)>;

}  // namespace gui
