/*
 * Measures text through an installed backend and remembers the results. A process-wide registry
 * holds the backend and one measurer for each distinct set of font families; textMeasurerFor finds
 * or creates the measurer, which then asks the backend only for texts and specs it has not cached.
 * A backend must be installed before the first measurer is made.
 */
#include "math/layout/text_measurer.h"

#include <stdexcept>

namespace karvex {

const std::u16string& MathTextFontFamilies::familyFor(const TextFontSpec& spec) const {
  if (spec.smallCaps)
    return romanCaps;
  switch (spec.family) {
    case TextFamily::mono:
      return mono;
    case TextFamily::sans:
      return sans;
    default:
      return roman;
  }
}

std::size_t hashValue(const MathTextFontFamilies& f) {
  const std::hash<std::u16string> h;
  std::size_t seed = h(f.roman);
  seed = hashCombine(seed, h(f.sans));
  seed = hashCombine(seed, h(f.mono));
  seed = hashCombine(seed, h(f.romanCaps));
  for (const auto& name : f.fallback)
    seed = hashCombine(seed, h(name));
  return seed;
}

TextMeasurer::TextMeasurer(MathTextFontFamilies families,
                           std::shared_ptr<TextMeasureBackend> backend)
    : families_(std::move(families)), backend_(std::move(backend)) {}

// Packs the spec into bits above the family: bold and slanted add 4 + 32. A collision costs only
// time, since keys are compared in full.
std::size_t TextMeasurer::KeyHash::operator()(const Key& key) const {
  std::size_t seed = std::hash<std::u16string>()(key.text);
  const TextFontSpec& s = key.spec;
  seed = hashCombine(seed, static_cast<std::size_t>(s.family) | (s.bold << 2) | (s.italic << 3) |
                               (s.smallCaps << 4) | (s.slanted << 5));
  return seed;
}

// The reference survives later insertions, because rehashing an unordered_map does not move its
// elements. If the backend throws, nothing is stored.
const TextMetrics& TextMeasurer::measureTextCached(const std::u16string& text,
                                                   const TextFontSpec& spec) {
  Key key{text, spec};
  auto it = metrics_.find(key);
  if (it == metrics_.end()) {
    const TextMetrics metrics = backend_->measureText(text, spec, families_);
    it = metrics_.emplace(std::move(key), metrics).first;
  }
  return it->second;
}

namespace {

struct MeasurerRegistry {
  std::shared_ptr<TextMeasureBackend> backend;
  std::vector<std::unique_ptr<TextMeasurer>> measurers;
};

MeasurerRegistry& registry() {
  static MeasurerRegistry instance;
  return instance;
}

}  // namespace

// Reaches only measurers made afterwards; existing ones hold on to the backend they were given.
void installTextMeasureBackend(std::shared_ptr<TextMeasureBackend> backend) {
  registry().backend = std::move(backend);
}

TextMeasurer& textMeasurerFor(const MathTextFontFamilies& families) {
  MeasurerRegistry& r = registry();
  // Known families are served before the backend is checked. Measurers are held by pointer, so
  // returned references stay valid as the vector grows.
  for (const auto& measurer : r.measurers) {
    if (measurer->families() == families)
      return *measurer;
  }
  if (!r.backend) {
    throw std::logic_error("no text measure backend installed");
  }
  r.measurers.push_back(std::make_unique<TextMeasurer>(families, r.backend));
  return *r.measurers.back();
}

}  // namespace karvex
