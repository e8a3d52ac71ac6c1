// The style of a text span: every field optional, unset fields inherit from the enclosing
// span (or, when inherit is off, take the defaults).
#pragma once

#include <QFont>
#include <QRgb>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lumora {
struct TextStyle;
}

namespace velmark {

enum class TextDecoration : std::uint8_t {
  none = 0,
  underline = 1,
  lineThrough = 2,
};
inline TextDecoration operator|(TextDecoration a, TextDecoration b) {
  return static_cast<TextDecoration>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool hasDecoration(TextDecoration set, TextDecoration one) {
  return (static_cast<int>(set) & static_cast<int>(one)) != 0;
}

struct SpanStyle {
  bool inherit = true;
  std::optional<QRgb> color;
  std::optional<QRgb> backgroundColor;
  // The family first, then its fallbacks. Asset-path names ("packages/velmark/...") are
  // mapped to registered families when the font is made.
  std::optional<QStringList> families;
  std::optional<double> fontSize;
  std::optional<int> fontWeight;
  std::optional<bool> italic;
  std::optional<double> letterSpacing;
  // Line height as a factor of the font size.
  std::optional<double> height;
  std::optional<TextDecoration> decoration;
  std::optional<QRgb> decorationColor;

  // Fields set in other replace those here.
  SpanStyle merge(const SpanStyle& other) const;
  // This style over a resolved parent: the parent's fields fill the unset ones when
  // inherit is on, the defaults when it is off.
  SpanStyle resolvedOver(const SpanStyle& parent) const;

  SpanStyle withColor(QRgb c) const;
  SpanStyle withFontSize(double s) const;
  SpanStyle withWeight(int w) const;

  // Every field set: the app's style converted.
  static SpanStyle fromAppStyle(const lumora::TextStyle& style);
  // The defaults of an unstyled text: 14 px, weight 400, black, line height 1.
  static const SpanStyle& fallback();

  friend bool operator==(const SpanStyle&, const SpanStyle&) = default;
};

// The font of a resolved style at a text scale. Asset-path family names are mapped.
QFont fontOfStyle(const SpanStyle& style, double textScale);
// A font's size in logical pixels, as fontOfStyle was given it.
double fontPixelSize(const QFont& font);

}  // namespace velmark
