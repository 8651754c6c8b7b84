/*
 * Shows sections of a local help file in a browser window. ShowContext and ShowContents both turn
 * their request into an anchor for ShowAnchor, which checks the file and the anchor before it
 * touches the window. The path must be set with SetHelpFile first.
 */
#include "window/HelpWindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Messages.h"

namespace gui {

QString HelpWindow::ContextAnchor(int context) { return QStringLiteral("context-%1").arg(context); }

HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Mekoru Help"));
  resize(520, 420);
}

QTextBrowser* HelpWindow::Browser() {
  // Made at the first topic shown: a browser costs as much to make as a page of the main
  // window, and most runs never open the help.
  if (browser_ == nullptr) {
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
  }
  return browser_;
}

bool HelpWindow::ShowContext(int context) {
  if (context <= 0) return false;
  return ShowAnchor(ContextAnchor(context), context);
}

// 0 is free to stand for the contents, since ShowContext turns down contexts of 0 and below.
bool HelpWindow::ShowContents() { return ShowAnchor(QString::fromLatin1(kContentsAnchor), 0); }

bool HelpWindow::ShowAnchor(const QString& anchor, int context) {
  QFile file(helpFile_);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::messages().Error(
        (file.errorString() + QStringLiteral(": ") + helpFile_).toStdString());
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  // The anchor is matched with its closing quote, so "context-1" is not found in "context-12";
  // only double quotes count.
  const QRegularExpression target(
      QStringLiteral("(name|id)\\s*=\\s*\"%1\"").arg(QRegularExpression::escape(anchor)));
  if (!text.contains(target)) {
    platform::messages().Error(
        (QStringLiteral("Help topic not found: ") + anchor + QStringLiteral(" in ") + helpFile_)
            .toStdString());
    return false;
  }
  // Both checks have passed by now: after a failure the window, its page and current_ stay as they
  // were.
  QTextBrowser* const browser = Browser();
  show();
  raise();
  activateWindow();
  QUrl source = QUrl::fromLocalFile(helpFile_);
  browser->setSource(source, QTextDocument::HtmlResource);
  browser->scrollToAnchor(anchor);
  current_ = context;
  return true;
}

}  // namespace gui
