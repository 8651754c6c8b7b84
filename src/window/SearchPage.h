#pragma once
// The save-file search page (panel FileSeach, page 2 of the main window). The user picks a
// drive, a directory and a file mask; the target file list shows the matching card image files
// of that directory, or after "Search SubDirectry(&U)" of the whole tree below it. "Search
// Start(&S)" reads every file of the target list into a temporary card image and lists each
// save whose title holds the search string; "Open(&O)" loads the file of the chosen hit into
// one of the card pages.
//
// The controls are public members named as the page's controls (each also has that
// objectName). The search itself (matching, the tree walk, reading the images) is
// core::SearchFiles and its helpers; the page runs it inside the window's busy state and
// shows its hits. The page reaches the window's shared state (Timer1, TabSet1, the busy state,
// the card views and their load routines) through Window().
#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TFilterComboBox;
class TRadioGroup;
class TSearchResultList;
class Tmko_m;

class SearchPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 23;
  // The threads reading the files of a search ahead of it (core::SearchFiles).
  static constexpr unsigned kReadAheadThreads = 0;
  static constexpr char kFilter[] =
      "PS Files(*.ps)|*.ps|PS Files(*.mko)|*.mko|PSX Files(*.psx)|*.psx|All Files (*.*)|*.*";

  SearchPage(Tmko_m& window, QWidget* parent);

  Tmko_m& Window() const { return window_; }
  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  // --- Handlers --------------------------------------------------------------------------
  // The target file list takes the text of Edit1 as its mask (several masks separated by ";").
  void Edit1Change();
  // Edit1 takes the mask of the chosen file type.
  void FilterComboBox1Change();
  // Search Start (also Enter in Edit2). Refused while a command works or the window is busy;
  // nothing at all with an empty target list. A platform::IoError that ends the search early
  // reaches the caller after the busy state has been left.
  void Button7Click();
  // Open (also a double click on the result list): loads the file of the selected hit into the
  // page RadioGroup1 names. Refused while a command works or the window is busy.
  void Button10Click();
  // Search SubDirectry: fills the target file list from the whole tree below the directory.
  void Button11Click();
  // The right button turns on the title sort of the result list.
  void ListView1MouseDown(Qt::MouseButton button);

  // --- Controls (tab order) --------------------------------------------------------------
  QLabel* Label17;   // "File Name(&N)", focuses Edit1
  QLineEdit* Edit1;  // mask of the target file list, "*.ps"
  QLabel* Label18;   // "Drive(&V):", focuses DriveComboBox1
  TDriveComboBox* DriveComboBox1;
  QLabel* Label19;  // "File Type(&T):", focuses FilterComboBox1
  TFilterComboBox* FilterComboBox1;
  QLabel* Label20;  // "Directory(&D)", focuses DirectoryListBox1
  TDirectoryListBox* DirectoryListBox1;
  QLabel* Label21;               // "Target File List"
  QLabel* Label23;               // the directory list's directory; blanked by Button11
  TFileListBox* FileListBox1;    // the files Search Start reads
  TRadioGroup* RadioGroup1;      // "Searched File Open Mode(&C)"
  QLabel* Label22;               // "Search String(&A)", focuses Edit2
  QLineEdit* Edit2;              // the search string, "*"
  QPushButton* Button7;          // "Search Start(&S)"
  QPushButton* Button10;         // "Open(&O)"
  QPushButton* Button11;         // "Search SubDirectry(&U)"
  QLabel* Label24;               // "Search Result(&R)", focuses ListView1
  TSearchResultList* ListView1;  // one row per hit: title, target list entry

 private:
  Tmko_m& window_;
};

}  // namespace gui
