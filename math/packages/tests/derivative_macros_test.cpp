/*
 * Checks derivative and differential macros from finished expansions down to the helpers they rest
 * on. Option text is split into keys and values, which fill a style record; orders and variables
 * are then combined under that style into the final TeX. The macro tests compare whole
 * replacements for commands such as \odv, \pdv and \odif, and the style tests call the helpers
 * directly, so a failure in both usually points to the helper. In expected replacements, text
 * after " | " is input the macro did not consume.
 */
#include "math/packages/derivative_macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/packages/derivative_styles.h"
#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::expectReplacements;

// In \pdv[2,1]{f}{x,y} the orders go to x and y in turn and their sum, 3, goes on the numerator;
// an order of 1 is not printed on its variable. Without options each variable counts as 1, which
// gives the 2 in \pdv{f}{x,y}. A star moves f behind the fraction, "/" selects the slashed form
// and "!" the compact one. A trailing subscript on \odv adds an evaluation bar, while a
// superscript on \pdv adds parentheses.
TEST(DerivativeMacrosTest, DerivativeTable) {
  expectReplacements({
      {R"(\odv{f}{x})", R"({\frac{\mathrm{d} f}{\mathrm{d} x}})"},
      {R"(\odv[2]{f}{x})", R"({\frac{\mathrm{d} ^{2}f}{\mathrm{d} x^{2}}})"},
      {R"(\odv*{f}{x})", R"({\frac{\mathrm{d} }{\mathrm{d} x}f})"},
      {R"(\odv{f}/{x})", R"({\slashfrac{\mathrm{d} f}{\mathrm{d} x}})"},
      {R"(\odv{f}!{x})", R"({\mathrm{d} xf})"},
      {R"(\odv{f}{x^2})", R"({\frac{\mathrm{d} f}{\mathrm{d} {x^2}}})"},
      {R"(\odv{f}{x}_{0})", R"({\left.{\frac{\mathrm{d} f}{\mathrm{d} x}}\right\rvert_{0}})"},
      {R"(\pdv{f}{x,y})", R"({\frac{\partial ^{2}f}{\partial x\mathop{}\! \partial y}})"},
      {R"(\pdv[2,1]{f}{x,y})", R"({\frac{\partial ^{3}f}{\partial x^{2}\mathop{}\! \partial y}})"},
      {R"(\pdv{f}/!{x})", R"({\partial xf})"},
      {R"(\pdv{f}{x}^{1})", R"({\left({\frac{\partial f}{\partial x}}\right)^{1}})"},
      {R"(\jdv{f,g}{x,y})",
       R"({\frac{\partial \left({f,g}\right)}{\partial \left({x, y}\right)}})"},
      {R"(\mdv{f}{t})", R"({\frac{\mathrm{D} f}{\mathrm{D} t}})"},
      {R"(\adv{f}{x})", R"({\frac{\Delta f}{\Delta x}})"},
      {R"(\fdv{F}{g}/{h})", R"({\frac{\delta F}{\delta g}} | /{h})"},
      {R"(\odif{x})", R"({\mathop{}\! \mathrm{d} x})"},
      {R"(\odif{x,y})", R"({\mathop{}\! \mathrm{d} x\mathop{}\! \mathrm{d} y})"},
      {R"(\odif[2]{x})", R"({\mathop{}\! \mathrm{d} ^{2}x})"},
      {R"(\odif*{x,y})", R"({\mathop{}\! \mathrm{d} _{x, y}})"},
      {R"(\odif*[2,3]{x,y})", R"({\mathop{}\! \mathrm{d} _{x, y}^{2, 3}})"},
      {R"(\pdif{x})", R"({\mathop{}\! \partial _{x}})"},
      {R"(\pdif[2]{x})", R"({\mathop{}\! \partial ^{2}_{x}})"},
      {R"(\slashfrac{a}{b})", R"(\left.{a}\middle/{b}\right.)"},
      {R"(\slashfrac[none]{a}{b})", R"({a}/{b})"},
      {R"(\slashfrac[big]{a}{b})", R"(\bigl.{a}\big/{b}\bigr.)"},
      {R"(\slashfrac[]{a}{b})", R"(\left.{a}\middle/{b}\right.)"},
      {R"(\slashfrac[  ]{a}{b})", R"(\left.{a}\middle/{b}\right.)"},
      {R"(\slashfrac[1]{a}{b})", R"(\1l.{a}\1/{b}\1r.)"},
  });
}

