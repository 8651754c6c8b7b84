#include "window/TImage.h"

#include <QImage>
#include <QPainter>

#include "platform/qt/BitmapImage.h"

namespace gui {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::Repaint() {
  ++repaints_;
  const int w = picture_.Width();
  const int h = picture_.Height();
  if (w <= 0 || h <= 0) {
    shown_ = QImage();
  } else {
    shown_ = platform::ToQImage(picture_);
    resize(w, h);
  }
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, shown_);
}

}  // namespace gui
