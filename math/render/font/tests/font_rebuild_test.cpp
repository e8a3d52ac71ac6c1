/*
 * Tests rebuilding a font file in two stages: buildFontRebuildRequest() extracts tables and
 * character pairs from a loaded font, and rebuildMathFontFile() writes a new file from that
 * request. The early tests feed made-up requests and check header, padding, checksums and cmap
 * bytes at fixed offsets. The later ones load the rebuilt file again and compare it with its
 * source. The new cmap keeps the ordinary characters and adds a range from 0xF0000 through which
 * each glyph can be reached by its number.
 */
#include "math/render/font/font_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "font_builder.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

namespace karvex {
namespace {

using test::Bytes;
using test::ByteWriter;

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Each byte is widened before the shift; as a promoted int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t half(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

// A format 12 cmap of the given (code point, glyph) pairs, one group each.
Bytes cmapTable(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  ByteWriter w;
  // One encoding record, platform 3 encoding 10, points to the subtable right after the 12-byte
  // header. Format 12 requires ascending groups, so callers must list the pairs by code point.
  w.u16(0).u16(1).u16(3).u16(10).u32(12);
  w.u16(12).u16(0).u32(static_cast<std::uint32_t>(16 + 12 * pairs.size())).u32(0);
  w.u32(static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [c, g] : pairs)
    w.u32(c).u32(c).u32(g);
  return w.bytes;
}

// A request over made-up table data: n tables of the given lengths, tags "t000", "t001" ...
FontRebuildRequest requestOf(const std::vector<std::int32_t>& lengths) {
  FontRebuildRequest request;
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Pads the index to three digits, so tags keep their length and order for up to 1000 tables.
    // More would make the pad count wrap around.
    const std::string tag =
        "t" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i);
    // The request stores tables as a flat list of three integers each: tag, offset into fontBytes,
    // length. The data is packed without gaps, so any padding in the output comes from the
    // rebuild.
    request.tables.insert(request.tables.end(),
                          {static_cast<std::int32_t>(fontTagValue(tag)), offset, lengths[i]});
    for (std::int32_t k = 0; k < lengths[i]; ++k)
      request.fontBytes.push_back(static_cast<std::uint8_t>(0x11 * (i + 1) + k));
    offset += lengths[i];
  }
  return request;
}

TEST(FontRebuild, HeaderFieldsByTableCount) {
  const struct {
    int tables, searchRange, entrySelector, rangeShift;
  } cases[] = {{5, 64, 2, 16}, {14, 128, 3, 96}, {16, 256, 4, 0}, {1, 16, 0, 0}};
  // The fields follow from the largest power of two within the table count. For 5 tables that is
  // 4: searchRange is 4 * 16 = 64, entrySelector is log2 of 4 = 2, and rangeShift is 5 * 16 - 64 =
  // 16.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tables);
    const auto file = rebuildMathFontFile(requestOf(std::vector<std::int32_t>(c.tables, 4)));
    EXPECT_EQ(word(file, 0), 0x00010000u);
    EXPECT_EQ(half(file, 4), static_cast<std::uint32_t>(c.tables));
    EXPECT_EQ(half(file, 6), static_cast<std::uint32_t>(c.searchRange));
    EXPECT_EQ(half(file, 8), static_cast<std::uint32_t>(c.entrySelector));
    EXPECT_EQ(half(file, 10), static_cast<std::uint32_t>(c.rangeShift));
  }
}

