#include <gtest/gtest.h>

#include "math/render/font/gsub_table.h"
#include "math/render/font/item_variation_store.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/tests/font_builder.h"

namespace karvex {
namespace {

using test::Bytes;
using test::ByteWriter;

std::shared_ptr<FontByteReader> readerOf(const Bytes& bytes) {
  auto owned = std::make_shared<Bytes>(bytes);
  return std::make_shared<FontByteReader>(*owned, owned);
}

TEST(ItemVariationStore, RegionScalarsAndDeltas) {
  // Regions (start, peak, end) on one axis, then one data block using regions 0-3 with
  // deltas 100, 200, 300, 400 for item 0.
  ByteWriter w;
  w.u16(1).u32(12).u16(1).u32(12 + 4 + 6 * 4);
  w.u16(1).u16(4);
  w.i16(0).i16(16384).i16(16384);     // (0, 1, 1)
  w.i16(-16384).i16(-8192).i16(0);    // (-1, -0.5, 0)
  w.i16(-8192).i16(8192).i16(16384);  // malformed: start < 0 < end
  w.i16(0).i16(4096).i16(4096);       // peak 0.25
  w.u16(1).u16(0).u16(4).u16(0).u16(1).u16(2).u16(3);
  w.u8(100).u8(200 - 256).u8(44).u8(0);  // short deltas: 100, -56, 44, 0
  const auto reader = readerOf(w.bytes);
  ItemVariationStore half(reader, 0, {0.5});
  EXPECT_DOUBLE_EQ(half.regionScalar(0), 0.5);
  EXPECT_DOUBLE_EQ(half.regionScalar(1), 0);
  EXPECT_DOUBLE_EQ(half.regionScalar(9), 0);
  ItemVariationStore quarter(reader, 0, {0.25});
  EXPECT_DOUBLE_EQ(quarter.regionScalar(2), 1);
  EXPECT_DOUBLE_EQ(quarter.regionScalar(3), 1);  // the peak equals the coordinate
  ItemVariationStore zero(reader, 0, {0.0});
  EXPECT_DOUBLE_EQ(zero.regionScalar(2), 0);
  EXPECT_DOUBLE_EQ(half.itemVariationDelta(0), 0.5 * 100 + 1 * 44);
  EXPECT_DOUBLE_EQ(half.itemVariationDelta(1), 0);        // inner beyond the item count
  EXPECT_DOUBLE_EQ(half.itemVariationDelta(0x10000), 0);  // outer beyond the data count
  EXPECT_DOUBLE_EQ(half.itemVariationDelta(0xFFFFFFFF), 0);
  ItemVariationStore none(reader, 0, {});
  EXPECT_DOUBLE_EQ(none.itemVariationDelta(0), 0);
  EXPECT_EQ(half.regionIndexCountOf(0), 4);
  EXPECT_EQ(half.regionIndexCountOf(1), 0);
  EXPECT_EQ(half.vsindexScalars(0), (std::vector<double>{0.5, 0, 1, 0}));
  EXPECT_EQ(none.vsindexScalars(0), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(roundHalfAway(-0.5), -1);
  EXPECT_EQ(roundHalfAway(2.5), 3);
}

TEST(ItemVariationStore, DeltaSetIndexMap) {
  ByteWriter w;
  w.u8(0).u8(0x10).u16(2).u16(0x0003).u16(0x0004);
  const FontByteReader r(w.bytes);
  EXPECT_EQ(deltaSetIndex(r, 0, 0), 0x00010001u);
  EXPECT_EQ(deltaSetIndex(r, 0, 1), 0x00020000u);
  EXPECT_EQ(deltaSetIndex(r, 0, 7), 0x00020000u);
  ByteWriter empty;
  empty.u8(1).u8(0).u32(0);
  EXPECT_EQ(deltaSetIndex(FontByteReader(empty.bytes), 0, 0), 0xFFFFFFFFu);
}

TEST(MathTableInfo, CoverageAndValueRecords) {
  ByteWriter w;
  // 0: coverage format 2 with ranges (10-11, index 0), (20-20, index 3)
  w.u16(2).u16(2).u16(10).u16(11).u16(0).u16(20).u16(20).u16(3);
  // 16: coverage format 1
  w.u16(1).u16(2).u16(7).u16(5);
  // 24: an unknown format
  w.u16(3);
  // 26: value record 50 with device at +8 (deltaFormat 1), 30: 50 with device at +14 (0x8000)
  w.i16(50).u16(8).i16(50).u16(14);
  // 34: a hinting device (deltaFormat 1); 40: a variation index device for (0, 0)
  w.u16(0).u16(0).u16(1).u16(0).u16(0).u16(0x8000);
  const std::int64_t storeAt = static_cast<std::int64_t>(w.size());
  // A store whose item 0 has a delta of 5 on a region of scalar 0.5 (coordinate 0.5).
  w.u16(1).u32(12).u16(1).u32(22);
  w.u16(1).u16(1).i16(0).i16(16384).i16(16384);
  w.u16(1).u16(0).u16(1).u16(0).u8(5);
  const auto reader = readerOf(w.bytes);
  MathTableInfo plain(reader, std::nullopt, std::nullopt, nullptr, 0);
  EXPECT_EQ(plain.readMathCoverage(0), (std::vector<std::int32_t>{10, 11, -1, 20}));
  EXPECT_EQ(plain.readMathCoverage(16), (std::vector<std::int32_t>{7, 5}));
  try {
    plain.readMathCoverage(24);
    FAIL();
  } catch (const FontFormatException& e) {
    EXPECT_EQ(e.message(), "Unknown coverage format 3");
  }
  EXPECT_EQ(plain.readMathValueRecord(30, 26), 50);
  auto store = std::make_shared<ItemVariationStore>(reader, storeAt, std::vector<double>{0.5});
  MathTableInfo varied(reader, std::nullopt, std::nullopt, store, 0);
  EXPECT_EQ(varied.readMathValueRecord(26, 26), 50);  // hinting device: unchanged
  EXPECT_EQ(varied.readMathValueRecord(30, 26), 53);  // 50 + round(2.5)
  // Without MathConstants every constant is 0, and unknown names are an argument error.
  EXPECT_EQ(plain.constants().value("axisHeight"), 0);
  EXPECT_THROW(plain.constants().value("nope"), std::invalid_argument);
  EXPECT_TRUE(plain.mathGlyphInfoMap(0).empty());
  EXPECT_EQ(plain.minConnectorOverlap(), 0);
}

// GSUB with one FeatureList and LookupList; `lookups` are (type, subtable bytes).
Bytes gsubWith(const std::vector<std::pair<std::string, std::vector<int>>>& features,
               const std::vector<std::pair<int, Bytes>>& lookups) {
  ByteWriter features_;
  features_.u16(static_cast<std::uint32_t>(features.size()));
  std::uint32_t featureOffset = static_cast<std::uint32_t>(2 + 6 * features.size());
  for (const auto& [tag, indices] : features) {
    features_.tag(tag).u16(featureOffset);
    featureOffset += static_cast<std::uint32_t>(4 + 2 * indices.size());
  }
  for (const auto& f : features) {
    features_.u16(0).u16(static_cast<std::uint32_t>(f.second.size()));
    for (int i : f.second) {
      features_.u16(i);
    }
  }
  ByteWriter lookups_;
  lookups_.u16(static_cast<std::uint32_t>(lookups.size()));
  std::uint32_t lookupOffset = static_cast<std::uint32_t>(2 + 2 * lookups.size());
  for (const auto& l : lookups) {
    lookups_.u16(lookupOffset);
    lookupOffset += static_cast<std::uint32_t>(8 + l.second.size());
  }
  for (const auto& [type, subtable] : lookups) {
    lookups_.u16(type).u16(0).u16(1).u16(8).raw(subtable);
  }
  ByteWriter g;
  g.u16(1).u16(0).u16(0).u16(10).u16(static_cast<std::uint32_t>(10 + features_.size()));
  g.raw(features_.bytes).raw(lookups_.bytes);
  return g.bytes;
}

GlyphAlternates alternatesOf(const Bytes& gsub, const std::string& tag = "ssty") {
  auto font = loadOpenTypeFont(test::buildSfnt({{"GSUB", gsub}}));
  return gsubTable(*font)->alternatesFor(tag);
}

TEST(GsubTable, Alternates) {
  ByteWriter single1;  // format 1, coverage at +6 = glyphs {0, 4}, delta -1
  single1.u16(1).u16(6).i16(-1).u16(1).u16(2).u16(0).u16(4);
  ByteWriter single2;  // format 2: glyph 4 -> 40, glyph 5 -> 50
  single2.u16(2).u16(10).u16(2).u16(40).u16(50).u16(1).u16(2).u16(4).u16(5);
  ByteWriter alternate;  // glyph 9 -> {90, 91}; coverage format 2 range 9-9
  alternate.u16(1).u16(8).u16(1).u16(18).u16(2).u16(1).u16(9).u16(9).u16(0).u16(2).u16(90).u16(91);
  ByteWriter extension;  // extension (type 7) pointing at the alternate subtable
  extension.u16(1).u16(3).u32(8).raw(alternate.bytes);
  const GlyphAlternates map = alternatesOf(gsubWith(
      {{"ssty", {1, 0}}, {"ssty", {0, 3}}, {"smcp", {2}}},
      {{1, single1.bytes}, {1, single2.bytes}, {3, alternate.bytes}, {7, extension.bytes}}));
  // Lookup 1 comes first, so glyph 4 keeps 40; lookup 0 gives 0 -> 65535.
  EXPECT_EQ(map, (GlyphAlternates{{0, {65535}}, {4, {40}}, {5, {50}}, {9, {90, 91}}}));
  EXPECT_EQ(alternatesOf(
                gsubWith({{"ssty", {2}}}, {{1, single1.bytes}, {2, Bytes{}}, {3, alternate.bytes}}),
                "smcp"),
            GlyphAlternates{});
  // An extension pointing at another extension is skipped instead of followed.
  ByteWriter loop;
  loop.u16(1).u16(7).u32(0);
  EXPECT_TRUE(alternatesOf(gsubWith({{"ssty", {0}}}, {{7, loop.bytes}})).empty());
}

TEST(GsubTable, MalformedDataKeepsWhatWasRead) {
  ByteWriter single1;
  single1.u16(1).u16(6).i16(1).u16(1).u16(1).u16(3);
  ByteWriter broken;  // a coverage offset far outside the font
  broken.u16(1).u16(0xFFF0).i16(1);
  const GlyphAlternates map =
      alternatesOf(gsubWith({{"ssty", {0, 1}}}, {{1, single1.bytes}, {1, broken.bytes}}));
  EXPECT_EQ(map, (GlyphAlternates{{3, {4}}}));
  // A truncated header gives no alternates rather than an error.
  EXPECT_TRUE(alternatesOf(Bytes{0, 1, 0}).empty());
  // A font without GSUB has no table.
  auto font = loadOpenTypeFont(test::buildSfnt({{"head", test::headTable(1000)}}));
  EXPECT_EQ(gsubTable(*font), nullptr);
}

TEST(GsubTable, FeatureVariations) {
  // GSUB 1.1 with one record: condition set of one format-1 condition on axis 0 in [-1, 1]
  // (true at the default instance), substituting feature 0 by a Feature at T + 12.
  auto build = [](std::uint32_t minor, int conditionFormat) {
    ByteWriter g;
    g.u16(1).u16(minor).u16(0).u16(0).u16(0).u32(14);
    ByteWriter f;  // FeatureVariations at 14
    f.u16(1).u16(0).u32(1).u32(16).u32(30);
    f.u16(1).u32(6);  // ConditionSet at F + 16, its condition at + 6
    if (conditionFormat == 1) {
      f.u16(1).u16(0).i16(-16384).i16(16384);
    } else {
      f.u16(4).u8(0).u8(0).u8(0).u8(0);  // "or" with no children: false
    }
    while (f.size() < 30) {
      f.u8(0);
    }
    f.u16(1).u16(0).u16(1).u16(0).u32(12);  // FeatureTableSubstitution at F + 30
    g.raw(f.bytes);
    return g.bytes;
  };
  const Bytes b1 = build(1, 1), b0 = build(0, 1), b4 = build(1, 4);
  const FontByteReader r1(b1);
  EXPECT_EQ(readFeatureSubstitutions(r1, 0, {}, nullptr),
            (std::map<std::uint32_t, std::int64_t>{{0, 14 + 30 + 12}}));
  const FontByteReader r0(b0);
  EXPECT_TRUE(readFeatureSubstitutions(r0, 0, {}, nullptr).empty());
  const FontByteReader orEmpty(b4);
  EXPECT_TRUE(readFeatureSubstitutions(orEmpty, 0, {}, nullptr).empty());
  Bytes cut = build(1, 1);
  cut.resize(cut.size() - 3);
  EXPECT_TRUE(readFeatureSubstitutions(FontByteReader(cut), 0, {}, nullptr).empty());
}

}  // namespace
}  // namespace karvex
