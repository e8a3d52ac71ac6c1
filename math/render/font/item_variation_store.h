// OpenType ItemVariationStore (deltas at a set of normalised coordinates) and DeltaSetIndexMap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "math/render/font/font_byte_reader.h"

namespace karvex {

class ItemVariationStore {
 public:
  ItemVariationStore(std::shared_ptr<const FontByteReader> reader, std::int64_t offset,
                     std::vector<double> coordinates);

  std::int64_t offset() const { return offset_; }
  const std::vector<double>& coordinates() const { return coordinates_; }

  // Delta (not rounded) of a delta-set index: outer index high 16 bits, inner low 16 bits.
  double itemVariationDelta(std::uint32_t index);
  double regionScalar(std::uint32_t region);
  // Region count of one ItemVariationData subtable (a CFF2 vsindex); 0 outside the store.
  int regionIndexCountOf(std::int64_t vsindex);
  // Region scalars of the regions of one ItemVariationData subtable, cached.
  const std::vector<double>& vsindexScalars(std::int64_t vsindex);

 private:
  std::int64_t regionListOffset();
  std::uint32_t itemVariationDataCount();
  std::int64_t dataOffset(std::uint32_t outer);

  std::shared_ptr<const FontByteReader> reader_;
  std::int64_t offset_;
  std::vector<double> coordinates_;
  std::optional<std::int64_t> regionList_;
  std::optional<std::uint32_t> dataCount_;
  std::unordered_map<std::uint32_t, double> regionScalars_;
  std::unordered_map<std::int64_t, std::vector<double>> scalarLists_;
};

// The 32-bit delta-set index of an item through a DeltaSetIndexMap at mapOffset.
std::uint32_t deltaSetIndex(const FontByteReader& reader, std::int64_t mapOffset,
                            std::int64_t item);

// The factor of one axis of a variation region (start, peak, end) at a coordinate; a
// malformed region does not restrict.
double variationAxisFactor(double coord, double start, double peak, double end);

// Rounds to the nearest integer, halves away from zero.
std::int64_t roundHalfAway(double value);

}  // namespace karvex
