#pragma once

#include <QChar>
#include <QFont>
#include <QLocale>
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

// Registers the bundled brand fonts and icon fonts with the font database, once per process; when
// it returns, fonts made on the calling thread resolve to them. Returns the families that were
// registered (empty when a file failed to load).
QStringList registerAppFonts();
// Starts reading the system's font configuration on a worker, once: the first face registered
// waits for it instead of reading it. Called before the application object is made.
void loadFontConfigurationInBackground();
// Registers the faces a frame in the locale draws (startupFontFamilies) before it returns. Called
// at start and on each change of language.
void registerStartupAppFonts(const QLocale& locale);
// Registers the faces not registered yet on a worker, once, and the last of them afterwards on the
// application's thread, whose fonts then resolve to them all; registerAppFonts() waits for it.
// Called once the first frame is drawn: the worker holds the font database while it adds a face.
void registerOtherAppFontsInBackground();
// The families registerStartupAppFonts(locale) registers before it returns: every family a
// style of the locale's theme names first, and the interface's icons.
QStringList startupFontFamilies(const QLocale& locale);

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
  brokenImage = 0xe3ad,
  zoomIn = 0xe8ff,
  bookmark = 0xe866,
  bookmarkBorder = 0xe867,
  outlinedFlag = 0xe16e,
  gridView = 0xe9b0,
  moreVert = 0xe5d4,
  refresh = 0xe5d5,
  cloudOff = 0xe2c1,
  cancel = 0xe5c9,
  checkCircleOutline = 0xe92d,
  highlightOff = 0xe888,
  keyboardArrowUp = 0xe316,
  keyboardArrowDown = 0xe313,
  lightbulbOutline = 0xe90f,
  emojiEvents = 0xea23,
  doneAll = 0xe877,
  chevronLeft = 0xe5cb,
  chevronRight = 0xe5cc,
  image = 0xe3f4,
  article = 0xef42,
  menuBook = 0xea19,
  mail = 0xe158,
  visibility = 0xe8f4,
  visibilityOff = 0xe8f5,
  verified = 0xef76,
  key = 0xe0da,
  markEmailRead = 0xf18c,
  linkOff = 0xe16f,
  openInBrowser = 0xe89d,
  person = 0xe7fd,
  phone = 0xe0cd,
  lockReset = 0xeade,
  warning = 0xe002,
  photoCamera = 0xe412,
  factCheck = 0xf0c5,
  bookmarkAdded = 0xe599,
  autoAwesome = 0xe65f,
};

// The icon font at a pixel size; outlined selects the outlined set.
QFont iconFont(double pixelSize, bool outlined = false);

// The icon for a line that runs right to left when `rtl`: the back and forward arrows swap.
Icon lineDirectionIcon(Icon icon, bool rtl);
// The rounded icon set at a pixel size.
QFont roundIconFont(double pixelSize);
inline QString iconText(Icon icon) {
  return QString(QChar(static_cast<char16_t>(icon)));
}

}  // namespace lumora
