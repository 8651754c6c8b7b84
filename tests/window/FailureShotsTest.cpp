// The screenshots a failing window test leaves (tests/support/FailureShots.h).
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <filesystem>

#include "support/FailureShots.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"

namespace {

TEST(FailureShots, SavesEachShownWindowAsAPngOfItsSize) {
  windowtest::App();
  testsupport::TempDir dir;
  QLabel shown(QStringLiteral("shown"));
  shown.setFixedSize(120, 80);
  shown.show();
  QLabel hidden(QStringLiteral("hidden"));

  const std::vector<std::string> paths =
      testsupport::SaveWindowShots(dir.Path() + "/shots", "Suite.Test");

  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], dir.Path() + "/shots/Suite.Test-0-QLabel.png");
  const QImage image(QString::fromStdString(paths[0]), "PNG");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(120, 80) * shown.devicePixelRatio());
}

}  // namespace
