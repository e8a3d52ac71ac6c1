#include "app/ui/app_fonts.h"

#include <QFontDatabase>

#include <mutex>

static void initFontResources() {
  Q_INIT_RESOURCE(app_fonts);
}

namespace lumora {

QStringList registerAppFonts() {
  static QStringList families;
  static std::once_flag once;
  std::call_once(once, [] {
    initFontResources();
    static const char* const kFiles[] = {
        "BricolageGrotesque_700Bold.ttf",
        "BricolageGrotesque_800ExtraBold.ttf",
        "PlusJakartaSans_400Regular.ttf",
        "PlusJakartaSans_500Medium.ttf",
        "PlusJakartaSans_600SemiBold.ttf",
        "PlusJakartaSans_700Bold.ttf",
        "PlusJakartaSans_800ExtraBold.ttf",
        "Cairo_400Regular.ttf",
        "Cairo_600SemiBold.ttf",
        "Cairo_700Bold.ttf",
        "IBMPlexSansArabic_400Regular.ttf",
        "IBMPlexSansArabic_500Medium.ttf",
        "IBMPlexSansArabic_600SemiBold.ttf",
        "IBMPlexSansArabic_700Bold.ttf",
        "IBMPlexMono_500Medium.ttf",
        "IBMPlexMono_700Bold.ttf",
        "material-icons.woff2",
        "material-icons-outlined.woff2",
        "material-icons-round.woff2",
    };
    for (const char* file : kFiles) {
      const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/lumora/fonts/") +
                                                       QString::fromLatin1(file));
      if (id < 0) {
        continue;
      }
      for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
        if (!families.contains(family)) {
          families.append(family);
        }
      }
    }
  });
  return families;
}

namespace {

QFont iconFontOf(const QString& family, double pixelSize) {
  QFont f(family);
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace

QFont iconFont(double pixelSize, bool outlined) {
  return iconFontOf(outlined ? fonts::kIconsOutlined : fonts::kIcons, pixelSize);
}

QFont roundIconFont(double pixelSize) {
  return iconFontOf(fonts::kIconsRound, pixelSize);
}

Icon lineDirectionIcon(Icon icon, bool rtl) {
  if (!rtl) {
    return icon;
  }
  switch (icon) {
    case Icon::arrowBack:
      return Icon::arrowForward;
    case Icon::arrowForward:
      return Icon::arrowBack;
    default:
      return icon;
  }
}

}  // namespace lumora
