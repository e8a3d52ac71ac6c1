/*
 * Runs TeX source through the tokenizer, the macro expander and the number scanner, then compares
 * the value, the reported errors and the input left unread. The leftover shows how far a scan went
 * and whether tokens read for a failed keyword were put back. Table cases build a fresh fixture
 * for each source, so no state passes between them. The final test leaves scanning aside and
 * covers arithmetic, equality and text forms of dimensions and glue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "math/front/tex_number_scanner.h"

namespace karvex {
namespace {

// The error callback holds this pointer, so a fixture has to stay where it was constructed.
struct ScanFixture {
  explicit ScanFixture(std::u16string source)
      : tokenizer(std::move(source)),
        expander(tokenizer, store),
        scanner(expander,
                [this](const std::u16string& code, const std::u16string& message, SourceSpan span) {
                  errors += code + u": " + message + u" " + toString(span) + u";";
                }) {}

  // Reads the input to its end and joins the token texts, so it has to come after the scans of a
  // test.
  std::u16string rest() {
    std::u16string out;
    while (true) {
      const TexToken t = expander.takeExpandedToken();
      if (t.isEof())
        return out;
      out += t.text;
    }
  }

  // Members are constructed in this order: the expander needs the tokenizer and the store, and the
  // scanner needs the expander. errors comes last, so the callback must not run before
  // construction is finished.
  MacroStore store;
  TexTokenizer tokenizer;
  MacroExpander expander;
  TexNumberScanner scanner;
  std::u16string errors;
};

// Cuts each unit down to a char, which is good enough for the trace labels it is used for.
std::string narrow(const std::u16string& s) {
  return std::string(s.begin(), s.end());
}

TEST(TexNumberScannerTest, Integers) {
  // Errors default to empty, so valid sources can omit them. Among the rows, '78 stops before 8
  // because it is no octal digit, and \jot read as an integer gives 3 * 65536 = 196608 scaled
  // points.
  struct Case {
    std::u16string source;
    std::optional<std::int64_t> value;
    std::u16string rest;
    std::u16string errors = u"";
  } cases[] = {
      {u"42 x", 42, u"x"},
      {u"- -  7", 7, u""},
      {u"-+-+-3", -3, u""},
      {u"'777 8", 511, u"8"},
      {u"'78", 7, u"8"},
      {u"\"1F", 31, u""},
      {u"\"1fab", 1, u"fab"},
      {u"`a", 97, u""},
      {u"`\\{ x", 123, u"x"},
      {u"`\\", 92, u""},
      {u"`\U0001D400", 0x1D400, u""},
      {u"99999999999999999999 ", 2147483647, u""},
      {u"-2147483648", -2147483647, u""},
      {u"\\jot", 196608, u""},
      {u"\\count3", 0, u""},
      {u"\\@M", 10000, u""},
      {u"x", std::nullopt, u"x", u"missingNumber: Missing number, treated as zero [0, 1);"},
      {u"'x", std::nullopt, u"x", u"missingNumber: Missing number, treated as zero [0, 1);"},
      // The end of the input withholds the diagnostic.
      {u"-", std::nullopt, u""},
      {u"`", std::nullopt, u""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(narrow(c.source));
    ScanFixture f(c.source);
    // Too large a number is limited to 2147483647 before the sign is applied, which is why
    // -2147483648 becomes -2147483647.
    EXPECT_EQ(f.scanner.scanInteger(), c.value);
    EXPECT_EQ(f.errors, c.errors);
    EXPECT_EQ(f.rest(), c.rest);
  }
}

TEST(TexNumberScannerTest, EndOfInputSetsIncomplete) {
  ScanFixture f(u"-");
  EXPECT_FALSE(f.scanner.scanInteger());
  EXPECT_TRUE(f.scanner.incomplete());
  ScanFixture g(u"3");
  const auto d = g.scanner.scanDimension();
  ASSERT_TRUE(d);
  // With the input at its end the missing unit is not reported; points are assumed and the scanner
  // is marked incomplete.
  EXPECT_EQ(d->pt, 3);
  EXPECT_EQ(g.errors, u"");
  EXPECT_TRUE(g.scanner.incomplete());
  ScanFixture h(u"3p");  // the input ends inside a keyword
  h.scanner.scanDimension();
  // The p could still grow into pt or another unit, which is recorded instead of an error.
  EXPECT_TRUE(h.scanner.keywordAtEnd());
  EXPECT_EQ(h.errors, u"");
}

TEST(TexNumberScannerTest, DimensionsInEveryUnit) {
  struct Case {
    std::u16string source;
    double points;
    // The length in its source unit, or nullopt where there is none to keep, as for a multiple of
    // \jot or for mu.
    std::optional<MathLength> written;
  } cases[] = {
      {u"3pt", 3, MathLength{3, LengthUnit::pt}},
      {u"3PT", 3, MathLength{3, LengthUnit::pt}},
      {u"3 pt", 3, MathLength{3, LengthUnit::pt}},
      {u"3 true pt", 3, MathLength{3, LengthUnit::pt}},
      {u"3in", 216.81, MathLength{3, LengthUnit::inch}},
      {u"2mm", 2 * 72.27 / 25.4, MathLength{2, LengthUnit::mm}},
      {u"1cm", 72.27 / 2.54, MathLength{1, LengthUnit::cm}},
      {u"1bp", 1.00375, MathLength{1, LengthUnit::bp}},
      {u"1pc", 12, MathLength{1, LengthUnit::pc}},
      {u"1dd", 1238.0 / 1157, MathLength{1, LengthUnit::dd}},
      {u"1cc", 14856.0 / 1157, MathLength{1, LengthUnit::cc}},
      {u"1nd", 685.0 / 642, MathLength{1, LengthUnit::nd}},
      {u"1nc", 1370.0 / 107, MathLength{1, LengthUnit::nc}},
      {u"65536sp", 1, MathLength{65536, LengthUnit::sp}},
      {u"2px", 2.0075, MathLength{2, LengthUnit::px}},
      {u"1.5em", 15, MathLength{1.5, LengthUnit::em}},
      {u"2ex", 2 * 4.30554, MathLength{2, LengthUnit::ex}},
      {u"18mu", 10, std::nullopt},
      {u"1,5pt", 1.5, MathLength{1.5, LengthUnit::pt}},
      {u".pt", 0, MathLength{0, LengthUnit::pt}},
      {u"-.5pt", -0.5, MathLength{-0.5, LengthUnit::pt}},
      {u"1.5\\jot", 4.5, std::nullopt},
      {u"\\jot", 3, std::nullopt},
      {u"-\\jot", -3, std::nullopt},
      {u"\\@M pt", 10000, MathLength{10000, LengthUnit::pt}},
      {u"\"A pt", 10, MathLength{10, LengthUnit::pt}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(narrow(c.source));
    ScanFixture f(c.source);
    const auto d = f.scanner.scanDimension();
    ASSERT_TRUE(d);
    // Relative units are turned into points here, with 10pt to the em: 1.5em is 15 and 18mu is 10.
    EXPECT_NEAR(d->finiteTotal(), c.points, 1e-9);
    EXPECT_EQ(d->sourceLength, c.written);
    EXPECT_EQ(f.errors, u"");
    EXPECT_EQ(f.rest(), u"");
  }
}

TEST(TexNumberScannerTest, DimensionErrors) {
  ScanFixture f(u"3 apples");
  const auto d = f.scanner.scanDimension();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pt, 3);
  EXPECT_FALSE(d->sourceLength);
  // The space after 3 is consumed, so the span marks the a; the word itself stays in the input.
  EXPECT_EQ(f.errors, u"invalidSize: Illegal unit of measure (pt inserted) [2, 3);");
  EXPECT_EQ(f.rest(), u"apples");

  ScanFixture g(u"pt");
  EXPECT_FALSE(g.scanner.scanDimension());
  EXPECT_EQ(g.errors, u"missingNumber: Missing number, treated as zero [0, 1);");
  EXPECT_EQ(g.rest(), u"pt");

  ScanFixture mu(u"3 x");
  const auto glue = mu.scanner.scanGlue(/*mu=*/true);
  ASSERT_TRUE(glue);
  // The inserted unit is mu, and the amount is kept as mu, not converted to points.
  EXPECT_EQ(glue->natural.mu, 3);
  EXPECT_EQ(mu.errors, u"invalidSize: Illegal unit of measure (mu inserted) [2, 3);");
}

