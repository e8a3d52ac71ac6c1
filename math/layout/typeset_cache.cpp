/*
 * Lays out parsed formulas and keeps the results at two levels. A process-wide map leads from a
 * key to an entry, and the entry holds one typesetter and a small map of results by width. The
 * result without a limit comes first, since the width-limited path measures it to decide whether
 * breaking is needed.
 */
#include "math/layout/typeset_cache.h"

#include "math/render/font/embedded_math_fonts.h"

namespace karvex {

bool parseHasErrors(const MathParseResult& result) {
  for (const MathDiagnostic& d : result.diagnostics) {
    if (d.severity == Severity::error)
      return true;
  }
  return false;
}

// The parse result is hashed by address, matching the key's equality, so two parses of the same
// text get separate entries.
std::size_t TypesetKeyHash::operator()(const TypesetKey& key) const {
  std::size_t h = std::hash<const void*>()(key.parseResult.get());
  h = hashCombine(h, hashValue(key.options));
  h = hashCombine(h, hashValue(key.families));
  return hashCombine(h, key.fallbackFacesHash);
}

TypesetCacheEntry& typesetCacheLookup(const TypesetKey& key,
                                      const std::function<TypesetCacheEntry()>& create) {
  static InsertionOrderedMap<TypesetKey, TypesetCacheEntry, TypesetKeyHash> cache;
  return cacheGetOrCreate(cache, key, create);
}

TypesetCacheEntry createTypesetCacheEntry(const TypesetKey& key) {
  TypesetCacheEntry entry;
  entry.typesetter = std::make_shared<MathTypesetter>(
      key.parseResult, key.options, defaultMathFontFace(), textMeasurerFor(key.families));
  entry.results = std::make_shared<
      InsertionOrderedMap<std::optional<double>, TypesetResult, OptionalWidthHash>>();
  return entry;
}

const TypesetResult& typesetEntryResult(TypesetCacheEntry& entry) {
  const std::optional<double> noLimit;
  if (const TypesetResult* found = entry.results->find(noLimit)) {
    return *found;
  }
  // The test comes before the insert, so the map holds at most 17 results: at 17 one is dropped,
  // then the new one is added.
  if (entry.results->size() > 16)
    entry.results->removeOldest();
  return entry.results->insert(noLimit, layoutFormula(*entry.typesetter));
}

const TypesetResult& typesetEntryResultWithin(TypesetCacheEntry& entry, double width) {
  const TypesetResult& natural = typesetEntryResult(entry);
  const MathParseResult& parse = entry.typesetter->parseResult();
  const bool tagged = parse.equationTag || (natural.tags && !natural.tags->empty());
  bool oneLine = parse.root != nullptr;
  if (oneLine) {
    for (const NodePtr& child : parse.root->items) {
      oneLine = oneLine && dynamic_cast<const NewlineNode*>(child.get()) == nullptr;
    }
  }
  // Written as a negation so that a NaN width also gives the natural result. With a natural width
  // of 12, a limit of 12 returns it unchanged and a limit of 10 goes on to breaking.
  if (!(width > 0) || natural.box.width <= width || tagged || !oneLine) {
    return natural;
  }
  const std::optional<double> key = width;
  if (const TypesetResult* found = entry.results->find(key)) {
    return *found;
  }
  // A run of its own: the entry's typesetter keeps the result for no limit.
  MathTypesetter ts(entry.typesetter->parseResultPtr(), entry.typesetter->options(),
                    entry.typesetter->face(), entry.typesetter->measurer());
  ts.setLines({parse.root->items});
  const MathBox box = layoutBreakableGroup(ts, *parse.root, ts.baseStyle(), width);
  ts.setWidth(box.width);
  // Built before the eviction below, because natural refers into the same map and may be the
  // result dropped.
  TypesetResult broken{flattenBox(box), flattenedTags(ts.tags), natural.rightToLeft};
  if (entry.results->size() > 16)
    entry.results->removeOldest();
  return entry.results->insert(key, std::move(broken));
}

}  // namespace karvex
