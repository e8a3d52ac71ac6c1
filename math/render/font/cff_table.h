// The 'CFF ' and 'CFF2' tables: INDEXes, DICTs, Font DICT selection and font matrices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "math/render/font/font_byte_reader.h"
#include "math/render/font/glyph_outline.h"
#include "math/render/font/item_variation_store.h"

namespace karvex {

// One INDEX structure; all positions are absolute byte offsets in the font data.
struct CffIndex {
  std::int64_t start = 0;
  std::int64_t count = 0;
  std::int64_t offSize = 0;
  std::int64_t firstOffset = 0;
  std::int64_t dataBase = 0;
  std::int64_t end = 0;
};

using FontMatrix = std::array<double, 6>;
// Operator key (0-24, or 1200 + b for 12 b) to its operands.
using CffDict = std::map<int, std::vector<double>>;

struct CffTable {
  std::shared_ptr<const FontByteReader> reader;
  CffIndex globalSubrs;
  CffIndex charStrings;
  std::vector<std::optional<CffIndex>> localSubrsPerFd;
  std::optional<FontMatrix> topFontMatrix;
  std::vector<std::optional<FontMatrix>> fdFontMatrices;
  std::optional<std::vector<std::uint16_t>> fdSelect;
};

struct Cff2FontDict {
  std::optional<CffIndex> localSubrs;
  std::int64_t defaultVsindex = 0;
};

struct Cff2Table {
  std::shared_ptr<const FontByteReader> reader;
  CffIndex globalSubrs;
  CffIndex charStrings;
  std::vector<Cff2FontDict> fontDicts;
  std::optional<std::vector<std::uint16_t>> fdSelect;
  std::optional<FontMatrix> fontMatrix;
  std::optional<std::int64_t> variationStorePosition;
  std::shared_ptr<ItemVariationStore> defaultVariationStore;
};

CffIndex readCffIndex(const FontByteReader& reader, std::int64_t position, bool wide);
std::pair<std::int64_t, std::int64_t> cffIndexItemRange(const FontByteReader& reader,
                                                        const CffIndex& index, std::int64_t i);
// regionCountOf is given only for CFF2 Private DICTs (it enables blend).
CffDict parseCffDict(const FontByteReader& reader, std::int64_t start, std::int64_t end,
                     const std::function<int(std::int64_t)>* regionCountOf = nullptr);
// The real number at position and the position after it.
std::pair<double, std::int64_t> readCffReal(const FontByteReader& reader, std::int64_t position);

// One Font DICT index per glyph (formats 0, 3 and 4; any other format leaves all at 0).
std::vector<std::uint16_t> readCffFdSelect(const FontByteReader& reader, std::int64_t position,
                                           std::int64_t glyphCount);

CffTable parseCffTable(std::shared_ptr<const FontByteReader> reader, std::int64_t tableOffset);
Cff2Table parseCff2Table(std::shared_ptr<const FontByteReader> reader, std::int64_t tableOffset);

GlyphOutline cffGlyphOutline(const CffTable& table, std::int64_t glyph);
GlyphOutline cff2GlyphOutline(const Cff2Table& table, std::int64_t glyph,
                              ItemVariationStore* faceStore);
std::optional<FontMatrix> cffFontMatrixForGlyph(const CffTable& table, std::int64_t glyph);
GlyphOutline applyFontMatrix(GlyphOutline outline, const std::optional<FontMatrix>& matrix,
                             double unitsPerEm);

}  // namespace karvex
