#pragma once
// The memory card and file page (panel M_F, page 0 of the main window): the card in the
// adapter above one card image file, the title and animated icon of each list's shown save,
// the column of command buttons and the two progress bars of a transfer.
//
// The controls are public members named as the page's controls (each also has that
// objectName). The page's commands, its Enter, Click and Change handlers and its progress
// handlers belong to this class and reach the window's shared state (Timer1, the busy state,
// ShownEntry1/ShownEntry2) and the routines shared with the file page through Window(), the
// window as a CardWindow (window/CardWindow.h).
//
// Commands (MemCard_AccClick .. DelbClick) are refused without any effect while the window is
// Working() or Busy(): the views let events through during a card read or a transfer, and menus,
// shortcuts, popup menus and drops still arrive then. The Enter, Click, Change and progress
// handlers are not commands: they only show state and always run.
//
// The active list: MtoF enabled means the card list, FtoM enabled the file list (the Enter
// handlers set them). An Enter handler runs when the focus moves into its list from another
// control of the window (not when the window is merely activated again, nor when a message
// box or a popup menu gives the focus back), when a command makes the list the active control
// while the focus was elsewhere, and on every click in the list.
//
// PopupMenu1 (Mko_ListView1) and PopupMenu2 (Mko_ListView2) are created empty here; the menus
// add their items and handlers and make them pop up on the list's context-menu request.
//
// Errors meant for the event loop (platform::IoError when SaveContents cannot open the file,
// platform::ConvertError, any other std::exception) do not leave a command handler or
// LoadPageFileData: the handler
// shows the error's text in the standard error box (platform::messages().Error), as the
// application does for errors that escape an event, and returns. Letting them unwind through
// the GUI toolkit's frames (a button's click, a menu item's trigger) is not safe. Whatever the
// command had under way is undone on the way out (busy state left, Timer1 started again).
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

class MemCardPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 12;

  MemCardPage(CardWindow& window, QWidget* parent);

  CardWindow& Window() const { return window_; }
  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  // Loads Mko_ListView2 from the file its FileName names (the window calls it for an image
  // file named on the command line; the search page after setting FileName). Not a command: it
  // does not check Working(), but holds a WorkScope while it runs. Errors are shown as the
  // commands show them (below).
  void LoadPageFileData();

  // --- Commands ----------------------------------------------------------------------------
  void MemCard_AccClick();
  void File_OpenClick();
  void File_SaveClick();
  void MtoFClick();
  void FtoMClick();
  void alcopybClick();
  void AllCopyOntoTheCard();
  void DelbClick();

  // --- Enter, Click, Change and progress handlers ------------------------------------------
  void Mko_ListView1Enter();
  void Mko_ListView2Enter();
  void Mko_ListView1Click();
  void Mko_ListView2Click();
  void Mko_ListView1Change();
  void Mko_ListView2Change();
  void Mko_ListView1FlameLooped();
  void Mko_ListView2FlameLooped();
  void Mko_ListView1BlockLooped();
  void Mko_ListView2BlockLooped();

  QLabel* Label2;                // "PS MemoryCard(&C)", focuses Mko_ListView1
  TImage* Image1;                // icon of the card list's shown save
  QLabel* Label4;                // title of the card list's shown save
  TMko_ListView* Mko_ListView1;  // the memory card (jtMemCard, ANtUse false)
  QLabel* Label3;                // "PS File Data(&I)", focuses Mko_ListView2
  QLabel* Label27;               // path of the image file
  TImage* Image2;                // icon of the file list's shown save
  QLabel* Label5;                // title of the file list's shown save
  TMko_ListView* Mko_ListView2;  // the card image file (jtFile)
  QPushButton* MemCard_Acc;      // "MemCard Access(&M)"
  QPushButton* File_Open;        // "File Open(&O)"
  QPushButton* File_Save;        // "File Save(&S)", disabled at start
  QPushButton* MtoF;             // "Copy M→F(&D)", disabled at start
  QPushButton* FtoM;             // "Copy F→M(&U)", disabled at start
  QPushButton* alcopyb;          // "All Copy(&A)", disabled at start
  QPushButton* Delb;             // "Delete(&L)", disabled at start
  TProgressBar* ProBar1;         // blocks of the running transfer (0..0)
  TProgressBar* ProBar2;         // frames of the block being transferred (0..64)
  QMenu* PopupMenu1;             // popup menu of Mko_ListView1 (filled by the menus)
  QMenu* PopupMenu2;             // popup menu of Mko_ListView2 (filled by the menus)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A command arriving now is refused (work runs, or the window is in the busy state).
  bool Refused() const;
  // Makes list the window's active control; its Enter handler runs when the focus was
  // elsewhere.
  void MakeActive(TMko_ListView& list);
  void EnterList(const TMko_ListView& list);
  void FocusChanged(QWidget* now);
  // Copies the selected saves of source into target with the block and frame bars.
  void CopyBetween(TMko_ListView& target, TMko_ListView& source);
  // Shows the title and icon frame 0 of list's first selected save beside it.
  void ShowSelected(TMko_ListView& list, int shownIndex, QLabel& title, TImage& image);

  CardWindow& window_;
  // The control of the window that last had the focus (the window's active control).
  QPointer<QWidget> active_;
};

}  // namespace gui
