/*
 * Turns a brightness and a locale into a complete theme and makes it available to widgets.
 * buildAppTheme picks the palette by brightness and the font order by language, then derives text
 * styles, colour roles and component settings from them. setAppTheme stores an immutable copy in a
 * dynamic property of a widget and also sets Qt's own palette, font and direction there. Drawing
 * code reads it back through appThemeOf, which climbs the parent chain to the nearest stored
 * theme.
 */
#include "app/ui/app_theme.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "app/ui/app_fonts.h"

namespace lumora {

namespace {

constexpr const char* kThemeProperty = "lumoraAppTheme";

struct Families {
  QStringList display;
  QStringList text;
};

// Each list names families for both scripts, so text that mixes Latin and Arabic still finds a
// listed font; the language decides their order.
Families familiesFor(bool arabic) {
  if (arabic) {
    return {{fonts::kCairo, fonts::kBricolage, fonts::kPlexSansArabic},
            {fonts::kPlexSansArabic, fonts::kPlusJakarta, fonts::kCairo}};
  }
  return {{fonts::kBricolage, fonts::kCairo, fonts::kPlexSansArabic},
          {fonts::kPlusJakarta, fonts::kPlexSansArabic, fonts::kCairo}};
}

}  // namespace

// Line height and colour are not carried by the QFont, so code that paints with it has to apply
// them itself. A size of 16 becomes 12 points.
QFont TextStyle::font() const {
  QFont f;
  f.setFamilies(families);
  // Sizes are logical pixels; Qt's points are 1/72 inch at 96 logical dots per inch.
  f.setPointSizeF(size * 0.75);
  f.setWeight(static_cast<QFont::Weight>(weight));
  // Tests whether a value is present, not whether it is zero: an explicit 0 is still applied,
  // while an empty optional leaves the font's spacing alone.
  if (letterSpacing) {
    f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
  }
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

TextStyle TextStyle::withColor(QRgb c) const {
  TextStyle s = *this;
  s.color = c;
  return s;
}

TextStyle TextStyle::withSize(double value) const {
  TextStyle s = *this;
  s.size = value;
  return s;
}

TextStyle TextStyle::withWeight(int w) const {
  TextStyle s = *this;
  s.weight = w;
  return s;
}

// Keeps the lower-cased part before the first separator and then maps it: "iw_IL.UTF-8" becomes
// "iw" and then "he". An empty name stays empty.
QString canonicalLanguageCode(const QString& localeName) {
  QString code = localeName.trimmed().toLower();
  for (qsizetype i = 0; i < code.size(); ++i) {
    if (code[i] == u'_' || code[i] == u'-' || code[i] == u'.' || code[i] == u'@') {
      code.truncate(i);
      break;
    }
  }
  // Deprecated ISO 639 codes and their current forms.
  static const std::pair<const char*, const char*> kDeprecated[] = {
      {"iw", "he"}, {"in", "id"},  {"ji", "yi"}, {"jw", "jv"},
      {"mo", "ro"}, {"tl", "fil"}, {"sh", "sr"}, {"no", "nb"},
  };
  // One lookup is enough, because none of the replacement codes is itself listed as deprecated.
  for (const auto& [old, current] : kDeprecated) {
    if (code == QLatin1String(old)) {
      return QString::fromLatin1(current);
    }
  }
  return code;
}

// Compares the whole language part, so "ar_EG" and "AR-sa" match while "arz" does not.
bool isArabicLocaleName(const QString& localeName) {
  return canonicalLanguageCode(localeName) == QLatin1String("ar");
}

bool isArabicLocale(const QLocale& locale) {
  return locale.language() == QLocale::Arabic;
}

TextTheme buildTextTheme(bool arabic, bool dark, QRgb primary, QRgb secondary) {
  const Families fam = familiesFor(arabic);
  // Latin spacing; Arabic sets 0 wherever Latin sets a value.
  auto spacing = [arabic](double latin) -> std::optional<double> { return arabic ? 0.0 : latin; };
  auto style = [](const QStringList& families, double size, int weight, double height,
                  std::optional<double> letterSpacing, QRgb color) {
    TextStyle s;
    s.families = families;
    s.size = size;
    s.weight = weight;
    s.height = height;
    s.letterSpacing = letterSpacing;
    s.color = color;
    return s;
  };
  // Dark body text gets 0.16 pixels of extra spacing, but spacing() turns that back into 0 for
  // Arabic, whose joined letters would be pulled apart.
  const double bodySpacing = dark ? 0.16 : 0.0;
  TextTheme t;
  // The spacing tightens with size: -1.68 at 48 is -3.5 % of the size, -0.48 at 24 is -2 % and
  // -0.24 at 16 is -1.5 %. A changed size needs its spacing worked out again by hand.
  t.displayLarge = style(fam.display, 48, 700, 1.08, spacing(-1.68), primary);
  t.displayMedium = style(fam.display, 34, 700, 1.15, spacing(-1.02), primary);
  t.headlineLarge = style(fam.display, 30, 700, 1.18, spacing(-0.9), primary);
  t.headlineMedium = style(fam.display, 24, 700, 1.25, spacing(-0.48), primary);
  t.headlineSmall = style(fam.display, 20, 700, 1.28, spacing(-0.4), primary);
  t.titleLarge = style(fam.display, 20, 700, 1.28, spacing(-0.4), primary);
  t.titleMedium = style(fam.display, 16, 700, 1.35, spacing(-0.24), primary);
  t.titleSmall = style(fam.text, 14, 600, 1.4, std::nullopt, primary);
  t.bodyLarge = style(fam.text, 16, 400, 1.65, spacing(bodySpacing), primary);
  t.bodyMedium = style(fam.text, 15, 400, 1.65, spacing(bodySpacing), secondary);
  t.bodySmall = style(fam.text, 13, 400, 1.5, std::nullopt, secondary);
  t.labelLarge = style(fam.text, 14, 600, 1.4, std::nullopt, primary);
  t.labelMedium = style(fam.text, 12, 600, 1.35, std::nullopt, secondary);
  // The monospace family replaces the first text family and the others stay as fallbacks: Plex
  // Mono, Plex Sans Arabic, Cairo for Latin, and Plex Mono, Plus Jakarta, Cairo for Arabic.
  QStringList mono{fonts::kPlexMono};
  mono.append(fam.text.mid(1));
  t.labelSmall = style(mono, 11, 500, 1.4, std::nullopt, secondary);
  t.labelSmall.tabularFigures = true;
  return t;
}

AppTheme buildAppTheme(Brightness brightness, const QLocale& locale) {
  const bool dark = brightness == Brightness::dark;
  const bool arabic = isArabicLocale(locale);
  const AppPalette& p = dark ? AppPalette::dark : AppPalette::light;

  AppTheme theme;
  theme.brightness = brightness;
  theme.arabic = arabic;
  theme.textTheme = buildTextTheme(arabic, dark, p.textPrimary, p.textSecondary);
  const TextTheme& tt = theme.textTheme;

  ColorScheme& cs = theme.colorScheme;
  cs.brightness = brightness;
  cs.primary = p.accent;
  cs.onPrimary = p.onAccent;
  cs.primaryContainer = p.accentSoft;
  cs.onPrimaryContainer = dark ? p.accent : p.accentStrong;
  cs.secondary = p.info;
  cs.onSecondary = dark ? 0xFF0B1221 : 0xFFFFFFFF;
  cs.secondaryContainer = p.infoSoft;
  cs.error = p.danger;
  cs.onError = 0xFFFFFFFF;
  cs.surface = p.surface;
  cs.onSurface = p.textPrimary;
  cs.surfaceContainerLowest = p.background;
  cs.surfaceContainerLow = p.surfaceMuted;
  cs.surfaceContainer = p.surface;
  cs.surfaceContainerHigh = p.surfaceRaised;
  cs.surfaceContainerHighest = p.surfaceHighlight;
  cs.outline = p.border;
  cs.outlineVariant = p.borderStrong;
  cs.onSurfaceVariant = dark ? 0xFFCAC4D0 : 0xFF49454F;
  cs.tertiaryContainer = dark ? 0xFF633B48 : 0xFFFFD8E4;
  cs.onTertiaryContainer = dark ? 0xFFFFD8E4 : 0xFF31111D;
  cs.onInverseSurface = dark ? 0xFF313033 : 0xFFF4EFF4;

  theme.useMaterial3 = true;
  theme.scaffoldBackground = p.background;
  theme.primaryColor = p.accent;
  theme.fontFamilies = familiesFor(arabic).text;
  theme.palette = p;

  ComponentThemes& c = theme.components;
  c.divider.color = p.border;
  c.card.color = p.surface;
  c.card.side = {p.border, 1};
  c.dialog.color = p.surface;
  c.dialog.side = {p.border, 1};
  c.appBar.background = p.surface;
  c.appBar.foreground = p.textPrimary;
  c.appBar.bottom = {p.border, 1};
  c.appBar.title = tt.titleMedium;
  c.input.fill = p.surfaceMuted;
  c.input.enabled = {p.border, 1};
  c.input.focused = {p.focusRing, 2};
  c.input.error = {p.danger, 1};
  c.input.focusedError = {p.danger, 2};
  // The values fill ButtonTheme by position: background, foreground, side, horizontal and vertical
  // padding, radius, text. Reordering its fields could shift them silently. The fields after text
  // keep their defaults, such as a minimum height of 40.
  c.filled = {p.accent, p.onAccent, {}, 16, 12, 6, tt.labelLarge};
  c.outlined = {p.surfaceMuted, p.textPrimary, {p.border, 1}, 16, 12, 6, tt.labelLarge};
  c.text = {0, accentText(p), {}, 12, 8, 6, tt.labelLarge};
  c.chip.background = p.surfaceMuted;
  c.chip.selected = p.accentSoft;
  c.chip.side = {p.border, 1};
  c.chip.label = tt.labelMedium;
  // Dark in both themes, because the message text is white in both; qpalette reuses the colour
  // behind its white tooltip text.
  c.snackBar.background = dark ? 0xFF18233B : 0xFF0B1221;
  c.snackBar.content = tt.bodySmall.withColor(0xFFFFFFFF);
  return theme;
}

AppTheme buildLightTheme(const QLocale& locale) {
  return buildAppTheme(Brightness::light, locale);
}

AppTheme buildDarkTheme(const QLocale& locale) {
  return buildAppTheme(Brightness::dark, locale);
}

TextStyle monoNumberStyle(QRgb color, double size, int weight,
                          std::optional<double> letterSpacing) {
  TextStyle s;
  s.families = {fonts::kPlexMono, fonts::kPlexSansArabic, fonts::kCairo};
  s.size = size;
  s.weight = weight;
  s.height = 1.5;
  s.letterSpacing = letterSpacing;
  s.color = color;
  s.tabularFigures = true;
  return s;
}

QPalette AppTheme::qpalette() const {
  const AppPalette p = paletteOfTheme(*this);
  QPalette q;
  const QColor bg = QColor::fromRgba(p.background);
  const QColor text = QColor::fromRgba(p.textPrimary);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    q.setColor(group, QPalette::Window, bg);
    q.setColor(group, QPalette::WindowText, text);
    q.setColor(group, QPalette::Base, QColor::fromRgba(p.surfaceMuted));
    q.setColor(group, QPalette::AlternateBase, QColor::fromRgba(p.surface));
    q.setColor(group, QPalette::Text, text);
    q.setColor(group, QPalette::PlaceholderText, QColor::fromRgba(p.textSecondary));
    q.setColor(group, QPalette::Button, QColor::fromRgba(p.surfaceMuted));
    q.setColor(group, QPalette::ButtonText, text);
    q.setColor(group, QPalette::Highlight, QColor::fromRgba(p.accent));
    q.setColor(group, QPalette::HighlightedText, QColor::fromRgba(p.onAccent));
    q.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(components.snackBar.background));
    q.setColor(group, QPalette::ToolTipText, QColor(Qt::white));
    q.setColor(group, QPalette::Link, QColor::fromRgba(accentText(p)));
    q.setColor(group, QPalette::Mid, QColor::fromRgba(p.border));
  }
  // Must follow the loop, which writes the normal text colour into the disabled group as well.
  q.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(p.textSecondary));
  q.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(p.textSecondary));
  return q;
}

