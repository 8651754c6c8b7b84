// The progress bar of the card pages' transfers (TProgressBar): its steps and positions, the
// drawing of its done part and when it repaints.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "support/WindowTestSupport.h"
#include "window/TProgressBar.h"

namespace {

TEST(ProgressBar, StepsWrapAndPositionsStayInRange) {
  windowtest::App();
  gui::TProgressBar bar;
  bar.SetMax(0);
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.value(), 0);  // an empty bar, never the busy indicator
  EXPECT_GT(bar.maximum(), bar.minimum());
  bar.SetMax(2);
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 2);
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 0);  // past the maximum: from the minimum again
  bar.SetPosition(9);
  EXPECT_EQ(bar.Position(), 2);
}

// The bar is drawn flat: the done part, from the left, in the highlight colour, as wide as the
// position's share of the range; nothing of it at the minimum.
TEST(ProgressBar, DonePartIsDrawnInProportionToThePosition) {
  windowtest::App();
  gui::TProgressBar bar;
  bar.resize(104, 17);
  bar.SetMax(4);
  const QColor highlight = bar.palette().highlight().color();
  const auto highlighted = [&](int position) {
    bar.SetPosition(position);
    const QImage image = bar.grab().toImage();
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
      columns += image.pixelColor(x, image.height() / 2) == highlight;
    return columns;
  };
  EXPECT_EQ(highlighted(0), 0);
  EXPECT_EQ(highlighted(1), 25);  // a quarter of the 100 columns inside the frame
  EXPECT_EQ(highlighted(4), 100);
  bar.SetMax(0);  // an empty range shows an empty bar
  EXPECT_EQ(highlighted(0), 0);
}

// Stepping through a long range repaints the bar only when the done part grows visibly, not on
// every step (a copy steps it once per frame).
TEST(ProgressBar, StepsRepaintOnlyWhenTheDonePartGrows) {
  windowtest::App();
  gui::TProgressBar bar;
  bar.resize(200, 17);
  bar.SetMax(1024);
  bar.show();
  QCoreApplication::processEvents();
  struct CountPaints : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  bar.installEventFilter(&counter);
  for (int i = 0; i < 1024; ++i) bar.StepIt();
  QCoreApplication::processEvents();
  EXPECT_GT(counter.paints, 0);
  EXPECT_LT(counter.paints, 1024 / 8) << "painted on nearly every step";
}

}  // namespace