TEST(TexNumberScannerTest, KeywordUndoKeepsTheInput) {
  // "p" and "t" of a failed keyword are pushed back and read again.
  ScanFixture f(u"3 px");
  ASSERT_TRUE(f.scanner.scanDimension());
  EXPECT_EQ(f.rest(), u"");
  ScanFixture g(u"ptolemy");
  EXPECT_TRUE(g.scanner.scanKeyword(u"pt"));
  // The letters o and l match before e fails, and what was read goes back, so olemy is still
  // complete.
  EXPECT_FALSE(g.scanner.scanKeyword(u"old"));
  EXPECT_EQ(g.rest(), u"olemy");
  // Leading spaces are skipped and case is ignored.
  ScanFixture h(u"  PlUs");
  EXPECT_TRUE(h.scanner.scanKeyword(u"plus"));
}

TEST(TexNumberScannerTest, GlueWithOrders) {
  struct Case {
    std::u16string source;
    bool mu;
    // Orders are 0 for finite amounts, then 1, 2 and 3 for fil, fill and filll. A fourth l is left
    // unread, and a plus after minus is not picked up.
    double natural, stretch;
    int stretchOrder;
    double shrink;
    int shrinkOrder;
    std::u16string rest;
  } cases[] = {
      {u"1pt plus 2pt minus 3pt", false, 1, 2, 0, 3, 0, u""},
      {u"0pt plus fil", false, 0, 1, 1, 0, 0, u""},
      {u"0pt plus 2fill", false, 0, 2, 2, 0, 0, u""},
      {u"0pt plus -1filll", false, 0, -1, 3, 0, 0, u""},
      {u"0pt plus 1fillll", false, 0, 1, 3, 0, 0, u"l"},
      {u"0pt PLUS 1 FIL L minus 1fil", false, 0, 1, 2, 1, 1, u""},
      {u"0pt plus 1em", false, 0, 10, 0, 0, 0, u""},
      {u"0pt minus 1pt plus 1pt", false, 0, 0, 0, 1, 0, u"plus 1pt"},
      {u"\\medskipamount", false, 6, 2, 0, 2, 0, u""},
      {u"-\\medskipamount plus 9pt", false, -6, -2, 0, -2, 0, u"plus 9pt"},
      {u"3mu plus 2mu minus 1mu", true, 10.0 / 6, 2, 0, 1, 0, u""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(narrow(c.source));
    ScanFixture f(c.source);
    const auto g = f.scanner.scanGlue(c.mu);
    ASSERT_TRUE(g);
    // Only the natural part is compared in points: 3mu is 10/6, while its stretch of 2 remains the
    // plain number.
    EXPECT_NEAR(g->natural.finiteTotal(), c.natural, 1e-9);
    EXPECT_EQ(g->stretch, c.stretch);
    EXPECT_EQ(g->stretchOrder, c.stretchOrder);
    EXPECT_EQ(g->shrink, c.shrink);
    EXPECT_EQ(g->shrinkOrder, c.shrinkOrder);
    EXPECT_EQ(f.errors, u"");
    EXPECT_EQ(f.rest(), c.rest);
  }
}

TEST(TexNumberScannerTest, Expressions) {
  struct Case {
    std::u16string source;
    ExprKind kind;
    double value;  // the integer, or the dimension in points
    std::u16string errors = u"";
  } cases[] = {
      {u"7/2\\relax", ExprKind::number, 4},
      {u"-7/2", ExprKind::number, -4},
      {u"(1+2)*3-4", ExprKind::number, 5},
      {u"-(2+3)", ExprKind::number, -5},
      {u"5/0", ExprKind::number, 5, u"arithmeticOverflow: Arithmetic overflow [1, 2);"},
      {u"1pt+2pt*3", ExprKind::dimen, 7},
      {u"(1pt+1em)/2", ExprKind::dimen, 5.5},
      {u"\\jot*2", ExprKind::dimen, 6},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(narrow(c.source));
    // The added mark shows where the expression ends: a space before it, or a closing \relax, is
    // consumed as well.
    ScanFixture f(c.source + u" !");
    // Division rounds halves away from zero, so 7/2 is 4 and -7/2 is -4. Dividing by zero reports
    // an error and keeps the 5.
    const TexQuantity q = f.scanner.scanExpression(c.kind);
    if (c.kind == ExprKind::number) {
      EXPECT_EQ(std::get<std::int64_t>(q), static_cast<std::int64_t>(c.value));
    } else {
      EXPECT_NEAR(std::get<TexDimension>(q).finiteTotal(), c.value, 1e-9);
    }
    EXPECT_EQ(f.errors, c.errors);
    EXPECT_EQ(f.rest(), u"!");
  }
  // The first \relax closes the inner expression and the second the outer one: 2 * (3 + 4) = 14.
  ScanFixture nested(u"\\numexpr 2*\\numexpr 3+4\\relax\\relax");
  EXPECT_EQ(nested.scanner.scanInteger(), 14);
}

TEST(TexNumberScannerTest, DeepNestingAbortsInsteadOfOverflowing) {
  ScanFixture f(std::u16string(100000, u'('));
  EXPECT_THROW(f.scanner.scanExpression(ExprKind::number), MathParseAbort);
  // \count needs a number, which here is the next \count, so this nests through integers instead
  // of parentheses.
  ScanFixture g([] {
    std::u16string s;
    for (int i = 0; i < 50000; ++i)
      s += u"\\count";
    return s;
  }());
  EXPECT_THROW(g.scanner.scanInteger(), MathParseAbort);
}

TEST(TexNumberScannerTest, BoxDimensions) {
  MacroStore store;
  TexTokenizer tokenizer(u"2\\totalheight");
  MacroExpander expander(tokenizer, store);
  TexNumberScanner scanner(expander, {}, /*boxDimensions=*/true);
  const auto d = scanner.scanDimension();
  ASSERT_TRUE(d);
  // Total height is height plus depth, so the factor 2 goes to both.
  EXPECT_EQ(d->boxHeight, 2);
  EXPECT_EQ(d->boxDepth, 2);
}

TEST(TexDimensionTest, ArithmeticAndTextForms) {
  const TexDimension tenPt = dimensionFromLength({10, LengthUnit::pt});
  const TexDimension oneEm = dimensionFromLength({1, LengthUnit::em});
  // Both come to 10pt, but the em is stored as its own part, so they are not equal.
  EXPECT_NE(tenPt, oneEm);
  EXPECT_EQ(tenPt, dimensionFromLength({10, LengthUnit::pt}));
  TexDimension other = tenPt;
  other.sourceLength = MathLength{1, LengthUnit::cm};
  EXPECT_EQ(tenPt, other);
  // The written length is ignored by equality, so the hash has to ignore it too.
  EXPECT_EQ(std::hash<TexDimension>()(tenPt), std::hash<TexDimension>()(other));

  // The zero test works on the total: 10pt minus 1em cancels although the parts differ.
  EXPECT_TRUE(isZeroDimension(addDimensions(tenPt, scaleDimension(oneEm, -1))));
  EXPECT_EQ(addDimensions(oneEm, TexDimension{}).sourceLength, oneEm.sourceLength);
  EXPECT_EQ(scaleDimension(oneEm, 2).sourceLength, (MathLength{2, LengthUnit::em}));

  TexGlue a;
  a.natural = dimensionFromLength({1, LengthUnit::pt});
  a.stretch = 1;
  a.stretchOrder = 1;
  TexGlue b;
  b.natural = dimensionFromLength({2, LengthUnit::pt});
  b.stretch = 3;
  b.stretchOrder = 2;
  const TexGlue sum = addGlue(a, b);
  EXPECT_EQ(sum.natural.pt, 3);
  // The higher order wins and the lower one is dropped; equal orders add up, as checked below.
  EXPECT_EQ(sum.stretch, 3);
  EXPECT_EQ(sum.stretchOrder, 2);
  EXPECT_EQ(addGlue(a, a).stretch, 2);

  EXPECT_EQ(toString(dimensionFromLength({12, LengthUnit::pt})), u"12.0pt");
  EXPECT_EQ(toString(dimensionFromLength({3.14159265, LengthUnit::pt})), u"3.14159pt");
  EXPECT_EQ(toString(dimensionFromLength({0.000001, LengthUnit::pt})), u"0.0pt");
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(toString(dimensionFromLength({-0.000001, LengthUnit::pt})), u"0.0pt");
  EXPECT_EQ(toString(dimensionFromLength({1, LengthUnit::em})), u"10.0pt");

  EXPECT_EQ(unitToPoints(LengthUnit::sp) * 65536, 1);
  // An em depends on the font, so it has no fixed factor.
  EXPECT_TRUE(std::isnan(unitToPoints(LengthUnit::em)));
  EXPECT_EQ(lengthUnitByName(u"in"), LengthUnit::inch);
  EXPECT_FALSE(lengthUnitByName(u"inch"));
  // The lookup is case-sensitive, although the scanner accepts 3PT.
  EXPECT_FALSE(lengthUnitByName(u"PT"));
  EXPECT_EQ(toString(ExprKind::glue), u"_ExprKind.glue");
}

}  // namespace
}  // namespace karvex
