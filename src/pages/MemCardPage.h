#pragma once
// The memory card and file page (panel M_F, page 0 of the main window): the card in the
// adapter above one card image file, the title and animated icon of each list's shown save,
// the column of command buttons and the two progress bars of a transfer.
//
// The controls are public members named as the page's controls (each also has that
// objectName). The page's commands, its Enter, Click and Change handlers and its progress
// handlers belong to this class and reach the window's shared state (Timer1, the busy state,
// ShowPage, ShownEntry1/ShownEntry2) through Window().
#include <QWidget>

class QLabel;
class QPushButton;
class TMko_ListView;

namespace gui {

class TImage;
class TProgressBar;
class Tmko_m;

class MemCardPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 12;

  MemCardPage(Tmko_m& window, QWidget* parent);

  Tmko_m& Window() const { return window_; }
  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  // Loads Mko_ListView2 from the file its FileName names (the window calls it for an image
  // file named on the command line).
  void LoadPageFileData();

  QLabel* Label2;                 // "PS MemoryCard(&C)", focuses Mko_ListView1
  TImage* Image1;                 // icon of the card list's shown save
  QLabel* Label4;                 // title of the card list's shown save
  TMko_ListView* Mko_ListView1;   // the memory card (jtMemCard, ANtUse false)
  QLabel* Label3;                 // "PS File Data(&I)", focuses Mko_ListView2
  QLabel* Label27;                // path of the image file
  TImage* Image2;                 // icon of the file list's shown save
  QLabel* Label5;                 // title of the file list's shown save
  TMko_ListView* Mko_ListView2;   // the card image file (jtFile)
  QPushButton* MemCard_Acc;       // "MemCard Access(&M)"
  QPushButton* File_Open;         // "File Open(&O)"
  QPushButton* File_Save;         // "File Save(&S)", disabled at start
  QPushButton* MtoF;              // "Copy M→F(&D)", disabled at start
  QPushButton* FtoM;              // "Copy F→M(&U)", disabled at start
  QPushButton* alcopyb;           // "All Copy(&A)", disabled at start
  QPushButton* Delb;              // "Delete(&L)", disabled at start
  TProgressBar* ProBar1;          // blocks of the running transfer (0..0)
  TProgressBar* ProBar2;          // frames of the block being transferred (0..64)

 private:
  Tmko_m& window_;
};

}  // namespace gui