// The physics forms appear without the outer braces that the other replacements carry, which tells
// the two paths apart. Spaces before a braced variable group are skipped, but a bare y after the
// groups is left unread. A blank subscript adds no evaluation bar, and "^{b}_{a}" comes out with
// the subscript first. If the input ends inside an argument, nothing is written after that
// argument's tokens, so the groups already opened stay open.
TEST(DerivativeMacrosTest, FallbacksAndArgumentShapes) {
  expectReplacements({
      // Shapes only the physics package gives a meaning.
      {R"(\pdv{x})", R"(\frac{\partial }{\partial x})"},
      {R"(\fdv{F})", R"(\frac{\delta}{\delta F})"},
      {R"(\pdv{f}{x}{y})", R"(\frac{\partial ^2f}{\partial x\partial y})"},
      {R"(\pdv[3]{f}{x}{y})", R"(\frac{\partial ^2f}{\partial x\partial y})"},
      {R"(\pdv{f} {x} y)", R"({\frac{\partial f}{\partial x}} | y)"},
      {R"(\pdv{f}/{x})", R"({\slashfrac{\partial f}{\partial x}})"},
      {R"(\pdv{f}!{x})", R"({\partial _{x}f})"},
      // \odv has no fallback and reads what follows as its variables.
      {R"(\odv{x}y)", R"({\frac{\mathrm{d} x}{\mathrm{d} y}})"},
      {R"(\odv{}{x})", R"({\frac{\mathrm{d} }{\mathrm{d} x}})"},
      {R"(\odv{f}{})", R"({\frac{\mathrm{d} f}{\mathrm{d} }})"},
      {R"(\odv{f}{x}_{ })", R"({\frac{\mathrm{d} f}{\mathrm{d} x}})"},
      {R"(\odv{f}{x}_{a}_{b})",
       R"({\left.{\frac{\mathrm{d} f}{\mathrm{d} x}}\right\rvert_{a}} | _{b})"},
      {R"(\odv{f}{x}^{b}_{a})",
       R"({\left.{\frac{\mathrm{d} f}{\mathrm{d} x}}\right\rvert_{a}^{b}})"},
      // The end of input inside an argument.
      {R"(\odv[2)", R"({)"},
      {R"(\odv{f}{x)", R"({\frac{\mathrm{d} f}{\mathrm{d} x)"},
      {R"(\odv{f)", R"({\frac{\mathrm{d} f)"},
      {R"(\odv{f}{x}_{a)", R"({\left.{\frac{\mathrm{d} f}{\mathrm{d} x}}\right\rvert_{a)"},
      {R"(\odif{x)", R"({\mathop{}\! \mathrm{d} x)"},
      {R"(\odif[x)", R"({)"},
  });
}

// A bare entry that has a meaning as a flag is taken as one, so "var" wraps the variable in
// parentheses; "style-var" has none, so it is read as an order and lands in the exponents. Entries
// apply from left to right: in "order=3, 2" the bare 2 replaces the 3. With mixed-order=k the
// given text replaces the computed sum, while each variable keeps its own order.
TEST(DerivativeMacrosTest, OptionsChangeTheSettings) {
  expectReplacements({
      {R"(\odv[order=3, 2]{f}{x})", R"({\frac{\mathrm{d} ^{2}f}{\mathrm{d} x^{2}}})"},
      {R"(\odv[var]{f}{x})", R"({\frac{\mathrm{d} f}{\mathrm{d} \left({x}\right)}})"},
      {R"(\odv[style-var]{f}{x})",
       R"({\frac{\mathrm{d} ^{style-var}f}{\mathrm{d} x^{style-var}}})"},
      {R"(\pdv[sep-var-inf=0]{f}{x,y})", R"({\frac{\partial ^{2}f}{\partial x\partial y}})"},
      {R"(\pdv[sep-var-inf=2]{f}{x,y})",
       R"({\frac{\partial ^{2}f}{\partial x\mskip 2mu \partial y}})"},
      {R"(\pdv[sep-var-inf={\,}]{f}{x,y})", R"({\frac{\partial ^{2}f}{\partial x\, \partial y}})"},
      {R"(\pdv[mixed-order=k]{f}{x,y})",
       R"({\frac{\partial ^{k}f}{\partial x\mathop{}\! \partial y}})"},
      {R"(\pdv[order={n,1}]{f}{x,y})",
       R"({\frac{\partial ^{n+1}f}{\partial x^{n}\mathop{}\! \partial y}})"},
      {R"(\odv[frac, scale-frac=big]{f}{x})",
       R"({\bigl({\frac{\mathrm{d} f}{\mathrm{d} x}}\bigr)})"},
      {R"(\odv[fun, delims-fun=\lbrack\rbrack]{f}{x})",
       R"({\frac{\mathrm{d} \left\lbrack{f}\right\rbrack}{\mathrm{d} x}})"},
      {R"(\odv[switch-*]{f}{x})", R"({\frac{\mathrm{d} }{\mathrm{d} x}f})"},
      {R"(\odv[style-inf=\partial]{f}{x})", R"({\frac{\partial f}{\partial x}})"},
      {R"(\odif[style-var=single]{x,y})", R"({\mathop{}\! \mathrm{d} _{x, y}})"},
      {R"(\odif[var=2]{x,y})",
       R"({\mathop{}\! \mathrm{d} x\mathop{}\! \mathrm{d} \left({y}\right)})"},
  });
}

TEST(DerivativeStylesTest, OptionListsAndSeparators) {
  // Braces shield the comma in "{b,c}" and are then removed. The empty item between two commas
  // vanishes, and "=e", having no key, is kept whole as an entry without a value.
  EXPECT_EQ(parseKeyValueList(u"a=1, {b,c}, d = {x}, =e,, f"),
            (std::vector<KeyValue>{{u"a", u"1"},
                                   {u"b,c", std::nullopt},
                                   {u"d", u"x"},
                                   {u"=e", std::nullopt},
                                   {u"f", std::nullopt}}));
  EXPECT_EQ(stripOuterBraces(u"{a}"), u"a");
  // The first brace closes before the end here, so stripping the outer characters would leave the
  // unbalanced text "a}{b".
  EXPECT_EQ(stripOuterBraces(u"{a}{b}"), u"{a}{b}");
  // Up to three integers become the width, stretch and shrink of a skip. All zeros give an empty
  // string, so no skip is written. A negative stretch, a fourth number or a command such as \, is
  // returned unchanged.
  EXPECT_EQ(separatorToMuSkip(u"3,1"), u"\\mskip 3mu plus 1mu");
  EXPECT_EQ(separatorToMuSkip(u"-3, 1, 2"), u"\\mskip -3mu plus 1mu minus 2mu");
  EXPECT_EQ(separatorToMuSkip(u"0,0"), u"");
  EXPECT_EQ(separatorToMuSkip(u"1,-1"), u"1,-1");
  EXPECT_EQ(separatorToMuSkip(u"1,2,3,4"), u"1,2,3,4");
  EXPECT_EQ(separatorToMuSkip(u"\\,"), u"\\,");
  EXPECT_EQ(parseDelimiterPair(u".\\rvert"), (DelimiterPair{u".", u"\\rvert"}));
  EXPECT_EQ(parseDelimiterPair(u"\\lVert \\rVert"), (DelimiterPair{u"\\lVert", u"\\rVert"}));
  // Three delimiters are no pair, so the result is empty instead of the first two being taken.
  EXPECT_EQ(parseDelimiterPair(u"(()"), std::nullopt);
  // Entries are positions counted from 1: "1" and "3" out of 3 give true, false, true. The word
  // "all" still marks everything when "none" stands beside it.
  EXPECT_EQ(delimitFlags({u"1", u"3"}, 3), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(delimitFlags({u"none"}, 2), (std::vector<bool>{false, false}));
  EXPECT_EQ(delimitFlags({u"all", u"none"}, 2), (std::vector<bool>{true, true}));
}

TEST(DerivativeStylesTest, OrderSums) {
  struct Case {
    std::vector<std::u16string> orders;
    const char16_t* expected;
  };
  // Like terms are added and the rest sorted. For "2" and "n-1" the numbers give 2-1=1, so the sum
  // is n+1; 1/2 and 1/3 become 3/6+2/6=5/6. By default positive terms precede negative ones, as in
  // 2-n, and larger coefficients come first, as in 2n+m; ties such as n and m keep the given
  // order. The overflow rows sit right at the edge: 9223372036854775807 is the largest signed
  // 64-bit value, and the product of the two denominators just exceeds it.
  const Case cases[] = {
      {{u"1", u"1"}, u"2"},
      {{u"2", u"1"}, u"3"},
      {{u"n", u"1"}, u"n+1"},
      {{u"-n", u"2"}, u"2-n"},
      {{u"2", u"n-1"}, u"n+1"},
      {{u"n", u"-n"}, u"0"},
      {{u"n/2", u"n/2"}, u"n"},
      {{u"n/2", u"1/2"}, u"n/2+1/2"},
      {{u"1/2", u"1/3"}, u"5/6"},
      {{u"m", u"2n"}, u"2n+m"},
      {{u"n", u"m"}, u"n+m"},
      {{u"n/(2m)"}, u"n/(2m)"},
      {{u"2n/0"}, u"n/0"},
      {{u"n/0", u"1"}, u"n/0+1"},
      {{u"n", u"--m"}, u"n+m"},
      {{u"\\alpha n", u"\\alpha n"}, u"2\\alphan"},
      {{u"x^{2}", u"x"}, u"x^{2}+x"},
      {{u"-2/4"}, u"-1/2"},
      // Steps that would overflow keep the orders as written.
      {{u"9223372036854775807", u"1"}, u"9223372036854775807+1"},
      {{u"1/3037000500", u"1/3037000501"}, u"1/3037000500+1/3037000501"},
      {{u"99999999999999999999n", u"n"}, u"99999999999999999999n+n"},
  };
  const DerivativeStyle defaults;
  for (const Case& c : cases)
    EXPECT_EQ(sumDerivativeOrders(c.orders, defaults), c.expected) << toUtf8(c.orders[0]);

  // The remaining checks change one style field each and reuse inputs close to those above, so the
  // effect of the field stands out: "n" and "1" now give 1+n instead of n+1.
  DerivativeStyle first;
  first.sortNumerical = u"first";
  EXPECT_EQ(sumDerivativeOrders({u"n", u"1"}, first), u"1+n");
  DerivativeStyle last;
  last.sortNumerical = u"last";
  // Here the number goes last even though that puts the negative term in front, where the default
  // gives 2-n.
  EXPECT_EQ(sumDerivativeOrders({u"-n", u"2"}, last), u"-n+2");
  DerivativeStyle symbolic;
  symbolic.sortNumerical = u"symbolic";
  EXPECT_EQ(sumDerivativeOrders({u"2", u"n"}, symbolic), u"n+2");
  DerivativeStyle unsorted;
  unsorted.switchSort = false;
  EXPECT_EQ(sumDerivativeOrders({u"m", u"2n"}, unsorted), u"m+2n");
  DerivativeStyle absReversed;
  absReversed.reversedSortMethods = {u"abs"};
  // Reversing the comparison by magnitude puts coefficient 1 before 3.
  EXPECT_EQ(sumDerivativeOrders({u"3n", u"m"}, absReversed), u"m+3n");
  DerivativeStyle lexical;
  lexical.sortMethod = {u"lexical"};
  EXPECT_EQ(sumDerivativeOrders({u"b", u"c", u"a"}, lexical), u"a+b+c");
  DerivativeStyle number;
  number.sortMethod = {u"number"};
  // Sorting by signed value runs downwards: the coefficients are 2, 1 and -3, hence 2c+a-3b.
  EXPECT_EQ(sumDerivativeOrders({u"a", u"-3b", u"2c"}, number), u"2c+a-3b");
}

TEST(DerivativeStylesTest, OptionKeysOfTheTwoRecords) {
  // Builds the record as if the text had stood in the brackets of \odv, so the defaults seen below
  // are those of \odv.
  const auto style = [](const char16_t* options) {
    return derivativeStyleFor(u"odv", TokenGroup{tokenizeText(options), 0, false});
  };
  EXPECT_EQ(style(u"order=3, 2").order, (std::vector<std::u16string>{u"2"}));
  EXPECT_EQ(style(u"var").var, (std::vector<std::u16string>{u"all"}));
  // A known key with a value it does not accept is dropped: the style stays "single", and the text
  // does not slip into the order list as a bare entry would.
  EXPECT_EQ(style(u"style-var=mixed").order, (std::vector<std::u16string>{u"1"}));
  EXPECT_EQ(style(u"style-var=mixed").styleVar, u"single");
  EXPECT_EQ(style(u"style-var-!=mixed").styleVarCompact, u"mixed");
  // Punctuation in a key is stored as a word: "-/" becomes "_slash", "-!" becomes "_compact" and
  // "-*" becomes "_star". Code that reads the maps must use the word forms.
  EXPECT_EQ(style(u"delims-eval-/=()").delimiters.at(u"eval_slash"), (DelimiterPair{u"(", u")"}));
  EXPECT_EQ(style(u"scale-var-!=Big").scales.at(u"var_compact"), u"Big");
  EXPECT_EQ(style(u"scale-var=huge").scales.count(u"var"), 0u);
  EXPECT_EQ(style(u"sep-var-inf=2").separators.at(u"var_inf"), u"\\mskip 2mu");
  // The three methods listed first are kept and the fourth is dropped, although "lexical" is a
  // method sumDerivativeOrders accepts.
  EXPECT_EQ(style(u"sort-method={number,abs,sign,lexical}").sortMethod,
            (std::vector<std::u16string>{u"number", u"abs", u"sign"}));
  EXPECT_EQ(style(u"sort-abs-reverse").reversedSortMethods.count(u"abs"), 1u);
  EXPECT_EQ(style(u"sort-abs-reverse=maybe").order, (std::vector<std::u16string>{u"1"}));
  EXPECT_FALSE(style(u"switch-sort=false").switchSort);
  EXPECT_TRUE(style(u"fun=true").fun);
  EXPECT_FALSE(style(u"fun=yes").fun);
  // Defaults depend on the command, even with no options at all. The compact style "mixed" of \pdv
  // matches the expansion table, where \pdv{f}!{x} sets x as a subscript and \odv{f}!{x} does not.
  EXPECT_EQ(derivativeStyleFor(u"jdv", std::nullopt).var, (std::vector<std::u16string>{u"1"}));
  EXPECT_EQ(derivativeStyleFor(u"pdv", std::nullopt).styleVarCompact, u"mixed");

  // Differentials have a record of their own, and the key for their order is written "ord" here,
  // not "order".
  const DifferentialStyle d =
      differentialStyleFor(u"pdif", TokenGroup{tokenizeText(u"delims-var-*=[], ord=2"), 0, false});
  EXPECT_EQ(d.inf, u"\\partial");
  EXPECT_EQ(d.styleVar, u"mixed");
  EXPECT_EQ(d.styleVarStar, u"multiple");
  EXPECT_EQ(d.delimiters.at(u"var_star"), (DelimiterPair{u"[", u"]"}));
  EXPECT_EQ(d.order, (std::vector<std::u16string>{u"2"}));
}

TEST(DerivativeMacrosTest, VariableGroupsAndBraces) {
  // Renders each variable as text and appends "!" when its group is marked unterminated, so one
  // string comparison covers both content and flag.
  const auto items = [](const char16_t* text, bool unterminated = false) {
    std::vector<std::string> out;
    for (const TokenGroup& g : splitVariableGroup(TokenGroup{tokenizeText(text), 5, unterminated}))
      out.push_back(testing::texOf(g.tokens) + (g.unterminated ? "!" : ""));
    return out;
  };
  // The braces around "{y,z}" protect the comma but stay in the item, unlike in parseKeyValueList.
  // The empty piece after the last comma is dropped.
  EXPECT_EQ(items(u"x, {y,z} ,"), (std::vector<std::string>{"x", "{y,z}"}));
  // A list with nothing in it still yields one empty variable, so there is a first item to work
  // with, as in \odv{f}{}.
  EXPECT_EQ(items(u" , "), (std::vector<std::string>{""}));
  // Only the last variable carries the flag, because the input ended there; x was already closed
  // by its comma.
  EXPECT_EQ(items(u"x,y", true), (std::vector<std::string>{"x", "y!"}));
  for (const char16_t* braced : {u"x^2", u"x^{ab}", u"x_i^2", u"x^2_i", u"x^{2}_{i}"}) {
    // A size of 3 means the group now has a brace on either side, and 1 means it stands alone.
    // Token count plays no part: x^2 and x^{ab} both give 3. Bracing keeps an order added later
    // from forming a double superscript, as in {x^2}^{2}.
    EXPECT_EQ(braceIfSuperscripted(TokenGroup{tokenizeText(braced), 0, false}).size(), 3u)
        << toUtf8(braced);
  }
  // A subscript alone needs no braces, and in "{x^2}" the superscript is already enclosed.
  for (const char16_t* plain : {u"x", u"x_i", u"{x^2}"})
    EXPECT_EQ(braceIfSuperscripted(TokenGroup{tokenizeText(plain), 0, false}).size(), 1u);
}

}  // namespace
}  // namespace karvex
