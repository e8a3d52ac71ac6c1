/*
 * Tests the byte reader and the table access of an OpenType font on small byte arrays built in
 * memory. Builders in this file write name and cmap tables, buildSfnt wraps them with a table
 * directory, and loadOpenTypeFont parses the result. Failure tests run a call through failureOf
 * and compare the whole message, so a changed wording, offset or size breaks them. Offsets in
 * those messages count from the start of the data, which makes them depend on the exact layout
 * that the builders produce.
 */
#include "math/render/font/open_type_font.h"

#include <gtest/gtest.h>

#include "math/render/font/tests/font_builder.h"

namespace karvex {
namespace {

using test::buildSfnt;
using test::Bytes;
using test::ByteWriter;

// Turns a FontFormatException into its message, and a normal return into a text that matches none
// of the expected ones. An exception of another type passes through and fails the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FontFormatException& e) {
    return e.message();
  }
  return "no failure";
}

TEST(FontByteReader, RangeChecks) {
  const Bytes bytes(100, 0);
  const FontByteReader r(bytes);
  // Bytes 98 and 99 are the last two, so this is the highest offset at which a 2-byte read fits.
  EXPECT_NO_THROW(r.readFontUint16(98));
  // An empty range may start exactly at the end of the data.
  EXPECT_NO_THROW(r.checkFontRange(100, 0));
  EXPECT_EQ(failureOf([&] { r.readFontUint16(99); }),
            "Read of 2 bytes at 99 is outside the font (100 bytes)");
  EXPECT_EQ(failureOf([&] { r.readFontUint8(-1); }),
            "Read of 1 bytes at -1 is outside the font (100 bytes)");
  // The offset must stay 64 bits wide: cut to 32 bits, 1 << 40 would become 0 and the read would
  // pass.
  EXPECT_EQ(failureOf([&] { r.readFontUint32(std::int64_t{1} << 40); }),
            "Read of 4 bytes at 1099511627776 is outside the font (100 bytes)");
  // 4 + INT64_MAX overflows a signed 64-bit integer, so the check must reject this length without
  // relying on that sum.
  EXPECT_EQ(failureOf([&] { r.checkFontRange(4, INT64_MAX); }),
            "Read of 9223372036854775807 bytes at 4 is outside the font (100 bytes)");
  EXPECT_EQ(failureOf([&] { r.readFontUintOfSize(0, 5); }), "Invalid offset size 5");
  FontFormatException e("x");
  // Only what() carries the class name as a prefix; message(), which failureOf uses, leaves it
  // out.
  EXPECT_STREQ(e.what(), "FontFormatException: x");
}

TEST(FontByteReader, Values) {
  const Bytes bytes = {0x01, 0x02, 0x03, 0xFF, 0xFE, 0x00, 0x01, 0x80, 0x00, 'O', 'T', 'T', 'O'};
  const FontByteReader r(bytes);
  EXPECT_EQ(r.readFontUint24(0), 66051u);
  EXPECT_EQ(r.readFontInt16(3), -2);
  EXPECT_EQ(r.readFontUint16(3), 0xFFFEu);
  // The bytes 00 01 80 00 are 16.16 fixed point: 0x00018000 / 65536 = 1.5.
  EXPECT_DOUBLE_EQ(r.readFontFixed(5), 1.5);
  EXPECT_EQ(r.readFontInt32(3), static_cast<std::int32_t>(0xFFFE0001));
  EXPECT_EQ(r.readFontUintOfSize(0, 3), 66051u);
  EXPECT_EQ(r.readFontTag(9), "OTTO");
}

