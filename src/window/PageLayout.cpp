#include "window/PageLayout.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "view/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"

namespace gui::layout {
namespace {

constexpr int kLabelHeight = 14;
// Between a heading's caption and the path beside it.
constexpr int kPathGap = 6;
constexpr int kButtonX = 496;
constexpr int kListWidth = 465;
constexpr int kListHeight = 137;
constexpr int kBarWidth = 297;
constexpr int kBarHeight = 17;

}  // namespace

QLabel* Label(QWidget* page, const char* name, const QString& caption, int x, int y, int width) {
  auto* label = new QLabel(caption, page);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->move(x, y);
  if (width > 0) {
    label->resize(width, kLabelHeight);
  } else {
    label->adjustSize();
  }
  return label;
}

QLabel* TextLabel(QWidget* page, const char* name, int x, int y, int width) {
  return Label(page, name, QString(), x, y, width);
}

QLabel* PathLabel(QWidget* page, const char* name, const QLabel& heading, int x, int width) {
  const QString caption = QString(heading.text()).remove(QLatin1Char('&'));
  const int headingEnd = heading.x() + heading.fontMetrics().horizontalAdvance(caption);
  const int start = std::max(x, headingEnd + kPathGap);
  return TextLabel(page, name, start, heading.y(), x + width - start);
}

TImage* Image(QWidget* page, const char* name, int x, int y, int w, int h) {
  auto* image = new TImage(page);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(x, y, w, h);
  return image;
}

TMko_ListView* ListView(QWidget* page, const char* name, int x, int y, int helpContext) {
  auto* view = new TMko_ListView(page);
  view->setObjectName(QString::fromLatin1(name));
  view->setGeometry(x, y, kListWidth, kListHeight);
  SetHelpContext(view, helpContext);
  return view;
}

QPushButton* Button(QWidget* page, const char* name, const QString& caption, int y, bool enabled,
                    int helpContext) {
  auto* button = new QPushButton(caption, page);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(kButtonX, y, kButtonWidth, kButtonHeight);
  button->setAutoDefault(false);
  button->setEnabled(enabled);
  SetHelpContext(button, helpContext);
  return button;
}

TProgressBar* ProgressBar(QWidget* page, const char* name, int x, int y, int max) {
  auto* bar = new TProgressBar(page);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(x, y, kBarWidth, kBarHeight);
  bar->SetMin(0);
  bar->SetMax(max);
  bar->SetStep(1);
  bar->SetPosition(0);
  bar->setFocusPolicy(Qt::NoFocus);
  return bar;
}

}  // namespace gui::layout
