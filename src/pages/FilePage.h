#pragma once
// The file and file page (panel F_F, page 1 of the main window): two card image files one above
// the other, the title and animated icon of each list's shown save, the column of command
// buttons and the two progress bars of a copy.
//
// The controls are public members named as the page's controls (each also has that
// objectName). The page's commands, its Enter, Click and Change handlers and its progress
// handlers belong to this class and reach the window's shared state (Timer1, the busy state,
// ShownEntry3/ShownEntry4) and the routines shared with the memory card page
// (CountSelectedBlocks, CopySelection, DeleteSelection, SaveViewFile, FocusFirstSave) through
// Window(), the window as a CardWindow (window/CardWindow.h).
//
// The active list: no field records which list the user works in. Button4 ("Copy 1→2") is
// enabled only by entering list 1 while it has items, Button3 ("Copy 2→1") only by entering
// list 2 while it has items; Delete, the Edit menu and Show Icon read these two states.
//
// Every command refuses to run, without any effect, while the window is Working() (a card
// read, load, copy, All Copy or delete runs); the menus, shortcuts and drops that reach these
// commands during a transfer are refused that way.
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class TMko_ListView;

namespace gui {

class TImage;
class TProgressBar;
class CardWindow;

class FilePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 21;

  FilePage(CardWindow& window, QWidget* parent);

  CardWindow& Window() const { return window_; }
  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  // --- Routines (also used by the search page) -----------------------------------------
  // Load Mko_ListView3 / Mko_ListView4 from the file their FileName names, which the caller
  // sets first; on success the path label shows it and the list gets the focus.
  void LoadFileData1();
  void LoadFileData2();

  // --- Handlers ------------------------------------------------------------------------
  void Button8Click();  // File Open 1
  void Button2Click();  // File Open 2
  void Button9Click();  // File Save 1
  void Button5Click();  // File Save 2
  void Button4Click();  // Copy 1→2
  void Button3Click();  // Copy 2→1
  void Button6Click();  // Delete (from the active list)
  void Mko_ListView3Enter();
  void Mko_ListView4Enter();
  void Mko_ListView3Click();
  void Mko_ListView4Click();
  void Mko_ListView3Change();
  void Mko_ListView4Change();
  void Mko_ListView3FlameLooped();
  void Mko_ListView4FlameLooped();
  void Mko_ListView3BlockLooped();
  void Mko_ListView4BlockLooped();

  QLabel* Label13;               // "PS FileData 1 (&1)", focuses Mko_ListView3
  QLabel* Label25;               // path of file 1
  TImage* Image4;                // icon of file 1's shown save
  QLabel* Label14;               // title of file 1's shown save
  TMko_ListView* Mko_ListView3;  // image file 1 (jtFile)
  QLabel* Label16;               // "PS File Data 2 (&2)", focuses Mko_ListView4
  QLabel* Label26;               // path of file 2
  TImage* Image5;                // icon of file 2's shown save
  QLabel* Label15;               // title of file 2's shown save
  TMko_ListView* Mko_ListView4;  // image file 2 (jtFile)
  QPushButton* Button8;          // "File Open 1(&O)"
  QPushButton* Button2;          // "File Open 2(&P)"
  QPushButton* Button9;          // "File Save 1(&S)", disabled at start
  QPushButton* Button5;          // "File Save 2(&A)", disabled at start
  QPushButton* Button4;          // "Copy 1→2(&D)", disabled at start
  QPushButton* Button3;          // "Copy 2→1(&U)", disabled at start
  QPushButton* Button6;          // "Delete(&L)", disabled at start
  TProgressBar* ProgressBar1;    // blocks of the running copy (0..100)
  TProgressBar* ProgressBar2;    // frames of the block being copied (0..64)
  QMenu* PopupMenu3;             // popup menu of Mko_ListView3 (items: pages/Menus.cpp)
  QMenu* PopupMenu4;             // popup menu of Mko_ListView4

 protected:
  // A left click anywhere in a list runs its Click handler.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One file of the page: its list and the controls that belong to it.
  struct Side {
    TMko_ListView* list;
    QLabel* path;
    TImage* image;
    QLabel* title;
    QPushButton* save;
    QPushButton* copy;  // the copy from this list into the other
    int shown;          // index of its ShownEntry
  };
  Side One() const;
  Side Two() const;
  void LoadFileData(const Side& side);
  void Open(const Side& side, void (FilePage::*enter)());
  void Save(const Side& side);
  void Copy(const Side& source, const Side& target);
  void Enter(const Side& side, const Side& other);
  void Change(const Side& side);
  // The Enter handler of a list runs when the focus moves into it from another control of the
  // window (not when the window is merely activated again, nor when a message box or a popup
  // menu gives the focus back), and when a command makes it the active control while the
  // focus was elsewhere.
  void FocusChanged(QWidget* now);
  void MakeActive(TMko_ListView& list);

  CardWindow& window_;
  // The control of the window that last had the focus (the window's active control).
  QPointer<QWidget> active_;
};

}  // namespace gui
