/*
 * Pins down the look of the app: palette colours, contrast, theme roles, text styles, font
 * registration and the brightness override. Most checks build a theme for a brightness and a
 * locale and compare its fields with literal values or with the palette it came from, so a
 * deliberate design change has to be made here as well. The font tests work on the font database
 * of the whole process, and the brightness test sets a shared override that it clears again at its
 * end.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QResource>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_brightness.h"

namespace lumora {
namespace {

TEST(AppPaletteTest, ConstantSetsHoldTheBrandColours) {
  struct Case {
    // A reference, so the checks read the shared constant itself rather than a copy.
    const AppPalette& palette;
    QRgb background, focusRing, accentSoft, successSoft, dangerSoft, skeletonHighlight;
  };
  // Colours are written as 0xAARRGGBB. The dark accentSoft 0x29F59E0B is therefore the focus ring
  // colour F59E0B at alpha 0x29, or 41/255, about 16 percent, while the light soft colours are
  // opaque.
  const Case cases[] = {
      {AppPalette::dark, 0xFF0B1221, 0xFFF59E0B, 0x29F59E0B, 0x38057A55, 0x38C81E3A, 0xFF2D3F5F},
      {AppPalette::light, 0xFFF7F8FB, 0xFF1B4DFF, 0xFFFEF5E7, 0xFFE7F6F4, 0xFFFEF2F2, 0xFFEEF2FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.palette.background, c.background);
    EXPECT_EQ(c.palette.focusRing, c.focusRing);
    EXPECT_EQ(c.palette.accentSoft, c.accentSoft);
    EXPECT_EQ(c.palette.successSoft, c.successSoft);
    EXPECT_EQ(c.palette.dangerSoft, c.dangerSoft);
    EXPECT_EQ(c.palette.skeletonHighlight, c.skeletonHighlight);
  }
  // Field order: the 22nd colour is the skeleton highlight, the 10th the accent.
  EXPECT_EQ(AppPalette::dark.at(21), 0xFF2D3F5Fu);
  // Positions count from 0, so at(9) is the 10th colour. Inserting or reordering palette fields
  // shifts these positions and fails here.
  EXPECT_EQ(AppPalette::light.at(9), 0xFFB85D00u);
  EXPECT_EQ(AppPalette::light.surfaceMuted, AppPalette::light.background);
  EXPECT_EQ(AppPalette::dark.focusRing, AppPalette::dark.accent);
  // The dark success and danger tints are the light colours at alpha 0x38.
  EXPECT_EQ(AppPalette::dark.successSoft, (AppPalette::light.success & 0x00FFFFFF) | 0x38000000u);
  EXPECT_EQ(AppPalette::dark.dangerSoft, (AppPalette::light.danger & 0x00FFFFFF) | 0x38000000u);
}

// Exact equality at 0.0 and 1.0 means that the ends come back without rounding drift. With no
// second palette the first is returned unchanged, even at 0.7.
TEST(AppPaletteTest, LerpGivesTheEndsAndChannelMidpoints) {
  EXPECT_EQ(lerpAppPalette(AppPalette::dark, AppPalette::light, 0.0), AppPalette::dark);
  EXPECT_EQ(lerpAppPalette(AppPalette::dark, AppPalette::light, 1.0), AppPalette::light);
  EXPECT_EQ(lerpAppPalette(AppPalette::dark, nullptr, 0.7), AppPalette::dark);
  const AppPalette mid = lerpAppPalette(AppPalette::dark, AppPalette::light, 0.5);
  // accentSoft: 0x29F59E0B to 0xFFFEF5E7, every channel halfway (alpha too).
  EXPECT_EQ(qAlpha(mid.accentSoft), (0x29 + 0xFF + 1) / 2);
  // Halves round up: red is 245 and 254, whose middle 249.5 becomes 250. Alpha (41 and 255) and
  // blue (11 and 231) have the whole middles 148 and 121.
  EXPECT_EQ(qRed(mid.accentSoft), (0xF5 + 0xFE + 1) / 2);
  EXPECT_EQ(qBlue(mid.accentSoft), (0x0B + 0xE7) / 2);
}

// Every text colour of both palettes and every role of both text themes reads at 4.5:1 or
// more on every surface it is drawn on; so do on-accent labels on the accent and the danger,
// success and info texts on their tints.
TEST(AppPaletteTest, ContrastTableOfBothPalettes) {
  // Fixes the scale before it is used below: black on white is (1 + 0.05) / (0 + 0.05) = 21, and a
  // colour on itself is 1. The third check shows that the first argument is blended over the
  // second by its alpha, so the order of the arguments matters.
  EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFF777777, 0xFF777777), 1.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0x00FFFFFF, 0xFF000000), 1.0, 1e-9) << "transparent text is the ground";
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const AppPalette& pal = b == Brightness::dark ? AppPalette::dark : AppPalette::light;
    const AppTheme theme = buildAppTheme(b, QLocale(QLocale::English));
    const std::pair<const char*, QRgb> grounds[] = {
        {"background", pal.background},
        {"surface", pal.surface},
        {"surfaceMuted", pal.surfaceMuted},
        {"surfaceRaised", pal.surfaceRaised},
        {"surfaceHighlight", pal.surfaceHighlight},
    };
    // Accent-coloured text: labels, links, text buttons, chosen items.
    std::vector<std::pair<std::string, QRgb>> texts = {
        {"textPrimary", pal.textPrimary},
        {"textSecondary", pal.textSecondary},
        {"accentText", accentText(pal)},
        {"text button", theme.components.text.foreground},
        {"link", theme.qpalette().color(QPalette::Link).rgba()}};
    // Each style is listed by name with a pointer to it, so that a failure can say which role is
    // too faint.
    const TextTheme& t = theme.textTheme;
    for (const auto& [name, style] :
         std::initializer_list<std::pair<const char*, const TextStyle*>>{
             {"displayLarge", &t.displayLarge},
             {"displayMedium", &t.displayMedium},
             {"headlineLarge", &t.headlineLarge},
             {"headlineMedium", &t.headlineMedium},
             {"headlineSmall", &t.headlineSmall},
             {"titleLarge", &t.titleLarge},
             {"titleMedium", &t.titleMedium},
             {"titleSmall", &t.titleSmall},
             {"bodyLarge", &t.bodyLarge},
             {"bodyMedium", &t.bodyMedium},
             {"bodySmall", &t.bodySmall},
             {"labelLarge", &t.labelLarge},
             {"labelMedium", &t.labelMedium},
             {"labelSmall", &t.labelSmall}}) {
      texts.emplace_back(name, style->color);
    }
    // Five named colours and 14 text styles against five grounds make 95 pairs for each palette.
    // The message names the palette, the text and the ground, since the line alone would not tell
    // them apart.
    for (const auto& [text, colour] : texts) {
      for (const auto& [ground, under] : grounds) {
        EXPECT_GE(contrastRatio(colour, under), 4.5)
            << (b == Brightness::dark ? "dark " : "light ") << text << " on " << ground;
      }
    }
    EXPECT_GE(contrastRatio(pal.onAccent, pal.accent), 4.5);
    // A tint as it shows on a card.
    const auto tinted = [&](QRgb tint) {
      // Ordinary source-over blending per channel. A tint channel of 200 at alpha 0x38 (56/255,
      // about 0.22) over a surface channel of 100 gives 43.9 + 78.0, rounded to 122. An opaque
      // tint comes out as itself, so the same lambda serves both palettes.
      const double a = qAlpha(tint) / 255.0;
      const auto mix = [a](int t, int s) { return int(std::lround(t * a + s * (1 - a))); };
      return qRgb(mix(qRed(tint), qRed(pal.surface)), mix(qGreen(tint), qGreen(pal.surface)),
                  mix(qBlue(tint), qBlue(pal.surface)));
    };
    // The tint is flattened first because its alpha has to be resolved against the card; the
    // result of qRgb is opaque and can serve as a ground.
    EXPECT_GE(contrastRatio(pal.danger, tinted(pal.dangerSoft)), 4.5);
    EXPECT_GE(contrastRatio(pal.success, tinted(pal.successSoft)), 4.5);
    EXPECT_GE(contrastRatio(pal.info, tinted(pal.infoSoft)), 4.5);
    EXPECT_GE(contrastRatio(accentText(pal), tinted(pal.accentSoft)), 4.5);
  }
}

// Some roles are compared with literals and others with palette fields. The literals catch a
// changed palette value, the fields catch a role wired to the wrong colour.
TEST(AppThemeTest, ColourSchemeRolesFollowThePalette) {
  const AppTheme dark = buildDarkTheme(QLocale(QLocale::English));
  const AppTheme light = buildLightTheme(QLocale(QLocale::English));
  EXPECT_EQ(dark.colorScheme.onPrimary, 0xFF0B1221u);
  EXPECT_EQ(dark.colorScheme.onSecondary, 0xFF0B1221u);
  EXPECT_EQ(light.colorScheme.onSecondary, 0xFFFFFFFFu);
  EXPECT_EQ(dark.colorScheme.onError, 0xFFFFFFFFu);
  EXPECT_EQ(light.colorScheme.onError, 0xFFFFFFFFu);
  // The two brightnesses draw on different fields here: dark takes the plain accent, light the
  // stronger one.
  EXPECT_EQ(dark.colorScheme.onPrimaryContainer, AppPalette::dark.accent);
  EXPECT_EQ(light.colorScheme.onPrimaryContainer, AppPalette::light.accentStrong);
  EXPECT_EQ(light.colorScheme.surfaceContainerHighest, AppPalette::light.surfaceHighlight);
  EXPECT_EQ(dark.components.snackBar.background, 0xFF18233Bu);
  EXPECT_EQ(light.components.snackBar.background, 0xFF0B1221u);
  EXPECT_EQ(light.components.input.focused.color, 0xFF1B4DFFu);
  EXPECT_EQ(light.components.input.focused.width, 2);
  EXPECT_EQ(light.scaffoldBackground, AppPalette::light.background);
}

// Runs one set of checks over Latin and Arabic locales, with and without a region, to show that
// the script and the brightness decide the result.
TEST(AppThemeTest, TextThemeFamiliesAndSpacingByScript) {
  struct Case {
    QLocale locale;
    bool dark;
    QString display, text;
    // Optional, because an unset spacing differs from a spacing of 0.0: the Arabic rows demand an
    // explicit zero, while titleSmall below must have none at all.
    std::optional<double> headline, body;
  };
  // Latin headlines are tightened by 0.9 in both brightnesses, and Latin body text is widened by
  // 0.16 only in the dark. Arabic letters join, so its rows expect zero for both.
  const Case cases[] = {
      {QLocale(QStringLiteral("en_US")), false, fonts::kBricolage, fonts::kPlusJakarta, -0.9, 0.0},
      {QLocale(QStringLiteral("en_US")), true, fonts::kBricolage, fonts::kPlusJakarta, -0.9, 0.16},
      {QLocale(QStringLiteral("fr")), true, fonts::kBricolage, fonts::kPlusJakarta, -0.9, 0.16},
      {QLocale(QStringLiteral("ar")), false, fonts::kCairo, fonts::kPlexSansArabic, 0.0, 0.0},
      {QLocale(QStringLiteral("ar_EG")), true, fonts::kCairo, fonts::kPlexSansArabic, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const AppTheme theme = buildAppTheme(c.dark ? Brightness::dark : Brightness::light, c.locale);
    const TextTheme& t = theme.textTheme;
    // Adds the locale to any failure inside the loop; the trace ends with each pass.
    SCOPED_TRACE(c.locale.name().toStdString());
    EXPECT_EQ(t.headlineLarge.families.first(), c.display);
    EXPECT_EQ(t.bodyLarge.families.first(), c.text);
    EXPECT_EQ(t.headlineLarge.letterSpacing, c.headline);
    EXPECT_EQ(t.bodyLarge.letterSpacing, c.body);
    EXPECT_EQ(t.bodyMedium.letterSpacing, c.body);
    EXPECT_EQ(t.titleSmall.letterSpacing, std::nullopt);
    EXPECT_FALSE(t.displaySmall.has_value());
    EXPECT_EQ(t.labelSmall.families.first(), fonts::kPlexMono);
    // mid(1) drops the first family, so the monospaced label differs from body text in its leading
    // font only and shares its fallbacks, Arabic ones included.
    EXPECT_EQ(t.labelSmall.families.mid(1), t.bodyLarge.families.mid(1));
    EXPECT_TRUE(t.labelSmall.tabularFigures);
    EXPECT_EQ(theme.fontFamilies, t.bodyLarge.families);
  }
  // The order of the list matters: the Arabic display face leads, and the Latin display face comes
  // before the Arabic text face.
  const AppTheme ar = buildLightTheme(QLocale(QStringLiteral("ar")));
  EXPECT_EQ(ar.textTheme.displayLarge.families,
            (QStringList{fonts::kCairo, fonts::kBricolage, fonts::kPlexSansArabic}));
  EXPECT_EQ(ar.textTheme.displayLarge.letterSpacing, 0.0);
  EXPECT_EQ(ar.textTheme.bodyMedium.color, AppPalette::light.textSecondary);
}

// Covers the three steps of the clean-up: the old code iw becomes he, capitals are lowered, and
// the region is cut off.
TEST(AppThemeTest, LanguageCodesAreCanonicalised) {
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw_IL")), QStringLiteral("he"));
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("AR-sa")), QStringLiteral("ar"));
  EXPECT_TRUE(isArabicLocaleName(QStringLiteral("ar_EG")));
  EXPECT_FALSE(isArabicLocaleName(QStringLiteral("en")));
  // The code arn begins with ar but is another language, so a plain prefix test would wrongly
  // accept it.
  EXPECT_FALSE(isArabicLocaleName(QStringLiteral("arn")));
}

// The child never gets a theme of its own, so each answer comes from its parent or from the
// default.
TEST(AppThemeTest, PaletteLookupFallsBackToTheThemesBrightness) {
  QWidget root;
  QWidget child(&root);
  EXPECT_EQ(appPaletteOf(&child), AppPalette::light);  // no theme anywhere
  AppTheme dark = buildDarkTheme(QLocale(QLocale::English));
  // A theme without a palette still knows its brightness, and the lookup must pick the matching
  // constant set rather than the light default seen above.
  dark.palette.reset();
  setAppTheme(&root, dark);
  EXPECT_EQ(appPaletteOf(&child), AppPalette::dark);
  setAppTheme(&root, buildLightTheme(QLocale(QLocale::Arabic)));
  EXPECT_EQ(appPaletteOf(&child), AppPalette::light);
  // Installing an Arabic theme also turns the layout round, and the child inherits the direction
  // because it has not set one itself.
  EXPECT_EQ(child.layoutDirection(), Qt::RightToLeft);
}

TEST(AppFontsTest, BundledFamiliesRegister) {
  // The configuration is read on a worker, a start registers part of the faces at once and a
  // worker the rest; asking for all waits.
  loadFontConfigurationInBackground();
  registerStartupAppFonts(QLocale(QLocale::English));
  registerOtherAppFontsInBackground();
  // This last call has to wait for the background work and return the complete list. Checking the
  // list before that would depend on how far the worker had got.
  const QStringList families = registerAppFonts();
  for (const QString& f :
       {fonts::kBricolage, fonts::kPlusJakarta, fonts::kCairo, fonts::kPlexSansArabic,
        fonts::kPlexMono, fonts::kIcons, fonts::kIconsOutlined, fonts::kIconsRound}) {
    EXPECT_TRUE(families.contains(f))
        << f.toStdString() << " in " << families.join(u',').toStdString();
  }
  // Registered straight from the resource data: nothing to decompress at start.
  for (const char* file : {"material-icons.ttf", "PlusJakartaSans_400Regular.ttf"}) {
    const QResource resource(QStringLiteral(":/lumora/fonts/") + QString::fromLatin1(file));
    EXPECT_TRUE(resource.isValid()) << file;
    // Uncompressed data can be used where it lies in the binary; compressed data would first need
    // unpacking into memory.
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << file;
  }
}

TEST(AppFontsTest, EveryFamilyAThemeStyleNamesFirstIsRegisteredAtStart) {
  // A family left to the worker would be drawn in a stand-in font until the worker is done.
  for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::Arabic)}) {
    // Asks only for the names that the startup step covers, so the result does not depend on what
    // other tests have already registered.
    const QStringList startup = startupFontFamilies(locale);
    // The colours are placeholders; only the families of the styles are looked at.
    const TextTheme t = buildTextTheme(isArabicLocale(locale), false, 0xFF000000, 0xFF444444);
    const TextStyle styles[] = {t.displayLarge,   t.displayMedium, t.headlineLarge,
                                t.headlineMedium, t.headlineSmall, t.titleLarge,
                                t.titleMedium,    t.titleSmall,    t.bodyLarge,
                                t.bodyMedium,     t.bodySmall,     t.labelLarge,
                                t.labelMedium,    t.labelSmall,    monoNumberStyle(0xFF000000, 12)};
    for (const TextStyle& style : styles) {
      // An assertion that stops the test, because first() must not be called on an empty list.
      ASSERT_FALSE(style.families.isEmpty());
      EXPECT_TRUE(startup.contains(style.families.first()))
          << style.families.first().toStdString() << " in " << locale.name().toStdString();
    }
  }
}

// Follows a language change at run time: the second startup call, for another locale, must add
// that locale's faces without waiting for a worker. The last check uses QFontInfo because it
// reports the font really matched, whereas QFont would merely repeat the requested name.
TEST(AppFontsTest, ASwitchToArabicRegistersItsFacesAtOnce) {
  registerStartupAppFonts(QLocale(QLocale::English));
  registerStartupAppFonts(QLocale(QLocale::Arabic));
  const QStringList known = QFontDatabase::families();
  for (const QString& f : {fonts::kCairo, fonts::kPlexSansArabic, fonts::kIcons}) {
    EXPECT_TRUE(known.contains(f)) << f.toStdString();
  }
  // The Arabic faces themselves, not a stand-in.
  EXPECT_EQ(QFontInfo(QFont(fonts::kCairo)).family(), fonts::kCairo);
}

TEST(PlatformBrightnessTest, TestValueWins) {
  PlatformBrightness::setForTesting(Brightness::dark);
  EXPECT_EQ(PlatformBrightness::current(), Brightness::dark);
  PlatformBrightness::setForTesting(Brightness::light);
  EXPECT_EQ(PlatformBrightness::current(), Brightness::light);
  // The override is static and would otherwise leak into later tests in the same process.
  PlatformBrightness::setForTesting(std::nullopt);
}

}  // namespace
}  // namespace lumora
