/*
 * Reads from a font's GSUB table which glyphs can replace a given glyph under a feature tag. For a
 * variable font, readFeatureSubstitutions first picks the feature tables that apply at the current
 * coordinates; readAlternates then goes from feature records to lookups to subtables, collecting
 * single and alternate substitutions. Results are cached at two levels: one table per font in the
 * font's slot, and one set of alternates per tag inside the table. Malformed data raises
 * FontFormatException in the reader, which is caught here and leaves fewer results rather than an
 * error.
 */
#include "math/render/font/gsub_table.h"

#include <unordered_set>

#include "math/render/font/math_font_face.h"

namespace karvex {

namespace {

constexpr int kMaxConditionDepth = 17;
// Bound on the glyph entries one alternates walk may visit; the walk stops there.
constexpr std::int64_t kMaxAlternatesWork = 1 << 22;

// Decides one condition table at offset o, recursing for the formats that combine others. Child
// offsets are relative to o, so a negation with offset 0 refers to itself; the depth limit is what
// ends such a chain. Unknown formats count as false.
bool evaluateCondition(const FontByteReader& r, std::int64_t o, int depth,
                       const std::vector<double>& coords, ItemVariationStore* store) {
  if (depth >= kMaxConditionDepth) {
    return false;
  }
  const std::uint32_t format = r.readFontUint16(o);
  switch (format) {
    case 1: {
      const std::uint32_t axis = r.readFontUint16(o + 2);
      // The bounds are 2.14 fixed point, so a raw 8192 means 0.5, and both ends are inclusive. An
      // axis beyond the given coordinates is taken at its default position, 0.
      const double min = r.readFontInt16(o + 4) / 16384.0;
      const double max = r.readFontInt16(o + 6) / 16384.0;
      const double coord = axis < coords.size() ? coords[axis] : 0;
      return min <= coord && coord <= max;
    }
    case 2: {
      // True when the varied value is positive: a default of -1 with a delta of 2 gives 1 and
      // holds. Without a store the default alone decides.
      const std::int32_t defaultValue = r.readFontInt16(o + 2);
      const std::uint32_t varIdx = r.readFontUint32(o + 4);
      const double delta = store ? store->itemVariationDelta(varIdx) : 0;
      return defaultValue + roundHalfAway(delta) > 0;
    }
    case 3:
    case 4: {
      // Both formats share the loop and stop at the first child that settles the answer. With no
      // children, "and" is true and "or" is false.
      const bool isAnd = format == 3;
      const std::int64_t count = r.readFontUint8(o + 2);
      for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t child = o + r.readFontUint24(o + 3 + 3 * i);
        const bool value = evaluateCondition(r, child, depth + 1, coords, store);
        if (isAnd && !value) {
          return false;
        }
        if (!isAnd && value) {
          return true;
        }
      }
      return isAnd;
    }
    case 5:
      return !evaluateCondition(r, o + r.readFontUint24(o + 2), depth + 1, coords, store);
    default:
      return false;
  }
}

// Glyphs of a layout coverage table in coverage-index order.
std::vector<std::uint32_t> readLayoutCoverage(const FontByteReader& r, std::int64_t offset,
                                              std::int64_t& work) {
  std::vector<std::uint32_t> glyphs;
  const std::uint32_t format = r.readFontUint16(offset);
  const std::int64_t count = r.readFontUint16(offset + 2);
  if (format == 1) {
    for (std::int64_t i = 0; i < count && --work > 0; ++i) {
      glyphs.push_back(r.readFontUint16(offset + 4 + 2 * i));
    }
  } else {
    // Ranges are expanded in file order and the position in the vector serves as the coverage
    // index: ranges 5-7 and 10-10 give 5, 6, 7, 10, so glyph 10 has index 3. A range whose start
    // exceeds its end adds nothing.
    for (std::int64_t i = 0; i < count && glyphs.size() < 0x10000; ++i) {
      const std::uint32_t start = r.readFontUint16(offset + 4 + 6 * i);
      const std::uint32_t end = r.readFontUint16(offset + 6 + 6 * i);
      for (std::uint32_t g = start; g <= end && glyphs.size() < 0x10000 && --work > 0; ++g) {
        glyphs.push_back(g);
      }
    }
  }
  return glyphs;
}

// Adds the substitutions of one subtable to out. A glyph that already has an entry keeps it, so
// earlier subtables and lookups take precedence. Lookup types other than 1, 3 and the extension
// type 7 are ignored.
void readSubtable(const FontByteReader& r, std::int64_t s, std::uint32_t type, bool inExtension,
                  GlyphAlternates& out, std::int64_t& work) {
  if (work <= 0) {
    return;
  }
  if (type == 7) {
    if (inExtension) {
      return;  // an extension may not point at another extension
    }
    // The extension names the real lookup type and holds a 32-bit offset relative to its own
    // start.
    const std::uint32_t target = r.readFontUint16(s + 2);
    readSubtable(r, s + r.readFontUint32(s + 4), target, true, out, work);
    return;
  }
  if (type != 1 && type != 3) {
    return;
  }
  const std::uint32_t format = r.readFontUint16(s);
  const std::vector<std::uint32_t> coverage =
      readLayoutCoverage(r, s + r.readFontUint16(s + 2), work);
  if (type == 1 && format == 1) {
    // The sum wraps to 16 bits: glyph 5 with delta -10 becomes 65531.
    const std::int32_t delta = r.readFontInt16(s + 4);
    for (std::uint32_t g : coverage) {
      out.try_emplace(g,
                      std::vector<std::uint32_t>{static_cast<std::uint32_t>(g + delta) & 0xFFFF});
    }
  } else if (type == 1 && format == 2) {
    for (std::size_t k = 0; k < coverage.size(); ++k) {
      if (out.find(coverage[k]) == out.end()) {
        out.emplace(coverage[k],
                    std::vector<std::uint32_t>{r.readFontUint16(s + 6 + 2 * std::int64_t(k))});
      }
    }
  } else if (type == 3) {
    for (std::size_t k = 0; k < coverage.size(); ++k) {
      if (out.find(coverage[k]) != out.end()) {
        continue;
      }
      // Entry k of the offset array belongs to the k-th covered glyph, so the coverage order must
      // be preserved. An empty set still makes an entry, which then blocks later subtables for
      // that glyph.
      const std::int64_t set = s + r.readFontUint16(s + 6 + 2 * std::int64_t(k));
      const std::int64_t count = r.readFontUint16(set);
      std::vector<std::uint32_t> glyphs;
      for (std::int64_t i = 0; i < count && --work > 0; ++i) {
        glyphs.push_back(r.readFontUint16(set + 2 + 2 * i));
      }
      out.emplace(coverage[k], std::move(glyphs));
    }
  }
}

}  // namespace

