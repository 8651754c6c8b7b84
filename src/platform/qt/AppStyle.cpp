#include "platform/qt/AppStyle.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleOption>

#include <algorithm>

namespace platform {
namespace {

// ">>" (or, turned, a downward pair) in the colour of button text, on a transparent square.
QPixmap Chevrons(int side, bool vertical, const QColor& colour) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, std::max(1.0, side / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  const qreal unit = side / 16.0;
  if (vertical) {
    painter.translate(side, 0);
    painter.rotate(90);
  }
  for (const qreal left : {4.0, 8.5}) {
    QPainterPath path;
    path.moveTo(left * unit, 4 * unit);
    path.lineTo((left + 3.5) * unit, 8 * unit);
    path.lineTo(left * unit, 12 * unit);
    painter.drawPath(path);
  }
  return pixmap;
}

}  // namespace

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  if (element != CE_ProgressBar || bar == nullptr) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const QRect all = bar->rect;
  painter->fillRect(all, bar->palette.base());
  const qint64 span = qint64(bar->maximum) - bar->minimum;
  const qint64 done = qint64(bar->progress) - bar->minimum;
  if (span > 0 && done > 0) {
    QRect part = all.adjusted(2, 2, -2, -2);
    part.setWidth(static_cast<int>(part.width() * std::min(done, span) / span));
    painter->fillRect(part, bar->palette.highlight());
  }
  QStyleOptionFrame frame;
  frame.QStyleOption::operator=(*bar);
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  frame.state |= State_Sunken;
  drawPrimitive(PE_Frame, &frame, painter, widget);
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                             const QWidget* widget) const {
  if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
    return QProxyStyle::standardIcon(icon, option, widget);
  const QPalette palette = option != nullptr   ? option->palette
                           : widget != nullptr ? widget->palette()
                                               : QApplication::palette();
  const bool vertical = icon == SP_ToolBarVerticalExtensionButton;
  QIcon chevrons;
  for (const int side : {16, 32}) {
    chevrons.addPixmap(
        Chevrons(side, vertical, palette.color(QPalette::Active, QPalette::ButtonText)),
        QIcon::Normal);
    chevrons.addPixmap(
        Chevrons(side, vertical, palette.color(QPalette::Disabled, QPalette::ButtonText)),
        QIcon::Disabled);
  }
  return chevrons;
}

}  // namespace platform
