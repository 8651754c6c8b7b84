#include "window/TProgressBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace gui {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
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

void TProgressBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, palette().base());
  const int span = maximum() - minimum();
  if (span > 0 && value() > minimum()) {
    QRect done = all.adjusted(2, 2, -2, -2);
    done.setWidth(static_cast<int>(static_cast<long long>(done.width()) * (value() - minimum()) / span));
    painter.fillRect(done, palette().highlight());
  }
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
}

}  // namespace gui
