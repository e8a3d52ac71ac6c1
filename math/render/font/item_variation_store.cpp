#include "math/render/font/item_variation_store.h"

#include <cmath>

namespace karvex {

std::int64_t roundHalfAway(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  const double r = std::round(value);
  if (r > 9.0e18 || r < -9.0e18) {
    return 0;
  }
  return static_cast<std::int64_t>(r);
}

double variationAxisFactor(double coord, double start, double peak, double end) {
  if (peak == 0 || coord == peak) {
    return 1;
  }
  if (coord == 0) {
    return 0;
  }
  if (start > peak || peak > end || (start < 0 && 0 < end)) {
    return 1;
  }
  if (start < coord && coord < end) {
    return coord >= peak ? (end - coord) / (end - peak) : (coord - start) / (peak - start);
  }
  return 0;
}

ItemVariationStore::ItemVariationStore(std::shared_ptr<const FontByteReader> reader,
                                       std::int64_t offset, std::vector<double> coordinates)
    : reader_(std::move(reader)), offset_(offset), coordinates_(std::move(coordinates)) {}

std::int64_t ItemVariationStore::regionListOffset() {
  if (!regionList_) {
    regionList_ = offset_ + reader_->readFontUint32(offset_ + 2);
  }
  return *regionList_;
}

std::uint32_t ItemVariationStore::itemVariationDataCount() {
  if (!dataCount_) {
    dataCount_ = reader_->readFontUint16(offset_ + 6);
  }
  return *dataCount_;
}

std::int64_t ItemVariationStore::dataOffset(std::uint32_t outer) {
  return offset_ + reader_->readFontUint32(offset_ + 8 + 4 * std::int64_t{outer});
}

double ItemVariationStore::itemVariationDelta(std::uint32_t index) {
  if (index == 0xFFFFFFFFu || coordinates_.empty()) {
    return 0;
  }
  const std::uint32_t outer = index >> 16;
  if (outer >= itemVariationDataCount()) {
    return 0;
  }
  const std::int64_t data = dataOffset(outer);
  const std::uint32_t inner = index & 0xFFFF;
  if (inner >= reader_->readFontUint16(data)) {
    return 0;
  }
  const std::uint32_t wordDeltaCount = reader_->readFontUint16(data + 2);
  const bool longWords = (wordDeltaCount & 0x8000) != 0;
  const std::int64_t wordCount = wordDeltaCount & 0x7FFF;
  const std::int64_t regionCount = reader_->readFontUint16(data + 4);
  const std::int64_t wordSize = longWords ? 4 : 2;
  const std::int64_t shortSize = longWords ? 2 : 1;
  std::int64_t pos = data + 6 + 2 * regionCount +
                     inner * (wordCount * wordSize + (regionCount - wordCount) * shortSize);
  double sum = 0;
  for (std::int64_t j = 0; j < regionCount; ++j) {
    const bool word = j < wordCount;
    const std::int64_t size = word ? wordSize : shortSize;
    std::int64_t delta;
    if (size == 4) {
      delta = reader_->readFontInt32(pos);
    } else if (size == 2) {
      delta = reader_->readFontInt16(pos);
    } else {
      delta = static_cast<std::int8_t>(reader_->readFontUint8(pos));
    }
    pos += size;
    if (delta == 0) {
      continue;
    }
    const double s = regionScalar(reader_->readFontUint16(data + 6 + 2 * j));
    if (s != 0) {
      sum += s * static_cast<double>(delta);
    }
  }
  return sum;
}

double ItemVariationStore::regionScalar(std::uint32_t region) {
  if (auto it = regionScalars_.find(region); it != regionScalars_.end()) {
    return it->second;
  }
  const std::int64_t list = regionListOffset();
  const std::int64_t axisCount = reader_->readFontUint16(list);
  const std::uint32_t regionCount = reader_->readFontUint16(list + 2);
  double scalar = 0;
  if (region < regionCount) {
    scalar = 1;
    for (std::int64_t j = 0; j < axisCount; ++j) {
      const double coord = j < static_cast<std::int64_t>(coordinates_.size()) ? coordinates_[j] : 0;
      const std::int64_t rec = list + 4 + 6 * (std::int64_t{region} * axisCount + j);
      const double start = reader_->readFontInt16(rec) / 16384.0;
      const double peak = reader_->readFontInt16(rec + 2) / 16384.0;
      const double end = reader_->readFontInt16(rec + 4) / 16384.0;
      scalar *= variationAxisFactor(coord, start, peak, end);
      if (scalar == 0) {
        break;
      }
    }
  }
  regionScalars_.emplace(region, scalar);
  return scalar;
}

int ItemVariationStore::regionIndexCountOf(std::int64_t vsindex) {
  if (vsindex < 0 || vsindex >= itemVariationDataCount()) {
    return 0;
  }
  return static_cast<int>(
      reader_->readFontUint16(dataOffset(static_cast<std::uint32_t>(vsindex)) + 4));
}

const std::vector<double>& ItemVariationStore::vsindexScalars(std::int64_t vsindex) {
  if (auto it = scalarLists_.find(vsindex); it != scalarLists_.end()) {
    return it->second;
  }
  const int count = regionIndexCountOf(vsindex);
  std::vector<double> scalars(static_cast<std::size_t>(count), 0.0);
  if (!coordinates_.empty() && count > 0) {
    const std::int64_t data = dataOffset(static_cast<std::uint32_t>(vsindex));
    for (int j = 0; j < count; ++j) {
      scalars[j] = regionScalar(reader_->readFontUint16(data + 6 + 2 * std::int64_t{j}));
    }
  }
  return scalarLists_.emplace(vsindex, std::move(scalars)).first->second;
}

std::uint32_t deltaSetIndex(const FontByteReader& reader, std::int64_t mapOffset,
                            std::int64_t item) {
  const std::uint32_t format = reader.readFontUint8(mapOffset);
  const std::uint32_t entryFormat = reader.readFontUint8(mapOffset + 1);
  const std::int64_t mapCount =
      format == 0 ? reader.readFontUint16(mapOffset + 2) : reader.readFontUint32(mapOffset + 2);
  if (mapCount == 0) {
    return 0xFFFFFFFFu;
  }
  const std::int64_t entrySize = ((entryFormat >> 4) & 3) + 1;
  const std::uint32_t innerBits = (entryFormat & 0x0F) + 1;
  const std::int64_t i = item >= 0 && item < mapCount ? item : mapCount - 1;
  const std::uint32_t entry =
      reader.readFontUintOfSize(mapOffset + (format == 0 ? 4 : 6) + i * entrySize, entrySize);
  return ((entry >> innerBits) << 16) | (entry & ((1u << innerBits) - 1));
}

}  // namespace karvex
