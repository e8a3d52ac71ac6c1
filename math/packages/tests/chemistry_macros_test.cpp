/*
 * Checks how chemical formulas and physical quantities become TeX, first in the converters and
 * then in the macros built on them. The table tests feed text straight to chemToTex and
 * expandPhysicalUnit and compare exact strings, so a converter fault shows there without the macro
 * expander in the way. The command test sends similar notation through \ce, \pu and their
 * relatives, where the result gains outer braces and is split at cell and row separators. The last
 * test covers how the macros reach the expander's store and whether parsing them yields
 * diagnostics.
 */
#include "math/packages/chemistry_macros.h"

#include <gtest/gtest.h>

#include <string>

#include "math/packages/chem_formula.h"
#include "math/packages/physical_units.h"
#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::expectReplacements;

// Both strings are UTF-8 and the comparison is exact, so spacing counts: "2 H2" must keep its
// plain space, while the coefficient in "2H2" is followed by a thin space.
struct TextCase {
  const char* input;
  const char* expected;
};

// Many rows come in pairs that differ only in context. A minus before "(aq)" is a charge, but
// before "(OH)" it is a bond. A lone "v" after a space is a down arrow, while "v2" is a symbol
// with a subscript. A change to one rule should be checked against its partner row.
TEST(ChemFormulaTest, ConvertsNotation) {
  const TextCase cases[] = {
      {"H2O", R"(\mathrm{H}_{2}\mathrm{O})"},
      {"NaCl", R"(\mathrm{NaCl})"},
      {"Ca(OH)2", R"(\mathrm{Ca}(\mathrm{OH})_{2})"},
      {"2H2 + O2 -> 2H2O",
       R"(2\,\mathrm{H}_{2} + \mathrm{O}_{2} \xrightarrow{} 2\,\mathrm{H}_{2}\mathrm{O})"},
      {"2 H2", R"(2 \mathrm{H}_{2})"},
      {"SO4^2-", R"(\mathrm{SO}_{4}^{2-})"},
      {"NH4+", R"(\mathrm{NH}_{4}^{+})"},
      {"e-", R"(\mathrm{e}^{-})"},
      {"Fe^{III}", R"(\mathrm{Fe}^{\mathrm{III}})"},
      {"Fe^III", R"(\mathrm{Fe}^{\mathrm{III}})"},
      {"Na+ + Cl- <=> NaCl(s)",
       R"(\mathrm{Na}^{+} + \mathrm{Cl}^{-} \xrightleftharpoons{} \mathrm{NaCl}(\mathrm{s}))"},
      {"Hg^2+ ->[I-] HgI2", R"(\mathrm{Hg}^{2+} \xrightarrow{\mathrm{I}^{-}} \mathrm{HgI}_{2})"},
      {R"(->[\Delta][-H2O])", R"(\xrightarrow[-\mathrm{H}_{2}\mathrm{O}]{\Delta})"},
      {"<=>>", R"(\xrightequilibrium{})"},
      {"A <-- B", R"(\mathrm{A} \xleftarrow{}- \mathrm{B})"},
      {"CuSO4.5H2O", R"(\mathrm{CuSO}_{4}\cdot 5\mathrm{H}_{2}\mathrm{O})"},
      {"1/2 H2O", R"(\frac{1}{2} \mathrm{H}_{2}\mathrm{O})"},
      {"n/2 H2", R"(\frac{\mathrm{n}}{2} \mathrm{H}_{2})"},
      {"(2n+1)H2O", R"((2\mathrm{n}+1)\,\mathrm{H}_{2}\mathrm{O})"},
      {"A v", R"(\mathrm{A} \downarrow)"},
      {"B ^", R"(\mathrm{B} \uparrow)"},
      {"v2", R"(\mathrm{v}_{2})"},
      {"C-C=C#C", R"(\mathrm{C}{-}\mathrm{C}{=}\mathrm{C}{\equiv}\mathrm{C})"},
      {"A-(aq)", R"(\mathrm{A}^{-}(\mathrm{aq}))"},
      {"A-(OH)", R"(\mathrm{A}{-}(\mathrm{OH}))"},
      {"-B", R"(-\mathrm{B})"},
      {"^{227}_{90}Th+", R"({}^{227}_{90}\mathrm{Th}^{+})"},
      {"NO^.", R"(\mathrm{NO}^{\bullet})"},
      {"H^x", R"(\mathrm{H}^{\times})"},
      {"A''", R"(\mathrm{A}^{\prime \prime})"},
      {"H2O^{+}2", R"(\mathrm{H}_{2}\mathrm{O}^{+}{}_{2})"},
      {"X_{-1}", R"(\mathrm{X}_{-1})"},
      {"X_-1", R"(\mathrm{X}_{-1})"},
      {"{text with space}", R"(\text{text with space})"},
      {"{}", "{}"},
      {R"($\Delta H$)", R"(\Delta H)"},
      {R"(\frac{1}{2}H2O)", R"(\frac{1}{2}\mathrm{H}_{2}\mathrm{O})"},
      {"10%", R"(10\,\%)"},
      {R"(A\bond{=}B)", R"(\mathrm{A}{=}\mathrm{B})"},
      {R"(A\bond{?}B)", R"(\mathrm{A}{-}\mathrm{B})"},
      {"[Cu(NH3)4]^2+", R"(\lbrack \mathrm{Cu}(\mathrm{NH}_{3})_{4}\rbrack ^{2+})"},
      {"(OH", R"((\mathrm{OH})"},
      {"H😀2", R"(\mathrm{H}😀2)"},
      {"", ""},
      {"   ", ""},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(toUtf8(chemToTex(fromUtf8(c.input))), c.expected) << "input: " << c.input;
  EXPECT_EQ(chemistryMacroTable().map.count(u"\\tripledash"), 1u);
  // Thirteen characters cover exactly the leading phantom group, so the rest of the bond's TeX may
  // change without touching this line.
  EXPECT_EQ(toUtf8(chemToTex(u"\\bond{~}")).substr(0, 13), "{\\vphantom{-}");
}

// The groups are never closed, and the assertions ask only that the call returns with some output;
// the text produced for such input is left open.
TEST(ChemFormulaTest, DeepNestingIsBounded) {
  // Without the nesting bound each of these would overflow the stack.
  EXPECT_FALSE(chemToTex(std::u16string(100000, u'(') + u"H2").empty());
  for (const char16_t open : {u'[', u'{'})
    EXPECT_FALSE(chemToTex(std::u16string(20000, open) + u"H2").empty());
  std::u16string labels;
  // Each repeat opens an arrow label inside the previous one, so the depth here comes from labels
  // instead of brackets.
  for (int i = 0; i < 2000; ++i)
    labels += u"->[";
  EXPECT_FALSE(chemToTex(labels).empty());
}

// The spelling of the exponent picks the sign: "1.2e3" and "*10^" give \cdot, while "6.022E23" and
// "x 10^" give \times. A single slash stays inline, whereas "//" builds a fraction that leaves the
// number outside and takes "mol K" whole as its denominator.
TEST(PhysicalUnitTest, ConvertsQuantities) {
  const TextCase cases[] = {
      {"123 kJ/mol", R"(123\,\mathrm{kJ}/\mathrm{mol})"},
      {"1.2e3 m", R"(1.2\cdot 10^{3}\,\mathrm{m})"},
      {"6.022E23 mol-1", R"(6.022\times 10^{23}\,\mathrm{mol}^{-1})"},
      {"1.5 x 10^5 Pa", R"(1.5\times 10^{5}\,\mathrm{Pa})"},
      {"2*10^-3 mol", R"(2\cdot 10^{-3}\,\mathrm{mol})"},
      {"1,5 kg", R"(1{,}5\,\mathrm{kg})"},
      {"2.34(5) g", R"(2.34(5)\,\mathrm{g})"},
      {"-5 °C", R"(-5\,\mathrm{°C})"},
      {"25 µm", R"(25\,\mathrm{µm})"},
      {"kJ//mol", R"(\frac{\mathrm{kJ}}{\mathrm{mol}})"},
      {"12 kJ // mol K", R"(12\,\frac{\mathrm{kJ}}{\mathrm{mol}\,\mathrm{K}})"},
      {"9.81 m s^-2", R"(9.81\,\mathrm{m}\,\mathrm{s}^{-2})"},
      {"3 m.s-1", R"(3\,\mathrm{m}\cdot \mathrm{s}^{-1})"},
      {"4 kg m2 s-2", R"(4\,\mathrm{kg}\,\mathrm{m}^{2}\,\mathrm{s}^{-2})"},
      {"5 %", R"(5\,\mathrm{\%})"},
      {"5%", R"(5\,\mathrm{\%})"},
      {R"(1 \Omega)", R"(1\,\mathrm{\Omega})"},
      {"1 eV", R"(1\,\mathrm{eV})"},
      {"m2.5", R"(\mathrm{m}2\cdot 5)"},
      {R"(a\{b\})", R"(\mathrm{a}\mathrm{b})"},
      {R"(\ )", ""},
      {"", ""},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(toUtf8(expandPhysicalUnit(fromUtf8(c.input))), c.expected) << "input: " << c.input;
}

// Text after " | " in an expected value is input the macro left unread. Separators inside braces,
// inside dollars or after a backslash do not split cells. When the input ends inside an argument,
// the outer brace stays open and a half-typed command such as \alp is dropped.
TEST(ChemistryMacrosTest, Commands) {
  expectReplacements({
      {R"(\ce{H2O})", R"({\mathrm{H}_{2}\mathrm{O}})"},
      {R"(\ce{})", R"({})"},
      {R"(\ce{A & B \\[2pt] C})", R"({\mathrm{A}}&{\mathrm{B}}\\[2pt]{\mathrm{C}})"},
      {R"(\ce{A \\ B})", R"({\mathrm{A}}\\{\mathrm{B}})"},
      {R"(\ce{{A&B} $x&y$ A\&B})", R"({{\mathrm{A}&\mathrm{B}} x&y \mathrm{A}\&\mathrm{B}})"},
      {R"(\pu{})", R"({})"},
      {R"(\pu{1.2e3 m})", R"({1.2\cdot 10^{3}\,\mathrm{m}})"},
      {R"(\cf[anything]{H2O})", R"({\mathrm{H}_{2}\mathrm{O}})"},
      {R"(\cee{H2O})", R"({\mathrm{H}_{2}\mathrm{O}})"},
      {R"(\cesplit{{+}{\;+\;}}{A+B+C})", R"({\mathrm{A}}\;+\;{\mathrm{B}}\;+\;{\mathrm{C}})"},
      {R"(\cesplit{{+}{\quad+\quad}}{2H2+O2})",
       R"({2\,\mathrm{H}_{2}}\quad+\quad{\mathrm{O}_{2}})"},
      {R"(\cesplit{{+}{P}{+}{Q}}{A+B})", R"({\mathrm{A}}P{\mathrm{B}})"},
      {R"(\mhchemoptions{arrows=pgf}x)", R"( | x)"},
      {R"(\ce{H2)", R"({\mathrm{H}_{2})"},
      {R"(\ce{H2\alp)", R"({\mathrm{H}_{2})"},
      {R"(\pu{5 m)", R"({5\,\mathrm{m})"},
      {R"(\cf[x)", R"({)"},
      {R"(\cesplit{{+}{-}})", R"({)"},
  });
  // Compares the whole expansion with the bond's TeX, where the formula test looks only at its
  // beginning.
  EXPECT_EQ(testing::expansionOf(R"(\tripledash)"),
            testing::normalTex(toUtf8(chemToTex(u"\\bond{~}"))));
}

TEST(ChemistryMacrosTest, TheTableJoinsThePackageMap) {
  MathParserOptions none;
  none.extensions.clear();
  EXPECT_EQ(testing::ExpanderFixture("x", none).store().lookupMacro(u"\\ce"), nullptr);
  testing::ExpanderFixture defaults("x");
  // The pointers are compared, so the store must hold the table's own macro object and not an
  // equal copy.
  EXPECT_EQ(defaults.store().lookupMacro(u"\\ce"), chemistryMacroTable().map.at(u"\\ce"));
  const MathParseResult result = parseMath(u"\\ce{H2O}");
  EXPECT_TRUE(result.diagnostics.empty());
  // An argument cut off by the end of input must parse without a diagnostic, just like the closed
  // one.
  const MathParseResult open = parseMath(u"\\ce{H2");
  EXPECT_TRUE(open.diagnostics.empty());
}

}  // namespace
}  // namespace karvex
