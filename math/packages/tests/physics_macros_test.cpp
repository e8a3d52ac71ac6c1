/*
 * Pins the physics command table and the replacement of its commands, in part with default options
 * and in part with the physics extension switched on through withPhysics(). expectReplacements
 * runs a handler once, so commands in its output, such as \flatfrac or \pmqty, are still
 * unexpanded; the expansionOf checks follow such chains to the end. In the expected texts " | "
 * separates the replacement from input left unread. Tokens that a handler read ahead and gave back
 * have no such bar, because they return as part of the replacement. The last tests cover the
 * bounds on matrix sizes and on the number of tokens.
 */
#include "math/packages/physics_macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::ExpanderFixture;
using testing::expansionOf;
using testing::expectReplacements;
using testing::withPhysics;

// The positions are checked as well as the names, so inserting or moving an entry shows up here.
// Index 21 is the 22nd name, with \vectorbold directly after it.
TEST(PhysicsTableTest, HoldsItsNamesInBuildOrder) {
  const auto& names = physicsMacroTable().names;
  // ASSERT ends the test on a wrong size; with EXPECT the fixed indices below could read past the
  // end of the list.
  ASSERT_EQ(names.size(), 202u);
  EXPECT_EQ(names.front(), u"\\varE");
  EXPECT_EQ(names[21], u"\\acomm");
  EXPECT_EQ(names[22], u"\\vectorbold");
  EXPECT_EQ(names[139], u"\\qcc");
  EXPECT_EQ(names[154], u"\\bra");
  EXPECT_EQ(names.back(), u"\\homework");
  // A set drops duplicates, so an equal size shows that the 202 names are distinct. The entry
  // count on the next line then has to match, with no name lost on the way into the macro table.
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), 202u);
  EXPECT_EQ(physicsMacros()->entries().size(), 202u);
  // Aliases share one definition; every options value gets the one table.
  EXPECT_EQ(physicsMacros()->find(u"\\qty"), physicsMacros()->find(u"\\quantity"));
  // These two find() calls have to give equal results, which would fail if each alias were built
  // as a definition of its own.
  EXPECT_EQ(physicsMacros()->find(u"\\ketbra"), physicsMacros()->find(u"\\dyad"));
  EXPECT_EQ(physicsMacros(PhysicsOptions{false, true, true}).get(), physicsMacros().get());
}

// The extension is needed here because the default \qty is a dispatcher that may choose a number
// with a unit instead.
TEST(PhysicsTableTest, QuantityWithThePackage) {
  // The bracket that opens the argument picks the fences, and a size such as \big turns them into
  // \bigl and \bigr. One group is used: the [y] after {x} was read ahead and comes back as part of
  // the replacement. A star is not part of the syntax, so \qty*(x) gives empty parentheses and
  // leaves *(x) unread. An unclosed argument leaves the left fence without its partner.
  expectReplacements(
      {
          {R"(\qty(x))", R"(\left({x}\right))"},
          {R"(\qty\big[x])", R"(\bigl\lbrack{x}\bigr\rbrack)"},
          {R"(\qty{x}[y])", R"(\left\lbrace{x}\right\rbrace[y])"},
          {R"(\qty|x|)", R"(\left\lvert{x}\right\rvert)"},
          {R"(\qty\Bigg(x)|y|)", R"(\Biggl({x}\Biggr)|y|)"},
          {R"(\qty)", R"(())"},
          {R"(\qty*(x))", R"(() | *(x))"},
          {R"(\qty{x)", R"(\left\lbrace{x)"},
      },
      withPhysics());
}

