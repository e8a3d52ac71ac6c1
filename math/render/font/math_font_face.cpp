#include "math/render/font/math_font_face.h"

#include <stdexcept>

namespace karvex {

namespace {

// Coverage indexes are 16-bit, so entries past this length can never be used.
constexpr std::size_t kMaxCoverageLength = 0x10000;

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

const std::vector<std::string>& mathConstantNames() {
  static const std::vector<std::string> names = {
      "scriptPercentScaleDown",
      "scriptScriptPercentScaleDown",
      "delimitedSubFormulaMinHeight",
      "displayOperatorMinHeight",
      "mathLeading",
      "axisHeight",
      "accentBaseHeight",
      "flattenedAccentBaseHeight",
      "subscriptShiftDown",
      "subscriptTopMax",
      "subscriptBaselineDropMin",
      "superscriptShiftUp",
      "superscriptShiftUpCramped",
      "superscriptBottomMin",
      "superscriptBaselineDropMax",
      "subSuperscriptGapMin",
      "superscriptBottomMaxWithSubscript",
      "spaceAfterScript",
      "upperLimitGapMin",
      "upperLimitBaselineRiseMin",
      "lowerLimitGapMin",
      "lowerLimitBaselineDropMin",
      "stackTopShiftUp",
      "stackTopDisplayStyleShiftUp",
      "stackBottomShiftDown",
      "stackBottomDisplayStyleShiftDown",
      "stackGapMin",
      "stackDisplayStyleGapMin",
      "stretchStackTopShiftUp",
      "stretchStackBottomShiftDown",
      "stretchStackGapAboveMin",
      "stretchStackGapBelowMin",
      "fractionNumeratorShiftUp",
      "fractionNumeratorDisplayStyleShiftUp",
      "fractionDenominatorShiftDown",
      "fractionDenominatorDisplayStyleShiftDown",
      "fractionNumeratorGapMin",
      "fractionNumDisplayStyleGapMin",
      "fractionRuleThickness",
      "fractionDenominatorGapMin",
      "fractionDenomDisplayStyleGapMin",
      "skewedFractionHorizontalGap",
      "skewedFractionVerticalGap",
      "overbarVerticalGap",
      "overbarRuleThickness",
      "overbarExtraAscender",
      "underbarVerticalGap",
      "underbarRuleThickness",
      "underbarExtraDescender",
      "radicalVerticalGap",
      "radicalDisplayStyleVerticalGap",
      "radicalRuleThickness",
      "radicalExtraAscender",
      "radicalKernBeforeDegree",
      "radicalKernAfterDegree",
      "radicalDegreeBottomRaisePercent",
  };
  return names;
}

std::int32_t MathConstantsTable::value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) {
    throw std::invalid_argument("no such constant");
  }
  return it->second;
}

MathTableInfo::MathTableInfo(std::shared_ptr<const FontByteReader> reader,
                             std::optional<std::int64_t> glyphInfo,
                             std::optional<std::int64_t> variants,
                             std::shared_ptr<ItemVariationStore> variationStore,
                             std::int64_t constantsOffset)
    : reader_(std::move(reader)),
      glyphInfo_(glyphInfo),
      variants_(variants),
      variationStore_(std::move(variationStore)),
      constants_({}) {
  std::map<std::string, std::int32_t, std::less<>> values;
  const auto& names = mathConstantNames();
  if (constantsOffset != 0) {
    const std::int64_t c = constantsOffset;
    values[names[0]] = reader_->readFontInt16(c);
    values[names[1]] = reader_->readFontInt16(c + 2);
    values[names[2]] = static_cast<std::int32_t>(reader_->readFontUint16(c + 4));
    values[names[3]] = static_cast<std::int32_t>(reader_->readFontUint16(c + 6));
    for (int i = 0; i < 51; ++i) {
      values[names[4 + i]] = readMathValueRecord(c + 8 + 4 * i, c);
    }
    values[names[55]] = reader_->readFontInt16(c + 212);
  } else {
    // Without a MathConstants subtable every constant reads as 0.
    for (const std::string& name : names) {
      values[name] = 0;
    }
  }
  constants_ = MathConstantsTable(std::move(values));
}

