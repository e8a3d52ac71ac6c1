#pragma once

#include <QColor>
#include <QRgb>

namespace lumora {

// The 22 brand colours every own screen draws with; one set per brightness.
struct AppPalette {
  QRgb background;
  QRgb surface;
  QRgb surfaceMuted;
  QRgb surfaceHighlight;
  QRgb surfaceRaised;
  QRgb border;
  QRgb borderStrong;
  QRgb textPrimary;
  QRgb textSecondary;
  QRgb accent;
  QRgb onAccent;
  QRgb accentStrong;
  QRgb accentSoft;
  QRgb focusRing;
  QRgb info;
  QRgb infoSoft;
  QRgb success;
  QRgb successSoft;
  QRgb danger;
  QRgb dangerSoft;
  QRgb skeletonBase;
  QRgb skeletonHighlight;

  static const AppPalette dark;
  static const AppPalette light;

  static constexpr int kColourCount = 22;
  // The colours in field order.
  QRgb at(int index) const;
  QRgb& at(int index);

  static QColor color(QRgb argb) { return QColor::fromRgba(argb); }

  friend bool operator==(const AppPalette&, const AppPalette&) = default;
};

// One colour between two, channel by channel, at t (0 gives a, 1 gives b).
QRgb lerpColour(QRgb a, QRgb b, double t);
// Interpolates every colour channel by channel at t (0 gives a, 1 gives b).
AppPalette lerpAppPalette(const AppPalette& a, const AppPalette& b, double t);
// With another kind of extension (nothing here), the first palette unchanged.
AppPalette lerpAppPalette(const AppPalette& a, const AppPalette* b, double t);

// The contrast ratio of two colours (1 to 21) by their relative luminance; a translucent
// `text` is first laid over the opaque `background`.
double contrastRatio(QRgb text, QRgb background);

// The accent as a colour of text: the accent itself where it reads at 4.5:1 on the page
// background and on the most tinted container, else the deeper accent (the light palette's
// accent reaches only 4.3:1 on its background).
QRgb accentText(const AppPalette& palette);

}  // namespace lumora