QFont AppTheme::defaultFont() const {
  QFont f = textTheme.bodyMedium.font();
  // Dark Latin body text carries 0.16 pixels of spacing; it is reset here so Qt's own widgets are
  // spaced alike in both brightnesses.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

void setAppTheme(QWidget* widget, const AppTheme& theme) {
  auto shared = std::make_shared<const AppTheme>(theme);
  // The property goes in first: setting the palette and font sends change events, and a handler
  // that calls appThemeOf then already finds the new theme.
  widget->setProperty(kThemeProperty, QVariant::fromValue(shared));
  widget->setPalette(theme.qpalette());
  widget->setFont(theme.defaultFont());
  widget->setLayoutDirection(theme.arabic ? Qt::RightToLeft : Qt::LeftToRight);
}

void setAppThemeOverlay(QWidget* widget, const AppTheme& theme) {
  widget->setProperty(kThemeProperty, QVariant::fromValue(std::make_shared<const AppTheme>(theme)));
}

// The reference points into the object held by the widget's property, so it lasts until that theme
// is replaced or the widget is destroyed; copy what must live longer. A null widget gets the
// fallback. The climb passes window borders, so a dialog finds its parent's theme.
const AppTheme& appThemeOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kThemeProperty);
    if (v.isValid()) {
      const auto theme = v.value<std::shared_ptr<const AppTheme>>();
      if (theme) {
        return *theme;
      }
    }
  }
  // Built once, at the first lookup that finds no theme, with a fixed English locale so the system
  // language has no influence.
  static const AppTheme fallback = buildLightTheme(QLocale(QLocale::English));
  return fallback;
}

// Without a stored palette colorScheme.brightness decides, not the theme's own brightness field,
// so a theme put together by hand must set both alike.
AppPalette paletteOfTheme(const AppTheme& theme) {
  if (theme.palette) {
    return *theme.palette;
  }
  return theme.colorScheme.brightness == Brightness::dark ? AppPalette::dark : AppPalette::light;
}

AppPalette appPaletteOf(const QWidget* widget) {
  return paletteOfTheme(appThemeOf(widget));
}

}  // namespace lumora
