/*
 * Checks the two built-in math fonts against evidence that does not come from the parser: fields
 * decoded straight from the embedded bytes, and fixed glyph numbers and metrics. kFonts drives the
 * tests that hold for both fonts, pairing each parsed face with its raw data, which Raw reads by
 * offset. The last test alters or cuts a copy of a font and checks the message of the refusal. The
 * faces are shared between tests, because the accessors return the same instance on each call.
 */
#include "math/render/font/embedded_math_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "math/render/font/gsub_table.h"

namespace karvex {
namespace {

// Independent reads of the raw font bytes for cross-checks.
struct Raw {
  std::span<const std::uint8_t> d;
  std::uint32_t u16(std::size_t o) const { return (d[o] << 8) | d[o + 1]; }
  std::int32_t i16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::uint32_t u32(std::size_t o) const { return (u16(o) << 16) | u16(o + 2); }
  // Scans the sfnt directory: the table count is at byte 4 and 16-byte records start at byte 12,
  // each with its tag first and the table offset 8 bytes in. A missing tag throws with the tag as
  // the message, which fails the test.
  std::size_t table(const char* tag) const {
    for (std::size_t i = 0; i < u16(4); ++i) {
      if (std::memcmp(d.data() + 12 + 16 * i, tag, 4) == 0) {
        return u32(12 + 16 * i + 8);
      }
    }
    throw std::runtime_error(tag);
  }
};

struct FontCase {
  const char* name;
  MathFontFace& (*face)();
  std::span<const std::uint8_t> (*bytes)();
  std::size_t size;
  // Tags joined by single spaces. The tag "CFF " carries its own trailing blank, hence the two
  // spaces after CFF.
  const char* tables;
  int glyphs;
  std::u16string family, version;
};

const FontCase kFonts[] = {
    {"Latin Modern Math", defaultMathFontFace, defaultMathFontBytes, 733736,
     "CFF  FFTM GDEF GPOS GSUB MATH OS/2 cmap head hhea hmtx maxp name post", 4802,
     u"Latin Modern Math", u"Version 1.959"},
    {"STIX Two Math", fallbackMathFontFace, fallbackMathFontBytes, 838508,
     "CFF  DSIG GDEF GPOS GSUB MATH OS/2 cmap head hhea hmtx maxp name post", 6760,
     u"STIX Two Math", u"Version 2.12 b168"},
};

TEST(EmbeddedMathFonts, TablesNamesAndCounts) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    OpenTypeFont& font = c.face().font();
    const Raw raw{c.bytes()};
    EXPECT_EQ(raw.d.size(), c.size);
    // 0x4F54544F spells 'OTTO', the sfnt version of fonts with CFF outlines.
    EXPECT_EQ(raw.u32(0), 0x4F54544Fu);
    std::string tags;
    for (const auto& tag : font.fontTableTags()) {
      tags += (tags.empty() ? "" : " ") + tag;
    }
    EXPECT_EQ(tags, c.tables);
    EXPECT_EQ(font.numGlyphs(), c.glyphs);
    EXPECT_EQ(font.fontUnitsPerEm(), 1000);
    EXPECT_EQ(static_cast<int>(raw.u16(raw.table("maxp") + 4)), c.glyphs);
    EXPECT_EQ(font.readNameString(1), c.family);
    EXPECT_EQ(font.readNameString(5), c.version);
    EXPECT_EQ(&c.face(), &c.face());  // built once
  }
}

TEST(EmbeddedMathFonts, CharacterMap) {
  struct Lookup {
    MathFontFace& (*face)();
    std::uint32_t codePoint, glyph;
  };
  // Latin Modern does not map 0x4E00, which must give glyph 0 and not an error. 0x1D453 lies above
  // U+FFFF, so it needs a cmap subtable that reaches past 16 bits.
  const Lookup lookups[] = {
      {defaultMathFontFace, 'A', 34},       {defaultMathFontFace, 'x', 89},
      {defaultMathFontFace, 0x222B, 3049},  {defaultMathFontFace, 0x1D453, 1301},
      {defaultMathFontFace, 0x4E00, 0},     {fallbackMathFontFace, 'x', 279},
      {fallbackMathFontFace, 0x222B, 1698}, {fallbackMathFontFace, 0x1D453, 3331},
  };
  for (const Lookup& l : lookups) {
    EXPECT_EQ(l.face().faceGlyphId(l.codePoint), l.glyph) << std::hex << l.codePoint;
  }
  EXPECT_GT(defaultMathFontFace().font().fontCmap().size(), 1000u);
}

