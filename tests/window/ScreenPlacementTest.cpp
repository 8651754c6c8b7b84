// A window position saved off every screen is brought onto the nearest screen; one that
// overlaps a screen at all stays where it is.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>

#include <memory>
#include <string>

#include "FakeCardPages.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "window/ScreenPlacement.h"
#include "window/Tmko_m.h"

namespace {

struct PlacementCase {
  const char* name;
  QRect window;
  QList<QRect> screens;
  QPoint expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, MovesOnlyAWindowOffEveryScreen) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(gui::OnNearestScreen(c.window, c.screens), c.expected);
}

const QRect kLeftScreen(0, 0, 1024, 768);
const QRect kRightScreen(1024, 0, 1280, 1024);

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{"OnTheScreen", QRect(100, 50, 640, 480), {kLeftScreen}, QPoint(100, 50)},
        PlacementCase{"PartlyOff", QRect(-600, -400, 640, 480), {kLeftScreen}, QPoint(-600, -400)},
        PlacementCase{"OnTheSecondScreen",
                      QRect(2000, 500, 640, 480),
                      {kLeftScreen, kRightScreen},
                      QPoint(2000, 500)},
        PlacementCase{"FarRight", QRect(9000, 100, 640, 480), {kLeftScreen}, QPoint(384, 100)},
        PlacementCase{
            "FarLeftAndAbove", QRect(-5000, -5000, 640, 480), {kLeftScreen}, QPoint(0, 0)},
        PlacementCase{"BelowTheRightScreen",
                      QRect(1500, 3000, 640, 480),
                      {kLeftScreen, kRightScreen},
                      QPoint(1500, 544)},
        PlacementCase{"NearerTheLeftScreen",
                      QRect(100, 900, 640, 480),
                      {kLeftScreen, kRightScreen},
                      QPoint(100, 288)},
        PlacementCase{"LargerThanTheScreen",
                      QRect(5000, 5000, 640, 480),
                      {QRect(0, 0, 320, 240)},
                      QPoint(0, 0)},
        PlacementCase{"NoScreens", QRect(9000, 9000, 640, 480), {}, QPoint(9000, 9000)}),
    [](const auto& info) { return std::string(info.param.name); });

// At start, the window's saved position is kept on a screen.
TEST(ScreenPlacementAtStart, WindowSavedOffEveryScreenStartsOnTheNearestOne) {
  QApplication& app = windowtest::App();
  (void)app;
  windowtest::Dirs dirs;
  testsupport::ScriptedMessages boxes;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int left = area.right() + 5000;
  const int top = area.top() - 3000;
  windowtest::WriteText(dirs.program + "/Mekoru.ini",
                        "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=" + std::to_string(top) +
                            "\nLeft=" + std::to_string(left) + "\n");
  auto window = std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), {}},
                                              windowtest::FakeCardPages::Make);
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  EXPECT_EQ(window->pos(), QPoint(area.right() + 1 - 640, area.top()));
}

// Shown, with the frame the platform gives it (the offscreen platform reports one): the whole
// frame is brought onto the screen, title bar and edges included, not only the client area.
TEST(ScreenPlacementAtStart, TheWholeFrameOfAWindowSavedOffTheScreenIsOnIt) {
  QApplication& app = windowtest::App();
  (void)app;
  windowtest::Dirs dirs;
  testsupport::ScriptedMessages boxes;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QPoint saved : {QPoint(area.right() + 5000, area.bottom() + 3000),
                             QPoint(area.left() - 5000, area.top() - 3000)}) {
    windowtest::WriteText(
        dirs.program + "/Mekoru.ini",
        "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=" + std::to_string(saved.y()) +
            "\nLeft=" + std::to_string(saved.x()) + "\n");
    auto window = std::make_unique<gui::Tmko_m>(gui::StartOptions{dirs.Env(), {}},
                                                windowtest::FakeCardPages::Make);
    window->show();
    QCoreApplication::processEvents();
    const QRect frame = window->frameGeometry();
    ASSERT_GT(frame.height(), window->height()) << "the platform reports no frame";
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(window->geometry().size(), QSize(640, window->height()));
  }
}

}  // namespace
