#include "pages/Tselfunc_win.h"

#include <QKeyEvent>
#include <QPushButton>

#include "platform/qt/FocusMark.h"
#include "window/Settings.h"

namespace gui {
namespace {

constexpr int kClientWidth = 224;
constexpr int kClientHeight = 186;
constexpr int kButtonX = 16;
constexpr int kButtonWidth = 193;
constexpr int kButtonHeight = 41;

QPushButton* MakeButton(QWidget* dialog, const char* name, const char* caption, int y,
                        bool enabled) {
  auto* button = new QPushButton(QString::fromLatin1(caption), dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(kButtonX, y, kButtonWidth, kButtonHeight);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setEnabled(enabled);
  return button;
}

}  // namespace

Tselfunc_win::Tselfunc_win(QWidget* parent, const platform::PathEnvironment& location)
    // A fixed dialog frame with a caption and no title-bar buttons.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("selfunc_win"));
  setWindowTitle(QStringLiteral("Select Function"));
  // A dialog is a window of its own and takes no font from its parent unless told to.
  if (parent != nullptr) setFont(parent->font());
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  // The first enabled button has the focus, and Return works it: it shows its focus mark.
  platform::ShowFocusMark(*this);

  Ftomb = MakeButton(this, "Ftomb", "From File Data To MemoryCard", 16, false);
  Mtofb = MakeButton(this, "Mtofb", "From MemoryCard To FileData", 72, false);
  canb = MakeButton(this, "canb", "Cancel", 128, true);
  setTabOrder(Ftomb, Mtofb);
  setTabOrder(Mtofb, canb);
  connect(Ftomb, &QPushButton::clicked, this, &Tselfunc_win::FtombClick);
  connect(Mtofb, &QPushButton::clicked, this, &Tselfunc_win::MtofbClick);
  connect(canb, &QPushButton::clicked, this, &Tselfunc_win::canbClick);

  FormCreate(location);
}

void Tselfunc_win::FormCreate(const platform::PathEnvironment& location) {
  // Placed as read, even off the screen; (0, 0) without a "Sel Form" section.
  move(ReadSelFormPosition(location));
}

int Tselfunc_win::ShowModal() {
  const int answer = exec();
  return answer == kCardToFile || answer == kFileToCard ? answer : kCancel;
}

void Tselfunc_win::FtombClick() { done(kFileToCard); }
void Tselfunc_win::MtofbClick() { done(kCardToFile); }
void Tselfunc_win::canbClick() { done(kCancel); }

void Tselfunc_win::reject() { done(kCancel); }

void Tselfunc_win::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Escape answers nothing.
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No button is the default one; Enter works the button that has the focus, if any.
      if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
          focused != nullptr && focused->isEnabled())
        focused->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace gui