TEST(EmbeddedMathFonts, EveryOutlineReadsAndMatchesItsSideBearing) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    OpenTypeFont& font = c.face().font();
    const Raw raw{c.bytes()};
    const std::size_t hmtx = raw.table("hmtx");
    int inked = 0, mismatched = 0;
    // hmtx is read as 4-byte records, an unsigned advance and then a signed side bearing, so glyph
    // g starts at 4 * g. Blank glyphs are skipped because they have no ink edge to compare.
    for (int g = 0; g < c.glyphs; ++g) {
      const GlyphOutline& outline = font.cachedGlyphOutline(g);
      if (outline.segments.empty()) {
        continue;
      }
      ++inked;
      EXPECT_EQ(static_cast<int>(raw.u16(hmtx + 4 * g)), font.fontGlyphAdvance(g));
      // A difference below one unit is accepted: an edge at 32.7 may be stored as 32 or as 33.
      const double xMin = outlineBounds(outline).xMin;
      // The fonts store the exact ink's left edge as an integer (truncated or rounded).
      if (std::fabs(xMin - raw.i16(hmtx + 4 * g + 2)) >= 1) {
        ++mismatched;
      }
    }
    // Without this floor the test would pass even if all outlines came out empty. For 4802 glyphs,
    // more than 4321 must have ink.
    EXPECT_GT(inked, c.glyphs * 9 / 10);
    EXPECT_EQ(mismatched, 0) << "left side bearings disagree with outline bounds";
    EXPECT_TRUE(font.cachedGlyphOutline(c.glyphs).segments.empty());
  }
}