// In the starred forms \smash hides the height of the content from \left and \right, so the fences
// stay small, and \vphantom outside them gives the line its height back. A star overrides a size:
// \abs*\Big{x} equals \abs*{x}. \eval accepts an opening ( or [ closed by |, but once it has taken
// a braced argument, a following [y| is returned untouched.
TEST(PhysicsTableTest, DelimiterCommandsWithTheDefaultOptions) {
  expectReplacements({
      {R"(\pqty{x})", R"(\left({x}\right))"},
      {R"(\bqty{x})", R"(\left\lbrack{x}\right\rbrack)"},
      {R"(\Bqty\bigg{x})", R"(\biggl\lbrace{x}\biggr\rbrace)"},
      {R"(\abs*{x})", R"(\left\lvert\smash{x}\right\rvert\vphantom{x})"},
      {R"(\abs\Big{x})", R"(\Bigl\lvert{x}\Bigr\rvert)"},
      {R"(\abs*\Big{x})", R"(\left\lvert\smash{x}\right\rvert\vphantom{x})"},
      {R"(\norm{v})", R"(\left\lVert{v}\right\rVert)"},
      {R"(\comm{A}{B})", R"(\left\lbrack{A,B}\right\rbrack)"},
      {R"(\acomm{A}{B})", R"(\left\lbrace{A,B}\right\rbrace)"},
      {R"(\order\big{n})", R"(\mathcal{O}\mathopen{}\mathclose{\bigl({n}}\bigr))"},
      {R"(\order*{n})", R"(\mathcal{O}\mathopen{}\mathclose{\left(\smash{n}\right)}\vphantom{n})"},
      {R"(\braces{\langle}{\rangle}{x})", R"(\left\langle{x}\right\rangle)"},
      {R"(\eval{x})", R"(\left.x\vphantom{\int}\right\rvert)"},
      {R"(\eval*{x})", R"(\vphantom{x}\left.\smash{x}\vphantom{\int}\right\rvert)"},
      {R"(\eval)", R"(\mathopen{}\mathclose{\left.\vphantom{\int}\right\rvert})"},
      {R"(\eval(x|)", R"(\left(x\vphantom{\int}\right\rvert)"},
      {R"(\eval{x}[y|)", R"(\left.x\vphantom{\int}\right\rvert[y|)"},
  });
}

// \bra looks ahead for a \ket and merges the two around one \middle\vert, so both halves share a
// height. A star on either half then smashes both.
TEST(PhysicsTableTest, BraKetNotation) {
  // A star counts when a group follows it, so in \bra{a}\ket* the ket is empty and the star is
  // printed. For \expval with a state and for \mel, no star smashes the operator alone, one star
  // smashes all three parts and two stars smash none. A group that \bra reads ahead without using
  // returns without its braces, as the b does. \braket and \ketbra repeat a single argument on
  // both sides.
  expectReplacements(
      {
          {R"(\ket{\psi})", R"(\left\lvert{\psi}\right\rangle)"},
          {R"(\ket*{\psi})", R"(\vphantom{\psi}\left\lvert\smash{\psi}\right\rangle)"},
          {R"(\bra{a}\ket*{b})",
           R"(\vphantom{ab}\left\langle\smash{a}\middle\vert\smash{b}\right\rangle)"},
          {R"(\bra*{a}\ket{b})",
           R"(\vphantom{ab}\left\langle\smash{a}\middle\vert\smash{b}\right\rangle)"},
          {R"(\bra{a}\ket{b})", R"(\left\langle{a}\middle\vert{b}\right\rangle)"},
          {R"(\bra{a}\ket*)", R"(\left\langle{a}\middle\vert{}\right\rangle*)"},
          {R"(\bra{a}{b})", R"(\left\langle{a}\right\rvert b)"},
          {R"(\bra{a}*)", R"(\left\langle{a}\right\rvert*)"},
          {R"(\braket{a})", R"(\left\langle{a}\middle\vert{a}\right\rangle)"},
          {R"(\braket{a}{b})", R"(\left\langle{a}\middle\vert{b}\right\rangle)"},
          {R"(\ketbra{a})", R"(\left\lvert{a}\middle\rangle\!\middle\langle{a}\right\rvert)"},
          {R"(\expval{A})", R"(\left\langle{A}\right\rangle)"},
          {R"(\expval{A}{\psi})",
           R"(\vphantom{A}\left\langle{\psi}\middle\vert\smash{A}\middle\vert{\psi}\right\rangle)"},
          {R"(\expval*{A}{\psi})",
           R"(\vphantom{\psi A\psi}\left\langle\smash{\psi}\middle\vert\smash{A}\middle\vert\smash{\psi}\right\rangle)"},
          {R"(\expval**{A}{\psi})",
           R"(\left\langle{\psi}\middle\vert{A}\middle\vert{\psi}\right\rangle)"},
          {R"(\mel{n}{A}{m})",
           R"(\vphantom{A}\left\langle{n}\middle\vert\smash{A}\middle\vert{m}\right\rangle)"},
          {R"(\mel*{n}{A}{m})",
           R"(\vphantom{nAm}\left\langle\smash{n}\middle\vert\smash{A}\middle\vert\smash{m}\right\rangle)"},
          {R"(\mel**{n}{A}{m})", R"(\left\langle{n}\middle\vert{A}\middle\vert{m}\right\rangle)"},
          {R"(\vev{A})", R"(\expval{A}{0})"},
          {R"(\braket{a)", R"(\left\langle{a)"},
      },
      withPhysics());
  // \vev becomes \expval{A}{0} in its first step, so full expansion is needed to see the finished
  // bracket around the 0 state.
  EXPECT_EQ(expansionOf(R"(\vev{A})"),
            testing::normalTex(
                R"(\vphantom{A}\left\langle{0}\middle\vert\smash{A}\middle\vert{0}\right\rangle)"));
}