std::vector<std::int32_t> MathTableInfo::readMathCoverage(std::int64_t offset) const {
  const FontByteReader& r = *reader_;
  const std::uint32_t format = r.readFontUint16(offset);
  std::vector<std::int32_t> list;
  if (format == 1) {
    const std::int64_t count = r.readFontUint16(offset + 2);
    list.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      list.push_back(static_cast<std::int32_t>(r.readFontUint16(offset + 4 + 2 * i)));
    }
  } else if (format == 2) {
    const std::int64_t rangeCount = r.readFontUint16(offset + 2);
    for (std::int64_t i = 0; i < rangeCount && list.size() < kMaxCoverageLength; ++i) {
      const std::int64_t rec = offset + 4 + 6 * i;
      const std::uint32_t start = r.readFontUint16(rec);
      const std::uint32_t end = r.readFontUint16(rec + 2);
      const std::size_t startIndex = r.readFontUint16(rec + 4);
      while (list.size() < startIndex) {
        list.push_back(-1);
      }
      for (std::uint32_t g = start; g <= end && list.size() < kMaxCoverageLength; ++g) {
        list.push_back(static_cast<std::int32_t>(g));
      }
    }
  } else {
    throw FontFormatException("Unknown coverage format " + std::to_string(format));
  }
  return list;
}

std::int32_t MathTableInfo::readMathValueRecord(std::int64_t recordOffset,
                                                std::int64_t parentOffset) const {
  const std::int32_t value = reader_->readFontInt16(recordOffset);
  if (!variationStore_) {
    return value;
  }
  const std::uint32_t deviceOffset = reader_->readFontUint16(recordOffset + 2);
  if (deviceOffset == 0) {
    return value;
  }
  const std::int64_t device = parentOffset + deviceOffset;
  if (reader_->readFontUint16(device + 4) != 0x8000) {
    return value;
  }
  const std::uint32_t outer = reader_->readFontUint16(device);
  const std::uint32_t inner = reader_->readFontUint16(device + 2);
  const double delta = variationStore_->itemVariationDelta((outer << 16) | inner);
  return static_cast<std::int32_t>(value + roundHalfAway(delta));
}

std::unordered_map<std::uint32_t, std::int32_t> MathTableInfo::mathGlyphInfoMap(int slot) const {
  std::unordered_map<std::uint32_t, std::int32_t> map;
  if (!glyphInfo_) {
    return map;
  }
  const std::uint32_t sub = reader_->readFontUint16(*glyphInfo_ + slot);
  if (sub == 0) {
    return map;
  }
  const std::int64_t table = *glyphInfo_ + sub;
  const std::vector<std::int32_t> coverage =
      readMathCoverage(table + reader_->readFontUint16(table));
  const std::int64_t count = reader_->readFontUint16(table + 2);
  for (std::int64_t j = 0; j < count && j < static_cast<std::int64_t>(coverage.size()); ++j) {
    map[static_cast<std::uint32_t>(coverage[j])] = readMathValueRecord(table + 4 + 4 * j, table);
  }
  return map;
}

std::optional<std::int32_t> MathTableInfo::italicsCorrectionOf(std::uint32_t glyph) {
  if (!italics_) {
    italics_ = mathGlyphInfoMap(0);
  }
  auto it = italics_->find(glyph);
  return it == italics_->end() ? std::nullopt : std::optional<std::int32_t>(it->second);
}

std::optional<std::int32_t> MathTableInfo::topAccentAttachmentOf(std::uint32_t glyph) {
  if (!topAccents_) {
    topAccents_ = mathGlyphInfoMap(2);
  }
  auto it = topAccents_->find(glyph);
  return it == topAccents_->end() ? std::nullopt : std::optional<std::int32_t>(it->second);
}

