// GSUB of math fonts: glyph alternates by feature tag (single, alternate and extension
// lookups), with feature variations chosen for the font's coordinates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/render/font/font_byte_reader.h"
#include "math/render/font/item_variation_store.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

using GlyphAlternates = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

class GsubTable {
 public:
  GsubTable(std::shared_ptr<const FontByteReader> reader, std::int64_t offset,
            std::map<std::uint32_t, std::int64_t> featureSubstitutions);

  std::int64_t offset() const { return offset_; }
  const std::map<std::uint32_t, std::int64_t>& featureSubstitutions() const {
    return featureSubstitutions_;
  }
  // The alternates of every glyph under a feature tag; malformed data gives what was read.
  const GlyphAlternates& alternatesFor(const std::string& tag);

 private:
  GlyphAlternates readAlternates(const std::string& tag) const;

  std::shared_ptr<const FontByteReader> reader_;
  std::int64_t offset_;
  std::map<std::uint32_t, std::int64_t> featureSubstitutions_;
  std::unordered_map<std::string, GlyphAlternates> alternatesByTag_;
};

// The font's GsubTable (read once), or null without a GSUB table.
std::shared_ptr<GsubTable> gsubTable(OpenTypeFont& font);

// Feature index to alternate Feature table offset for coordinates; empty when none applies.
std::map<std::uint32_t, std::int64_t> readFeatureSubstitutions(const FontByteReader& reader,
                                                               std::int64_t gsub,
                                                               const std::vector<double>& coords,
                                                               ItemVariationStore* store);

}  // namespace karvex