TEST(FontRebuild, PaddingAndChecksums) {
  const auto request = requestOf({6, 4});
  const auto file = rebuildMathFontFile(request);
  // Two directory records end at byte 44, where the data begins. The records start at 12 and 28,
  // each holding tag, checksum, offset and length. The 6-byte table is padded to 8, so the second
  // starts at 52 and the file ends at 56.
  const std::size_t first = 12 + 16 * 2;
  EXPECT_EQ(word(file, 12 + 8), first);
  EXPECT_EQ(word(file, 12 + 12), 6u);  // the length before padding
  EXPECT_EQ(word(file, 28 + 8), first + 8);
  EXPECT_EQ(file[first + 6], 0);
  EXPECT_EQ(file[first + 7], 0);
  EXPECT_EQ(file.size(), first + 8 + 4);
  EXPECT_TRUE(
      std::equal(request.fontBytes.begin(), request.fontBytes.begin() + 6, file.begin() + first));
  EXPECT_EQ(word(file, 12 + 4), sfntChecksum(file, first, 6));
  EXPECT_EQ(sfntChecksum(file, first, 6), word(file, first) + (word(file, first + 4)));
  // Bytes past the end count as zero.
  const std::vector<std::uint8_t> three{1, 2, 3};
  EXPECT_EQ(sfntChecksum(three, 0, 3), 0x01020300u);
}

TEST(FontRebuild, TablesOutsideTheDataAreRefused) {
  // The table data has 8 bytes. The cases are one byte too long, a negative offset, a negative
  // length, an empty table that starts past the end, and an offset whose sum with the length
  // overflows 32 bits, so the check cannot rely on a 32-bit sum.
  for (const auto& [offset, length] :
       {std::pair{0, 9}, {-4, 4}, {4, -1}, {9, 0}, {std::numeric_limits<std::int32_t>::max(), 8}}) {
    SCOPED_TRACE(offset);
    auto request = requestOf({8});
    request.tables[1] = offset;
    request.tables[2] = length;
    EXPECT_THROW(rebuildMathFontFile(request), FontFormatException);
  }
  auto request = requestOf({8});
  // Two integers left over do not form a complete table entry.
  request.tables.pop_back();
  EXPECT_THROW(rebuildMathFontFile(request), FontFormatException);
  // A range that starts past the end is refused, unlike one that merely runs over it, where the
  // missing bytes count as zero.
  EXPECT_THROW(sfntChecksum(std::vector<std::uint8_t>(4), 8, 4), FontFormatException);
}

TEST(FontRebuild, CmapGroups) {
  const auto cmap = buildRebuiltCmap({0x41, 36, 0x42, 37, 0x43, 40}, 10);
  // Two encoding records share one subtable at 4 + 2 * 8 = 20, whose 16-byte header ends at 36.
  // 0x41 and 0x42 merge because code points and glyphs both rise by one; 0x43 jumps to glyph 40
  // and starts a new group. The last group covers the 10 glyphs from 0xF0000.
  ASSERT_EQ(cmap.size(), 36u + 12 * 3);
  EXPECT_EQ(half(cmap, 2), 2u);
  EXPECT_EQ(half(cmap, 4), 0u);
  EXPECT_EQ(half(cmap, 6), 4u);
  EXPECT_EQ(word(cmap, 8), 20u);
  EXPECT_EQ(half(cmap, 12), 3u);
  EXPECT_EQ(half(cmap, 14), 10u);
  EXPECT_EQ(word(cmap, 16), 20u);
  EXPECT_EQ(half(cmap, 20), 12u);
  EXPECT_EQ(word(cmap, 24), 16u + 12 * 3);
  EXPECT_EQ(word(cmap, 32), 3u);
  const std::uint32_t groups[3][3] = {{0x41, 0x42, 36}, {0x43, 0x43, 40}, {0xF0000, 0xF0009, 0}};
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t f = 0; f < 3; ++f)
      EXPECT_EQ(word(cmap, 36 + 12 * k + 4 * f), groups[k][f]) << k << " " << f;
  }
  // No glyphs: no glyph-access range; the range never passes U+10FFFD.
  EXPECT_EQ(word(buildRebuiltCmap({}, 0), 32), 0u);
  // 0xF0000 + 199999 would lie past the last code point, so the end of the single group is cut to
  // 0x10FFFD.
  EXPECT_EQ(word(buildRebuiltCmap({}, 200000), 40), 0x10FFFDu);
}

