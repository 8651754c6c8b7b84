#include "window/TProgressBar.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

namespace gui {
namespace {

// The window's style, but for progress bars, which it draws flat: the groove in the base colour,
// the done part from the left in the highlight colour, a sunken frame round both. (The
// platform's own bar is drawn with gradients, and filling those starts painting threads.)
class FlatProgressStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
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
};

// One for every bar of the application, gone with the application object.
QStyle* BarStyle() {
  static QPointer<QStyle> style;
  if (style.isNull()) {
    style = new FlatProgressStyle;
    style->setParent(qApp);
  }
  return style.data();
}

}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setStyle(BarStyle());
  setTextVisible(false);
  Show();
}

void TProgressBar::SetMin(int value) {
  min_ = value;
  Show();
}

void TProgressBar::SetMax(int value) {
  max_ = value;
  Show();
}

void TProgressBar::SetPosition(int value) {
  position_ = value;
  Show();
}

void TProgressBar::StepIt() {
  position_ += step_;
  if (position_ > max_) position_ = min_;
  Show();
}

void TProgressBar::Show() {
  // The position always lies within the range, as the platform's bar keeps it.
  position_ = std::max(min_, std::min(position_, max_));
  if (max_ > min_) {
    setRange(min_, max_);
    setValue(position_);
  } else {
    setRange(0, 1);
    setValue(0);
  }
}

}  // namespace gui
