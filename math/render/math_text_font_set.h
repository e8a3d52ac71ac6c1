// The laid-out text that painting shares between formulas, one set per text font families:
// text runs laid out as platform paragraphs (kept for the life of the set) and one-glyph
// runs of the registered math fonts (the 2048 most recently drawn).
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "math/layout/layout_types.h"
#include "math/layout/lru_cache.h"
#include "math/layout/text_measurer.h"

namespace karvex {

// A text run laid out on one line at the measuring size: draw its glyph runs scaled by
// scale, with the baseline at the drawing position.
struct TextRunParagraph {
  QList<QGlyphRun> glyphRuns;  // positions relative to the baseline's left end
  double scale = 1;            // from the layout size to the drawn pixel size
  double width = 0;            // in drawn pixels
  double baseline = 0;         // distance from the top to the alphabetic baseline, drawn pixels
};

// One glyph of a registered math font at a pixel size, its baseline at (0, 0).
struct GlyphParagraph {
  QGlyphRun run;
};

class GlyphParagraphCache {
 public:
  static constexpr std::size_t kCapacity = 2048;

  struct Key {
    const void* face;
    std::uint32_t codePoint;
    double pixelSize;
    std::uint32_t argb;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // The cached paragraph (now the most recently used), or null.
  std::shared_ptr<const GlyphParagraph> find(const Key& key);
  // Stores a new paragraph, releasing the least recently used beyond the capacity.
  void insert(const Key& key, std::shared_ptr<const GlyphParagraph> paragraph);
  std::size_t size() const { return map_.size(); }
  bool contains(const Key& key) { return map_.find(key) != nullptr; }
  // The font at the pixel size, one per face and size so that neighbouring glyphs share it
  // (a few dozen sizes are kept).
  QRawFont fontAt(const void* face, const QRawFont& font, double pixelSize);

 private:
  InsertionOrderedMap<Key, std::shared_ptr<const GlyphParagraph>, KeyHash> map_;
  std::map<std::pair<const void*, double>, QRawFont> sizedFonts_;
};

class TextFontSet {
 public:
  explicit TextFontSet(TextMeasurer& measurer);
  TextFontSet(const TextFontSet&) = delete;
  TextFontSet& operator=(const TextFontSet&) = delete;

  TextMeasurer& measurer() const { return *measurer_; }
  const MathTextFontFamilies& families() const { return measurer_->families(); }
  GlyphParagraphCache& glyphParagraphs() { return glyphParagraphs_; }

  // The paragraph of a text run; laid out and kept on a miss. direction: true right to left,
  // false left to right, unset from the text.
  const TextRunParagraph& textRunParagraph(const std::u16string& text, const TextFontSpec& spec,
                                           double pixelSize, const QColor& color,
                                           std::optional<bool> direction);
  std::size_t textRunCount() const { return textRuns_.size(); }

 private:
  struct RunKey {
    std::u16string text;
    TextFontSpec spec;
    double pixelSize;
    std::uint32_t argb;
    std::optional<bool> direction;
    friend bool operator==(const RunKey&, const RunKey&) = default;
  };
  struct RunKeyHash {
    std::size_t operator()(const RunKey& key) const;
  };

  TextMeasurer* measurer_;
  std::unordered_map<RunKey, TextRunParagraph, RunKeyHash> textRuns_;
  GlyphParagraphCache glyphParagraphs_;
};

// The process-wide set of the families, made on first use (which also registers the
// engine's notices). Needs the Qt text measurer installed.
std::shared_ptr<TextFontSet> textFontSetFor(const MathTextFontFamilies& families);

// Lays a text run out as one line of the view's text fonts, never wrapping.
TextRunParagraph layoutTextRunParagraph(const std::u16string& text, const TextFontSpec& spec,
                                        const MathTextFontFamilies& families, double pixelSize,
                                        std::optional<bool> direction);

}  // namespace karvex
