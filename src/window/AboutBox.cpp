#include "window/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "platform/qt/FocusMark.h"

namespace gui {
namespace {

// A memory card seen from the front: grey body, cut corner, label and contact strip.
QPixmap DrawIcon() {
  QPixmap pixmap(33, 33);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.moveTo(7, 2);
  body.lineTo(26, 2);
  body.lineTo(26, 30);
  body.lineTo(11, 30);
  body.lineTo(7, 26);
  body.closeSubpath();
  p.setPen(QPen(QColor(40, 40, 48), 1));
  p.setBrush(QColor(150, 152, 160));
  p.drawPath(body);
  p.setBrush(QColor(235, 235, 240));
  p.drawRect(QRectF(10, 6, 13, 11));
  p.setPen(QPen(QColor(200, 40, 40), 2));
  p.drawLine(QPointF(12, 9), QPointF(21, 9));
  p.setPen(QPen(QColor(40, 60, 170), 2));
  p.drawLine(QPointF(12, 13), QPointF(18, 13));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 170, 60));
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(11.5 + i * 3.5, 24, 2, 4));
  return pixmap;
}

// The program's name in white on a blue band.
QPixmap DrawTitle(const QFont& base) {
  QPixmap pixmap(144, 18);
  QPainter p(&pixmap);
  QLinearGradient band(0, 0, 144, 0);
  band.setColorAt(0.0, QColor(20, 40, 120));
  band.setColorAt(1.0, QColor(90, 140, 220));
  p.fillRect(pixmap.rect(), band);
  QFont font = base;
  font.setPixelSize(14);
  font.setBold(true);
  font.setItalic(true);
  p.setFont(font);
  p.setPen(QColor(20, 20, 40));
  p.drawText(pixmap.rect().translated(1, 1), Qt::AlignCenter, QStringLiteral("Mekoru R/W"));
  p.setPen(Qt::white);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Mekoru R/W"));
  return pixmap;
}

}  // namespace

TOKBottomDlg::TOKBottomDlg(QWidget* owner, bool antUse) : QDialog(owner) {
  setObjectName(QStringLiteral("OKBottomDlg"));
  setWindowTitle(QStringLiteral("About Mekoru"));
  if (owner != nullptr) setFont(owner->font());
  setFixedSize(257, 158);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);
  Panel1->setGeometry(8, 8, 241, 109);

  Label10 = new QLabel(QStringLiteral("Mekoru  Ver"), Panel1);
  Label10->setObjectName(QStringLiteral("Label10"));
  Label10->setText(Label10->text() + QString::fromLatin1(kProgramVersion) + QStringLiteral(" ") +
                   QString::fromLatin1(kBuildDate));
  Label10->move(10, 10);
  Label10->adjustSize();

  Label1 = new QLabel(QStringLiteral("Kit Version"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->adjustSize();
  Label1->move(241 - 10 - Label1->width(), 10);
  Label1->setVisible(!antUse);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(16, 44, 33, 33);
  ProgramIcon->setPixmap(DrawIcon());

  TitleImage = new QLabel(Panel1);
  TitleImage->setObjectName(QStringLiteral("TitleImage"));
  TitleImage->setGeometry(72, 52, 144, 18);
  TitleImage->setPixmap(DrawTitle(font()));

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(174, 125, 75, 25);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  platform::ShowFocusMark(*this);
}

void TOKBottomDlg::showEvent(QShowEvent* event) {
  if (const QScreen* s = screen(); s != nullptr) {
    const QRect area = s->availableGeometry();
    move(area.center() - rect().center());
  }
  QDialog::showEvent(event);
}

}  // namespace gui