const std::unordered_map<std::uint32_t, std::int64_t>& MathTableInfo::mathKernInfoOffsets() {
  if (!kernOffsets_) {
    OffsetMap map;
    if (glyphInfo_) {
      const std::uint32_t sub = reader_->readFontUint16(*glyphInfo_ + 6);
      if (sub != 0) {
        const std::int64_t table = *glyphInfo_ + sub;
        const std::vector<std::int32_t> coverage =
            readMathCoverage(table + reader_->readFontUint16(table));
        const std::int64_t count = reader_->readFontUint16(table + 2);
        for (std::int64_t j = 0; j < count && j < static_cast<std::int64_t>(coverage.size()); ++j) {
          map[static_cast<std::uint32_t>(coverage[j])] = table + 4 + 8 * j;
        }
      }
    }
    kernOffsets_ = std::move(map);
  }
  return *kernOffsets_;
}

std::int32_t MathTableInfo::minConnectorOverlap() {
  if (!minConnectorOverlap_) {
    minConnectorOverlap_ =
        variants_ ? static_cast<std::int32_t>(reader_->readFontUint16(*variants_)) : 0;
  }
  return *minConnectorOverlap_;
}

const MathTableInfo::OffsetMap& MathTableInfo::constructionOffsets(bool vertical) {
  std::optional<OffsetMap>& slot = vertical ? vertOffsets_ : horizOffsets_;
  if (!slot) {
    OffsetMap map;
    if (variants_) {
      const FontByteReader& r = *reader_;
      const std::int64_t v = *variants_;
      const std::int64_t vertCount = r.readFontUint16(v + 6);
      const std::int64_t horizCount = r.readFontUint16(v + 8);
      const std::uint32_t coverageOffset = r.readFontUint16(v + (vertical ? 2 : 4));
      const std::int64_t count = vertical ? vertCount : horizCount;
      const std::int64_t first = v + 10 + (vertical ? 0 : 2 * vertCount);
      if (coverageOffset != 0) {
        const std::vector<std::int32_t> coverage = readMathCoverage(v + coverageOffset);
        for (std::int64_t j = 0; j < count && j < static_cast<std::int64_t>(coverage.size()); ++j) {
          const std::uint32_t offset = r.readFontUint16(first + 2 * j);
          if (offset != 0) {
            map[static_cast<std::uint32_t>(coverage[j])] = v + offset;
          }
        }
      }
    }
    slot = std::move(map);
  }
  return *slot;
}

GlyphConstruction MathTableInfo::readConstruction(std::int64_t offset) const {
  const FontByteReader& r = *reader_;
  GlyphConstruction construction;
  const std::uint32_t assembly = r.readFontUint16(offset);
  const std::int64_t variantCount = r.readFontUint16(offset + 2);
  construction.variants.reserve(static_cast<std::size_t>(variantCount));
  for (std::int64_t i = 0; i < variantCount; ++i) {
    const std::int64_t rec = offset + 4 + 4 * i;
    construction.variants.push_back(
        {r.readFontUint16(rec), static_cast<std::int32_t>(r.readFontUint16(rec + 2))});
  }
  if (assembly != 0) {
    const std::int64_t a = offset + assembly;
    construction.italicsCorrection = readMathValueRecord(a, a);
    const std::int64_t partCount = r.readFontUint16(a + 4);
    construction.parts.reserve(static_cast<std::size_t>(partCount));
    for (std::int64_t i = 0; i < partCount; ++i) {
      const std::int64_t p = a + 6 + 10 * i;
      construction.parts.push_back(
          {r.readFontUint16(p), static_cast<std::int32_t>(r.readFontUint16(p + 2)),
           static_cast<std::int32_t>(r.readFontUint16(p + 4)),
           static_cast<std::int32_t>(r.readFontUint16(p + 6)), (r.readFontUint16(p + 8) & 1) != 0});
    }
  }
  return construction;
}

const GlyphConstruction* MathTableInfo::construction(bool vertical, std::uint32_t glyph) {
  auto& cache = vertical ? vertCache_ : horizCache_;
  if (auto it = cache.find(glyph); it != cache.end()) {
    return it->second ? &*it->second : nullptr;
  }
  const OffsetMap& offsets = constructionOffsets(vertical);
  std::optional<GlyphConstruction> value;
  if (auto it = offsets.find(glyph); it != offsets.end()) {
    value = readConstruction(it->second);
  }
  auto& stored = cache.emplace(glyph, std::move(value)).first->second;
  return stored ? &*stored : nullptr;
}

