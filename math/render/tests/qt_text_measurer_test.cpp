#include "math/render/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <set>

#include "math/render/font/open_type_font.h"
#include "math/render/math_text_font_set.h"
#include "render_test_support.h"

namespace karvex {
namespace {

std::shared_ptr<OpenTypeFont> embeddedTextFont(const char* file) {
  QFile font(QString(":/karvex/fonts/") + file);
  EXPECT_TRUE(font.open(QIODevice::ReadOnly));
  const QByteArray bytes = font.readAll();
  return loadOpenTypeFont(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The advance of a character in one of the embedded text fonts, read with our font reader.
double advanceInFont(const char* file, char32_t c) {
  auto parsed = embeddedTextFont(file);
  return double(parsed->hmtxAdvance(parsed->fontGlyphId(c))) / parsed->fontUnitsPerEm();
}

TEST(QtTextMeasurer, WidthsFromTheLatinModernTextFonts) {
  app();
  installQtTextMeasurer();
  TextMeasurer& measurer = textMeasurerFor(MathTextFontFamilies{});
  const TextMetrics roman = measurer.measureTextCached(u"x", TextFontSpec{});
  EXPECT_NEAR(roman.width, advanceInFont("lmroman10-regular.otf", 'x'), 0.002);
  const TextMetrics mono = measurer.measureTextCached(u"xx ", TextFontSpec{TextFamily::mono});
  EXPECT_NEAR(mono.width, 3 * advanceInFont("lmmono10-regular.otf", 'x'), 0.002);
  const TextMetrics sans = measurer.measureTextCached(u"x", TextFontSpec{TextFamily::sans});
  EXPECT_NEAR(sans.width, advanceInFont("lmsans10-regular.otf", 'x'), 0.002);
  TextFontSpec caps;
  caps.smallCaps = true;
  EXPECT_NEAR(measurer.measureTextCached(u"x", caps).width,
              advanceInFont("lmromancaps10-regular.otf", 'x'), 0.002);
  EXPECT_EQ(measurer.measureTextCached(u"", TextFontSpec{}).width, 0);
  EXPECT_EQ(&textMeasurerFor(MathTextFontFamilies{}), &measurer);
  EXPECT_EQ(platformTextFamily(u"packages/karvex_view/LatinModernRoman"), "Latin Modern Roman");
}

// Height and depth are the ink of the glyphs, as our own reader bounds their outlines; the
// font's line ascent (over 1.3 em in Latin Modern) would lift a superscript on a text a full em.
TEST(QtTextMeasurer, HeightAndDepthAreTheInkOfTheGlyphs) {
  app();
  installQtTextMeasurer();
  TextMeasurer& measurer = textMeasurerFor(MathTextFontFamilies{});
  auto roman = embeddedTextFont("lmroman10-regular.otf");
  const double em = roman->fontUnitsPerEm();
  auto ink = [&](char32_t c) {
    return outlineBounds(roman->cachedGlyphOutline(roman->fontGlyphId(c)));
  };
  const struct {
    const char16_t* text;
    double ascent, descent;
  } cases[] = {
      {u"x", ink('x').yMax / em, 0},
      {u"m/s", ink('/').yMax / em, -ink('/').yMin / em},
      {u"g", ink('g').yMax / em, -ink('g').yMin / em},
      {u"ag", std::max(ink('a').yMax, ink('g').yMax) / em, -ink('g').yMin / em},
      {u"   ", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
    const TextMetrics m = measurer.measureTextCached(c.text, TextFontSpec{});
    EXPECT_NEAR(m.ascent, c.ascent, 0.002);
    EXPECT_NEAR(m.descent, c.descent, 0.002);
  }
  EXPECT_LT(measurer.measureTextCached(u"x", TextFontSpec{}).ascent, 0.5);
}

// The advance of a text in one of the embedded faces, read with our font reader.
double textAdvanceInFont(const char* file, const std::u16string& text) {
  auto parsed = embeddedTextFont(file);
  double sum = 0;
  for (char16_t c : text)
    sum += double(parsed->hmtxAdvance(parsed->fontGlyphId(c))) / parsed->fontUnitsPerEm();
  return sum;
}

// Bold and italic text is set in the real Latin Modern faces: measured with their advances,
// drawn with their glyphs, never synthesised from the regular face.
TEST(QtTextMeasurer, BoldAndItalicComeFromTheirOwnFaces) {
  app();
  installQtTextMeasurer();
  TextMeasurer& measurer = textMeasurerFor(MathTextFontFamilies{});
  const std::u16string proof = u"Proof";
  struct Case {
    const char* name;
    TextFontSpec spec;
    const char* file;
    const char* style;
  };
  const Case cases[] = {
      {"roman", {}, "lmroman10-regular.otf", "Regular"},
      {"roman bold", {.bold = true}, "lmroman10-bold.otf", "Bold"},
      {"roman italic", {.italic = true}, "lmroman10-italic.otf", "Italic"},
      {"roman bold italic",
       {.bold = true, .italic = true},
       "lmroman10-bolditalic.otf",
       "Bold Italic"},
      {"sans bold", {.family = TextFamily::sans, .bold = true}, "lmsans10-bold.otf", "Bold"},
      {"sans italic",
       {.family = TextFamily::sans, .italic = true},
       "lmsans10-oblique.otf",
       "Oblique"},
      {"mono italic",
       {.family = TextFamily::mono, .italic = true},
       "lmmono10-italic.otf",
       "Italic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A slanted glyph's overhang counts in its measured width.
    if (!c.spec.italic) {
      EXPECT_NEAR(measurer.measureTextCached(u"o", c.spec).width, textAdvanceInFont(c.file, u"o"),
                  0.002);
    }
    const TextRunParagraph paragraph =
        layoutTextRunParagraph(proof, c.spec, MathTextFontFamilies{}, 40, std::nullopt);
    ASSERT_FALSE(paragraph.glyphRuns.isEmpty());
    auto face = embeddedTextFont(c.file);
    for (const QGlyphRun& run : paragraph.glyphRuns) {
      EXPECT_TRUE(run.rawFont().styleName().endsWith(QLatin1String(c.style)))
          << run.rawFont().styleName().toStdString();
      QList<quint32> expected;
      for (char16_t ch : proof)
        expected.push_back(face->fontGlyphId(ch));
      EXPECT_EQ(run.glyphIndexes(), expected);
    }
  }
  EXPECT_GT(measurer.measureTextCached(proof, {.bold = true}).width,
            measurer.measureTextCached(proof, {}).width + 0.1);
}

// Every text run of the engine is set in an embedded face, whatever its family and flags;
// the platform's own fonts never stand in for a Latin text.
TEST(QtTextMeasurer, NoTextRunResolvesToASystemFont) {
  app();
  installQtTextMeasurer();
  const MathTextFontFamilies families;
  const std::set<QString> embedded = {
      platformTextFamily(families.roman), platformTextFamily(families.sans),
      platformTextFamily(families.mono), platformTextFamily(families.romanCaps)};
  for (const TextFamily family : {TextFamily::roman, TextFamily::sans, TextFamily::mono}) {
    for (int flags = 0; flags < 16; ++flags) {
      const TextFontSpec spec{family, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                              (flags & 8) != 0};
      SCOPED_TRACE(spec.text());
      const TextRunParagraph paragraph =
          layoutTextRunParagraph(u"Proof of 12, \u00E9t\u00E9.", spec, families, 30, std::nullopt);
      ASSERT_FALSE(paragraph.glyphRuns.isEmpty());
      for (const QGlyphRun& run : paragraph.glyphRuns) {
        EXPECT_TRUE(embedded.count(run.rawFont().familyName()))
            << run.rawFont().familyName().toStdString();
      }
    }
  }
}

TEST(QtTextMeasurer, RunDirection) {
  EXPECT_TRUE(detectRunDirection(u"123 \u0633\u0644\u0627\u0645"));
  EXPECT_FALSE(detectRunDirection(u"1 x \u0633"));
  EXPECT_FALSE(detectRunDirection(u"123"));
}

}  // namespace
}  // namespace karvex
