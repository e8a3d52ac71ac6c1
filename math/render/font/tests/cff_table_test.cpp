/*
 * Checks the CFF parsing helpers against small hand-written byte sequences, comparing exact
 * values, end positions and error texts. Each test builds its own input and they share only
 * failureOf, so they can run in any order. Positions in the expectations are absolute offsets into
 * those bytes, so inserting a byte shifts the numbers after it.
 */
#include "math/render/font/cff_table.h"

#include <gtest/gtest.h>

#include "math/render/font/tests/font_builder.h"

namespace karvex {
namespace {

using test::Bytes;
using test::ByteWriter;

// Returns a fixed text when nothing is thrown, so a missing exception shows up as a plain string
// mismatch. Exceptions of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FontFormatException& e) {
    return e.message();
  }
  return "no failure";
}

TEST(CffTable, Reals) {
  // Reals are packed as nibbles: A is the point, B is E, C is E-, E is minus and F ends the
  // number. So 1A 5C 3F reads 1.5E-3, the lone FF is an empty number worth 0, and E2 A5 FF reads
  // -2.5.
  const Bytes bytes = {0x1A, 0x5C, 0x3F, 0xFF, 0xE2, 0xA5, 0xFF, 0x1D, 0xB2, 0xF0};
  const FontByteReader r(bytes);
  auto [a, next] = readCffReal(r, 0);
  EXPECT_DOUBLE_EQ(a, 0.0015);
  EXPECT_EQ(next, 3);
  auto [zero, afterZero] = readCffReal(r, 3);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(afterZero, 4);
  EXPECT_DOUBLE_EQ(readCffReal(r, 4).first, -2.5);
  EXPECT_DOUBLE_EQ(readCffReal(r, 7).first, 1e2);  // 13 is skipped: "1E2"
  // With no F nibble the parser runs on to offset 2, where the read fails.
  const Bytes unterminated = {0x12, 0x34};
  EXPECT_EQ(failureOf([&] { readCffReal(FontByteReader(unterminated), 0); }),
            "Read of 1 bytes at 2 is outside the font (2 bytes)");
}

TEST(CffTable, Dicts) {
  ByteWriter w;
  // 100 17 (CharStrings), 1 2 17 again, 28-int 1000 12 7, 29-int, real 30.
  w.u8(239).u8(17).u8(140).u8(141).u8(17).u8(28).u16(1000).u8(12).u8(7);
  // The pair 251, 0 encodes -108, and operator 18 collects both operands before it. The nibbles 1A
  // 5F spell 1.5.
  w.u8(29).u32(70000).u8(251).u8(0).u8(18).u8(30).u8(0x1A).u8(0x5F).u8(19);
  const FontByteReader r(w.bytes);
  const CffDict dict = parseCffDict(r, 0, static_cast<std::int64_t>(w.size()));
  // The second 17 replaces the 100 stored by the first. Two-byte operators are keyed as 1200 plus
  // the second byte, so 12 7 becomes 1207.
  EXPECT_EQ(dict.at(17), (std::vector<double>{1, 2}));
  EXPECT_EQ(dict.at(1207), (std::vector<double>{1000}));
  EXPECT_EQ(dict.at(18), (std::vector<double>{70000, -108}));
  EXPECT_EQ(dict.at(19), (std::vector<double>{1.5}));
  const Bytes bad = {139, 25};
  EXPECT_EQ(failureOf([&] { parseCffDict(FontByteReader(bad), 0, 2); }),
            "Invalid CFF DICT byte 25");
  // Blend in a CFF2 Private DICT keeps the default values.
  const Bytes blend = {149, 159, 140, 23, 10, 149, 140, 23, 11};
  // Bytes 149, 159, 140 push 10, 20 and 1, and 23 blends one value. With one region the 20 is its
  // delta and is dropped; with no regions, the second sequence has no delta to drop.
  const std::function<int(std::int64_t)> oneRegion = [](std::int64_t) { return 1; };
  const std::function<int(std::int64_t)> noRegions = [](std::int64_t) { return 0; };
  EXPECT_EQ(parseCffDict(FontByteReader(blend), 0, 4 + 1, &oneRegion).at(10),
            (std::vector<double>{10}));
  EXPECT_EQ(parseCffDict(FontByteReader(blend), 5, 9, &noRegions).at(11),
            (std::vector<double>{10}));
}

