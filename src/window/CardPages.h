#pragma once
// What the main window needs of its two card pages: page 0 (the memory card and file page) and
// page 1 (the file and file page), with the four card lists Mko_ListView1..4, their pictures
// and popup menus, and the button commands that the window's menus and drops run. The pages are
// made on the pages side (pages/MainPages.h) and handed to the window through a
// CardPagesFactory, so that the window knows them only through this interface (and the pages
// know the window only through window/CardWindow.h).
//
// The pages are widgets owned by the window's client area (Qt parent); this object only
// refers to them and lives as long as the window.
#include <functional>
#include <memory>

class QMenu;
class QWidget;
class TMko_ListView;

namespace gui {

class CardWindow;
class FilePage;
class MemCardPage;
class TImage;

// The page commands that the window's menus, popup menus and drops run: each is the click
// handler of one button of a card page (named after it).
enum class CardCommand {
  MemCardAccess,   // MemCard_Acc, page 0
  FileOpen,        // File_Open
  FileSave,        // File_Save
  CopyCardToFile,  // MtoF
  CopyFileToCard,  // FtoM
  AllCopy,         // alcopyb
  Delete,          // Delb
  FileOpen1,       // Button8, page 1
  FileOpen2,       // Button2
  FileSave1,       // Button9
  FileSave2,       // Button5
  Copy1To2,        // Button4
  Copy2To1,        // Button3
  DeleteFile,      // Button6
};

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
  // The panels as the window names them (M_F and F_F).
  virtual MemCardPage* MemCardPanel() const = 0;
  virtual FilePage* FilePanel() const = 0;
  // The control that has the focus when the window starts.
  virtual QWidget* FirstFocus() const = 0;
  // Clears the titles and path labels of both pages (the window's start).
  virtual void ClearShownTexts() = 0;
  // Runs the command's button click handler (which refuses it while the window is working).
  virtual void Run(CardCommand command) = 0;
  // The command's button is enabled (its own state, whatever its page's).
  virtual bool Offered(CardCommand command) const = 0;
  // The Enter, Click and block progress handlers of Mko_ListView1..4 (index 0..3).
  virtual void EnterList(int index) = 0;
  virtual void ClickList(int index) = 0;
  virtual void ListBlockLooped(int index) = 0;
  // Sets the progress bars of the page of Mko_ListView1..4 (index 0..3) back to 0 (after the
  // write history's reading first has stepped them).
  virtual void ClearProgress(int index) = 0;
  // The popup menus PopupMenu1..4 of Mko_ListView1..4 (index 0..3), made empty by the pages;
  // the window adds their items.
  virtual QMenu* PopupMenu(int index) const = 0;
  // The load routines: Mko_ListView2, Mko_ListView3 or Mko_ListView4 from its FileName.
  virtual void LoadPageFileData() = 0;
  virtual void LoadFileData1() = 0;
  virtual void LoadFileData2() = 0;
  // The list (0..3) whose Show Icon item the View menu's Show Icon mirrors on card page page,
  // given the window's active control; -1 when there is none.
  virtual int ShowIconList(int page, const QWidget* active) const = 0;
};

// Makes the card pages of window inside its page area (called once, while the window is made);
// the pages see the window as a CardWindow.
using CardPagesFactory =
    std::function<std::unique_ptr<CardPages>(CardWindow& window, QWidget* pageArea)>;

}  // namespace gui