// Covers commands available without the extension. Those that take several kinds of brackets keep
// the kind used, and a braced operand as in \grad{f} gets no fences.
TEST(PhysicsTableTest, VectorsOperatorsAndQuickText) {
  // \dd accepts delimited arguments, so the x in \dd x stays in the input. \dv with one group
  // treats it as the variable: the numerator is a bare d and a following (y) becomes the operand.
  // With [2] the order goes on both the d and the variable. For the quick-text commands the star
  // removes the leading \quad and keeps the trailing one.
  expectReplacements({
      {R"(\vb{F})", R"(\mathbf{F})"},
      {R"(\vb*{F})", R"(\boldsymbol{F})"},
      {R"(\va{F})", R"(\vec{\mathbf{F}})"},
      {R"(\vu*{F})", R"(\boldsymbol{\hat{F}})"},
      {R"(\grad{f})", R"(\boldsymbol{\nabla}f)"},
      {R"(\grad(f))", R"(\boldsymbol{\nabla}\mathopen{}\mathclose{\left\lparen{f}\right\rparen})"},
      {R"(\grad)", R"(\boldsymbol{\nabla})"},
      {R"(\curl[f])", R"(\boldsymbol{\nabla}\cross\left[f\right])"},
      {R"(\curl[f](g))", R"(\boldsymbol{\nabla}\cross\left[f\right](g))"},
      {R"(\laplacian[f])", R"(\nabla^2\mathopen{}\mathclose{\left\lbrack{f}\right\rbrack})"},
      {R"(\tr)", R"(\operatorname{tr})"},
      {R"(\pv{x})", R"(\mathcal{P}\mathord{x})"},
      {R"(\PV)", R"(\mathrm{P.V.})"},
      {R"(\qq{if})", R"(\quad\text{if}\quad)"},
      {R"(\qq*{if})", R"(\text{if}\quad)"},
      {R"(\qif*)", R"(\text{if}\quad)"},
      {R"(\qotherwise)", R"(\quad\text{otherwise}\quad)"},
      {R"(\qcc)", R"(\quad\text{c.c.}\quad)"},
      {R"(\dd x)", R"({\mathrm{d}} | x)"},
      {R"(\dd[3]{x})", R"(\mathinner{\mathrm{d}^{3}x})"},
      {R"(\dd{x}(y))", R"(\mathinner{\mathrm{d}x}(y))"},
      {R"(\var(f))", R"(\mathinner{\delta\mathopen{}\mathclose{\left(f\right)}})"},
      {R"(\dv{x})", R"(\frac{\mathrm{d}}{\mathrm{d}x})"},
      {R"(\dv[2]{f}{x})", R"(\frac{\mathrm{d}^{2}f}{\mathrm{d}x^{2}})"},
      {R"(\dv*{f}{x})", R"(\flatfrac{\mathrm{d}f}{\mathrm{d}x})"},
      {R"(\dv{f}{x}(y))", R"(\frac{\mathrm{d}f}{\mathrm{d}x})"},
      {R"(\dv{x}(y))", R"(\frac{\mathrm{d}}{\mathrm{d}x}\mathopen{}\mathclose{\left(y\right)})"},
      // The always-on \fdv is the derivative command's.
      {R"(\fdv{F}{g})", R"({\frac{\delta F}{\delta g}})"},
  });
  // The starred derivative is built from \flatfrac, which is a command itself; expanding further
  // turns it into a slash that grows between two invisible fences.
  EXPECT_EQ(expansionOf(R"(\dv*{f}{x})"),
            testing::normalTex(R"(\left.\mathrm{d}f\middle/\mathrm{d}x\right.)"));
}

