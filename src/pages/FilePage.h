#pragma once
// The file and file page (panel F_F, page 1 of the main window): two card image files one above
// the other, the title and animated icon of each list's shown save, the column of command
// buttons and the two progress bars of a copy.
//
// The controls are public members named as the page's controls (each also has that
// objectName). The page's commands, its Enter, Click and Change handlers and its progress
// handlers belong to this class and reach the window's shared state (Timer1, the busy state,
// ShowPage, ShownEntry3/ShownEntry4) through Window().
#include <QWidget>

class QLabel;
class QPushButton;
class TMko_ListView;

namespace gui {

class TImage;
class TProgressBar;
class Tmko_m;

class FilePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 21;

  FilePage(Tmko_m& window, QWidget* parent);

  Tmko_m& Window() const { return window_; }
  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  QLabel* Label13;                // "PS FileData 1 (&1)", focuses Mko_ListView3
  QLabel* Label25;                // path of file 1
  TImage* Image4;                 // icon of file 1's shown save
  QLabel* Label14;                // title of file 1's shown save
  TMko_ListView* Mko_ListView3;   // image file 1 (jtFile)
  QLabel* Label16;                // "PS File Data 2 (&2)", focuses Mko_ListView4
  QLabel* Label26;                // path of file 2
  TImage* Image5;                 // icon of file 2's shown save
  QLabel* Label15;                // title of file 2's shown save
  TMko_ListView* Mko_ListView4;   // image file 2 (jtFile)
  QPushButton* Button8;           // "File Open 1(&O)"
  QPushButton* Button2;           // "File Open 2(&P)"
  QPushButton* Button9;           // "File Save 1(&S)", disabled at start
  QPushButton* Button5;           // "File Save 2(&A)", disabled at start
  QPushButton* Button4;           // "Copy 1→2(&D)", disabled at start
  QPushButton* Button3;           // "Copy 2→1(&U)", disabled at start
  QPushButton* Button6;           // "Delete(&L)", disabled at start
  TProgressBar* ProgressBar1;     // blocks of the running copy (0..100)
  TProgressBar* ProgressBar2;     // frames of the block being copied (0..64)

 private:
  Tmko_m& window_;
};

}  // namespace gui