TEST(EmbeddedMathFonts, OutlinesAndMetrics) {
  struct Case {
    MathFontFace& (*face)();
    std::uint32_t glyph;
    GlyphBounds bounds;
    GlyphMetrics metrics;
  };
  // Bounds are in font units and metrics in ems, a division by 1000: glyph 34 reaches up to 716
  // and so has height 0.716. Depth is positive below the baseline, so a lowest point of -248 gives
  // 0.248. For '(' the ink centre is (101 + 332) / 2 = 216.5 units, hence 0.2165.
  const Case cases[] = {
      {defaultMathFontFace, 34, {32, 0, 717, 716}, {0.75, 0.716, 0, 0.032, 0.717, 0, 0.375}},
      // '(' has no top accent in MATH: the accent attaches at the centre of the ink.
      {defaultMathFontFace,
       9,
       {101, -248, 332, 748},
       {0.389, 0.748, 0.248, 0.101, 0.332, 0, 0.2165}},
      // math italic f: italic correction and top accent from MATH.
      {defaultMathFontFace,
       1301,
       {53, -205, 552, 705},
       {0.49, 0.705, 0.205, 0.053, 0.552, 0.09, 0.464}},
      {defaultMathFontFace,
       3049,
       {56, -306, 609, 805},
       {0.665, 0.805, 0.306, 0.056, 0.609, 0.332, 0.3325}},
      {fallbackMathFontFace,
       1698,
       {30, -226, 654, 727},
       {0.684, 0.727, 0.226, 0.03, 0.654, 0.23, 0.342}},
      {fallbackMathFontFace, 279, {-2, 0, 482, 473}, {0.479, 0.473, 0, -0.002, 0.482, 0, 0.25}},
      // A glyph id past the font: blank, no advance.
      {defaultMathFontFace, 99999, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    EXPECT_EQ(outlineBounds(c.face().font().cachedGlyphOutline(c.glyph)), c.bounds);
    const GlyphMetrics& m = c.face().cachedGlyphMetrics(c.glyph);
    EXPECT_NEAR(m.advance, c.metrics.advance, 1e-9);
    EXPECT_NEAR(m.height, c.metrics.height, 1e-9);
    EXPECT_NEAR(m.depth, c.metrics.depth, 1e-9);
    EXPECT_NEAR(m.left, c.metrics.left, 1e-9);
    EXPECT_NEAR(m.right, c.metrics.right, 1e-9);
    EXPECT_NEAR(m.italicCorrection, c.metrics.italicCorrection, 1e-9);
    EXPECT_NEAR(m.topAccentAttachment, c.metrics.topAccentAttachment, 1e-9);
  }
  // Outlines are drawn in font units, every contour closed.
  const GlyphOutline& a = defaultMathFontFace().font().cachedGlyphOutline(34);
  ASSERT_FALSE(a.segments.empty());
  EXPECT_TRUE(std::holds_alternative<PathMoveTo>(a.segments.front()));
  EXPECT_TRUE(std::holds_alternative<PathClose>(a.segments.back()));
}

TEST(EmbeddedMathFonts, MathConstantsMatchTheRawTable) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    MathFontFace& face = c.face();
    const Raw raw{c.bytes()};
    const std::size_t math = raw.table("MATH");
    // The offset at byte 4 of MATH counts from the start of that table, not of the file, so the
    // table position is added.
    const std::size_t constants = math + raw.u16(math + 4);
    const auto& names = mathConstantNames();
    ASSERT_EQ(names.size(), 56u);
    const auto& table = face.mathTable().constants();
    EXPECT_EQ(table.values().size(), 56u);
    EXPECT_EQ(table.value("scriptPercentScaleDown"), raw.i16(constants));
    EXPECT_EQ(table.value("displayOperatorMinHeight"), static_cast<int>(raw.u16(constants + 6)));
    // Four plain 16-bit values fill the first 8 bytes. Then come 51 records of 4 bytes whose first
    // half is the value, and one last 16-bit value at 8 + 4 * 51 = 212, which makes 4 + 51 + 1 =
    // 56 constants. axisHeight is the second record, at byte 12.
    for (int i = 0; i < 51; ++i) {
      EXPECT_EQ(table.value(names[4 + i]), raw.i16(constants + 8 + 4 * i)) << names[4 + i];
    }
    EXPECT_EQ(table.value("axisHeight"), raw.i16(constants + 12));
    EXPECT_EQ(table.value("radicalDegreeBottomRaisePercent"), raw.i16(constants + 212));
    EXPECT_THROW(face.rawMathConstant("axisheight"), std::invalid_argument);
  }
  MathFontFace& lm = defaultMathFontFace();
  // Lengths are scaled to ems, so 250 units give 0.25, while the percentages are divided by 100,
  // so 70 gives 0.7.
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("axisHeight"), 0.25);
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("fractionRuleThickness"), 0.04);
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("scriptPercentScaleDown"), 0.7);
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("scriptScriptPercentScaleDown"), 0.5);
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("radicalDegreeBottomRaisePercent"), 0.6);
  EXPECT_DOUBLE_EQ(lm.rawMathConstant("displayOperatorMinHeight"), 1.3);
  EXPECT_DOUBLE_EQ(fallbackMathFontFace().rawMathConstant("axisHeight"), 0.258);
}

