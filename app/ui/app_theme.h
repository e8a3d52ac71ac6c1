#pragma once

#include <QFont>
#include <QLocale>
#include <QMetaType>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "app/ui/app_palette.h"

class QWidget;

namespace lumora {

enum class Brightness { light, dark };

// One text role: families (first the family, then its fallbacks), size and letter spacing in
// logical pixels, line height as a factor of the size. Qt 6.4 cannot switch on OpenType
// features, so the tabular-figures request is recorded but not applied; IBM Plex Mono's figures
// are of equal width by design.
struct TextStyle {
  QStringList families;
  double size = 14;
  int weight = 400;
  double height = 1.4;
  std::optional<double> letterSpacing;  // nothing: the toolkit's own spacing
  QRgb color = 0xFF000000;
  bool tabularFigures = false;

  QFont font() const;
  QColor qcolor() const { return QColor::fromRgba(color); }
  TextStyle withColor(QRgb c) const;
  TextStyle withSize(double s) const;
  TextStyle withWeight(int w) const;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextTheme {
  TextStyle displayLarge, displayMedium;
  std::optional<TextStyle> displaySmall;  // left to the toolkit
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;
};

struct ColorScheme {
  Brightness brightness = Brightness::light;
  QRgb primary, onPrimary, primaryContainer, onPrimaryContainer;
  QRgb secondary, onSecondary, secondaryContainer;
  QRgb error, onError;
  QRgb surface, onSurface;
  QRgb surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QRgb outline, outlineVariant;
  // Roles the app leaves at the Material 3 baseline.
  QRgb onSurfaceVariant, tertiaryContainer, onTertiaryContainer, onInverseSurface;
};

struct BorderSide {
  QRgb color = 0;
  double width = 0;
};

struct ButtonTheme {
  QRgb background = 0;  // 0: transparent
  QRgb foreground = 0;
  BorderSide side;
  double paddingH = 16, paddingV = 12;
  double radius = 6;
  TextStyle text;
  double minHeight = 40;
  bool fullWidth = false;  // takes the full width it is given
  // Colours while disabled; without them the whole button is drawn at 38 % opacity.
  std::optional<QRgb> disabledBackground = std::nullopt;
  std::optional<QRgb> disabledForeground = std::nullopt;
};

struct InputTheme {
  QRgb fill;
  double contentPadding = 14;  // start and end
  double contentPaddingV = 14;
  std::optional<TextStyle> hint = std::nullopt;
  std::optional<QRgb> iconColor = std::nullopt;  // leading and trailing icons
  int errorMaxLines = 1;
  double radius = 8;
  BorderSide enabled, focused, error, focusedError;
  bool floatingLabelStart = true;
  bool dense = false;
};

struct ComponentThemes {
  struct {
    QRgb color;
    double thickness = 1, space = 1;
  } divider;
  struct {
    QRgb color;
    double radius = 12;
    BorderSide side;
  } card, dialog;
  struct {
    QRgb background, foreground;
    BorderSide bottom;
    TextStyle title;
  } appBar;
  InputTheme input;
  ButtonTheme filled, outlined, text;
  struct {
    QRgb background, selected;
    BorderSide side;
    double radius = 6;
    TextStyle label;
  } chip;
  struct {
    double radius = 8;
    QRgb background;
    TextStyle content;
  } snackBar;
};

// The toolkit theme of one brightness and one language.
struct AppTheme {
  Brightness brightness = Brightness::light;
  bool arabic = false;
  bool useMaterial3 = true;
  QRgb scaffoldBackground = 0;
  QRgb primaryColor = 0;
  QStringList fontFamilies;           // the text family with its fallbacks
  std::optional<AppPalette> palette;  // the theme's only extension
  ColorScheme colorScheme;
  TextTheme textTheme;
  ComponentThemes components;

  bool isDark() const { return brightness == Brightness::dark; }
  // A palette for Qt's own widgets (labels, scroll bars, tooltips).
  QPalette qpalette() const;
  // The default font: the text family at body size.
  QFont defaultFont() const;
};

// The language code with deprecated codes mapped to their current ones ("iw" to "he").
QString canonicalLanguageCode(const QString& localeName);
bool isArabicLocale(const QLocale& locale);
bool isArabicLocaleName(const QString& localeName);

TextTheme buildTextTheme(bool arabic, bool dark, QRgb primary, QRgb secondary);
AppTheme buildAppTheme(Brightness brightness, const QLocale& locale);
AppTheme buildLightTheme(const QLocale& locale);
AppTheme buildDarkTheme(const QLocale& locale);

// Figures: IBM Plex Mono with its fallbacks and tabular figures, line height 1.5.
TextStyle monoNumberStyle(QRgb color, double size, int weight = 500,
                          std::optional<double> letterSpacing = std::nullopt);

// Carries a theme on a widget; views below it read it with appThemeOf.
void setAppTheme(QWidget* widget, const AppTheme& theme);
// Carries a theme on a widget without touching its palette, font or direction, which keep
// following its parent: for a theme that differs from the one around it in its component
// settings only.
void setAppThemeOverlay(QWidget* widget, const AppTheme& theme);
// The theme in force at the widget: the nearest one set on it or an ancestor, else the light
// English theme.
const AppTheme& appThemeOf(const QWidget* widget);
// The palette of that theme; without the extension, the built-in set of its brightness.
AppPalette appPaletteOf(const QWidget* widget);
AppPalette paletteOfTheme(const AppTheme& theme);

}  // namespace lumora

Q_DECLARE_METATYPE(std::shared_ptr<const lumora::AppTheme>)
