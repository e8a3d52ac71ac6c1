/*
 * Checks that character references such as "&amp;" and "&#65;" turn into text. The name table is
 * tested first for size, order and string lengths; the parameterised cases then run the decoder at
 * position 0 and compare the text and the end index, and a last test starts inside a longer text.
 */
#include "app/content/character_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;

TEST(NamedReferenceTable, HoldsTheStandardListSortedByName) {
  ASSERT_EQ(namedReferenceCount(), 2125u);
  const NamedReference* table = namedReferences();
  EXPECT_EQ(table[0].name, "AElig");
  EXPECT_EQ(table[1].name, "AMP");
  EXPECT_EQ(table[2].name, "Aacute");
  EXPECT_EQ(table[3].name, "Abreve");
  EXPECT_EQ(table[2123].name, "zwj");
  EXPECT_EQ(table[2124].name, "zwnj");
  std::size_t longest = 0;
  for (std::size_t i = 0; i < namedReferenceCount(); ++i) {
    // Strictly less also rules out duplicate names. The order goes by character code, so "AMP"
    // comes before "Aacute": M is 0x4D and a is 0x61.
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
    longest = std::max(longest, table[i].name.size());
    EXPECT_GE(table[i].name.size(), 2u);
    EXPECT_TRUE(table[i].replacement.size() >= 1 && table[i].replacement.size() <= 4);
  }
  EXPECT_EQ(longest, 31u);
  EXPECT_EQ(lookupNamedReference(u"CounterClockwiseContourIntegral"), u"\u2233");
}

struct DecodeCase {
  const char* input;
  std::u16string expected;  // empty: not decoded
  std::size_t end;
};

class DecodeCharacterReference : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCharacterReference, DecodesAtPositionZero) {
  const DecodeCase& c = GetParam();
  auto ref = decodeCharacterReference(u16(c.input), 0);
  // Empty can stand for a refused input because the table test allows no empty replacement.
  if (c.expected.empty()) {
    EXPECT_FALSE(ref.has_value()) << c.input;
  } else {  // decoded
    ASSERT_TRUE(ref.has_value()) << c.input;
    EXPECT_EQ(ref->text, c.expected) << c.input;
    EXPECT_EQ(ref->end, c.end) << c.input;
  }
}

// The digit count is checked apart from the value. Seven decimal digits are read, so 1234567 lies
// above U+10FFFF and gives U+FFFD, while eight digits are refused. In hexadecimal, six digits are
// read and seven are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCharacterReference,
    ::testing::Values(
        DecodeCase{"&amp;", u"&", 5}, DecodeCase{"&AMP;", u"&", 5}, DecodeCase{"&Amp;", u"", 0},
        DecodeCase{"&nbsp;x", u"\u00A0", 6}, DecodeCase{"&NotEqualTilde;", u"\u2242\u0338", 15},
        DecodeCase{"&fjlig;", u"fj", 7}, DecodeCase{"&Tab;", u"\t", 5},
        DecodeCase{"&NewLine;", u"\n", 9}, DecodeCase{"&#65;", u"A", 5},
        DecodeCase{"&#x41;", u"A", 6}, DecodeCase{"&#X41;", u"A", 6},
        DecodeCase{"&#0;", u"\uFFFD", 4}, DecodeCase{"&#xD800;", u"\uFFFD", 8},
        DecodeCase{"&#x110000;", u"\uFFFD", 10}, DecodeCase{"&#x1F600;", u"\U0001F600", 9},
        DecodeCase{"&#1234567;", u"\uFFFD", 10}, DecodeCase{"&#1114111;", u"\U0010FFFF", 10},
        DecodeCase{"&#12345678;", u"", 0}, DecodeCase{"&#x1234567;", u"", 0},
        DecodeCase{"&#;", u"", 0}, DecodeCase{"&#x;", u"", 0}, DecodeCase{"&#xamp;", u"", 0},
        DecodeCase{"&amp", u"", 0}, DecodeCase{"&nbsp ;", u"", 0}, DecodeCase{"&;", u"", 0},
        DecodeCase{"&", u"", 0}, DecodeCase{"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", u"", 0}));

TEST(DecodeCharacterReferenceAt, ReadsInsideText) {
  auto ref = decodeCharacterReference(u"a &lt; b", 2);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->text, u"<");
  EXPECT_EQ(ref->end, 6u);
  // The decoder does not search ahead: position 0 holds "a", so nothing is found.
  EXPECT_FALSE(decodeCharacterReference(u"a &lt; b", 0));
}

}  // namespace
}  // namespace velmark
