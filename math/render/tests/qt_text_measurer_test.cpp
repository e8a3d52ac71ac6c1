#include "math/render/qt_text_measurer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

#include "math/render/font/open_type_font.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// The advance of a character in one of the embedded text fonts, read with our font reader.
double advanceInFont(const char* file, char32_t c) {
  QFile font(QString(":/karvex/fonts/") + file);
  EXPECT_TRUE(font.open(QIODevice::ReadOnly));
  const QByteArray bytes = font.readAll();
  auto parsed = loadOpenTypeFont(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return double(parsed->hmtxAdvance(parsed->fontGlyphId(c))) / parsed->fontUnitsPerEm();
}

TEST(QtTextMeasurer, WidthsFromTheLatinModernTextFonts) {
  app();
  installQtTextMeasurer();
  TextMeasurer& measurer = textMeasurerFor(MathTextFontFamilies{});
  const TextMetrics roman = measurer.measureTextCached(u"x", TextFontSpec{});
  EXPECT_NEAR(roman.width, advanceInFont("lmroman10-regular.otf", 'x'), 0.002);
  EXPECT_GT(roman.ascent, 0.5);
  EXPECT_GT(roman.descent, 0.1);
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

TEST(QtTextMeasurer, RunDirection) {
  EXPECT_TRUE(detectRunDirection(u"123 \u0633\u0644\u0627\u0645"));
  EXPECT_FALSE(detectRunDirection(u"1 x \u0633"));
  EXPECT_FALSE(detectRunDirection(u"123"));
}

}  // namespace
}  // namespace karvex
