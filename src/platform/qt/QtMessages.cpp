/*
 * Shows a message as one blocking box and turns the button pressed into a bool: the kind picks the
 * icon and whether the box asks Yes or No or only offers OK.
 */
#include "platform/qt/QtMessages.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/qt/FocusMark.h"

namespace platform {

bool QtMessages::Show(BoxKind kind, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool question = false;
  switch (kind) {
    case BoxKind::Error:
      icon = QMessageBox::Critical;
      break;
    case BoxKind::Information:
      icon = QMessageBox::Information;
      break;
    case BoxKind::Retry:
      icon = QMessageBox::Information;
      question = true;
      break;
    case BoxKind::Confirm:
      icon = QMessageBox::Question;
      question = true;
      break;
    case BoxKind::Plain:
      break;
  }
  QMessageBox box(icon, title_, QString::fromStdString(text),
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
  if (question) box.setEscapeButton(QMessageBox::No);
  // The default button has the focus: Return answers with it, so it shows its mark.
  ShowFocusMark(box);
  const int answer = box.exec();
  // A box with only OK gives true however it is closed; a question gives true for Yes alone, so
  // Escape gives false.
  return question ? answer == QMessageBox::Yes : true;
}

}  // namespace platform
