#pragma once
// A platform::Bitmap as a QImage, for the views and icon lists.
#include <QImage>

#include "platform/Bitmap.h"

namespace platform {

// The same pixels in Format_RGB32, fully opaque; an empty bitmap gives a null image.
QImage ToQImage(const Bitmap& bitmap);

}  // namespace platform
