/*
 * Combines partly filled span styles into resolved ones and turns those into fonts. A style is
 * laid over its parent with resolvedOver, which fills the gaps from the parent or from the
 * fallback, and fontOfStyle then makes the QFont at a text scale. The functions return new values
 * and leave their inputs unchanged.
 */
#include "app/content/view/span_style.h"

#include "app/content/view/velmark_fonts.h"
#include "app/ui/app_theme.h"

namespace velmark {

namespace {

template <class T>
void take(std::optional<T>& into, const std::optional<T>& from) {
  // An unset field never clears a set one; to remove a decoration a style must set it to none.
  if (from) {
    into = from;
  }
}

}  // namespace

SpanStyle SpanStyle::merge(const SpanStyle& o) const {
  SpanStyle s = *this;
  s.inherit = inherit && o.inherit;
  take(s.color, o.color);
  take(s.backgroundColor, o.backgroundColor);
  take(s.families, o.families);
  take(s.fontSize, o.fontSize);
  take(s.fontWeight, o.fontWeight);
  take(s.italic, o.italic);
  take(s.letterSpacing, o.letterSpacing);
  take(s.height, o.height);
  take(s.decoration, o.decoration);
  take(s.decorationColor, o.decorationColor);
  return s;
}

SpanStyle SpanStyle::resolvedOver(const SpanStyle& parent) const {
  // Over a red 14 px parent, a style that sets only size 20 resolves to red at 20, or to black at
  // 20 with inherit off.
  SpanStyle base = inherit ? parent : fallback();
  // The background and decoration of a parent reach its children, as they paint the same
  // stretch; a child's own values win.
  SpanStyle s = base.merge(*this);
  // The flag takes part in operator==, so resetting it lets styles that resolve to the same values
  // compare equal.
  s.inherit = true;
  return s;
}

SpanStyle SpanStyle::withColor(QRgb c) const {
  SpanStyle s = *this;
  s.color = c;
  return s;
}

SpanStyle SpanStyle::withFontSize(double size) const {
  SpanStyle s = *this;
  s.fontSize = size;
  return s;
}

SpanStyle SpanStyle::withWeight(int w) const {
  SpanStyle s = *this;
  s.fontWeight = w;
  return s;
}

SpanStyle SpanStyle::fromAppStyle(const lumora::TextStyle& style) {
  SpanStyle s;
  s.inherit = false;
  s.color = style.color;
  // Zero has alpha 0, a transparent background. Together with inherit off, nothing of an enclosing
  // style shows through.
  s.backgroundColor = 0;
  s.families = style.families;
  s.fontSize = style.size;
  s.fontWeight = style.weight;
  s.italic = false;
  s.letterSpacing = style.letterSpacing.value_or(0);
  s.height = style.height;
  s.decoration = TextDecoration::none;
  s.decorationColor = style.color;
  return s;
}

const SpanStyle& SpanStyle::fallback() {
  static const SpanStyle s = [] {
    // height and decorationColor stay unset here, so they can still be empty in a resolved style.
    SpanStyle f;
    f.color = 0xFF000000;
    f.backgroundColor = 0;
    f.families = QStringList{};
    f.fontSize = 14;
    f.fontWeight = 400;
    f.italic = false;
    f.letterSpacing = 0;
    f.decoration = TextDecoration::none;
    return f;
  }();
  return s;
}

double fontPixelSize(const QFont& font) {
  // pixelSize is -1 for a font set in points. 14 px is stored as 10.5 points, and 10.5 / 0.75
  // gives 14 again.
  return font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF() / 0.75;
}

QFont fontOfStyle(const SpanStyle& style, double textScale) {
  QFont f;
  if (style.families && !style.families->isEmpty()) {
    f.setFamilies(registeredFamilies(*style.families));
  }
  // Sizes are logical pixels; Qt's points are 1/72 inch at 96 logical dots per inch.
  f.setPointSizeF(std::max(0.01, style.fontSize.value_or(14) * textScale * 0.75));
  // QFont takes weights from 1 to 1000, and the size above is kept over zero because Qt refuses a
  // point size of zero or less.
  f.setWeight(static_cast<QFont::Weight>(std::clamp(style.fontWeight.value_or(400), 1, 1000)));
  f.setItalic(style.italic.value_or(false));
  if (style.letterSpacing && *style.letterSpacing != 0) {
    f.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
  }
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace velmark
