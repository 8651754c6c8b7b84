#include "support/FailureShots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

std::vector<std::string> SaveWindowShots(const std::string& dir, const std::string& name) {
  std::vector<std::string> paths;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr || QThread::currentThread() != app->thread()) return paths;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    QString cls = QString::fromLatin1(w->metaObject()->className());
    cls.replace(QStringLiteral("::"), QStringLiteral("."));  // gui::Tmko_m -> gui.Tmko_m
    std::string path = dir;
    path += "/" + name;
    path += "-" + std::to_string(n++);
    path += "-" + cls.toStdString() + ".png";
    if (w->grab().save(QString::fromStdString(path), "PNG")) paths.push_back(path);
  }
  return paths;
}

namespace {

class ShotsOnFailure : public testing::EmptyTestEventListener {
  // The name is kept here: gtest holds its lock while it reports a part result.
  void OnTestStart(const testing::TestInfo& test) override {
    taken_ = false;
    name_ = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name_)
      if (c == '/') c = '_';  // parameterised tests: Family/Suite.Test/3
  }

  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed() || taken_ || name_.empty()) return;
    taken_ = true;
    const char* dir = std::getenv("MEKORU_TEST_SHOTS");
    if (dir == nullptr || *dir == '\0') return;
    for (const std::string& path : SaveWindowShots(dir, name_))
      std::fprintf(stderr, "Window at the failure: %s\n", path.c_str());
  }

  void OnTestEnd(const testing::TestInfo&) override { name_.clear(); }

  std::string name_;
  bool taken_ = false;
};

}  // namespace

void SaveShotsOnFailure() {
  testing::UnitTest::GetInstance()->listeners().Append(new ShotsOnFailure);  // owned by gtest
}

}  // namespace testsupport
