// The yardstick of the start-up benchmark: a bare Qt Widgets program, built with the same
// compiler, flags and Qt as mekoru, that shows one empty 640 x 480 main window and quits.
//
// It quits the way the program's start-up check does, so that both runs stop at the same point:
//   (no argument)      once the window has been painted for the first time, it is closed;
//   --at-loop-start    it is closed at the first turn of the event loop, before anything has
//                      been painted (the point where the program's older smoke run closes).
// The window's close ends the program, as the last window closed.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Closes its window, after the event loop has come back round, once the window's first paint
// event has been delivered.
class CloseAfterFirstPaint : public QObject {
 public:
  explicit CloseAfterFirstPaint(QWidget& window) : window_(window) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint) {
      window_.removeEventFilter(this);
      QTimer::singleShot(0, &window_, [this] { window_.close(); });
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool atLoopStart = argc > 1 && std::strcmp(argv[1], "--at-loop-start") == 0;
  if (argc > 1 && !atLoopStart) {
    std::fprintf(stderr, "usage: %s [--at-loop-start]\n", argv[0]);
    return 2;
  }

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Bare Window"));
  window.setFixedSize(640, 480);
  std::optional<CloseAfterFirstPaint> closer;
  if (!atLoopStart) closer.emplace(window);
  window.show();
  window.activateWindow();
  if (atLoopStart) QTimer::singleShot(0, &window, [&window] { window.close(); });
  return app.exec();
}
