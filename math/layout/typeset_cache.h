// The process-wide typeset cache: one layout run per (parse result, options, text fonts),
// kept for the 256 most recently used keys, each with its results per available width.
#pragma once

#include <memory>
#include <optional>

#include "math/layout/layout_types.h"
#include "math/layout/lru_cache.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/text_measurer.h"
#include "math/parser/math_parser.h"

namespace karvex {

// True when any diagnostic has severity error.
bool parseHasErrors(const MathParseResult& result);

struct TypesetKey {
  std::shared_ptr<const MathParseResult> parseResult;  // by identity
  MathLayoutOptions options;
  MathTextFontFamilies families;
  std::size_t fallbackFacesHash = 0;
  friend bool operator==(const TypesetKey&, const TypesetKey&) = default;
};

struct TypesetKeyHash {
  std::size_t operator()(const TypesetKey& key) const;
};

struct OptionalWidthHash {
  std::size_t operator()(const std::optional<double>& width) const {
    return width ? std::hash<double>()(*width) : 0x5bd1e995u;
  }
};

struct TypesetCacheEntry {
  std::shared_ptr<MathTypesetter> typesetter;
  // Results by available width (unset: no limit).
  std::shared_ptr<InsertionOrderedMap<std::optional<double>, TypesetResult, OptionalWidthHash>>
      results;
};

// The entry of the key from the process-wide cache of 256; create makes a missing one.
TypesetCacheEntry& typesetCacheLookup(const TypesetKey& key,
                                      const std::function<TypesetCacheEntry()>& create);
// A new entry: a typesetter over the default face and the families' text measurer.
TypesetCacheEntry createTypesetCacheEntry(const TypesetKey& key);
// The entry's result for no width limit; made by the run on a miss (above 16 results the
// oldest is dropped first).
const TypesetResult& typesetEntryResult(TypesetCacheEntry& entry);
// The entry's result within a width (ems): a one-line formula wider than that is broken at
// its cheapest break points by the row line breaker, the lines stacked and centred; any
// other formula is the result for no limit. Kept by width like the other results.
const TypesetResult& typesetEntryResultWithin(TypesetCacheEntry& entry, double width);

}  // namespace karvex