// Maps feature indices to the positions of their replacement feature tables. Positions count from
// the start of the reader's data, not from the GSUB table, so readAlternates can use them
// directly. Empty means that the default features apply.
std::map<std::uint32_t, std::int64_t> readFeatureSubstitutions(const FontByteReader& r,
                                                               std::int64_t gsub,
                                                               const std::vector<double>& coords,
                                                               ItemVariationStore* store) {
  std::map<std::uint32_t, std::int64_t> result;
  try {
    // The feature variations offset exists only from minor version 1 on; in version 1.0 those
    // bytes belong to something else.
    if (r.readFontUint16(gsub + 2) < 1) {
      return result;
    }
    const std::uint32_t fvOffset = r.readFontUint32(gsub + 10);
    if (fvOffset == 0) {
      return result;
    }
    const std::int64_t f = gsub + fvOffset;
    const std::int64_t count = r.readFontUint32(f + 4);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t rec = f + 8 + 8 * i;
      const std::uint32_t conditionSet = r.readFontUint32(rec);
      // A record without a condition set matches unconditionally; otherwise all its conditions
      // must hold.
      bool matches = true;
      if (conditionSet != 0) {
        const std::int64_t cs = f + conditionSet;
        const std::int64_t conditions = r.readFontUint16(cs);
        for (std::int64_t k = 0; k < conditions && matches; ++k) {
          matches = evaluateCondition(r, cs + r.readFontUint32(cs + 2 + 4 * k), 0, coords, store);
        }
      }
      if (!matches) {
        continue;
      }
      const std::uint32_t substitution = r.readFontUint32(rec + 4);
      // The first matching record ends the search, even when it carries no substitutions.
      if (substitution == 0) {
        return result;
      }
      const std::int64_t t = f + substitution;
      const std::int64_t n = r.readFontUint16(t + 4);
      for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t srec = t + 6 + 6 * k;
        result[r.readFontUint16(srec)] = t + r.readFontUint32(srec + 2);
      }
      return result;
    }
  } catch (const FontFormatException&) {
    // Drop partial results, so that a damaged table does not mix replaced and default features.
    result.clear();
  }
  return result;
}

