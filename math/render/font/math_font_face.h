// Math font faces: an OpenTypeFont with a MATH table, its constants, glyph information and
// glyph constructions, and per-glyph metrics in ems.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/render/font/font_variations.h"
#include "math/render/font/item_variation_store.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

// All 56 MathConstants under their OpenType names (font units; the three percentages raw).
class MathConstantsTable {
 public:
  explicit MathConstantsTable(std::map<std::string, std::int32_t, std::less<>> values)
      : values_(std::move(values)) {}
  // Throws std::invalid_argument("no such constant") for an unknown name.
  std::int32_t value(const std::string& name) const;
  const std::map<std::string, std::int32_t, std::less<>>& values() const { return values_; }

 private:
  std::map<std::string, std::int32_t, std::less<>> values_;
};

// The constant names in the order of the MathConstants table.
const std::vector<std::string>& mathConstantNames();

struct GlyphVariantRecord {
  std::uint32_t glyph = 0;
  std::int32_t advance = 0;
};

struct GlyphPartRecord {
  std::uint32_t glyph = 0;
  std::int32_t startConnectorLength = 0;
  std::int32_t endConnectorLength = 0;
  std::int32_t fullAdvance = 0;
  bool extender = false;
};

struct GlyphConstruction {
  std::vector<GlyphVariantRecord> variants;
  std::vector<GlyphPartRecord> parts;
  std::int32_t italicsCorrection = 0;
};

struct ScaledGlyphPart {
  std::uint32_t glyph = 0;
  double startConnectorLength = 0;
  double endConnectorLength = 0;
  double fullAdvance = 0;
  bool extender = false;
};

struct ScaledConstruction {
  std::vector<std::pair<std::uint32_t, double>> variants;
  std::vector<ScaledGlyphPart> parts;
  double italicsCorrection = 0;
};

// The MATH table of one OpenTypeFont.
class MathTableInfo {
 public:
  MathTableInfo(std::shared_ptr<const FontByteReader> reader, std::optional<std::int64_t> glyphInfo,
                std::optional<std::int64_t> variants,
                std::shared_ptr<ItemVariationStore> variationStore, std::int64_t constantsOffset);

  const FontByteReader& reader() const { return *reader_; }
  std::optional<std::int64_t> mathGlyphInfoOffset() const { return glyphInfo_; }
  std::optional<std::int64_t> mathVariantsOffset() const { return variants_; }
  ItemVariationStore* variationStore() const { return variationStore_.get(); }
  const MathConstantsTable& constants() const { return constants_; }

  // Coverage list: position i holds the glyph of coverage index i, -1 where no range covers.
  std::vector<std::int32_t> readMathCoverage(std::int64_t offset) const;
  std::int32_t readMathValueRecord(std::int64_t recordOffset, std::int64_t parentOffset) const;
  // Slot 0: MathItalicsCorrectionInfo, slot 2: MathTopAccentAttachment.
  std::unordered_map<std::uint32_t, std::int32_t> mathGlyphInfoMap(int slot) const;

  std::optional<std::int32_t> italicsCorrectionOf(std::uint32_t glyph);
  std::optional<std::int32_t> topAccentAttachmentOf(std::uint32_t glyph);
  // Glyph to the absolute offset of its MathKernInfoRecord.
  const std::unordered_map<std::uint32_t, std::int64_t>& mathKernInfoOffsets();
  std::int32_t minConnectorOverlap();
  const GlyphConstruction* verticalConstruction(std::uint32_t glyph);
  const GlyphConstruction* horizontalConstruction(std::uint32_t glyph);

 private:
  using OffsetMap = std::unordered_map<std::uint32_t, std::int64_t>;
  const OffsetMap& constructionOffsets(bool vertical);
  const GlyphConstruction* construction(bool vertical, std::uint32_t glyph);
  GlyphConstruction readConstruction(std::int64_t offset) const;

