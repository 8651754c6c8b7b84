// The program's window icon: the icon theme's "mekoru" where one is installed, else the icon the
// program draws itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "app/MekoruIcon.h"

namespace {

class ProgramIcon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  // A theme search path holding one theme, "test", with an "apps" directory per size.
  void UseTheme(const QString& root) {
    QIcon::setThemeSearchPaths({root});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("test"));
  }
  static QGuiApplication* app_;
};
QGuiApplication* ProgramIcon::app_ = nullptr;

QImage Pixels(const QIcon& icon, int size) {
  return icon.pixmap(QSize(size, size))
      .toImage()
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(ProgramIcon, IsTheDrawnIconWhenNoThemeHasOne) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  UseTheme(empty.path());
  const QIcon icon = appicon::ProgramIcon();
  EXPECT_EQ(icon.name(), QStringLiteral("mekoru"));
  for (const int size : {16, 32, 48, 64, 128}) {
    const std::optional<QImage> drawn = appicon::Render(size);
    ASSERT_TRUE(drawn) << size;
    const QImage shown = Pixels(icon, size);
    EXPECT_EQ(shown.size(), QSize(size, size));
    EXPECT_EQ(shown, drawn->convertToFormat(QImage::Format_ARGB32_Premultiplied)) << size;
  }
  // Not an empty picture: the card body's colour is in the middle of the left edge.
  const QImage drawn = *appicon::Render(64);
  EXPECT_EQ(qAlpha(drawn.pixel(1, 32)), 0);
  EXPECT_GT(qAlpha(drawn.pixel(20, 58)), 200);
}

TEST_F(ProgramIcon, IsTheThemesIconWhereOneIsInstalled) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QDir(root.path()).mkpath(QStringLiteral("test/32x32/apps"));
  QFile index(root.path() + QStringLiteral("/test/index.theme"));
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  index.write(
      "[Icon Theme]\nName=test\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
  index.close();
  QImage red(32, 32, QImage::Format_ARGB32_Premultiplied);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(root.path() + QStringLiteral("/test/32x32/apps/mekoru.png")));
  UseTheme(root.path());

  const QImage shown = Pixels(appicon::ProgramIcon(), 32);
  EXPECT_EQ(shown, red);
  EXPECT_NE(shown, appicon::Render(32)->convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace
