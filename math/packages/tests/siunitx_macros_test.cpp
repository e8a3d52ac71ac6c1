/*
 * Tests number, unit and quantity formatting from the inside outwards. The helpers num and unit
 * call the formatters directly, with an option list applied on top of the defaults, and compare
 * plain strings. The macro tests then run whole commands, whose results carry an extra pair of
 * braces, and cover declarations, grouping and the choice between two meanings of \qty. Two
 * further tests feed in extreme counts and deeply nested unit declarations, and bound both the
 * size of the output and the time taken.
 */
#include "math/packages/siunitx_macros.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "math/front/math_node.h"
#include "math/packages/siunitx_numbers.h"
#include "math/packages/siunitx_units.h"
#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::expectReplacements;

// Skips the command layer, so the result lacks the outer braces that \num adds. An empty option
// string leaves the defaults as they are.
std::string num(const std::string& text, const std::string& options = "") {
  const SiunitxSettings s = applySiunitxOptions(defaultSiunitxSettings(), fromUtf8(options));
  return toUtf8(formatSiunitxNumber(fromUtf8(text), s));
}

// The unit text is needed twice: unitSettings uses it with the general options to settle the
// settings, and formatUnit then turns it into TeX.
std::string unit(const std::string& text, const std::string& options = "") {
  const SiunitxSettings s = applySiunitxOptions(defaultSiunitxSettings(), fromUtf8(options));
  return toUtf8(formatUnit(fromUtf8(text), unitSettings(s, fromUtf8(text)), 1));
}

// The expected text is compared as a string, not token by token as in ReplacementCase, so spaces
// and braces have to match exactly.
struct FormatCase {
  const char* text;
  const char* options;
  const char* expected;
};

// An uncertainty in parentheses counts in units of the last digit: 1.23(4) means 0.04, which the
// separate mode prints. Going the other way, 1.2 +- 0.05 first pads the value to 1.20 so that the
// (5) lines up. Digit groups start at five digits, which is why 1234 stays whole and 12345 is
// split.
TEST(SiunitxNumberTest, FormatsNumbers) {
  // Halves round up unless round-half=even is set, so 2.5 gives 3 or 2, while 3.5 gives 4 both
  // ways. Rounding to an uncertainty takes the uncertainty first: 0.0067 becomes 0.007, which
  // fixes three decimal places and turns 1.2345 into 1.235. Rounding 9.96 to two figures carries
  // into a new digit and prints 10, not 10.0. With round-minimum=0.01, a value of 0.001 is shown
  // as less than 0.01 instead of as 0.00.
  const FormatCase cases[] = {
      {"12345", "", R"(12\,345)"},
      {"1234", "", "1234"},
      {"12345", "group-digits=false", "12345"},
      {"1.23(4)e5", "", R"(1.23(4)\times 10^{5})"},
      {"1.23(4)e5", "uncertainty-mode=separate", R"((1.23\pm 0.04)\times 10^{5})"},
      {"1.23 +- 0.05", "", "1.23(5)"},
      {"1.2 +- 0.05", "", "1.20(5)"},
      {"-0", "", "0"},
      {"+5", "", "5"},
      {"5.", "", "5"},
      {".5", "", "0.5"},
      {".5", "print-zero-integer=false", ".5"},
      {"0.00012", "exponent-mode=scientific", R"(1.2\times 10^{-4})"},
      {"12345", "exponent-mode=engineering", R"(12.345\times 10^{3})"},
      {"1234.5678", "round-mode=places,round-precision=2", "1234.57"},
      {"0.001", "round-mode=places", "0.00"},
      {"0.001", "round-mode=places,round-minimum=0.01", R"(\mathord{<}0.01)"},
      {"2.5", "round-mode=places,round-precision=0", "3"},
      {"2.5", "round-mode=places,round-precision=0,round-half=even", "2"},
      {"3.5", "round-mode=places,round-precision=0", "4"},
      {"3.5", "round-mode=places,round-precision=0,round-half=even", "4"},
      {"9.96", "round-mode=figures,round-precision=2", "10"},
      {"12345.678", "round-mode=figures,round-precision=3", R"(12\,300)"},
      {"1.2345(67)", "round-mode=uncertainty,round-precision=1", "1.235(7)"},
      {"2.71", "round-mode=places,round-precision=1,round-direction=down", "2.7"},
      {"2.71", "round-mode=places,round-precision=1,round-direction=up", "2.8"},
      {"-5", "bracket-negative-numbers", "(5)"},
      {"1e5", "print-unity-mantissa=false", "10^{5}"},
      {"<5", "", R"(\mathord{<}5)"},
      {R"(\gep5)", "", R"(\gep5)"},
      {"12345,678", "", R"(12\,345.678)"},
      {"1.5", "output-decimal-marker={,}", R"(1\mathord{,}5)"},
      {"abc", "", "abc"},
      {"7", "minimum-integer-digits=3", "007"},
      {"1.5", "minimum-decimal-digits=3", "1.500"},
      {"1e3", "exponent-mode=fixed,fixed-exponent=0", "1000"},
      {"-3", "negative-color=red", R"(\textcolor{red}{-3})"},
      {"1.234567", "", R"(1.234\,567)"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(num(c.text, c.options), c.expected) << c.text << " [" << c.options << "]";
}

TEST(SiunitxNumberTest, HostileCountsAreBounded) {
  // The clock covers all the checks below, because a short result could still have come from a
  // very long loop.
  const auto start = std::chrono::steady_clock::now();
  // The shift of a billion places is not made: the number keeps its exponent.
  EXPECT_EQ(num("1e999999999", "exponent-mode=fixed"), R"(1\times 10^{999\,999\,999})");
  // The limit of 3000 characters is loose on purpose: what matters is that the requested count of
  // digits does not decide the length. The next count does not even fit in 64 bits.
  EXPECT_LE(num("1.5", "round-mode=places,round-precision=999999999999").size(), 3000u);
  EXPECT_LE(num("1", "minimum-integer-digits=99999999999999999999999").size(), 3000u);
  EXPECT_LE(num("1.5", "minimum-decimal-digits=2000000000").size(), 3000u);
  EXPECT_LE(num("1", "exponent-mode=fixed,fixed-exponent=-999999999").size(), 3000u);
  // A group larger than the number means no separators, while a negative group size acts as 1 and
  // separates every digit. Neither may lead to an endless loop.
  EXPECT_EQ(num("123456", "digit-group-size=99999999999999"), "123456");
  EXPECT_EQ(num("123456", "digit-group-size=-5"), R"(1\,2\,3\,4\,5\,6)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SiunitxSettingsTest, OptionListsAndOlderNames) {
  // The list is split at commas outside braces, so b keeps its inner comma and loses just the
  // enclosing braces. A key without a value is stored as "true".
  const SiunitxSettings s =
      applySiunitxOptions(defaultSiunitxSettings(), std::u16string_view(u"a=1,b={x,y},c"));
  EXPECT_EQ(s.options.at(u"a"), u"1");
  EXPECT_EQ(s.options.at(u"b"), u"x,y");
  EXPECT_EQ(s.options.at(u"c"), u"true");
  // Outer braces are removed when one pair encloses the whole value. In {a}{b} the first and last
  // brace belong to different pairs, so just the surrounding spaces go.
  EXPECT_EQ(unwrapOptionValue(u" {a}{b} "), u"{a}{b}");
  EXPECT_EQ(unwrapOptionValue(u"{}"), u"");
  const SiunitxSettings legacy = applySiunitxOptions(
      defaultSiunitxSettings(), std::u16string_view(u"separate-uncertainty, qualifier-mode=space, "
                                                    u"per-mode=reciprocal, list-units=bracket"));
  EXPECT_EQ(siunitxSetting(legacy, u"uncertainty-mode"), u"separate");
  EXPECT_EQ(siunitxSetting(legacy, u"qualifier-mode"), u"phrase");
  EXPECT_EQ(siunitxSetting(legacy, u"qualifier-phrase"), u"\\ ");
  EXPECT_EQ(siunitxSetting(legacy, u"per-mode"), u"power");
  EXPECT_EQ(siunitxSetting(legacy, u"list-units"), u"brackets");
  // Adding or removing a default or a command changes these totals, which have to be updated
  // together with the tables.
  EXPECT_EQ(siunitxDefaults().size(), 90u);
  EXPECT_EQ(siunitxMacroTable().names.size(), 26u);
}

// \per affects the one unit after it, so two of them are needed for a denominator of two units. A
// power and a \per combine: \per\metre\squared gives the exponent -2.
TEST(SiunitxUnitTest, FormatsUnits) {
  // With per-mode=symbol a denominator of several units is bracketed, since without brackets the
  // second unit would seem to stand outside it; repeated-symbol avoids the question with a slash
  // for each unit. With an empty product, neighbouring plain units share one \mathrm, as in kWh,
  // but an exponent ends the run. Inside a unit \pm is the picometre, not a sign. Units typed as
  // letters accept a dot, a slash and a caret.
  const FormatCase cases[] = {
      {R"(\kilo\metre\per\second)", "", R"(\mathrm{km}\,\mathrm{s}^{-1})"},
      {R"(\kilo\metre\per\second)", "per-mode=fraction", R"(\frac{\mathrm{km}}{\mathrm{s}})"},
      {R"(\kilo\metre\per\second)", "per-mode=symbol", R"(\mathrm{km}/\mathrm{s})"},
      {R"(\kilo\metre\per\second)", "per-mode=power-positive-first",
       R"(\mathrm{km}\,\mathrm{s}^{-1})"},
      {R"(\per\second)", "per-mode=symbol", R"(1/\mathrm{s})"},
      {R"(\metre\per\kilogram\per\second)", "per-mode=symbol",
       R"(\mathrm{m}/(\mathrm{kg}\,\mathrm{s}))"},
      {R"(\metre\per\kilogram\per\second)", "per-mode=symbol,bracket-unit-denominator=false",
       R"(\mathrm{m}/\mathrm{kg}\,\mathrm{s})"},
      {R"(\metre\per\kilogram\per\second)", "per-mode=repeated-symbol",
       R"(\mathrm{m}/\mathrm{kg}/\mathrm{s})"},
      {R"(\per\metre\squared)", "", R"(\mathrm{m}^{-2})"},
      {R"(\square\metre)", "", R"(\mathrm{m}^{2})"},
      {R"(\metre\squared)", "", R"(\mathrm{m}^{2})"},
      {R"(\percent)", "", R"(\%)"},
      {R"(\kilo\percent)", "", R"(\mathrm{k}\%)"},
      {R"(\kilo)", "", R"(\mathrm{k})"},
      {R"(\gram\of{polymer})", "", R"(\mathrm{g}_{\mathrm{polymer}})"},
      {R"(\gram\of{polymer})", "qualifier-mode=bracket", R"(\mathrm{g}(\mathrm{polymer}))"},
      {"km/s^2", "", R"(\mathrm{km}/\mathrm{s}^{2})"},
      {"kg.m", "", R"(\mathrm{kg}\,\mathrm{m})"},
      {R"(\pm)", "", R"(\mathrm{pm})"},
      {R"(\kilo\watt\hour)", "inter-unit-product={}", R"(\mathrm{kWh})"},
      {R"(\kWh)", "", R"(\mathrm{kWh})"},
      {R"(\metre\squared\second)", "inter-unit-product={}", R"(\mathrm{m}^{2}\mathrm{s})"},
      {R"(\metre\tothe{1.5})", "", R"(\mathrm{m}^{1.5})"},
      {R"(\metre\tothe{0.5})", "power-half-as-sqrt", R"(\sqrt{\mathrm{m}})"},
      {R"(\ohm)", "", "\\mathrm{\u03a9}"},
      {R"(\highlight{red}\metre)", "", R"(\textcolor{red}{\mathrm{m}})"},
      {R"(\cancel\metre)", "", R"(\cancel{\mathrm{m}})"},
      {R"(\metre)", "unit-color=blue", R"(\textcolor{blue}{\mathrm{m}})"},
      {R"(\metre)", "parse-units=false", R"(\metre)"},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(unit(c.text, c.options), c.expected) << c.text << " [" << c.options << "]";
}

TEST(SiunitxUnitTest, DeclaredUnitsFanOutIsBounded) {
  // The settings start empty instead of from the defaults, so the declarations made below are the
  // first entries.
  SiunitxSettings s;
  // Each level is ten of the level below, eight levels deep: 10^8 items unbounded.
  s.declaredUnits[u"\\u0"] = u"\\metre";
  for (int level = 1; level <= 8; ++level) {
    std::u16string body;
    for (int i = 0; i < 10; ++i)
      body += u"\\u" + std::u16string(1, static_cast<char16_t>(u'0' + level - 1));
    s.declaredUnits[u"\\u" + std::u16string(1, static_cast<char16_t>(u'0' + level))] = body;
  }
  // A unit defined as itself has no end to reach, so following declarations needs a stopping rule
  // of its own, separate from the limit on their number.
  s.declaredUnits[u"\\self"] = u"\\self";
  const auto start = std::chrono::steady_clock::now();
  const std::u16string text = formatUnit(u"\\u8", s, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Unbounded, the 10^8 metres would each add their own text, so staying below 200,000 characters
  // shows that the expansion was cut off.
  EXPECT_LE(text.size(), 200'000u);
  EXPECT_EQ(formatUnit(u"\\u1", s, 1).find(u"\\mathrm{m}^{"), std::u16string::npos);
  // The self-referring unit still has to print something instead of disappearing.
  EXPECT_FALSE(formatUnit(u"\\self", s, 1).empty());
}

// The braces around each result keep it together as one item in the formula. Commands cut off by
// the end of the input lack the closing brace and keep just what was read, and \sisetup leaves no
// output even when its argument is unclosed.
TEST(SiunitxMacroTest, ExpandsCommands) {
  // With product-units=power the exponent is the number of factors: 2x3 gives m^2 and 2x3x4 gives
  // m^3. Empty list items are skipped, so 1;;2 reads as two numbers. The polar form of 3+4i has
  // length 5 and angle atan(4/3), about 53.13 degrees. 1e-400 is too small for a double and counts
  // as 0, which leaves an angle of 90. Angles convert by sixtieths: 10.5 degrees are 10 degrees
  // and 30 minutes, and a fourth part is ignored.
  expectReplacements({
      {R"(\num{12345})", R"({12\,345})"},
      {R"(\num[group-digits=false]{12345})", "{12345}"},
      {R"(\num{1.2 +- 0.05})", "{1.20(5)}"},
      {R"(\si{\kilo\metre\per\second})", R"({\mathrm{km}\,\mathrm{s}^{-1}})"},
      {R"(\unit[per-mode=symbol]{\metre\per\second})", R"({\mathrm{m}/\mathrm{s}})"},
      {R"(\si{\kilo\watt\hour})", R"({\mathrm{kW}\,\mathrm{h}})"},
      {R"(\SI{30}{\degree})", "{30\\mathrm{\u00b0}}"},
      {R"(\SI[quantity-product=\,]{30}{\degree})", "{30\\,\\mathrm{\u00b0}}"},
      {R"(\SI[per-mode=symbol]{2}[\$]{\metre\per\second})", R"({\$2\,\mathrm{m}/\mathrm{s}})"},
      {R"(\SI{1.23(4)e5}{\metre})", R"({1.23(4)\times 10^{5}\,\mathrm{m}})"},
      {R"(\SI[uncertainty-mode=separate]{1.23(4)e5}{\metre})",
       R"({(1.23\pm 0.04)\times 10^{5}\,\mathrm{m}})"},
      {R"(\SI[uncertainty-mode=separate,separate-uncertainty-units=repeat]{1.2(3)}{\metre})",
       R"({1.2\,\mathrm{m}\pm 0.3\,\mathrm{m}})"},
      {R"(\qty{3}{\metre})", R"({3\,\mathrm{m}})"},
      {R"(\qty[round-mode=places]{3.14159}{\metre})", R"({3.14\,\mathrm{m}})"},
      {R"(\qty[]{1}{m})", R"({1\,\mathrm{m}})"},
      {R"(\qty[round-mode]{1}{m})", R"({1\,\mathrm{m}})"},
      {R"(\numlist{1;2;3})", R"({1\text{, }2\text{ and }3})"},
      {R"(\numlist{5})", "{5}"},
      {R"(\numlist{1;;2})", R"({1\text{ and }2})"},
      {R"(\qtylist[list-units=single]{1;2;3}{\metre})",
       R"({1\text{, }2\text{ and }3\,\mathrm{m}})"},
      {R"(\SIrange{1}{2}{\metre})", R"({1\,\mathrm{m}\text{ to }2\,\mathrm{m}})"},
      {R"(\SIrange[range-units=brackets]{1}{2}{\metre})", R"({(1\text{ to }2)\,\mathrm{m}})"},
      {R"(\numrange{1}{2})", R"({1\text{ to }2})"},
      {R"(\qtyproduct{2x3}{\metre})", R"({2\,\mathrm{m}\times3\,\mathrm{m}})"},
      {R"(\qtyproduct[product-units=power]{2x3}{\metre})", R"({2\times3\,\mathrm{m}^{2}})"},
      {R"(\qtyproduct[product-units=power]{2x3x4}{\metre})",
       R"({2\times3\times4\,\mathrm{m}^{3}})"},
      {R"(\numproduct{2x3})", R"({2\times3})"},
      {R"(\complexnum{3+4i})", R"({3+4\mathrm{i}})"},
      {R"(\complexnum{-i})", R"({-\mathrm{i}})"},
      {R"(\complexnum{0+2j})", R"({+2\mathrm{i}})"},
      {R"(\complexnum{1:90})", "{1\\angle90\\text{\u00b0}}"},
      {R"(\complexnum{5})", "{5}"},
      {R"(\complexnum[complex-mode=polar]{3+4i})",
       "{5\\angle53.130\\,102\\,354\\,2\\text{\u00b0}}"},
      {R"(\complexnum[complex-mode=cartesian]{1:90})", R"({\mathrm{i}})"},
      {R"(\complexnum[complex-mode=polar]{1e-400+1i})", "{1\\angle90\\text{\u00b0}}"},
      {R"(\complexqty{3+4i}{\ohm})", "{(3+4\\mathrm{i})\\,\\mathrm{\u03a9}}"},
      {R"(\ang{30})", "{30\\text{\u00b0}}"},
      {R"(\ang{1;2;3})", "{1\\text{\u00b0}2\\text{\u2032}3\\text{\u2033}}"},
      {R"(\ang[angle-mode=arc]{10.5})", "{10\\text{\u00b0}30\\text{\u2032}}"},
      {R"(\ang[angle-mode=decimal]{10;30})", "{10.5\\text{\u00b0}}"},
      {R"(\ang[fill-angle-degrees=true]{;30})", "{0\\text{\u00b0}30\\text{\u2032}}"},
      {R"(\ang{;;})", "{}"},
      {R"(\ang{1;2;3;4})", "{1\\text{\u00b0}2\\text{\u2032}3\\text{\u2033}}"},
      {R"(\duration{1;30})", R"({1\,\mathrm{h}\ 30\,\mathrm{min}})"},
      {R"(\duration{;5})", R"({5\,\mathrm{min}})"},
      {R"(\num{1.2)", "{1.2"},
      {R"(\num{3\ti)", "{3"},
      {R"(\num[round-mode)", "{"},
      {R"(\sisetup{group-digits=false})", ""},
      {R"(\sisetup{group-digits)", ""},
  });
}

TEST(SiunitxMacroTest, QtyChoosesBetweenPhysicsAndSiunitx) {
  // Without physics enabled the dispatcher still gives the physics form; with physics
  // enabled its own \qty replaces the dispatcher.
  for (const char* input :
       {R"(\qty(x))", R"(\qty|x|)", R"(\qty\big(x\big))", R"(\qty[a+b])", R"(\qty[x]{y})"}) {
    // The result with the extension serves as the expected value, so the two routes to the physics
    // form cannot drift apart unnoticed.
    const std::string physics = testing::replacementOf(input, testing::withPhysics());
    EXPECT_EQ(testing::replacementOf(input), physics) << input;
    // Units are set in \mathrm, so its absence shows that the argument was not taken for a number
    // with a unit.
    EXPECT_EQ(physics.find("mathrm"), std::string::npos) << input;
  }
  // With the extension on, even two braced groups, the form that otherwise means a quantity, go to
  // the physics command.
  EXPECT_EQ(testing::replacementOf(R"(\qty{3}{m})", testing::withPhysics()).find("mathrm"),
            std::string::npos);
  // Input that ends inside the brackets takes the siunitx form.
  EXPECT_EQ(testing::replacementOf(R"(\qty[a)"), "{");
}

TEST(SiunitxMacroTest, SettingsFollowGrouping) {
  // Dumps the node tree without the diagnostics, unlike dumpOf, so the comparison concerns
  // structure alone.
  const auto dump = [](const char* formula) {
    return toUtf8(dumpText(parseMath(fromUtf8(formula)).root.get()));
  };
  // The double braces are the formula's own group and the one that \num adds. The comma is wrapped
  // in \mathord because TeX would otherwise treat it as punctuation and put a space after it.
  // Behind the group the second number has its point back.
  EXPECT_EQ(dump(R"({\sisetup{output-decimal-marker={,}}\num{1.5}}\num{1.5})"),
            dump(R"({{1\mathord{,}5}}{1.5})"));
}

TEST(SiunitxMacroTest, DeclarationsApply) {
  // A declared unit takes prefixes like a built-in one, and both end up in the same \mathrm.
  EXPECT_EQ(testing::expansionOf(R"(\DeclareSIUnit\parsec{pc}\si{\kilo\parsec})"),
            testing::normalTex(R"({\mathrm{kpc}})"));
  EXPECT_EQ(testing::expansionOf(R"(\DeclareSIQualifier\polymer{pol}\si{\gram\polymer})"),
            testing::normalTex(R"({\mathrm{g}_{\mathrm{pol}}})"));
  // The power of ten given as the last argument does not show up here; just the symbol is printed
  // in front of the unit.
  EXPECT_EQ(testing::expansionOf(R"(\DeclareSIPrefix\kibo{kb}{3}\si{\kibo\metre})"),
            testing::normalTex(R"({\mathrm{kbm}})"));
  // The declaration names two commands for one power. The one used here is the first, which stands
  // before its unit as \square does.
  EXPECT_EQ(testing::expansionOf(R"(\DeclareSIPower\quartic\tothefourth{4}\si{\quartic\metre})"),
            testing::normalTex(R"({\mathrm{m}^{4}})"));
  // Options given with a declaration apply when the unit is used: the empty quantity-product
  // removes the thin space that would otherwise stand between 3 and the unit.
  EXPECT_EQ(testing::expansionOf(R"(\DeclareSIUnit[quantity-product={}]\pcs{pcs}\SI{3}{\pcs})"),
            testing::normalTex(R"({3\mathrm{pcs}})"));
}

}  // namespace
}  // namespace karvex
