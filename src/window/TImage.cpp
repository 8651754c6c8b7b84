#include "window/TImage.h"

#include <QImage>
#include <QPainter>

namespace gui {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::Repaint() {
  ++repaints_;
  const int w = picture_.Width();
  const int h = picture_.Height();
  if (w <= 0 || h <= 0) {
    shown_ = QImage();
  } else {
    shown_ = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(shown_.scanLine(y));
      for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | picture_.Pixel(x, y);
    }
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