const GlyphConstruction* MathTableInfo::verticalConstruction(std::uint32_t glyph) {
  return construction(true, glyph);
}

const GlyphConstruction* MathTableInfo::horizontalConstruction(std::uint32_t glyph) {
  return construction(false, glyph);
}

MathFontFace::MathFontFace(std::shared_ptr<OpenTypeFont> font,
                           std::shared_ptr<MathTableInfo> mathTable, MathFontFace* parent)
    : parent_(parent),
      font_(std::move(font)),
      mathTable_(std::move(mathTable)),
      unitsPerEm_(font_->fontUnitsPerEm()) {
  if (unitsPerEm_ <= 0) {
    throw FontFormatException("Invalid unitsPerEm 0");
  }
}

GlyphMetrics MathFontFace::computeGlyphMetrics(std::int64_t glyph) {
  const GlyphOutline& outline = font_->cachedGlyphOutline(glyph);
  const GlyphBounds& b = outlineBounds(outline);
  const double upem = unitsPerEm_;
  GlyphMetrics m;
  m.advance = font_->fontGlyphAdvance(glyph) / upem;
  m.height = b.yMax / upem;
  m.depth = -b.yMin / upem;
  m.left = b.xMin / upem;
  m.right = b.xMax / upem;
  std::optional<std::int32_t> italic, top;
  if (glyph >= 0 && glyph <= 0xFFFFFFFFll) {
    italic = mathTable_->italicsCorrectionOf(static_cast<std::uint32_t>(glyph));
    top = mathTable_->topAccentAttachmentOf(static_cast<std::uint32_t>(glyph));
  }
  m.italicCorrection = italic ? *italic / upem : 0;
  if (top) {
    m.topAccentAttachment = *top / upem;
  } else if (b.xMin < b.xMax) {
    m.topAccentAttachment = (b.xMin + b.xMax) / upem / 2;
  } else {
    m.topAccentAttachment = m.advance / 2;
  }
  return m;
}

const GlyphMetrics& MathFontFace::cachedGlyphMetrics(std::int64_t glyph) {
  if (auto it = metrics_.find(glyph); it != metrics_.end()) {
    return it->second;
  }
  return metrics_.emplace(glyph, computeGlyphMetrics(glyph)).first->second;
}

double MathFontFace::rawMathConstant(const std::string& name) const {
  const double value = mathTable_->constants().value(name);
  if (endsWith(name, "Percent") || endsWith(name, "PercentScaleDown")) {
    return value / 100;
  }
  return value / unitsPerEm_;
}

double MathFontFace::xHeight() {
  if (!xHeight_) {
    xHeight_ = font_->fontXHeight() / unitsPerEm_;
  }
  return *xHeight_;
}

double MathFontFace::faceMinConnectorOverlap() {
  if (!minConnectorOverlap_) {
    minConnectorOverlap_ = mathTable_->minConnectorOverlap() / unitsPerEm_;
  }
  return *minConnectorOverlap_;
}

std::optional<ScaledConstruction> MathFontFace::scaled(
    const GlyphConstruction* construction) const {
  if (!construction) {
    return std::nullopt;
  }
  ScaledConstruction result;
  for (const GlyphVariantRecord& v : construction->variants) {
    result.variants.emplace_back(v.glyph, v.advance / unitsPerEm_);
  }
  for (const GlyphPartRecord& p : construction->parts) {
    result.parts.push_back({p.glyph, p.startConnectorLength / unitsPerEm_,
                            p.endConnectorLength / unitsPerEm_, p.fullAdvance / unitsPerEm_,
                            p.extender});
  }
  result.italicsCorrection = construction->italicsCorrection / unitsPerEm_;
  return result;
}

std::optional<ScaledConstruction> MathFontFace::verticalConstruction(std::uint32_t glyph) {
  return scaled(mathTable_->verticalConstruction(glyph));
}

std::optional<ScaledConstruction> MathFontFace::horizontalConstruction(std::uint32_t glyph) {
  return scaled(mathTable_->horizontalConstruction(glyph));
}

