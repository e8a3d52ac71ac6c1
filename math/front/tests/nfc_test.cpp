#include "math/front/nfc.h"

#include <gtest/gtest.h>

#include "math/front/generated/nfc_tables.h"

namespace karvex {
namespace {

TEST(NfcTables, HaveTheSizesOfTheUnicodeData) {
  EXPECT_EQ(nfc_data::kDecompositionsSize, 2081u);
  EXPECT_EQ(nfc_data::kCombiningClassesSize, 934u);
  EXPECT_EQ(nfc_data::kCompositionsSize, 961u);
}

struct NfcCase {
  const char* name;
  std::u16string input;
  std::u16string expected;
  OffsetMap map;
};

class NfcCases : public ::testing::TestWithParam<NfcCase> {};

TEST_P(NfcCases, NormalizesWithOffsetMap) {
  const NfcCase& c = GetParam();
  const NormalizedText result = normalizeSourceText(c.input);
  EXPECT_EQ(result.text, c.expected);
  EXPECT_EQ(result.map, c.map);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NfcCases,
    ::testing::Values(
        NfcCase{"Ascii", u"a+b", u"a+b", {}},
        NfcCase{"Latin1", u"\u00E9t\u00E9", u"\u00E9t\u00E9", {}},
        NfcCase{"AcuteComposes", u"e\u0301x", u"\u00E9x", {{1, 2}}},
        NfcCase{"AtEnd", u"ae\u0301", u"a\u00E9", {{2, 3}}},
        // U+0958 is a composition exclusion: it stays decomposed.
        NfcCase{"Exclusion", u"\u0958", u"\u0915\u093C", {{1, 0}}},
        // A singleton decomposition (Angstrom sign) turns into the precomposed letter.
        NfcCase{"Singleton", u"\u212B", u"\u00C5", {}},
        // Marks are reordered by class: dot below (220) before acute (230), then composed.
        NfcCase{"Reorder", u"a\u0301\u0323", u"\u1EA1\u0301", {{2, 3}}},
        // After one mark composes, the next is tried against the new starter.
        NfcCase{"SecondMark", u"a\u0308\u0301", u"\u00E4\u0301", {{1, 2}}},
        NfcCase{"SecondMarkComposes", u"o\u0302\u0301", u"\u1ED1", {{1, 3}}},
        NfcCase{"HangulJamo", u"\u1112\u1161\u11AB", u"\uD55C", {{1, 3}}},
        NfcCase{"HangulLvPlusT", u"\uD558\u11AB", u"\uD55C", {{1, 2}}},
        NfcCase{"HangulSyllableStays", u"\uD55C", u"\uD55C", {}},
        NfcCase{"Supplementary", u"\U0001D400\u0301", u"\U0001D400\u0301", {}},
        NfcCase{"SupplementaryComposition", u"\U000110A5\U000110BA", u"\U000110AB", {{2, 4}}},
        NfcCase{"UnpairedSurrogate", std::u16string{char16_t(0xD800), u'e', u'\u0301'},
                std::u16string{char16_t(0xD800), u'\u00E9'}, OffsetMap{{2, 3}}},
        NfcCase{"LoneMark", u"\u0301e", u"\u0301e", {}}),
    [](const ::testing::TestParamInfo<NfcCase>& info) { return std::string(info.param.name); });

TEST(Nfc, DecomposesRecursivelyAndByArithmetic) {
  // U+1E69: s with dot below and dot above.
  EXPECT_EQ(decomposeCanonical(0x1E69), (std::vector<char32_t>{0x73, 0x323, 0x307}));
  EXPECT_EQ(decomposeCanonical(0xD55C), (std::vector<char32_t>{0x1112, 0x1161, 0x11AB}));
  EXPECT_EQ(decomposeCanonical(0xAC00), (std::vector<char32_t>{0x1100, 0x1161}));
  EXPECT_EQ(decomposeCanonical(0x41), (std::vector<char32_t>{0x41}));
}

TEST(Nfc, CombiningClassesAndPairs) {
  EXPECT_EQ(canonicalCombiningClass(0x301), 230);
  EXPECT_EQ(canonicalCombiningClass(0x323), 220);
  EXPECT_EQ(canonicalCombiningClass(0x41), 0);
  EXPECT_EQ(composePair(0x41, 0x30A), std::optional<char32_t>(0xC5));
  EXPECT_EQ(composePair(0x915, 0x93C), std::nullopt);  // excluded
  EXPECT_EQ(composePair(0x1100, 0x1161), std::optional<char32_t>(0xAC00));
  EXPECT_EQ(composePair(0xAC00, 0x11A8), std::optional<char32_t>(0xAC01));
  EXPECT_EQ(composePair(0xAC01, 0x11A8), std::nullopt);  // already has a final jamo
  EXPECT_EQ(composePair(0xAC00, 0x11A7), std::nullopt);  // TBase itself is no T jamo
}

TEST(Nfc, LongRunOfMarksIsSortedStably) {
  std::u16string input = u"a";
  for (int i = 0; i < 2000; ++i) {
    input += (i % 2 == 0) ? u'\u0301' : u'\u0323';
  }
  const NormalizedText result = normalizeSourceText(input);
  // The first dot below composes; the rest of the class-220 marks precede the acutes.
  ASSERT_EQ(result.text.size(), 2000u);
  EXPECT_EQ(result.text[0], u'\u1EA1');
  EXPECT_EQ(result.text[1], u'\u0323');
  EXPECT_EQ(result.text[999], u'\u0323');
  EXPECT_EQ(result.text[1000], u'\u0301');
}

}  // namespace
}  // namespace karvex
