#pragma once
// A progress bar with a minimum, a maximum, a position and a step. The position is kept within
// the range. A range whose maximum is not above its minimum shows an empty bar (never the busy
// indicator). StepIt past the maximum starts again from the minimum. (The application's style
// draws it flat: a sunken frame and the done part in the highlight colour.)
#include <QProgressBar>

namespace gui {

class TProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit TProgressBar(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int Step() const { return step_; }
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  void SetStep(int value) { step_ = value; }
  void StepIt();

 private:
  void Show();

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 1;
};

}  // namespace gui
