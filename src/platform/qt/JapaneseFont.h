#pragma once
// The window font: a Japanese Gothic face so that Shift-JIS save titles display, 12 pixels high.
#include <QFont>
#include <QString>

namespace platform {

// The first of "IPAPGothic" (fonts-ipafont-gothic, proportional), "IPAGothic" that is
// installed; "" when neither is, leaving the choice to the system's default font. Worked out at
// the first call (which needs the application object) and kept for the rest of the run.
QString JapaneseGothicFamily();

// That family (or the application's default font) at pixelSize pixels, drawn unhinted (the
// outlines as designed, smoothed). Under the usual light hinting FreeType fits them to the
// pixel grid with its automatic hinter, whose first use on a face analyses every character of
// it: about a millisecond of the program's start, for a look that differs little at this size.
QFont JapaneseGothicFont(int pixelSize = 12);

}  // namespace platform