TEST(LoadOpenTypeFont, Failures) {
  ByteWriter woff;
  woff.tag("wOFF").u32(0x00010000).u32(0).u32(0);
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(woff.bytes); }), "Not an OpenType font (0x774f4646)");
  ByteWriter ttc;
  ttc.tag("ttcf").u32(0x00010000).u32(0);
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(ttc.bytes); }),
            "The collection has 0 fonts; there is no font 0");
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(Bytes{}); }),
            "Read of 4 bytes at 0 is outside the font (0 bytes)");
  // A directory that claims more tables than the data holds.
  Bytes truncated = buildSfnt({{"head", test::headTable(1000)}});
  // Byte 5 is the low byte of the table count. The second 16-byte record starts at 12 + 16 = 28,
  // so cutting the data at 40 removes its length field and nothing before it.
  truncated[5] = 3;
  truncated.resize(40);
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(truncated); }),
            "Read of 4 bytes at 40 is outside the font (40 bytes)");
  // Loading succeeds with only a head table; a missing table is reported when a method first needs
  // it.
  auto font = loadOpenTypeFont(buildSfnt({{"head", test::headTable(1000)}}));
  EXPECT_EQ(failureOf([&] { font->numGlyphs(); }), "Missing 'maxp' table");
  EXPECT_EQ(failureOf([&] { font->fontCmap(); }), "Missing 'cmap' table");
  // A table that lies past the end of the data fails at its first read.
  Bytes badOffset = buildSfnt({{"maxp", test::maxpTable(3)}});
  // The table's offset field lies 8 bytes into the record at 12, and this is its third byte. The
  // offset changes from 28 to 0x7F1C = 32540, and the glyph count is read 4 bytes further on, at
  // 32544.
  badOffset[12 + 8 + 2] = 0x7F;
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(badOffset)->numGlyphs(); }),
            "Read of 2 bytes at 32544 is outside the font (36 bytes)");
}

TEST(LoadOpenTypeFont, CollectionUsesFirstFontAndLaterTagReplaces) {
  ByteWriter w;
  // The header is 12 bytes plus two 4-byte offsets, so the first font starts at 20. The same 20
  // goes to buildSfnt below, because table offsets in a collection count from the start of the
  // file. The second offset, 0, points at no font and must not be followed.
  w.tag("ttcf").u32(0x00010000).u32(2).u32(20).u32(0);
  const Bytes font = buildSfnt(
      {{"maxp", test::maxpTable(7)}, {"head", test::headTable(2048)}, {"maxp", test::maxpTable(9)}},
      0x00010000, 20);
  w.raw(font);
  auto f = loadOpenTypeFont(w.bytes);
  EXPECT_EQ(f->numGlyphs(), 9);
  EXPECT_EQ(f->fontUnitsPerEm(), 2048);
  // The second maxp supplies the value 9 but keeps the tag's first position, so the tag is listed
  // once, before head.
  EXPECT_EQ(f->fontTableTags(), (std::vector<std::string>{"maxp", "head"}));
  EXPECT_TRUE(f->hasFontTable("head"));
  EXPECT_FALSE(f->findFontTableOffset("glyf"));
}

TEST(OpenTypeFont, HorizontalMetrics) {
  ByteWriter hmtx;
  // Two full (advance, bearing) pairs, then bearings alone for glyphs 2 and 3, which share the
  // last advance, 600.
  hmtx.u16(500).i16(10).u16(600).i16(-20).i16(30).i16(40);
  auto font = loadOpenTypeFont(buildSfnt(
      {{"hhea", test::hheaTable(2)}, {"hmtx", hmtx.bytes}, {"maxp", test::maxpTable(4)}}));
  EXPECT_EQ(font->hmtxAdvance(0), 500);
  EXPECT_EQ(font->hmtxAdvance(3), 600);
  EXPECT_EQ(font->hmtxLeftSideBearing(1), -20);
  EXPECT_EQ(font->hmtxLeftSideBearing(2), 30);
  EXPECT_EQ(font->hmtxLeftSideBearing(3), 40);
  EXPECT_EQ(font->fontGlyphAdvance(3), 600);
  // Glyph ids outside 0 to 3 give an advance of 0 instead of an error.
  EXPECT_EQ(font->fontGlyphAdvance(4), 0);
  EXPECT_EQ(font->fontGlyphAdvance(-1), 0);
  // No CFF, CFF2 or glyf: every outline is empty.
  EXPECT_TRUE(font->cachedGlyphOutline(1).segments.empty());
}

// Builds a name table from (platform, name id, text) records. Platform 1 text takes one byte per
// character and other platforms two, with a high byte of 0, so the text should be plain ASCII.
Bytes nameTable(const std::vector<std::tuple<int, int, std::string>>& records) {
  ByteWriter head, strings;
  head.u16(0)
      .u16(static_cast<std::uint32_t>(records.size()))
      .u16(static_cast<std::uint32_t>(6 + 12 * records.size()));
  for (const auto& [platform, id, text] : records) {
    ByteWriter s;
    for (char c : text) {
      if (platform == 1) {
        s.u8(static_cast<std::uint8_t>(c));
      } else {
        s.u16(static_cast<std::uint8_t>(c));
      }
    }
    // The length is in bytes, not characters: "Windows" on platform 3 gives 14. The last field is
    // the string's offset within the string storage, so it must be taken before the string is
    // appended.
    head.u16(platform)
        .u16(platform == 3 ? 1 : 0)
        .u16(0)
        .u16(id)
        .u16(static_cast<std::uint32_t>(s.size()))
        .u16(static_cast<std::uint32_t>(strings.size()));
    strings.raw(s.bytes);
  }
  head.raw(strings.bytes);
  return head.bytes;
}

