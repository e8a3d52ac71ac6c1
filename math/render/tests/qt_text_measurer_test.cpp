#include "math/render/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include "math/render/font/open_type_font.h"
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

TEST(QtTextMeasurer, RunDirection) {
  EXPECT_TRUE(detectRunDirection(u"123 \u0633\u0644\u0627\u0645"));
  EXPECT_FALSE(detectRunDirection(u"1 x \u0633"));
  EXPECT_FALSE(detectRunDirection(u"123"));
}

}  // namespace
}  // namespace karvex
