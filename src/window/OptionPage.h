#pragma once
// The Option page (panel Option, page 3 of the main window): shows the link settings and the
// port backend of the card view, lets the user edit them, fill them from the five Easy Set
// presets and apply them with Set. Nothing reaches the card view before Set; the view hands
// the settings to its card accessor at the next card read.
#include <QWidget>
#include <array>
#include <string>

#include "device/DeviceDiscovery.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace core {
class CardCore;
}

namespace gui {

class TRadioGroup;

class OptionPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 24;

  // cardView: the view whose MemInf and PortDevice the page shows and sets (kept as a
  // reference; it outlives the page).
  OptionPage(core::CardCore& cardView, QWidget* parent);

  // The control that takes the focus when the page is shown for the first time.
  QWidget* DefaultFocus() const;

  // Fills the controls from the card view's settings (each time a page is shown); edits that
  // were not applied with Set are lost.
  void ShowSettings();
  // Set: stores the controls' values into the card view, step by step. A text that is not a
  // number raises platform::ConvertError at its step; what earlier steps stored stays.
  void Button1Click();
  // The PC type rule: PC98 chooses "Not Use" for ACK Use and disables it; DOS/V enables it.
  void ptrgClick();
  // The Easy Set presets 1..5 (SpeedButton1Click .. SpeedButton5Click): fill the controls only.
  void SpeedButtonClick(int preset);

  QFrame* Panel1;
  QLabel* Label6;        // "DATA ADDRESS (&D)"
  QLineEdit* dadd_edit;  // 13-pixel font (from the page's first show)
  QLabel* Label7;        // "H", 16-pixel font (from the page's first show)
  QLabel* Label8;        // "STATUS ADDRESS(&R)"
  QLineEdit* sadd_edit;  // 13-pixel font (from the page's first show)
  QLabel* Label9;        // "H", 16-pixel font (from the page's first show)
  QLabel* Label11;       // "Wait Time(&W)"
  QLineEdit* wait_edit;
  TRadioGroup* bbrg;                           // "Busy Bit(&B)"
  TRadioGroup* abrg;                           // "Ack Bit(&A)"
  QGroupBox* GroupBox1;                        // "Easy Set"
  std::array<QToolButton*, 5> SpeedButtons{};  // SpeedButton1 .. SpeedButton5
  TRadioGroup* aurg;                           // "ACK Use(&U)"
  TRadioGroup* ptrg;                           // "PC Type(&P)"
  TRadioGroup* efrg;                           // "EF Check(&C)"
  QPushButton* Button1;                        // "Set(&T)"
  QLabel* Label12;                             // "Port Device(&O)"
  QLineEdit* portEdit;                         // the card view's port backend
  // Beside portEdit: a drop-down list of the card devices found, whose choice is put into
  // portEdit (any other text may still be typed there).
  QToolButton* portList;

  // Where the devices portList offers are looked for (sysfs; tests give a tree of their own).
  std::string SysRoot = card::kSysRoot;
  // Fills portList's menu with the devices found under SysRoot (each time it opens); nothing
  // is opened or probed.
  void OfferDevices();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The address edits' 13-pixel font and the 16-pixel "H" after them, given at the page's first
  // show: a font size of its own costs a font of its own to load, and most runs never show the
  // page.
  void SetOwnFonts();

  core::CardCore& cardView_;
  bool ownFontsSet_ = false;
  QButtonGroup* easySet_;
};

}  // namespace gui
