#include "platform/qt/JapaneseFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>

namespace platform {

QString JapaneseGothicFamily() {
  static constexpr std::array<const char*, 2> kPreferred = {"IPAPGothic", "IPAGothic"};
  const QStringList installed = QFontDatabase::families();
  for (const char* family : kPreferred)
    if (installed.contains(QLatin1String(family), Qt::CaseInsensitive)) return QLatin1String(family);
  return {};
}

QFont JapaneseGothicFont(int pixelSize) {
  QFont font;
  if (const QString family = JapaneseGothicFamily(); !family.isEmpty()) font.setFamily(family);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace platform