// A small CFF-less font with an unsorted directory and a cmap that maps into the
// glyph-access range.
TEST(FontRebuild, SmallFontSortedAndRemapped) {
  const Bytes source = test::buildSfnt(
      {{"maxp", test::maxpTable(50)},
       {"cmap", cmapTable({{0x41, 36}, {0x42, 37}, {0x43, 40}, {0xF0000, 3}, {0x10FFFD, 4}})},
       {"OS/2", Bytes(6, 7)},
       {"head", test::headTable(1000)}},
      0x00010000);
  const auto font = loadOpenTypeFont(source);
  const auto request = buildFontRebuildRequest(*font);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->glyphCount, 50);
  // The source pairs at 0xF0000 and 0x10FFFD are dropped, since that range is reassigned to glyph
  // numbers.
  EXPECT_EQ(request->codePointPairs, (std::vector<std::int32_t>{0x41, 36, 0x42, 37, 0x43, 40}));
  const auto file = rebuildMathFontFile(*request);
  // The head table holds an adjustment that brings the sum of the whole file to this constant, so
  // the check covers every byte written.
  EXPECT_EQ(sfntChecksum(file, 0, static_cast<std::int64_t>(file.size())), 0xB1B0AFBAu);
  const auto rebuilt = loadOpenTypeFont(file);
  EXPECT_EQ(rebuilt->fontTableTags(),
            (std::vector<std::string>{"OS/2", "cmap", "head", "maxp"}));  // upper case first
  EXPECT_EQ(rebuilt->fontGlyphId(0x42), 37u);
  EXPECT_EQ(rebuilt->fontGlyphId(0xF0000), 0u);
  EXPECT_EQ(rebuilt->fontGlyphId(0xF0000 + 49), 49u);
  // The font has 50 glyphs, 0 to 49, so offset 50 is the first one unmapped.
  EXPECT_EQ(rebuilt->fontGlyphId(0xF0000 + 50), 0u);
  EXPECT_EQ(rebuilt->fontGlyphId(0x10FFFD), 0u);
  EXPECT_EQ(rebuilt->fontUnitsPerEm(), 1000);
  // Without maxp there is nothing to rebuild.
  const auto bare = loadOpenTypeFont(test::buildSfnt({{"head", test::headTable(1000)}}));
  EXPECT_FALSE(buildFontRebuildRequest(*bare));
}

TEST(FontRebuild, EmbeddedFacesKeepEveryTable) {
  for (MathFontFace* face : {&defaultMathFontFace(), &fallbackMathFontFace()}) {
    OpenTypeFont& font = face->font();
    const auto request = buildFontRebuildRequest(font);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->glyphCount, font.numGlyphs());
    const auto file = rebuildMathFontFile(*request);
    EXPECT_EQ(word(file, 0), 0x4F54544Fu);  // CFF outlines
    EXPECT_EQ(sfntChecksum(file, 0, static_cast<std::int64_t>(file.size())), 0xB1B0AFBAu);
    const auto rebuilt = loadOpenTypeFont(file);
    std::vector<std::string> tags = font.fontTableTags();
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(rebuilt->fontTableTags(), tags);
    const auto original = font.reader().data();
    for (const std::string& tag : tags) {
      // These two differ by design: cmap is replaced and head receives a new checksum adjustment.
      if (tag == "cmap" || tag == "head")
        continue;
      const FontTableRecord* a = font.tableMap().find(tag);
      const FontTableRecord* b = rebuilt->tableMap().find(tag);
      ASSERT_EQ(a->length, b->length) << tag;
      EXPECT_TRUE(std::equal(original.begin() + a->offset, original.begin() + a->offset + a->length,
                             file.begin() + b->offset))
          << tag;
    }
    for (const std::uint32_t c : {0x28u, 0x2211u, 0x1D465u})
      EXPECT_EQ(rebuilt->fontGlyphId(c), font.fontGlyphId(c));
    // A glyph number looked up through the added range must come back unchanged and keep its
    // outline, here compared by segment count.
    const std::uint32_t variant = 2411;
    EXPECT_EQ(rebuilt->fontGlyphId(kGlyphAccessBase + variant), variant);
    EXPECT_EQ(rebuilt->cachedGlyphOutline(variant).segments.size(),
              font.cachedGlyphOutline(variant).segments.size());
  }
}

}  // namespace
}  // namespace karvex