TEST(PhysicsTableTest, NamedOperatorsAndFunctionsWithThePackage) {
  // For \sin the [2] is a power just when a parenthesised argument follows: \sin[2](x) gives
  // sin^{2}, while \sin[2] x hands the [2] back and leaves x unread. \exp has no power, so [x] is
  // its argument and the (y) after it is returned. \opbraces and \trigbraces keep the command they
  // are given as the operator, and an unclosed name gives just that name.
  expectReplacements(
      {
          {R"(\div(f))", R"(\boldsymbol{\nabla}\vdot\left(f\right))"},
          {R"(\div{f})", R"(\boldsymbol{\nabla}\vdot f)"},
          {R"(\exp{x})",
           R"(\operatorname{exp}\mathopen{}\mathclose{\left\lbrace{x}\right\rbrace})"},
          {R"(\det(A))",
           R"(\operatorname*{det}\mathopen{}\mathclose{\left\lparen{A}\right\rparen})"},
          {R"(\exp[x](y))",
           R"(\operatorname{exp}\mathopen{}\mathclose{\left\lbrack{x}\right\rbrack}(y))"},
          {R"(\sin[2](x))", R"(\operatorname{sin}^{2}\mathopen{}\mathclose{\left(x\right)})"},
          {R"(\sin[2] x)", R"(\operatorname{sin}[2] | x)"},
          {R"(\sin x)", R"(\operatorname{sin} | x)"},
          {R"(\Re{z})", R"(\operatorname{Re}\mathopen{}\mathclose{\left\lbrace{z}\right\rbrace})"},
          {R"(\Re)", R"(\operatorname{Re})"},
          {R"(\opbraces{\sinh}(x))", R"(\sinh\mathopen{}\mathclose{\left\lparen{x}\right\rparen})"},
          {R"(\trigbraces{\sin}[2](x))", R"(\sin^{2}\mathopen{}\mathclose{\left(x\right)})"},
          {R"(\opbraces{\sinh)", R"(\sinh)"},
      },
      withPhysics());
  // The operator named by \opbraces expands once more as a physics function.
  EXPECT_EQ(expansionOf(R"(\opbraces{\sinh}(x))", withPhysics()),
            testing::normalTex(
                R"(\operatorname{sinh}\mathopen{}\mathclose{\left\lparen{x}\right\rparen})"));
}

