/*
 * Holds the dark and light colour sets, blends one set into another and measures how well text
 * reads on a background. Blending walks the colours by index through a table of member pointers,
 * so no colour has to be named there. The contrast measure then decides which accent can serve as
 * text. The two sets are constant and the functions keep no state between calls.
 */
#include "app/ui/app_palette.h"

#include <algorithm>
#include <cmath>

namespace lumora {

const AppPalette AppPalette::dark{
    0xFF0B1221, 0xFF131C31, 0xFF0E172A, 0xFF1B2844, 0xFF18233B, 0xFF23304A, 0xFF334466, 0xFFF8FAFC,
    0xFF94A3B8, 0xFFF59E0B, 0xFF0B1221, 0xFFB85D00, 0x29F59E0B, 0xFFF59E0B, 0xFF38BDF8, 0x2438BDF8,
    0xFF34D399, 0x38057A55, 0xFFFB7185, 0x38C81E3A, 0xFF1E293B, 0xFF2D3F5F,
};

const AppPalette AppPalette::light{
    0xFFF7F8FB, 0xFFFFFFFF, 0xFFF7F8FB, 0xFFEEF2FF, 0xFFFFFFFF, 0xFFE2E6F0, 0xFFCBD5E1, 0xFF0B1221,
    0xFF525E75, 0xFFB85D00, 0xFFFFFFFF, 0xFF8C4400, 0xFFFEF5E7, 0xFF1B4DFF, 0xFF0369A1, 0xFFE0F2FE,
    0xFF057A55, 0xFFE7F6F4, 0xFFC81E3A, 0xFFFEF2F2, 0xFFE2E6F0, 0xFFEEF2FF,
};

namespace {

// Entry i must point to the i-th field of the struct. A new field needs an entry here and a higher
// kColourCount, since an entry left out would be a null member pointer.
constexpr QRgb AppPalette::*kFields[AppPalette::kColourCount] = {
    &AppPalette::background,    &AppPalette::surface,
    &AppPalette::surfaceMuted,  &AppPalette::surfaceHighlight,
    &AppPalette::surfaceRaised, &AppPalette::border,
    &AppPalette::borderStrong,  &AppPalette::textPrimary,
    &AppPalette::textSecondary, &AppPalette::accent,
    &AppPalette::onAccent,      &AppPalette::accentStrong,
    &AppPalette::accentSoft,    &AppPalette::focusRing,
    &AppPalette::info,          &AppPalette::infoSoft,
    &AppPalette::success,       &AppPalette::successSoft,
    &AppPalette::danger,        &AppPalette::dangerSoft,
    &AppPalette::skeletonBase,  &AppPalette::skeletonHighlight,
};

}  // namespace

// The index is not checked, so it must lie in 0 to 21.
QRgb AppPalette::at(int index) const {
  return this->*kFields[index];
}

QRgb& AppPalette::at(int index) {
  return this->*kFields[index];
}

namespace {

// Rounds to the nearest step and clamps, so a t outside 0 to 1 stays within the channel: 11 to 247
// gives 129 at 0.5, and 255 instead of 365 at 1.5.
int lerpChannel(int a, int b, double t) {
  return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

}  // namespace

QRgb lerpColour(QRgb a, QRgb b, double t) {
  return qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
               lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t));
}

AppPalette lerpAppPalette(const AppPalette& a, const AppPalette& b, double t) {
  AppPalette out = a;
  for (int i = 0; i < AppPalette::kColourCount; ++i) {
    out.at(i) = lerpColour(a.at(i), b.at(i), t);
  }
  return out;
}

AppPalette lerpAppPalette(const AppPalette& a, const AppPalette* b, double t) {
  return b ? lerpAppPalette(a, *b, t) : a;
}

double contrastRatio(QRgb text, QRgb background) {
  const auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const auto luminance = [&](int r, int g, int b) {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  // At alpha 0 the text takes on the background's colour and the ratio becomes 1.
  const double a = qAlpha(text) / 255.0;
  const auto over = [a](int f, int b) { return int(std::lround(f * a + b * (1 - a))); };
  const double fg =
      luminance(over(qRed(text), qRed(background)), over(qGreen(text), qGreen(background)),
                over(qBlue(text), qBlue(background)));
  const double bg = luminance(qRed(background), qGreen(background), qBlue(background));
  // The larger luminance goes on top, so light on dark equals dark on light. The 0.05 keeps the
  // divisor above zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(fg, bg) + 0.05) / (std::min(fg, bg) + 0.05);
}

QRgb accentText(const AppPalette& palette) {
  // Both surfaces must pass. The dark palette's accent gives about 8.7 and 6.8, so it is kept.
  const bool reads = contrastRatio(palette.accent, palette.background) >= 4.5 &&
                     contrastRatio(palette.accent, palette.surfaceHighlight) >= 4.5;
  return reads ? palette.accent : palette.accentStrong;
}

}  // namespace lumora
