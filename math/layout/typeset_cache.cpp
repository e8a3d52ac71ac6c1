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
  if (entry.results->size() > 16)
    entry.results->removeOldest();
  return entry.results->insert(noLimit, layoutFormula(*entry.typesetter));
}

}  // namespace karvex
