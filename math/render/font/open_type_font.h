// One OpenType (sfnt) font read from memory: its table map, simple tables, character map and
// lazily read, cached glyph outlines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/render/font/cff_table.h"
#include "math/render/font/font_byte_reader.h"
#include "math/render/font/glyph_outline.h"
#include "math/render/font/item_variation_store.h"

namespace karvex {

class MathTableInfo;
class GsubTable;
class GlyfTableReader;
struct FontVariationInfo;

struct FontTableRecord {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Tags in directory order; a repeated tag keeps its first place and takes the later record.
class FontTableMap {
 public:
  void set(const std::string& tag, FontTableRecord record);
  const FontTableRecord* find(const std::string& tag) const;
  const std::vector<std::string>& tags() const { return tags_; }

 private:
  std::vector<std::string> tags_;
  std::unordered_map<std::string, FontTableRecord> records_;
};

using CharacterMap = std::unordered_map<std::uint32_t, std::uint32_t>;

// Made through std::make_shared (instances hand out their base font).
class OpenTypeFont : public std::enable_shared_from_this<OpenTypeFont> {
 public:
  // An instance font names its base font, its normalised coordinates and the user values of
  // the axes its settings named.
  OpenTypeFont(std::shared_ptr<const FontByteReader> reader, FontTableMap tables,
               const OpenTypeFont* baseFont = nullptr, std::vector<double> coordinates = {},
               std::vector<std::pair<std::string, double>> userAxisValues = {});
  ~OpenTypeFont();
  OpenTypeFont(const OpenTypeFont&) = delete;
  OpenTypeFont& operator=(const OpenTypeFont&) = delete;

  const FontByteReader& reader() const { return *reader_; }
  const std::shared_ptr<const FontByteReader>& sharedReader() const { return reader_; }
  const OpenTypeFont* baseFont() const { return baseFont_; }
  const std::vector<double>& normalisedCoordinates() const { return coordinates_; }
  const std::vector<std::pair<std::string, double>>& userAxisValues() const { return userValues_; }

  // Table access.
  bool hasFontTable(const std::string& tag) const { return tables_.find(tag) != nullptr; }
  std::int64_t fontTableOffset(const std::string& tag) const;
  std::optional<std::int64_t> findFontTableOffset(const std::string& tag) const;
  const std::vector<std::string>& fontTableTags() const { return tables_.tags(); }
  const FontTableMap& tableMap() const { return tables_; }

  // Simple values, read once.
  int fontUnitsPerEm();
  int indexToLocFormat();
  int numberOfHMetrics();
  int numGlyphs();

  // Metrics in font units.
  int hmtxAdvance(std::int64_t glyph);
  int hmtxLeftSideBearing(std::int64_t glyph);
  int fontGlyphAdvance(std::int64_t glyph);

  std::optional<std::u16string> readNameString(int nameId) const;
  // Name id 1, read once.
  const std::optional<std::u16string>& familyName();

  // Code point to glyph id; a missing code point stands for glyph 0.
  const CharacterMap& fontCmap();
  std::uint32_t fontGlyphId(std::uint32_t codePoint);
  std::vector<std::uint32_t> cmapCodePoints();

  // Outlines in font units, y up.
  GlyphOutline readGlyphOutline(std::int64_t glyph);
  const GlyphOutline& cachedGlyphOutline(std::int64_t glyph);

  // The glyf and loca reader (with gvar at this font's coordinates), or null without them.
  GlyfTableReader* glyfTableReader();
  const CffTable* cffTableOf();
  const Cff2Table* cff2TableOf();
  ItemVariationStore* cff2FaceVariationStore();
  ItemVariationStore* hvarVariationStore();

  // x-height in font units (OS/2 sxHeight, else the top of "x").
  int fontXHeight();

  // Slots for the layout tables read by the math face code.
  std::optional<std::shared_ptr<MathTableInfo>>& mathTableSlot() { return mathTable_; }
  std::optional<std::shared_ptr<GsubTable>>& gsubTableSlot() { return gsubTable_; }
  std::optional<std::shared_ptr<ItemVariationStore>>& gdefStoreSlot() { return gdefStore_; }
  std::optional<std::shared_ptr<const FontVariationInfo>>& variationInfoSlot() {
    return variationInfo_;
  }
  // The instance fonts of a base font by coordinate key.
  std::map<std::string, std::shared_ptr<OpenTypeFont>>& instanceFonts() { return instances_; }

 private:
  int readUint16Field(std::optional<int>& slot, const char* tag, int offset, bool isSigned);

  std::shared_ptr<const FontByteReader> reader_;
  FontTableMap tables_;
  const OpenTypeFont* baseFont_;
  std::vector<double> coordinates_;
  std::vector<std::pair<std::string, double>> userValues_;
  std::unordered_map<std::int64_t, int> advanceCache_;
  std::unordered_map<std::int64_t, GlyphOutline> outlineCache_;

  std::optional<int> unitsPerEm_, indexToLocFormat_, numberOfHMetrics_, numGlyphs_, xHeight_;
  std::optional<CharacterMap> cmap_;
  std::optional<std::optional<std::u16string>> familyName_;
  std::optional<std::optional<CffTable>> cff_;
  std::optional<std::optional<Cff2Table>> cff2_;
  std::optional<std::shared_ptr<ItemVariationStore>> cff2Store_, hvarStore_;
  std::optional<std::shared_ptr<MathTableInfo>> mathTable_;
  std::optional<std::shared_ptr<GsubTable>> gsubTable_;
  std::optional<std::shared_ptr<ItemVariationStore>> gdefStore_;
  std::optional<std::shared_ptr<const FontVariationInfo>> variationInfo_;
  std::optional<std::unique_ptr<GlyfTableReader>> glyf_;
  std::map<std::string, std::shared_ptr<OpenTypeFont>> instances_;
};

// Reads the table directory of a font file (the first font of a collection). The span form
// views bytes kept alive by `owner` (or static); the vector form keeps its own copy.
std::shared_ptr<OpenTypeFont> loadOpenTypeFont(std::span<const std::uint8_t> bytes,
                                               std::shared_ptr<const void> owner = nullptr);
std::shared_ptr<OpenTypeFont> loadOpenTypeFont(std::vector<std::uint8_t> bytes);

// The character map of one cmap subtable (format 4 or 12) at an absolute position.
CharacterMap readCmap(const FontByteReader& reader, std::int64_t cmapOffset);
CharacterMap readCmapFormat4(const FontByteReader& reader, std::int64_t subtable);
CharacterMap readCmapFormat12(const FontByteReader& reader, std::int64_t subtable);

// UTF-16 text to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16ToUtf8(const std::u16string& text);

}  // namespace karvex
