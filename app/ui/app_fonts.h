#pragma once

#include <QChar>
#include <QFont>
#include <QString>
#include <QStringList>

namespace lumora {

namespace fonts {
inline const QString kBricolage = QStringLiteral("Bricolage Grotesque");
inline const QString kPlusJakarta = QStringLiteral("Plus Jakarta Sans");
inline const QString kCairo = QStringLiteral("Cairo");
inline const QString kPlexSansArabic = QStringLiteral("IBM Plex Sans Arabic");
inline const QString kPlexMono = QStringLiteral("IBM Plex Mono");
inline const QString kIcons = QStringLiteral("Material Icons");
inline const QString kIconsOutlined = QStringLiteral("Material Icons Outlined");
inline const QString kIconsRound = QStringLiteral("Material Icons Round");
}  // namespace fonts

// Registers the bundled brand fonts and icon fonts with the font database, once per process.
// Returns the families that were registered (empty when a file failed to load).
QStringList registerAppFonts();

// Material icon code points used by the app.
enum class Icon : char16_t {
  home = 0xe88a,
  book = 0xe865,
  editNote = 0xe745,
  barChart = 0xe26b,
  settings = 0xe8b8,
  menuOpen = 0xe9bd,
  arrowBack = 0xe5c4,
  arrowForward = 0xe5c8,
  checkCircle = 0xe86c,
  errorCircle = 0xe000,
  timerOff = 0xe426,
  lock = 0xe897,
  notifications = 0xe7f4,
  close = 0xe5cd,
  expandMore = 0xe5cf,
  info = 0xe88e,
  brightnessAuto = 0xe1ab,
  lightMode = 0xe518,
  darkMode = 0xe51c,
  language = 0xe894,
};

// The icon font at a pixel size; outlined selects the outlined set.
QFont iconFont(double pixelSize, bool outlined = false);
// The rounded icon set at a pixel size.
QFont roundIconFont(double pixelSize);
inline QString iconText(Icon icon) {
  return QString(QChar(static_cast<char16_t>(icon)));
}

}  // namespace lumora