TEST(CffTable, Indexes) {
  ByteWriter w;
  // An empty index is just its two count bytes. The second has its offsets 1, 3, 4 at bytes 5 to
  // 7; they count from the byte before the data, so 7 + 1 = 8 starts item 0 and 7 + 4 = 11 ends
  // item 1.
  w.u16(0).u16(2).u8(1).u8(1).u8(3).u8(4).u8(0xAA).u8(0xBB).u8(0xCC);
  const FontByteReader r(w.bytes);
  const CffIndex empty = readCffIndex(r, 0, false);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.end, 2);
  const CffIndex two = readCffIndex(r, empty.end, false);
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(cffIndexItemRange(r, two, 0), (std::pair<std::int64_t, std::int64_t>{8, 10}));
  EXPECT_EQ(cffIndexItemRange(r, two, 1), (std::pair<std::int64_t, std::int64_t>{10, 11}));
  EXPECT_EQ(two.end, 11);
  EXPECT_EQ(failureOf([&] { cffIndexItemRange(r, two, 2); }), "CFF INDEX item 2 out of range (2)");
  EXPECT_EQ(failureOf([&] { cffIndexItemRange(r, empty, 0); }),
            "CFF INDEX item 0 out of range (0)");
  const Bytes badOffSize = {0, 1, 7, 1, 1};
  EXPECT_EQ(failureOf([&] { readCffIndex(FontByteReader(badOffSize), 0, false); }),
            "Invalid offset size 7");
}

TEST(CffTable, FdSelect) {
  ByteWriter f3;
  // Format 3 lists range starts, closed by an end glyph: glyphs 0 to 4 use entry 1, glyphs 5 to 7
  // entry 0.
  f3.u8(3).u16(2).u16(0).u8(1).u16(5).u8(0).u16(8);
  EXPECT_EQ(readCffFdSelect(FontByteReader(f3.bytes), 0, 8),
            (std::vector<std::uint16_t>{1, 1, 1, 1, 1, 0, 0, 0}));
  // A range reaching past the glyph count stops at the last glyph.
  EXPECT_EQ(readCffFdSelect(FontByteReader(f3.bytes), 0, 3), (std::vector<std::uint16_t>{1, 1, 1}));
  // Overlapping ranges: the later one wins.
  ByteWriter overlap;
  overlap.u8(3).u16(2).u16(0).u8(1).u16(0).u8(2).u16(4);
  EXPECT_EQ(readCffFdSelect(FontByteReader(overlap.bytes), 0, 4),
            (std::vector<std::uint16_t>{2, 2, 2, 2}));
  ByteWriter f0;
  f0.u8(0).u8(2).u8(0).u8(1);
  EXPECT_EQ(readCffFdSelect(FontByteReader(f0.bytes), 0, 3), (std::vector<std::uint16_t>{2, 0, 1}));
  ByteWriter f4;
  // Format 4 has wider fields; its single range covers glyphs 1 and 2, and the uncovered glyphs 0
  // and 3 stay at 0.
  f4.u8(4).u32(1).u32(1).u16(3).u32(3);
  EXPECT_EQ(readCffFdSelect(FontByteReader(f4.bytes), 0, 4),
            (std::vector<std::uint16_t>{0, 3, 3, 0}));
  // An unknown format yields zeros for all glyphs instead of an exception.
  const Bytes other = {9};
  EXPECT_EQ(readCffFdSelect(FontByteReader(other), 0, 2), (std::vector<std::uint16_t>{0, 0}));
}

TEST(CffTable, FontMatrices) {
  GlyphOutline outline;
  outline.segments = {PathMoveTo{100, 200}, PathCubicTo{10, 20, 30, 40, 50, 60}, PathClose{}};
  // The scale is the matrix entry times units per em: 0.0005 * 1000 = 0.5. The usual 0.001 gives 1
  // and changes nothing.
  const FontMatrix half = {0.0005, 0, 0, 0.0005, 0, 0};
  const GlyphOutline halved = applyFontMatrix(outline, half, 1000);
  EXPECT_EQ(halved.segments,
            (std::vector<PathSegment>{PathMoveTo{50, 100}, PathCubicTo{5, 10, 15, 20, 25, 30},
                                      PathClose{}}));
  const FontMatrix usual = {0.001, 0, 0, 0.001, 0, 0};
  EXPECT_EQ(applyFontMatrix(outline, usual, 1000).segments, outline.segments);
  EXPECT_EQ(applyFontMatrix(outline, std::nullopt, 1000).segments, outline.segments);

  CffTable table;
  // The per-glyph matrix applies first, then the top one: the shift is 1 * 2 + 10 = 12. The
  // reverse order would give 10 * 0.001 + 1 = 1.01.
  table.topFontMatrix = FontMatrix{2, 0, 0, 2, 10, 0};
  table.fdFontMatrices = {FontMatrix{0.001, 0, 0, 0.001, 1, 0}, std::nullopt};
  table.fdSelect = std::vector<std::uint16_t>{0, 1};
  EXPECT_EQ(cffFontMatrixForGlyph(table, 0), (FontMatrix{0.002, 0, 0, 0.002, 12, 0}));
  // Entry 1 has no matrix of its own, so the top one is used alone, and with neither the result is
  // empty.
  EXPECT_EQ(cffFontMatrixForGlyph(table, 1), table.topFontMatrix);
  table.topFontMatrix.reset();
  EXPECT_EQ(cffFontMatrixForGlyph(table, 1), std::nullopt);
}

}  // namespace
}  // namespace karvex
