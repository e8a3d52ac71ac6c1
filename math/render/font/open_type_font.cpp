/*
 * Reads the sfnt table directory of a font held in memory and answers queries for metrics, names,
 * character mapping and outlines. loadOpenTypeFont builds the tag map; later calls turn a tag into
 * an absolute offset and read fields there through the shared byte reader. Many results are worked
 * out on first use and kept in optional members without locking, so even a plain query may change
 * the font. An instance font applies its own coordinates to advances, outlines and x-height, but
 * borrows the character map and the parsed CFF tables from its base font, held by raw pointer,
 * which must therefore outlive it.
 */
#include "math/render/font/open_type_font.h"

#include <algorithm>
#include <cstdio>

#include "math/render/font/font_variations.h"
#include "math/render/font/glyf_table.h"

namespace karvex {

namespace {

// Upper bound on the code points one cmap subtable may expand to (all of Unicode once).
constexpr std::int64_t kMaxCmapExpansion = 0x110000;
// Format 12 group ends are clamped to this, which also keeps its 32-bit loop counter from
// wrapping: with an end of 0xFFFFFFFF, u <= endChar would hold forever.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// Charged with a whole segment or group before it is expanded, so overlapping ranges cannot
// multiply the work. Repeated code points count each time; using the budget up exactly is still
// allowed.
void spendCmapBudget(std::int64_t& budget, std::int64_t amount) {
  budget -= amount;
  if (budget < 0) {
    throw FontFormatException("Character map is too large");
  }
}

}  // namespace

// The tag is appended only when the map reports a new key, so tags_ and records_ keep the same
// size.
void FontTableMap::set(const std::string& tag, FontTableRecord record) {
  auto [it, inserted] = records_.insert_or_assign(tag, record);
  if (inserted) {
    tags_.push_back(tag);
  }
}

// The pointer leads into the map node, which stays put when other tags are added; a later set of
// the same tag changes the record it shows.
const FontTableRecord* FontTableMap::find(const std::string& tag) const {
  auto it = records_.find(tag);
  return it == records_.end() ? nullptr : &it->second;
}

// Empty coordinates mean the default design: the methods below test for that before doing any
// variation work.
OpenTypeFont::OpenTypeFont(std::shared_ptr<const FontByteReader> reader, FontTableMap tables,
                           const OpenTypeFont* baseFont, std::vector<double> coordinates,
                           std::vector<std::pair<std::string, double>> userAxisValues)
    : reader_(std::move(reader)),
      tables_(std::move(tables)),
      baseFont_(baseFont),
      coordinates_(std::move(coordinates)),
      userValues_(std::move(userAxisValues)) {}

// Defined here because the header only forward-declares GlyfTableReader, and destroying the
// unique_ptr in glyf_ needs the complete type.
OpenTypeFont::~OpenTypeFont() = default;

// For tables the caller cannot do without; findFontTableOffset is the form for optional ones.
std::int64_t OpenTypeFont::fontTableOffset(const std::string& tag) const {
  const FontTableRecord* record = tables_.find(tag);
  if (!record) {
    throw FontFormatException("Missing '" + tag + "' table");
  }
  return record->offset;
}

std::optional<std::int64_t> OpenTypeFont::findFontTableOffset(const std::string& tag) const {
  const FontTableRecord* record = tables_.find(tag);
  if (!record) {
    return std::nullopt;
  }
  return record->offset;
}

// Fills the slot on the first call only. If the table is missing, the exception leaves the slot
// empty and the next call tries again. The sign matters from 0x8000 up: 0xFFFF gives -1 signed and
// 65535 unsigned.
int OpenTypeFont::readUint16Field(std::optional<int>& slot, const char* tag, int offset,
                                  bool isSigned) {
  if (!slot) {
    const std::int64_t table = fontTableOffset(tag);
    slot = isSigned ? reader_->readFontInt16(table + offset)
                    : static_cast<int>(reader_->readFontUint16(table + offset));
  }
  return *slot;
}

int OpenTypeFont::fontUnitsPerEm() {
  return readUint16Field(unitsPerEm_, "head", 18, false);
}
int OpenTypeFont::indexToLocFormat() {
  return readUint16Field(indexToLocFormat_, "head", 50, true);
}
int OpenTypeFont::numberOfHMetrics() {
  return readUint16Field(numberOfHMetrics_, "hhea", 34, false);
}
int OpenTypeFont::numGlyphs() {
  return readUint16Field(numGlyphs_, "maxp", 4, false);
}

// Glyphs past the last full metric share its advance, as in fonts with a fixed-width tail. With 3
// metrics, glyph 7 uses metric 2, read at byte 8.
int OpenTypeFont::hmtxAdvance(std::int64_t glyph) {
  const std::int64_t hmtx = fontTableOffset("hmtx");
  const std::int64_t metric = std::min<std::int64_t>(glyph, numberOfHMetrics() - 1);
  return static_cast<int>(reader_->readFontUint16(hmtx + 4 * metric));
}

int OpenTypeFont::hmtxLeftSideBearing(std::int64_t glyph) {
  const std::int64_t hmtx = fontTableOffset("hmtx");
  const std::int64_t count = numberOfHMetrics();
  if (glyph < count) {
    return reader_->readFontInt16(hmtx + glyph * 4 + 2);
  }
  // Past the 4-byte metrics come bare 2-byte bearings, at 4 * count + 2 * (glyph - count), which
  // shortens to this sum. With 3 metrics, glyph 5 is read at byte 16.
  return reader_->readFontInt16(hmtx + 2 * count + 2 * glyph);
}

// Returns the advance at this font's coordinates: HVAR deltas if that table exists, otherwise the
// advance gvar yields, otherwise the plain hmtx value. Only varied results are cached, since the
// default needs just one read.
int OpenTypeFont::fontGlyphAdvance(std::int64_t glyph) {
  if (glyph < 0 || glyph >= numGlyphs()) {
    return 0;
  }
  const int base = hmtxAdvance(glyph);
  if (coordinates_.empty()) {
    return base;
  }
  if (auto it = advanceCache_.find(glyph); it != advanceCache_.end()) {
    return it->second;
  }
  std::int64_t value = base;
  if (ItemVariationStore* store = hvarVariationStore()) {
    const std::int64_t hvar = fontTableOffset("HVAR");
    // Zero means there is no mapping table, and the glyph id itself serves as the delta index:
    // glyph 5 is outer index 0, inner index 5.
    const std::uint32_t mapOffset = reader_->readFontUint32(hvar + 8);
    const std::uint32_t index = mapOffset != 0 ? deltaSetIndex(*reader_, hvar + mapOffset, glyph)
                                               : static_cast<std::uint32_t>(glyph);
    value = base + roundHalfAway(store->itemVariationDelta(index));
  } else if (GlyfTableReader* glyf = glyfTableReader()) {
    // Unlike the HVAR delta, this is a complete advance and replaces the base instead of being
    // added. Without a value, the hmtx advance stands.
    if (const auto advance = glyf->gvarAdvance(glyph)) {
      value = roundHalfAway(*advance);
    }
  }
  // A delta can outweigh the advance: 20 with a delta of -35 gives -15, which becomes 0. The upper
  // bound keeps the cast to int in range.
  const int result = static_cast<int>(std::clamp<std::int64_t>(value, 0, 0x7FFFFFFF));
  advanceCache_.emplace(glyph, result);
  return result;
}

// An empty optional means not looked up yet; one holding null means the font has no HVAR. Storing
// the null avoids repeating the lookup for each glyph.
ItemVariationStore* OpenTypeFont::hvarVariationStore() {
  if (!hvarStore_) {
    std::shared_ptr<ItemVariationStore> store;
    if (auto hvar = findFontTableOffset("HVAR")) {
      store = std::make_shared<ItemVariationStore>(
          reader_, *hvar + reader_->readFontUint32(*hvar + 4), coordinates_);
    }
    hvarStore_ = store;
  }
  return hvarStore_->get();
}

// The first Unicode or Windows record with this id wins at once, whatever its language, while a
// Macintosh record is only kept as a fallback. Of several Macintosh records the last one read is
// returned.
std::optional<std::u16string> OpenTypeFont::readNameString(int nameId) const {
  const auto name = findFontTableOffset("name");
  if (!name) {
    return std::nullopt;
  }
  const FontByteReader& r = *reader_;
  const std::int64_t count = r.readFontUint16(*name + 2);
  const std::int64_t stringOffset = r.readFontUint16(*name + 4);
  std::optional<std::u16string> macText;
  for (std::int64_t i = 0; i < count; ++i) {
    // Name records take 12 bytes: platform, encoding, language, name id, length and string offset,
    // two bytes each. The string offset counts from the storage area, not from the table start.
    const std::int64_t rec = *name + 6 + 12 * i;
    if (static_cast<int>(r.readFontUint16(rec + 6)) != nameId) {
      continue;
    }
    const std::uint32_t platform = r.readFontUint16(rec);
    const std::int64_t length = r.readFontUint16(rec + 8);
    const std::int64_t start = *name + stringOffset + r.readFontUint16(rec + 10);
    if (platform == 0 || platform == 3) {
      std::u16string text;
      // The text is big-endian UTF-16, and a trailing odd byte is dropped: a length of 5 yields
      // two units.
      for (std::int64_t k = 0; k + 1 < length; k += 2) {
        text.push_back(static_cast<char16_t>(r.readFontUint16(start + k)));
      }
      return text;
    }
    if (platform == 1) {
      std::u16string text;
      for (std::int64_t k = 0; k < length; ++k) {
        text.push_back(static_cast<char16_t>(r.readFontUint8(start + k)));
      }
      macText = std::move(text);
    }
  }
  return macText;
}

// The outer optional records that the table was searched, the inner one whether a name was found,
// so a nameless font is searched only once.
const std::optional<std::u16string>& OpenTypeFont::familyName() {
  if (!familyName_) {
    familyName_ = readNameString(1);
  }
  return *familyName_;
}

// Instances go to the base font, so the map is built once for the whole family. The const_cast is
// needed because the first call fills the base font's cache. A missing cmap table throws.
const CharacterMap& OpenTypeFont::fontCmap() {
  if (baseFont_) {
    return const_cast<OpenTypeFont*>(baseFont_)->fontCmap();
  }
  if (!cmap_) {
    cmap_ = readCmap(*reader_, fontTableOffset("cmap"));
  }
  return *cmap_;
}

// Uses find, not operator[], so that asking for an unmapped code point does not add it to the
// shared map.
std::uint32_t OpenTypeFont::fontGlyphId(std::uint32_t codePoint) {
  const CharacterMap& map = fontCmap();
  auto it = map.find(codePoint);
  return it == map.end() ? 0 : it->second;
}

std::vector<std::uint32_t> OpenTypeFont::cmapCodePoints() {
  std::vector<std::uint32_t> codes;
  codes.reserve(fontCmap().size());
  for (const auto& entry : fontCmap()) {
    codes.push_back(entry.first);
  }
  // The hash map has no defined order; sorting gives callers a stable, ascending list.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// Picks one subtable by rank: full-range format 12 before the 16-bit format 4, and Windows before
// Unicode within each format. Other combinations keep rank 0 and are ignored; if nothing ranks,
// the map is empty and no exception is thrown.
CharacterMap readCmap(const FontByteReader& r, std::int64_t c) {
  const std::int64_t numTables = r.readFontUint16(c + 2);
  int bestPriority = 0;
  std::int64_t best = -1;
  std::uint32_t bestFormat = 0;
  for (std::int64_t j = 0; j < numTables; ++j) {
    const std::int64_t rec = c + 4 + 8 * j;
    const std::uint32_t platform = r.readFontUint16(rec);
    const std::uint32_t encoding = r.readFontUint16(rec + 2);
    const std::int64_t subtable = c + r.readFontUint32(rec + 4);
    const std::uint32_t format = r.readFontUint16(subtable);
    int priority = 0;
    if (platform == 3 && encoding == 10 && format == 12) {
      priority = 4;
    } else if (platform == 0 && format == 12) {
      priority = 3;
    } else if (platform == 3 && encoding == 1 && format == 4) {
      priority = 2;
    } else if (platform == 0 && format == 4) {
      priority = 1;
    }
    // The strict comparison keeps the first of several equally ranked subtables.
    if (priority > bestPriority) {
      bestPriority = priority;
      best = subtable;
      bestFormat = format;
    }
  }
  if (best < 0) {
    return {};
  }
  return bestFormat == 12 ? readCmapFormat12(r, best) : readCmapFormat4(r, best);
}

// Four parallel arrays of 16-bit values follow the 14-byte header, with a padding word after the
// first. For segCountX2 = 4, end codes start at 14, start codes at 20, deltas at 24 and range
// offsets at 28.
CharacterMap readCmapFormat4(const FontByteReader& r, std::int64_t s) {
  CharacterMap map;
  const std::int64_t segCountX2 = r.readFontUint16(s + 6);
  const std::int64_t segCount = segCountX2 / 2;
  std::int64_t budget = kMaxCmapExpansion;
  for (std::int64_t i = 0; i < segCount; ++i) {
    const std::uint32_t endCode = r.readFontUint16(s + 14 + 2 * i);
    const std::uint32_t startCode = r.readFontUint16(s + 16 + segCountX2 + 2 * i);
    const std::uint32_t idDelta = r.readFontUint16(s + 16 + 2 * segCountX2 + 2 * i);
    const std::int64_t rangeOffsetPos = s + 16 + 3 * segCountX2 + 2 * i;
    const std::uint32_t idRangeOffset = r.readFontUint16(rangeOffsetPos);
    // Stops short of 0xFFFF, so the closing segment that holds only that code becomes empty and is
    // skipped.
    const std::uint32_t last = std::min<std::uint32_t>(endCode, 0xFFFE);
    if (startCode > last) {
      continue;
    }
    spendCmapBudget(budget, last - startCode + 1);
    for (std::uint32_t u = startCode; u <= last; ++u) {
      std::uint32_t glyph;
      if (idRangeOffset == 0) {
        // The sum wraps at 65536, which is how a delta acts as negative: 0x41 + 0xFFE2 = 0x10023,
        // giving glyph 0x23.
        glyph = (u + idDelta) & 0xFFFF;
      } else {
        // The range offset counts from the position of its own word, not from the subtable start.
        // A stored 0 means no glyph and must not have the delta added.
        const std::uint32_t v =
            r.readFontUint16(rangeOffsetPos + idRangeOffset + 2 * std::int64_t{u - startCode});
        glyph = v == 0 ? 0 : (v + idDelta) & 0xFFFF;
      }
      // Glyph 0 is left out, so cmapCodePoints lists only codes this subtable really maps.
      if (glyph != 0) {
        map[u] = glyph;
      }
    }
  }
  return map;
}

CharacterMap readCmapFormat12(const FontByteReader& r, std::int64_t s) {
  CharacterMap map;
  const std::int64_t numGroups = r.readFontUint32(s + 12);
  std::int64_t budget = kMaxCmapExpansion;
  for (std::int64_t j = 0; j < numGroups; ++j) {
    const std::int64_t group = s + 16 + 12 * j;
    const std::uint32_t startChar = r.readFontUint32(group);
    const std::uint32_t endChar = std::min(r.readFontUint32(group + 4), kMaxCodePoint);
    const std::uint32_t startGlyph = r.readFontUint32(group + 8);
    if (startChar > endChar) {
      continue;
    }
    spendCmapBudget(budget, std::int64_t{endChar} - startChar + 1);
    for (std::uint32_t u = startChar; u <= endChar; ++u) {
      // Glyph ids rise with the code: a group from 0x61 with start glyph 10 maps 0x62 to 11. Where
      // groups overlap, the later one overwrites.
      map[u] = startGlyph + (u - startChar);
    }
  }
  return map;
}

// The pointer leads into the font that parsed the table, the base font for an instance, and is
// valid as long as that font lives.
const CffTable* OpenTypeFont::cffTableOf() {
  if (baseFont_) {
    return const_cast<OpenTypeFont*>(baseFont_)->cffTableOf();
  }
  if (!cff_) {
    // Table tags have four characters, so the trailing space is part of the key.
    if (auto offset = findFontTableOffset("CFF ")) {
      cff_ = parseCffTable(reader_, *offset);
    } else {
      // Emplacing nullopt marks the search as done with nothing found. Assigning nullopt would
      // clear the outer optional and repeat the search on every call.
      cff_.emplace(std::nullopt);
    }
  }
  return *cff_ ? &**cff_ : nullptr;
}

// Shared with instances because the parsed table does not depend on coordinates; those enter
// through cff2FaceVariationStore.
const Cff2Table* OpenTypeFont::cff2TableOf() {
  if (baseFont_) {
    return const_cast<OpenTypeFont*>(baseFont_)->cff2TableOf();
  }
  if (!cff2_) {
    if (auto offset = findFontTableOffset("CFF2")) {
      cff2_ = parseCff2Table(reader_, *offset);
    } else {
      cff2_.emplace(std::nullopt);
    }
  }
  return *cff2_ ? &**cff2_ : nullptr;
}

// Not passed on to the base font, unlike the CFF tables, because the gvar part is bound to this
// font's coordinates. Null when either glyf or loca is absent.
GlyfTableReader* OpenTypeFont::glyfTableReader() {
  if (!glyf_) {
    std::unique_ptr<GlyfTableReader> reader;
    const auto glyf = findFontTableOffset("glyf");
    const auto loca = findFontTableOffset("loca");
    if (glyf && loca) {
      std::unique_ptr<GvarTable> gvar;
      if (auto offset = findFontTableOffset("gvar"); offset && !coordinates_.empty()) {
        gvar = std::make_unique<GvarTable>(reader_, *offset, coordinates_);
      }
      // The callback hands over unvaried hmtx values. It holds a raw this, which works because
      // glyf_ belongs to the same font and the font cannot be copied.
      reader = std::make_unique<GlyfTableReader>(
          reader_, *glyf, *loca, numGlyphs(), indexToLocFormat() == 1, std::move(gvar),
          [this](std::int64_t g) {
            return std::make_pair(hmtxAdvance(g), hmtxLeftSideBearing(g));
          });
    }
    glyf_ = std::move(reader);
  }
  return glyf_->get();
}

// Combines a position from the base font's CFF2 table with this font's reader and coordinates, so
// both fonts must read the same bytes. Null at default coordinates.
ItemVariationStore* OpenTypeFont::cff2FaceVariationStore() {
  if (!cff2Store_) {
    std::shared_ptr<ItemVariationStore> store;
    if (!coordinates_.empty()) {
      const Cff2Table* table = cff2TableOf();
      if (table && table->variationStorePosition) {
        store = std::make_shared<ItemVariationStore>(reader_, *table->variationStorePosition,
                                                     coordinates_);
      }
    }
    cff2Store_ = store;
  }
  return cff2Store_->get();
}

// The first table present decides, in the order CFF, CFF2, glyf. CFF outlines pass through their
// font matrix to reach font units; glyf outlines already use them.
GlyphOutline OpenTypeFont::readGlyphOutline(std::int64_t glyph) {
  if (const CffTable* cff = cffTableOf()) {
    return applyFontMatrix(cffGlyphOutline(*cff, glyph), cffFontMatrixForGlyph(*cff, glyph),
                           fontUnitsPerEm());
  }
  if (const Cff2Table* cff2 = cff2TableOf()) {
    return applyFontMatrix(cff2GlyphOutline(*cff2, glyph, cff2FaceVariationStore()),
                           cff2->fontMatrix, fontUnitsPerEm());
  }
  if (GlyfTableReader* glyf = glyfTableReader()) {
    return glyf->glyfGlyphOutline(glyph);
  }
  return {};
}

const GlyphOutline& OpenTypeFont::cachedGlyphOutline(std::int64_t glyph) {
  if (auto it = outlineCache_.find(glyph); it != outlineCache_.end()) {
    return it->second;
  }
  // References into an unordered_map survive later insertions, so callers may hold one outline
  // while fetching others. Nothing is evicted.
  return outlineCache_.emplace(glyph, readGlyphOutline(glyph)).first->second;
}

int OpenTypeFont::fontXHeight() {
  if (xHeight_) {
    return *xHeight_;
  }
  int value = 0;
  bool fromOs2 = false;
  if (auto os2 = findFontTableOffset("OS/2")) {
    // The sxHeight field exists only from OS/2 version 2 on; in older tables offset 86 lies past
    // the end.
    if (reader_->readFontUint16(*os2) > 1) {
      const int sxHeight = reader_->readFontInt16(*os2 + 86);
      // Zero counts as not set and leads to the measured height of "x".
      if (sxHeight != 0) {
        value = sxHeight;
        fromOs2 = true;
        auto mvar = findFontTableOffset("MVAR");
        // Only the stored value needs the MVAR delta; the fallback measures an outline that
        // already follows the coordinates.
        if (mvar && !coordinates_.empty()) {
          const std::uint32_t storeOffset = reader_->readFontUint16(*mvar + 10);
          if (storeOffset != 0) {
            ItemVariationStore store(reader_, *mvar + storeOffset, coordinates_);
            // Steps by the record size the table states, so longer records with extra fields still
            // line up.
            const std::int64_t size = reader_->readFontUint16(*mvar + 6);
            const std::int64_t count = reader_->readFontUint16(*mvar + 8);
            std::int64_t delta = 0;
            for (std::int64_t j = 0; j < count; ++j) {
              const std::int64_t rec = *mvar + 12 + j * size;
              if (reader_->readFontTag(rec) == "xhgt") {
                delta = roundHalfAway(store.itemVariationDelta(reader_->readFontUint32(rec + 4)));
              }
            }
            value = static_cast<int>(value + delta);
          }
        }
      }
    }
  }
  if (!fromOs2) {
    const std::uint32_t x = fontGlyphId('x');
    if (x != 0) {
      value = static_cast<int>(roundHalfAway(outlineBounds(cachedGlyphOutline(x)).yMax));
    }
  }
  xHeight_ = value;
  return value;
}

std::shared_ptr<OpenTypeFont> loadOpenTypeFont(std::span<const std::uint8_t> bytes,
                                               std::shared_ptr<const void> owner) {
  auto reader = std::make_shared<const FontByteReader>(bytes, std::move(owner));
  std::int64_t base = 0;
  if (reader->length() >= 4 && reader->readFontTag(0) == "ttcf") {
    const std::uint32_t numFonts = reader->readFontUint32(8);
    if (numFonts < 1) {
      throw FontFormatException("The collection has " + std::to_string(numFonts) +
                                " fonts; there is no font 0");
    }
    // The collection header lists its font offsets from byte 12, so this is the directory of font
    // 0.
    base = reader->readFontUint32(12);
  }
  const std::uint32_t version = reader->readFontUint32(base);
  if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", version);
    throw FontFormatException(std::string("Not an OpenType font (0x") + hex + ")");
  }
  const std::int64_t numTables = reader->readFontUint16(base + 4);
  FontTableMap tables;
  for (std::int64_t i = 0; i < numTables; ++i) {
    // Directory entries take 16 bytes: tag, checksum, offset, length. The offsets count from the
    // start of the file even in a collection, so base is not added to them.
    const std::int64_t rec = base + 12 + 16 * i;
    tables.set(reader->readFontTag(rec),
               FontTableRecord{reader->readFontUint32(rec + 8), reader->readFontUint32(rec + 12)});
  }
  return std::make_shared<OpenTypeFont>(std::move(reader), std::move(tables));
}

std::shared_ptr<OpenTypeFont> loadOpenTypeFont(std::vector<std::uint8_t> bytes) {
  // The span must view the moved vector, and the same pointer goes along as owner to keep those
  // bytes alive.
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return loadOpenTypeFont(std::span<const std::uint8_t>(*owned), owned);
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D835 DC65 gives 0x10000 + 0xD400 + 0x65 = U+1D465, written as
      // F0 9D 91 A5. The extra increment steps over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // By now c is never a surrogate, so the three-byte branch cannot emit one.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace karvex