std::shared_ptr<ItemVariationStore> gdefVariationStore(OpenTypeFont& font) {
  auto& slot = font.gdefStoreSlot();
  if (!slot) {
    std::shared_ptr<ItemVariationStore> store;
    auto gdef = font.findFontTableOffset("GDEF");
    if (gdef && !font.normalisedCoordinates().empty() &&
        font.reader().readFontUint16(*gdef + 2) > 2) {
      const std::uint32_t offset = font.reader().readFontUint32(*gdef + 14);
      if (offset != 0) {
        store = std::make_shared<ItemVariationStore>(font.sharedReader(), *gdef + offset,
                                                     font.normalisedCoordinates());
      }
    }
    slot = store;
  }
  return *slot;
}

std::shared_ptr<MathTableInfo> readMathTable(OpenTypeFont& font) {
  auto& slot = font.mathTableSlot();
  if (slot) {
    return *slot;
  }
  std::shared_ptr<MathTableInfo> table;
  if (auto math = font.findFontTableOffset("MATH")) {
    std::shared_ptr<ItemVariationStore> store = gdefVariationStore(font);
    if (font.baseFont() && !store) {
      table = readMathTable(const_cast<OpenTypeFont&>(*font.baseFont()));
    } else {
      const FontByteReader& r = font.reader();
      auto at = [&](int field) -> std::optional<std::int64_t> {
        const std::uint32_t offset = r.readFontUint16(*math + field);
        if (offset == 0) {
          return std::nullopt;
        }
        return *math + offset;
      };
      const auto constants = at(4);
      const auto glyphInfo = at(6);
      const auto variants = at(8);
      table = std::make_shared<MathTableInfo>(font.sharedReader(), glyphInfo, variants, store,
                                              constants.value_or(0));
    }
  }
  slot = table;
  return table;
}

std::shared_ptr<MathFontFace> mathFaceFromFont(std::shared_ptr<OpenTypeFont> font) {
  std::shared_ptr<MathTableInfo> table = readMathTable(*font);
  if (!table) {
    const auto& family = font->familyName();
    throw FontFormatException("'" + utf16ToUtf8(family.value_or(u"")) +
                              "' has no MATH table; it cannot be used as a math font");
  }
  return std::make_shared<MathFontFace>(std::move(font), std::move(table));
}

std::shared_ptr<MathFontFace> mathFaceFromBytes(std::span<const std::uint8_t> bytes,
                                                std::shared_ptr<const void> owner) {
  // With the (empty) settings of this system every face is its font's default instance.
  std::shared_ptr<MathFontFace> face = mathFaceFromFont(loadOpenTypeFont(bytes, std::move(owner)));
  MathFontFace& varied = withVariationSettings(*face);
  if (&varied == face.get()) {
    return face;
  }
  // The instance face lives as long as its base face.
  return std::shared_ptr<MathFontFace>(face, &varied);
}

MathFontFace& withVariationSettings(MathFontFace& face, const VariationSettings& settings) {
  MathFontFace& base = face.parent() ? *face.parent() : face;
  if (settings.empty()) {
    return base;
  }
  std::shared_ptr<OpenTypeFont> instance = fontInstance(base.font(), settings);
  if (instance.get() == &base.font()) {
    return base;
  }
  auto& derived = base.derivedFaces();
  if (auto it = derived.find(instance.get()); it != derived.end()) {
    return *it->second;
  }
  std::shared_ptr<MathTableInfo> ownTable = readMathTable(base.font());
  std::shared_ptr<MathTableInfo> table =
      &base.mathTable() == ownTable.get() ? readMathTable(*instance) : nullptr;
  if (!table) {
    table = std::shared_ptr<MathTableInfo>(std::shared_ptr<MathTableInfo>{}, &base.mathTable());
  }
  auto made = std::make_shared<MathFontFace>(instance, std::move(table), &base);
  MathFontFace& result = *made;
  derived.emplace(instance.get(), std::move(made));
  return result;
}

AxisValues currentAxisValues(MathFontFace& face) {
  return currentAxisValues(face.font());
}

}  // namespace karvex

namespace karvex {

std::shared_ptr<MathFontFace> mathFaceFromBytes(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return mathFaceFromBytes(std::span<const std::uint8_t>(*owned), owned);
}

}  // namespace karvex
