// Math fonts made drawable through the platform text engine: each font is rebuilt on a
// worker into a file whose cmap reaches every glyph id (font_rebuild.h) and loaded as a raw
// font. Until that has happened, and for good when it fails, glyphs are drawn as outlines.
//
// Everything here except the rebuild itself is touched on the UI thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "math/render/font/font_rebuild.h"

namespace karvex {

class MathFontFace;

// Changes once each time a math font family finishes loading; render boxes listen to it.
class MathFontLoadCounter : public QObject {
  Q_OBJECT

 public:
  static MathFontLoadCounter& instance();
  int count() const { return count_; }
  void increment();

 signals:
  void changed(int count);

 private:
  MathFontLoadCounter() = default;
  int count_ = 0;
};

struct MathFontRegistration {
  QString familyName;  // "karvex_math_N", unique in the process
  int glyphCount = 0;  // numGlyphs of 'maxp'
  bool loaded = false;
  QRawFont rawFont;        // valid once loaded; pixel size 1, no hinting
  QFuture<void> loadDone;  // finishes when the attempt has ended, never with an error
  QString faceName;        // for the log line of a failed load

  // Whether glyph g is drawn through the family: 0xF0000 + g in it.
  bool drawsGlyph(std::uint32_t glyph) const {
    return loaded && glyph >= 1 && glyph < static_cast<std::uint32_t>(glyphCount) &&
           kGlyphAccessBase + glyph <= kGlyphAccessLast;
  }
};

// The face's registration, created and started on the first request. Faces whose fonts
// share the data and the 'head' offset (variation instances) share one.
std::shared_ptr<MathFontRegistration> mathFontRegistrationOf(MathFontFace& face);

// Fills the name and glyph count and starts the load: without a request the registration
// stays unloaded and is done at once. A failure is logged once and never retried.
void registerMathFont(const std::shared_ptr<MathFontRegistration>& registration,
                      std::optional<FontRebuildRequest> request);

}  // namespace karvex
