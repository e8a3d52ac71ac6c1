// Text runs measured once per (text, font spec) for the life of the process, through a
// platform backend injected by the renderer (tests inject a fake).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/layout/layout_types.h"

namespace karvex {

// The family names of the four text fonts of the math view.
struct MathTextFontFamilies {
  std::u16string roman = u"packages/karvex_view/LatinModernRoman";
  std::u16string sans = u"packages/karvex_view/LatinModernSans";
  std::u16string mono = u"packages/karvex_view/LatinModernMono";
  std::u16string romanCaps = u"packages/karvex_view/LatinModernRomanCaps";
  std::vector<std::u16string> fallback;

  friend bool operator==(const MathTextFontFamilies&, const MathTextFontFamilies&) = default;
  // The family a spec selects: roman caps for small caps, else by the spec's family.
  const std::u16string& familyFor(const TextFontSpec& spec) const;
};
std::size_t hashValue(const MathTextFontFamilies& families);

// Width, ascent and descent of a text at font size 1.
struct TextMetrics {
  double width = 0;
  double ascent = 0;
  double descent = 0;
};

// Lays a text out as a one-line paragraph of the platform text engine.
class TextMeasureBackend {
 public:
  virtual ~TextMeasureBackend() = default;
  virtual TextMetrics measureText(const std::u16string& text, const TextFontSpec& spec,
                                  const MathTextFontFamilies& families) = 0;
};

class TextMeasurer {
 public:
  TextMeasurer(MathTextFontFamilies families, std::shared_ptr<TextMeasureBackend> backend);

  const MathTextFontFamilies& families() const { return families_; }
  // From the cache; measured and stored on a miss.
  const TextMetrics& measureTextCached(const std::u16string& text, const TextFontSpec& spec);
  std::size_t cachedCount() const { return metrics_.size(); }

 private:
  struct Key {
    std::u16string text;
    TextFontSpec spec;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  MathTextFontFamilies families_;
  std::shared_ptr<TextMeasureBackend> backend_;
  std::unordered_map<Key, TextMetrics, KeyHash> metrics_;
};

// The backend that textMeasurerFor gives new measurers; the renderer installs it once.
void installTextMeasureBackend(std::shared_ptr<TextMeasureBackend> backend);
// The process-wide measurer of the families, made on first use; throws std::logic_error when
// no backend is installed.
TextMeasurer& textMeasurerFor(const MathTextFontFamilies& families);

}  // namespace karvex