GsubTable::GsubTable(std::shared_ptr<const FontByteReader> reader, std::int64_t offset,
                     std::map<std::uint32_t, std::int64_t> featureSubstitutions)
    : reader_(std::move(reader)),
      offset_(offset),
      featureSubstitutions_(std::move(featureSubstitutions)) {}

// Reads a tag's alternates on the first request only; an empty result is cached too.
const GlyphAlternates& GsubTable::alternatesFor(const std::string& tag) {
  if (auto it = alternatesByTag_.find(tag); it != alternatesByTag_.end()) {
    return it->second;
  }
  return alternatesByTag_.emplace(tag, readAlternates(tag)).first->second;
}

GlyphAlternates GsubTable::readAlternates(const std::string& tag) const {
  GlyphAlternates out;
  const FontByteReader& r = *reader_;
  // One budget covers all lookups of the tag, so many subtables sharing large coverages cannot
  // multiply the work.
  std::int64_t work = kMaxAlternatesWork;
  try {
    const std::int64_t g = offset_;
    const std::int64_t featureList = g + r.readFontUint16(g + 6);
    const std::int64_t lookupList = g + r.readFontUint16(g + 8);
    std::vector<std::uint32_t> lookups;
    std::unordered_set<std::uint32_t> seen;
    const std::int64_t featureCount = r.readFontUint16(featureList);
    for (std::int64_t j = 0; j < featureCount; ++j) {
      const std::int64_t rec = featureList + 2 + 6 * j;
      // Records are matched by tag alone, whatever script or language refers to them.
      if (r.readFontTag(rec) != tag) {
        continue;
      }
      std::int64_t feature = featureList + r.readFontUint16(rec + 4);
      // Substitutions are keyed by the position in the feature list, not by tag.
      if (auto it = featureSubstitutions_.find(static_cast<std::uint32_t>(j));
          it != featureSubstitutions_.end()) {
        feature = it->second;
      }
      const std::int64_t count = r.readFontUint16(feature + 2);
      for (std::int64_t k = 0; k < count; ++k) {
        const std::uint32_t index = r.readFontUint16(feature + 4 + 2 * k);
        // Several records with the same tag often share lookups. Each lookup is kept once, in
        // order of first mention, and that order decides which one wins for a glyph.
        if (seen.insert(index).second) {
          lookups.push_back(index);
        }
      }
    }
    for (std::uint32_t i : lookups) {
      const std::int64_t lookup =
          lookupList + r.readFontUint16(lookupList + 2 + 2 * std::int64_t{i});
      const std::uint32_t type = r.readFontUint16(lookup);
      const std::int64_t subtables = r.readFontUint16(lookup + 4);
      for (std::int64_t k = 0; k < subtables && work > 0; ++k) {
        readSubtable(r, lookup + r.readFontUint16(lookup + 6 + 2 * k), type, false, out, work);
      }
    }
  } catch (const FontFormatException&) {
    // Malformed GSUB: keep the alternates read so far.
  }
  return out;
}

// Returns null for a font without GSUB. The slot records that answer as well, so the search is not
// repeated.
std::shared_ptr<GsubTable> gsubTable(OpenTypeFont& font) {
  auto& slot = font.gsubTableSlot();
  if (slot) {
    return *slot;
  }
  std::shared_ptr<GsubTable> table;
  if (auto gsub = font.findFontTableOffset("GSUB")) {
    std::map<std::uint32_t, std::int64_t> substitutions = readFeatureSubstitutions(
        font.reader(), *gsub, font.normalisedCoordinates(), gdefVariationStore(font).get());
    // Without substitutions of its own, a font instance shares its base font's table and the
    // alternates cached there. The cast is needed because the call may fill the base font's slot.
    if (substitutions.empty() && font.baseFont()) {
      table = gsubTable(const_cast<OpenTypeFont&>(*font.baseFont()));
    } else {
      table = std::make_shared<GsubTable>(font.sharedReader(), *gsub, std::move(substitutions));
    }
  }
  slot = table;
  return table;
}

}  // namespace karvex
