#pragma once
// The help engine: shows the help file (Mekoru.hlp, an HTML file with one section per help
// context, anchored "context-<n>", and a contents and index section anchored "contents") in a
// window of its own, at a context or at its contents and index.
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace gui {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // The name of the help file beside the program, and the anchors of its sections.
  static constexpr char kFileName[] = "Mekoru.hlp";
  static constexpr char kContentsAnchor[] = "contents";
  static QString ContextAnchor(int context);

  explicit HelpWindow(QWidget* owner);

  void SetHelpFile(const QString& path) { helpFile_ = path; }
  const QString& HelpFile() const { return helpFile_; }

  // Opens the topic of the context. A help file that cannot be read, or that has no such
  // topic, is reported in an error box and nothing is shown. Answers whether it was shown.
  bool ShowContext(int context);
  // Opens the contents and index section.
  bool ShowContents();

  // The section shown last: its context, 0 for the contents, -1 when nothing was shown yet.
  int CurrentContext() const { return current_; }
  // The browser the topics are shown in (made when first wanted).
  QTextBrowser* Browser();

 private:
  bool ShowAnchor(const QString& anchor, int context);

  QTextBrowser* browser_ = nullptr;
  QString helpFile_;
  int current_ = -1;
};

}  // namespace gui
