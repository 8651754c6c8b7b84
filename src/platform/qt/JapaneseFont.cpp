#include "platform/qt/JapaneseFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>

namespace platform {

QString JapaneseGothicFamily() {
  // Asking the font database for every family costs a scan of the installed fonts; the answer
  // is worked out at the first call and kept for the run.
  static const QString chosen = [] {
    static constexpr std::array<const char*, 2> kPreferred = {"IPAPGothic", "IPAGothic"};
    const QStringList installed = QFontDatabase::families();
    for (const char* family : kPreferred)
      if (installed.contains(QLatin1String(family), Qt::CaseInsensitive))
        return QString(QLatin1String(family));
    return QString();
  }();
  return chosen;
}

QFont JapaneseGothicFont(int pixelSize) {
  QFont font;
  if (const QString family = JapaneseGothicFamily(); !family.isEmpty()) font.setFamily(family);
  font.setPixelSize(pixelSize);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace platform