TEST(EmbeddedMathFonts, XHeightAndConstructions) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    MathFontFace& face = c.face();
    const Raw raw{c.bytes()};
    EXPECT_DOUBLE_EQ(face.xHeight(), raw.i16(raw.table("OS/2") + 86) / 1000.0);
    const std::size_t math = raw.table("MATH");
    // The minimum overlap is the first field of the variants subtable, whose offset is stored at
    // byte 8 of MATH.
    EXPECT_DOUBLE_EQ(face.faceMinConnectorOverlap(), raw.u16(math + raw.u16(math + 8)) / 1000.0);
    // The left parenthesis has growing vertical variants and an assembly with an extender.
    const auto paren = face.verticalConstruction(face.faceGlyphId('('));
    ASSERT_TRUE(paren.has_value());
    ASSERT_GE(paren->variants.size(), 2u);
    // The base glyph is its own first variant, and the sizes must rise strictly, so that a search
    // for the first variant that is large enough also finds the smallest.
    EXPECT_EQ(paren->variants.front().first, face.faceGlyphId('('));
    for (std::size_t i = 1; i < paren->variants.size(); ++i) {
      EXPECT_GT(paren->variants[i].second, paren->variants[i - 1].second);
    }
    ASSERT_GE(paren->parts.size(), 3u);
    bool extender = false;
    for (const auto& part : paren->parts) {
      extender = extender || part.extender;
      EXPECT_GT(part.fullAdvance, 0);
    }
    EXPECT_TRUE(extender);
    // A glyph that does not stretch in a direction gives an empty optional, not a construction
    // with empty lists.
    EXPECT_FALSE(face.horizontalConstruction(face.faceGlyphId('(')).has_value());
    EXPECT_FALSE(face.verticalConstruction(face.faceGlyphId('x')).has_value());
    // The over-brace stretches horizontally.
    EXPECT_TRUE(face.horizontalConstruction(face.faceGlyphId(0x23DE)).has_value());
  }
  EXPECT_DOUBLE_EQ(defaultMathFontFace().xHeight(), 0.431);
}

TEST(EmbeddedMathFonts, ScriptStyleAlternates) {
  for (const FontCase& c : kFonts) {
    SCOPED_TRACE(c.name);
    OpenTypeFont& font = c.face().font();
    const auto gsub = gsubTable(font);
    ASSERT_TRUE(gsub);
    EXPECT_TRUE(gsub->featureSubstitutions().empty());
    const GlyphAlternates& ssty = gsub->alternatesFor("ssty");
    EXPECT_FALSE(ssty.empty());
    // The same address on a second call shows that the result is kept and not built again.
    EXPECT_EQ(&ssty, &gsub->alternatesFor("ssty"));
    for (const auto& [glyph, alternates] : ssty) {
      EXPECT_FALSE(alternates.empty());
      EXPECT_LT(static_cast<int>(glyph), font.numGlyphs());
    }
    // A feature the font lacks gives an empty map instead of an exception.
    EXPECT_TRUE(gsub->alternatesFor("zzzz").empty());
  }
  // The prime has a script-style alternate in both fonts.
  EXPECT_TRUE(gsubTable(defaultMathFontFace().font())->alternatesFor("ssty").contains(2974));
}

TEST(MathFontFace, FontWithoutMathIsRefused) {
  // Works on a copy, so the shared font data stays intact. Renaming the directory tag from MATH to
  // XATH hides the table without moving any bytes, so the other tables, including the name quoted
  // in the message, can still be read.
  std::vector<std::uint8_t> bytes(defaultMathFontBytes().begin(), defaultMathFontBytes().end());
  const Raw raw{bytes};
  for (std::size_t i = 0; i < raw.u16(4); ++i) {
    if (std::memcmp(bytes.data() + 12 + 16 * i, "MATH", 4) == 0) {
      bytes[12 + 16 * i] = 'X';
    }
  }
  try {
    mathFaceFromBytes(bytes);
    FAIL() << "accepted a font without MATH";
  } catch (const FontFormatException& e) {
    EXPECT_EQ(e.message(),
              "'Latin Modern Math' has no MATH table; it cannot be used as a math font");
  }
  // A truncated copy fails with the reader's message at its first out-of-range read.
  std::vector<std::uint8_t> cut(defaultMathFontBytes().begin(),
                                defaultMathFontBytes().begin() + 100);
  // Fourteen tables need 12 + 16 * 14 = 236 bytes of header and directory, so 100 bytes end inside
  // the sixth record.
  try {
    mathFaceFromBytes(cut);
    FAIL() << "accepted a truncated font";
  } catch (const FontFormatException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("FontFormatException: Read of ", 0), 0u);
    EXPECT_NE(e.message().find("is outside the font (100 bytes)"), std::string::npos);
  }
}

}  // namespace
}  // namespace karvex
