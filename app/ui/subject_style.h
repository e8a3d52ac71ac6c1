#pragma once

// A subject tile's icon and accent colour, by the first word the lower-cased slug contains.

#include <QColor>
#include <QString>

#include "app/ui/app_fonts.h"

namespace lumora {

Icon subjectIcon(const QString& slug);
QRgb subjectAccentColor(const QString& slug);

}  // namespace lumora
