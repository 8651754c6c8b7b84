#pragma once
// The About box: version and build date, the "Kit Version" mark and the program's pictures.
// Created for one showing and destroyed when it closes.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace gui {

// The program's version (also the settings file version) and its build date.
inline constexpr char kProgramVersion[] = "1.1";
inline constexpr char kBuildDate[] = "98.08.18";

class TOKBottomDlg : public QDialog {
  Q_OBJECT

 public:
  // antUse: the card view's ANtUse; the "Kit Version" label shows exactly when it is false.
  TOKBottomDlg(QWidget* owner, bool antUse);

  QFrame* Panel1;
  QLabel* Label10;      // "Mekoru  Ver" + version + " " + date
  QLabel* Label1;       // "Kit Version"
  QLabel* ProgramIcon;  // 33 x 33
  QLabel* TitleImage;   // 144 x 18
  QPushButton* OKBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace gui
