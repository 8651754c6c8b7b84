#pragma once
// The Select Function dialog, in which All Copy asks its direction: three buttons, one above
// the other, that close the dialog with their answer. It is made once at program start, hidden,
// with the main window as its parent (which owns it), placed where the settings file's
// "Sel Form" section says, and hidden again between uses.
//
// Answers: kCancel (1), kCardToFile (2), kFileToCard (3). Closing the dialog any other way
// than through a button (the window manager's close, Alt+F4) answers kCancel. No button is the
// default button, and the Escape key answers nothing.
#include <QDialog>

#include "platform/AppPaths.h"

class QPushButton;

namespace gui {

class Tselfunc_win : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCancel = 1;
  static constexpr int kCardToFile = 2;
  static constexpr int kFileToCard = 3;

  // location: where the settings file is looked for (its "Sel Form" position is read here).
  Tselfunc_win(QWidget* parent, const platform::PathEnvironment& location);

  QPushButton* Ftomb;  // "From File Data To MemoryCard", answers kFileToCard
  QPushButton* Mtofb;  // "From MemoryCard To FileData", answers kCardToFile
  QPushButton* canb;   // "Cancel", answers kCancel

  // Shows the dialog modally and answers 1, 2 or 3.
  int ShowModal();

  void FtombClick();
  void MtofbClick();
  void canbClick();

  // Any close that is not a button's answers cancel.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate(const platform::PathEnvironment& location);
};

}  // namespace gui