// \mqty and \smqty pass the content on to a command chosen by the bracket and the star, while a
// braced argument is set directly as a matrix.
TEST(PhysicsTableTest, Matrices) {
  // Sizes below 1 and sizes that are no number count as 1, so \imat{0}, \imat{-3} and \imat{x} all
  // give a single 1. \zmat with one size is square. Starred elements get row and column indices,
  // but one index when there is a single row. \dmat splits at commas outside braces, so {a,b},c
  // has two blocks, and its optional argument fills the places off the diagonal. An unknown \pmat
  // name expands to nothing.
  expectReplacements({
      {R"(\mqty{a&b\\c&d})", R"(\mathord{\begin{matrix}a&b\\c&d\end{matrix}})"},
      {R"(\mqty(a&b))", R"(\mathord{\pmqty{a&b}})"},
      {R"(\mqty*(a))", R"(\mathord{\Pmqty{a}})"},
      {R"(\mqty[a])", R"(\mathord{\bmqty{a}})"},
      {R"(\mqty|a|)", R"(\mathord{\vmqty{a}})"},
      {R"(\smqty(a))", R"(\mathord{\spmqty{a}})"},
      {R"(\mqty)", R"(\mathord{()})"},
      {R"(\mqty{a}(b))", R"(\mathord{\begin{matrix}a\end{matrix}(b)})"},
      {R"(\imat{2})", R"(1&0\\0&1)"},
      {R"(\imat{0})", R"(1)"},
      {R"(\imat{-3})", R"(1)"},
      {R"(\imat{x})", R"(1)"},
      {R"(\imat{ 0x2 })", R"(1&0\\0&1)"},
      {R"(\xmat*{a}{2}{2})", R"(a_{11}&a_{12}\\a_{21}&a_{22})"},
      {R"(\xmat*{a}{1}{3})", R"(a_{1}&a_{2}&a_{3})"},
      {R"(\xmat{a}{2}{2})", R"(a&a\\a&a)"},
      {R"(\zmat{2}{3})", R"(0&0&0\\0&0&0)"},
      {R"(\zmat{2})", R"(0&0\\0&0)"},
      {R"(\pmat{y})", R"(0&-i\\i&0)"},
      {R"(\pmat{2})", R"(0&-i\\i&0)"},
      {R"(\pmat{ z })", R"(1&0\\0&-1)"},
      {R"(\pmat{w})", ""},
      {R"(\dmat{a,b,c})", R"(\mqty{a}&&\\&\mqty{b}&\\&&\mqty{c})"},
      {R"(\dmat[0]{a,b})", R"(\mqty{a}&0\\0&\mqty{b})"},
      {R"(\admat{a,b})", R"(&\mqty{a}\\\mqty{b}&)"},
      {R"(\dmat{a})", R"(a)"},
      {R"(\dmat{{a,b},c})", R"(\mqty{{a,b}}&\\&\mqty{c})"},
  });
  // \smqty(a) goes through \spmqty and \pqty to sized parentheses around a smallmatrix.
  EXPECT_EQ(
      expansionOf(R"(\smqty(a))"),
      testing::normalTex(R"(\mathord{\left({\begin{smallmatrix}a\end{smallmatrix}}\right)})"));
}

TEST(PhysicsTableTest, MatrixSizesAreClamped) {
  // Counts the tokens with a given text, so that the shape of a huge matrix can be checked without
  // writing it out.
  const auto count = [](const TokenList& tokens, const char16_t* text) {
    return std::count_if(tokens.begin(), tokens.end(),
                         [&](const TexToken& t) { return t.text == text; });
  };
  // The first size fits an integer but lies above the limit; the other two, 23 decimal digits and
  // 80 bits of hexadecimal, do not fit 64 bits. All of them have to end at the same limit instead
  // of wrapping round or falling back to 1.
  for (const char* input : {R"(\imat{1000})", R"(\imat{99999999999999999999999})",
                            R"(\imat{0xFFFFFFFFFFFFFFFFFFFF})"}) {
    ExpanderFixture fixture(input);
    const TokenList tokens = fixture.replaceFirst();
    // A matrix of 256 rows has 255 row separators, and each row has 255 column separators, which
    // makes 256 * 255 = 65280 in total. The 256 ones are the diagonal.
    EXPECT_EQ(count(tokens, u"\\\\"), 255) << input;
    EXPECT_EQ(count(tokens, u"&"), 256 * 255) << input;
    EXPECT_EQ(count(tokens, u"1"), 256) << input;
  }
  // Calls the size reader directly: a negative number too long for 64 bits is raised to 1, and the
  // leading plus in the next input is accepted.
  TokenGroup group{tokenizeText(u"-99999999999999999999"), 0, false};
  EXPECT_EQ(matrixDimension(group), 1);
  group.tokens = tokenizeText(u"+7");
  EXPECT_EQ(matrixDimension(group), 7);
}

TEST(PhysicsTableTest, TheLargestElementMatrixStopsAtTheTokenLimit) {
  // 256 is within the size limit, so the matrix is not reduced. Its 65536 elements, each with its
  // own subscript, run into the parser's limit on tokens instead.
  const MathParseResult result = parseMath(u"\\xmat*{a}{256}{256}");
  const auto aborts = std::count_if(result.diagnostics.begin(), result.diagnostics.end(),
                                    [](const MathDiagnostic& d) { return d.code == u"maxTokens"; });
  // Exactly one diagnostic is expected, so reaching the limit ends the work and is not reported
  // again for the remaining tokens.
  EXPECT_EQ(aborts, 1);
}

}  // namespace
}  // namespace karvex
