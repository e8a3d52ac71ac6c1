// The text measurer's platform backend: QTextLayout at pixel size 100 in the math view's
// Latin Modern text faces (roman, sans, mono and caps, with their bold and italic faces),
// registered from embedded data.
#pragma once

#include <QString>

#include "math/layout/text_measurer.h"

namespace karvex {

class QtTextMeasureBackend final : public TextMeasureBackend {
 public:
  TextMetrics measureText(const std::u16string& text, const TextFontSpec& spec,
                          const MathTextFontFamilies& families) override;
};

// The platform family of an asset family name of MathTextFontFamilies (the text faces are
// registered on first use); other names stand for themselves.
QString platformTextFamily(const std::u16string& assetFamily);

// Right to left when the first strong code point is of a right-to-left script.
bool detectRunDirection(const std::u16string& text);

// Installs the Qt backend for textMeasurerFor; needs a QGuiApplication.
void installQtTextMeasurer();

}  // namespace karvex
