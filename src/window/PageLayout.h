#pragma once
// Helpers that build page controls at their pixel positions, shared by the window's own pages
// (search, Option) and the card pages (pages/).
#include <QString>

class QLabel;
class QPushButton;
class QWidget;
class TMko_ListView;

namespace gui {

class TImage;
class TProgressBar;

namespace layout {

inline constexpr int kButtonWidth = 121;
inline constexpr int kButtonHeight = 41;
inline constexpr int kPageWidth = 632;
inline constexpr int kPageHeight = 441;

// A label whose top left corner is at x, y, as wide as its caption when width is 0. Captions
// with an accelerator get their buddy from the caller; title and path labels show their text
// as it is (no markup, no accelerator).
QLabel* Label(QWidget* page, const char* name, const QString& caption, int x, int y, int width = 0);
QLabel* TextLabel(QWidget* page, const char* name, int x, int y, int width);
// A path label on the line of heading, from x to x + width, starting later when the heading's
// caption reaches that far in the page's font: a small gap always parts the two.
QLabel* PathLabel(QWidget* page, const char* name, const QLabel& heading, int x, int width);
TImage* Image(QWidget* page, const char* name, int x, int y, int w, int h);
TMko_ListView* ListView(QWidget* page, const char* name, int x, int y, int helpContext);
QPushButton* Button(QWidget* page, const char* name, const QString& caption, int y, bool enabled,
                    int helpContext);
TProgressBar* ProgressBar(QWidget* page, const char* name, int x, int y, int max);

}  // namespace layout
}  // namespace gui