TEST(OpenTypeFont, NameStrings) {
  auto font = loadOpenTypeFont(buildSfnt({{"name", nameTable({{1, 1, "Mac"},
                                                              {3, 1, "Windows"},
                                                              {1, 4, "First"},
                                                              {1, 4, "Second"},
                                                              {3, 5, "Ver"}})}}));
  // The Windows record wins over the Macintosh one; between two Macintosh records, as for id 4,
  // the later one wins.
  EXPECT_EQ(font->readNameString(1), u"Windows");
  EXPECT_EQ(font->readNameString(4), u"Second");
  EXPECT_EQ(font->readNameString(5), u"Ver");
  EXPECT_EQ(font->readNameString(2), std::nullopt);
  EXPECT_EQ(loadOpenTypeFont(buildSfnt({{"head", test::headTable(1000)}}))->readNameString(1),
            std::nullopt);
}

// A cmap table with the given (platform, encoding, subtable) records.
Bytes cmapTable(const std::vector<std::tuple<int, int, Bytes>>& subtables) {
  ByteWriter w;
  w.u16(0).u16(static_cast<std::uint32_t>(subtables.size()));
  // Subtable offsets count from the start of the cmap table; with two records the first subtable
  // is at 4 + 16 = 20.
  std::uint32_t offset = static_cast<std::uint32_t>(4 + 8 * subtables.size());
  for (const auto& [platform, encoding, data] : subtables) {
    w.u16(platform).u16(encoding).u32(offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& entry : subtables) {
    w.raw(std::get<2>(entry));
  }
  return w.bytes;
}

// One format 4 segment; start and end are both inclusive.
struct Segment {
  std::uint32_t start, end;
  std::int32_t delta;
  std::vector<std::uint32_t> glyphs;  // with idRangeOffset when not empty
};

Bytes format4(const std::vector<Segment>& segments) {
  const std::uint32_t n = static_cast<std::uint32_t>(segments.size());
  ByteWriter w;
  // Only the format and the doubled segment count are filled in. Length and search fields stay 0,
  // so the expected maps need a reader that does not depend on them.
  w.u16(4).u16(0).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (const auto& s : segments) {
    w.u16(s.end);
  }
  // Format 4 has a padding word between the end codes and the start codes.
  w.u16(0);
  for (const auto& s : segments) {
    w.u16(s.start);
  }
  for (const auto& s : segments) {
    w.i16(s.delta);
  }
  std::uint32_t glyphArray = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (segments[i].glyphs.empty()) {
      w.u16(0);
    } else {
      // The offset counts in bytes from this word itself. 2 * (n - i) skips the rest of this
      // array, and 2 * glyphArray skips glyphs of earlier segments: segment 0 of 3 gets 6, which
      // lands on the first glyph.
      w.u16(2 * (n - i) + 2 * glyphArray);
      glyphArray += static_cast<std::uint32_t>(segments[i].glyphs.size());
    }
  }
  for (const auto& s : segments) {
    for (auto g : s.glyphs) {
      w.u16(g);
    }
  }
  return w.bytes;
}

// Each group is (first code point, last code point, glyph of the first). The length field stays 0
// here too.
Bytes format12(const std::vector<std::array<std::uint32_t, 3>>& groups) {
  ByteWriter w;
  w.u16(12).u16(0).u32(0).u32(0).u32(static_cast<std::uint32_t>(groups.size()));
  for (const auto& g : groups) {
    w.u32(g[0]).u32(g[1]).u32(g[2]);
  }
  return w.bytes;
}

// The font holds nothing but the cmap, so the map has to be built without a glyph count from maxp.
CharacterMap cmapOf(const Bytes& cmap) {
  return loadOpenTypeFont(buildSfnt({{"cmap", cmap}}))->fontCmap();
}

