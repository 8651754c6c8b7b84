#pragma once
// A picture control: shows its bitmap at the top left and, once it has one, takes the bitmap's
// size. Drawing into Picture() changes nothing on screen until Repaint().
#include <QWidget>

#include "platform/Bitmap.h"

namespace gui {

class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);

  platform::Bitmap& Picture() { return picture_; }
  const platform::Bitmap& Picture() const { return picture_; }
  // Sizes the control to the picture and draws it again.
  void Repaint();
  // How many times Repaint ran (the window's tests follow the animation with it).
  int RepaintCount() const { return repaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::Bitmap picture_;
  QImage shown_;
  int repaints_ = 0;
};

}  // namespace gui