  std::shared_ptr<const FontByteReader> reader_;
  std::optional<std::int64_t> glyphInfo_;
  std::optional<std::int64_t> variants_;
  std::shared_ptr<ItemVariationStore> variationStore_;
  MathConstantsTable constants_;
  std::optional<std::unordered_map<std::uint32_t, std::int32_t>> italics_, topAccents_;
  std::optional<OffsetMap> kernOffsets_;
  std::optional<std::int32_t> minConnectorOverlap_;
  std::optional<OffsetMap> vertOffsets_, horizOffsets_;
  std::unordered_map<std::uint32_t, std::optional<GlyphConstruction>> vertCache_, horizCache_;
};

// Metrics of one glyph of a face, in ems.
struct GlyphMetrics {
  double advance = 0;
  double height = 0;
  double depth = 0;
  double left = 0;
  double right = 0;
  double italicCorrection = 0;
  double topAccentAttachment = 0;
};

class MathFontFace {
 public:
  MathFontFace(std::shared_ptr<OpenTypeFont> font, std::shared_ptr<MathTableInfo> mathTable,
               MathFontFace* parent = nullptr);
  MathFontFace(const MathFontFace&) = delete;
  MathFontFace& operator=(const MathFontFace&) = delete;

  MathFontFace* parent() const { return parent_; }
  OpenTypeFont& font() const { return *font_; }
  const std::shared_ptr<OpenTypeFont>& sharedFont() const { return font_; }
  MathTableInfo& mathTable() const { return *mathTable_; }
  double unitsPerEm() const { return unitsPerEm_; }

  double fontUnitsToEm(double value) const { return value / unitsPerEm_; }
  const GlyphMetrics& cachedGlyphMetrics(std::int64_t glyph);
  GlyphMetrics computeGlyphMetrics(std::int64_t glyph);
  std::uint32_t faceGlyphId(std::uint32_t codePoint) { return font_->fontGlyphId(codePoint); }
  // A name ending in "Percent" or "PercentScaleDown" as a fraction, any other in ems.
  double rawMathConstant(const std::string& name) const;
  double xHeight();
  double faceMinConnectorOverlap();
  std::optional<ScaledConstruction> verticalConstruction(std::uint32_t glyph);
  std::optional<ScaledConstruction> horizontalConstruction(std::uint32_t glyph);
  // The instance faces made from this base face, by instance font.
  std::map<const OpenTypeFont*, std::shared_ptr<MathFontFace>>& derivedFaces() { return derived_; }

 private:
  std::optional<ScaledConstruction> scaled(const GlyphConstruction* construction) const;

  MathFontFace* parent_;
  std::shared_ptr<OpenTypeFont> font_;
  std::shared_ptr<MathTableInfo> mathTable_;
  double unitsPerEm_;
  std::unordered_map<std::int64_t, GlyphMetrics> metrics_;
  std::optional<double> xHeight_;
  std::optional<double> minConnectorOverlap_;
  std::map<const OpenTypeFont*, std::shared_ptr<MathFontFace>> derived_;
};

// The face at the settings' instance: the base face at the default instance, else a derived
// face kept by the base face.
MathFontFace& withVariationSettings(MathFontFace& face,
                                    const VariationSettings& settings = mathVariationSettings());
// The axis values of the face's font (see currentAxisValues).
AxisValues currentAxisValues(MathFontFace& face);

// The MATH table of a font (read once), or null when the font has none.
std::shared_ptr<MathTableInfo> readMathTable(OpenTypeFont& font);
// GDEF 1.3 variation store of a variation instance, or null.
std::shared_ptr<ItemVariationStore> gdefVariationStore(OpenTypeFont& font);

std::shared_ptr<MathFontFace> mathFaceFromFont(std::shared_ptr<OpenTypeFont> font);
std::shared_ptr<MathFontFace> mathFaceFromBytes(std::span<const std::uint8_t> bytes,
                                                std::shared_ptr<const void> owner = nullptr);
std::shared_ptr<MathFontFace> mathFaceFromBytes(std::vector<std::uint8_t> bytes);

}  // namespace karvex