TEST(CharacterMap, SubtableChoice) {
  // The two subtables give 0x41 different glyphs, 65 - 29 = 36 and 99, so the resulting map shows
  // which one was chosen.
  const Bytes f4 = format4({{0x41, 0x43, -29, {}}, {0xFFFF, 0xFFFF, 1, {}}});
  const Bytes f12 = format12({{0x41, 0x41, 99}});
  // (3, 10) format 12 wins over (3, 1) format 4 in either order.
  EXPECT_EQ(cmapOf(cmapTable({{3, 1, f4}, {3, 10, f12}})), (CharacterMap{{0x41, 99}}));
  EXPECT_EQ(cmapOf(cmapTable({{3, 10, f12}, {3, 1, f4}})), (CharacterMap{{0x41, 99}}));
  // Only a Macintosh subtable: empty map.
  EXPECT_TRUE(cmapOf(cmapTable({{1, 0, f4}})).empty());
  // (0, 3) format 4 is used when nothing better exists.
  const CharacterMap expected = {{0x41, 36}, {0x42, 37}, {0x43, 38}};
  // The Macintosh record points at the format 12 data, so choosing by format alone would give 99
  // here.
  EXPECT_EQ(cmapOf(cmapTable({{1, 0, f12}, {0, 3, f4}})), expected);
  // (0, x) format 12 outranks (3, 1) format 4.
  EXPECT_EQ(cmapOf(cmapTable({{3, 1, f4}, {0, 4, f12}})), (CharacterMap{{0x41, 99}}));
}

TEST(CharacterMap, Format4) {
  const CharacterMap map = cmapOf(cmapTable(
      {{3, 1,
        format4({{0x20, 0x22, 0, {5, 0, 7}}, {0x41, 0x43, -29, {}}, {0xFFF0, 0xFFFF, 1, {}}})}}));
  EXPECT_EQ(map.at(0x20), 5u);
  EXPECT_FALSE(map.contains(0x21));  // a 0 in the glyph array maps nothing
  EXPECT_EQ(map.at(0x22), 7u);
  EXPECT_EQ(map.at(0x41), 36u);
  EXPECT_EQ(map.at(0x43), 38u);
  // Delta 1 takes 0xFFFE to glyph 0xFFFF. For 0xFFFF the 16-bit sum wraps to 0, and that code
  // point is expected to be absent.
  EXPECT_EQ(map.at(0xFFFE), 0xFFFFu);
  EXPECT_FALSE(map.contains(0xFFFF));
  EXPECT_FALSE(map.contains(0xFFEF));
  auto font = loadOpenTypeFont(
      buildSfnt({{"cmap", cmapTable({{3, 1, format4({{0x41, 0x43, -29, {}}})}})}}));
  EXPECT_EQ(font->fontGlyphId(0x42), 37u);
  EXPECT_EQ(font->fontGlyphId(0x44), 0u);
  EXPECT_EQ(font->cmapCodePoints(), (std::vector<std::uint32_t>{0x41, 0x42, 0x43}));
}

TEST(CharacterMap, Format12AndCaps) {
  const CharacterMap map =
      cmapOf(cmapTable({{3, 10, format12({{0x10000, 0x10002, 0}, {0x10002, 0x10003, 50}})}}));
  // Both groups cover 0x10002 and the later one wins. Unlike the 0 in a format 4 glyph array,
  // glyph 0 is kept as an entry here.
  EXPECT_EQ(map, (CharacterMap{{0x10000, 0}, {0x10001, 1}, {0x10002, 50}, {0x10003, 51}}));
  // Groups past the last code point are cut at U+10FFFF.
  EXPECT_EQ(cmapOf(cmapTable({{3, 10, format12({{0x10FFFE, 0xFFFFFFFF, 1}})}})).size(), 2u);
  // Groups that together expand past all of Unicode are refused instead of filling memory.
  EXPECT_EQ(failureOf([&] {
              // The groups expand to 17 + 1114112 entries. They overlap, so the finished map would
              // hold only 1114112 keys; the limit has to count entries as they expand, not
              // distinct keys.
              cmapOf(cmapTable({{3, 10, format12({{0, 0x10, 1}, {0, 0x10FFFF, 1}})}}));
            }),
            "Character map is too large");
  // A truncated group fails with the reader's message.
  Bytes cut = buildSfnt({{"cmap", cmapTable({{3, 10, format12({{0x41, 0x41, 1}})}})}});
  // The group starts at 28 + 12 + 16 = 56, so its third field, the glyph, is at 64 and loses its
  // last two bytes.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(failureOf([&] { loadOpenTypeFont(cut)->fontCmap(); }),
            "Read of 4 bytes at 64 is outside the font (66 bytes)");
}

}  // namespace
}  // namespace karvex
