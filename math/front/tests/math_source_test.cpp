#include "math/front/math_source.h"

#include <gtest/gtest.h>

namespace karvex {
namespace {

TEST(MathSource, CrLfAndCrBecomeLf) {
  const MathSource source = normalizeMathSource(u"a\r\nb\rc");
  EXPECT_EQ(source.givenText, u"a\r\nb\rc");
  EXPECT_EQ(source.normalizedText, u"a\nb\nc");
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{2, 3}}));
  EXPECT_TRUE(source.nfcMap.empty());
}

TEST(MathSource, EveryCrLfAddsAPair) {
  const MathSource source = normalizeMathSource(u"\r\n\r\nx\r\n");
  EXPECT_EQ(source.normalizedText, u"\n\nx\n");
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{1, 2}, {2, 4}, {4, 7}}));
}

TEST(MathSource, TrailingCrAndLfCrPairs) {
  const MathSource source = normalizeMathSource(u"a\n\rb\r");
  EXPECT_EQ(source.normalizedText, u"a\n\nb\n");
  EXPECT_TRUE(source.lineEndingMap.empty());
}

TEST(MathSource, NoCrLeavesTextAndMapsEmpty) {
  const MathSource source = normalizeMathSource(u"x^2\n+1");
  EXPECT_EQ(source.normalizedText, u"x^2\n+1");
  EXPECT_TRUE(source.lineEndingMap.empty());
  EXPECT_TRUE(source.nfcMap.empty());
}

TEST(MathSource, NfcMapRefersToTheLineFeedText) {
  // After CR LF -> LF the e sits at 2; NFC then moves x from 4 to 3.
  const MathSource source = normalizeMathSource(u"a\r\ne\u0301x");
  EXPECT_EQ(source.normalizedText, u"a\n\u00E9x");
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{2, 3}}));
  EXPECT_EQ(source.nfcMap, (OffsetMap{{3, 4}}));
}

}  // namespace
}  // namespace karvex
