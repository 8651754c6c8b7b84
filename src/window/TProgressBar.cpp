#include "window/TProgressBar.h"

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

}  // namespace gui
