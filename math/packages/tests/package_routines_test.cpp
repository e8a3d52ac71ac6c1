/*
 * Tests derivative, interval, arrow and environment-defining commands at two depths. Table rows
 * run a single command handler once and compare its direct replacement token by token, so commands
 * inside that replacement stay unexpanded. Whole-formula checks go through full expansion or a
 * parse, which is needed wherever a definition or setting has to act on later input or end with
 * its group. Where a test needs the state a definition leaves behind, it builds an
 * ExpanderFixture, runs the defining command once and then queries the fixture's own macro store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/packages/extra_commands.h"
#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::ExpanderFixture;
using testing::expansionOf;
using testing::expectReplacements;
using testing::normalTex;

// The parse of a formula equals the parse of the TeX written out, with no diagnostics.
void expectSameParse(const std::string& formula, const std::string& written) {
  // The dump holds the diagnostics as well as the node tree, so the comparison covers both. Two
  // formulas that fail in the same way would still compare equal, which is why the search for a
  // line starting with "error" follows.
  const std::string dump = dumpOf(formula);
  EXPECT_EQ(dump, dumpOf(written)) << "formula: " << formula;
  EXPECT_EQ(dump.find("\nerror"), std::string::npos) << dump;
}

// The rows pin spacing that depends on the shape of the arguments. A one-token variable gets 1mu
// before its power, while x^2 is put in parentheses and gets -1mu instead. With \diffp and two
// variables the total order is the sum of one per variable, hence the 2 over \partial for x,y.
TEST(DiffcoeffTest, DerivativesDifferentialsAndJacobians) {
  // The order 9223372036854775807 is the largest signed 64-bit integer, so adding the second
  // order, 1, cannot be done in that type and the sum is printed as text. The rows with an
  // unclosed brace or bracket expect the replacement to stop after what was read: the pieces
  // already opened stay open, and no closing tokens are made up.
  expectReplacements({
      {R"(\diff{f}{x})", R"({\frac{\mathrm{d}f}{\mathrm{d} x}})"},
      {R"(\diff[2]{f}{x})", R"({\frac{\mathrm{d}^{2}f}{\mathrm{d} x^{\mskip1mu2}}})"},
      {R"(\diffp{f}{x,y})", R"({\frac{\partial^{\mskip1mu2}f}{\partial x\mskip2mu\partial y}})"},
      {R"(\difs{f}{x})", R"({\mathrm{d}f/\mathrm{d} x})"},
      {R"(\difc{f}{x})", R"({\mathrm{d}_{{}x}\mskip1muf})"},
      // A differentiand of more than one token gets the space after the operator.
      {R"(\diff{f(x)}{x})", R"({\frac{\mathrm{d}\mskip3muf(x)}{\mathrm{d} x}})"},
      // An empty order with one variable leaves the superscripts empty; with two the empty
      // items count as 1.
      {R"(\diff[]{f}{x})", R"({\frac{\mathrm{d}^{}f}{\mathrm{d} x^{\mskip1mu}}})"},
      {R"(\diff[,]{f}{x,y})", R"({\frac{\mathrm{d}^{2}f}{\mathrm{d} x\mskip2mu\mathrm{d} y}})"},
      {R"(\diff{f}{x}[0])", R"({\left(\frac{\mathrm{d}f}{\mathrm{d} x}\right)_{\mskip-5mu0}})"},
      {R"(\diff[2]{f}{x^2})",
       R"({\frac{\mathrm{d}^{2}f}{\mathrm{d}\mleft(x^2\mright)^{\mskip-1mu2}}})"},
      {R"(\diff[n]{f}{x})", R"({\frac{\mathrm{d}^{n}f}{\mathrm{d} x^{\mskip1mun}}})"},
      // Orders whose sum overflows are joined as written.
      {R"(\diff[9223372036854775807,1]{f}{x,y})",
       R"({\frac{\mathrm{d}^{9223372036854775807+1}f}{\mathrm{d} x^{\mskip1mu9223372036854775807})"
       R"(\mskip-1mu\mskip2mu\mskip-1mu\mathrm{d} y}})"},
      {R"(\diff.D.{f}{x})", R"({\frac{\mathrm{D}f}{\mathrm{D} x}})"},
      {R"(\diff .unknown.{f}{x})", R"({\frac{\mathrm{d}f}{\mathrm{d} x}})"},
      {R"(\diff*{f}{x})", R"({\frac{\mathrm{d}}{\mathrm{d} x}\mskip3muf})"},
      {R"(\diff**{x}{f})", R"({\frac{\mathrm{d}}{\mathrm{d} x}\mskip3muf})"},
      {R"(\diff<skip>{f}{x})", R"({\frac{\mathrm{d}f}{\mathrm{d} x}})"},
      {R"(\diff{f)", R"(\frac{\mathrm{d}f)"},
      {R"(\diff{f}{x}[)", R"({\left(\frac{\mathrm{d}f}{\mathrm{d} x}\right)_{\mskip-5mu)"},
      {R"(\jacob{u,v}{x,y})", R"(\frac{\partial(u,v)}{\partial(x,y)})"},
      {R"(\dl{x})", R"({\,\mathrm{d} x})"},
      {R"(\difl[2]{x,y})",
       R"({\,\mathrm{d} x^{\mskip1mu2}\mskip-1mu\mskip2mu\mskip-1mu\mathrm{d} y^{\mskip1mu2}})"},
  });
  // A length is reduced to its natural width: the stretch and shrink parts after "plus" and
  // "minus" are dropped, so 3 mu plus 1 mu minus 2 mu becomes \mskip3mu.
  EXPECT_EQ(settingToSkip(u"3 mu plus 1 mu minus 2 mu"), u"\\mskip3mu");
  EXPECT_EQ(settingToSkip(u"-1.5 mu"), u"\\mskip-1.5mu");
  EXPECT_EQ(settingToSkip(u"2mu plus 1fill"), u"\\mskip2mu");
  // A zero width gives no token at all instead of \mskip0mu, just as an absent setting does two
  // checks further down. Text that is not a mu length, such as \, here, is passed through
  // unchanged.
  EXPECT_EQ(settingToSkip(u"0 mu"), u"");
  EXPECT_EQ(settingToSkip(u"\\,"), u"\\,");
  EXPECT_EQ(settingSkip(std::nullopt), u"");
}

TEST(DiffcoeffTest, UserSettingsFollowGroups) {
  // The definition sits inside the braces, so the first \diff uses \tfrac and the second, after
  // the closing brace, is back to \frac.
  expectSameParse(R"({\difdef{f}{}{style=tfrac}\diff{f}{x}}\diff{f}{x})",
                  R"({{\tfrac{\mathrm{d}f}{\mathrm{d} x}}}{\frac{\mathrm{d}f}{\mathrm{d} x}})");
  // A user variant starts from the built-in rows of its name.
  expectSameParse(R"(\difdef{s}{D}{derivand-sep=0 mu}\difs.D.{fg}{x})",
                  R"({\mathrm{D}fg/\mathrm{D} x})");
  // Built-in settings are shared; a user definition gives a fresh map.
  ExpanderFixture fixture(R"(\difdef{f}{}{style=tfrac})");
  // The fixture has read nothing yet, so this lookup sees the state before \difdef. The order
  // matters: replaceFirst() below runs the definition, and the same lookup then has to give a
  // different result.
  const auto builtin = diffcoeffSettings(fixture.store(), u"f", std::nullopt);
  // An unknown variant name falls back to the settings used without a variant, which is also why
  // \diff .unknown. prints like a plain \diff.
  EXPECT_EQ(builtin, diffcoeffSettings(fixture.store(), u"f", u"unknown"));
  fixture.replaceFirst();
  const auto user = diffcoeffSettings(fixture.store(), u"f", std::nullopt);
  EXPECT_NE(user, builtin);
  EXPECT_EQ(user->at(u"style"), u"tfrac");
  // The result obtained before the definition still reads "frac", so the definition did not write
  // into the shared built-in settings, which would have leaked into other formulas.
  EXPECT_EQ(builtin->at(u"style"), u"frac");
}

// Fences are wrapped in \mathopen and \mathclose because a reversed bracket would otherwise get
// the spacing of its usual side: in ]a,b[ the first bracket has to act as an opening.
TEST(IntervalTest, FencesOptionsAndConfiguration) {
  // Plain "scaled" switches to \left and \right around the whole content, while scaled=\big puts
  // the given size before each fence. With colorize, an outer group is added so that the colour
  // ends with the interval. Input that ends inside the options leaves just the opening brace, and
  // input that ends inside the first argument stops after the text read so far.
  expectReplacements({
      {R"(\interval{a}{b})", R"(\mathopen{[}a,b\mathclose{]})"},
      {R"(\ointerval{a}{b})", R"(\mathopen{]}a,b\mathclose{[})"},
      {R"(\ointerval[soft open fences]{a}{b})", R"(\mathopen{(}a,b\mathclose{)})"},
      {R"(\linterval{a}{b})", R"(\mathopen{]}a,b\mathclose{]})"},
      {R"(\interval[scaled]{a}{b})", R"(\mathopen{}\mathclose{\left[ a,b\right]})"},
      {R"(\interval[scaled=\big]{a}{b})", R"(\mathopen{\big[}a,b\mathclose{\big]})"},
      {R"(\interval[colorize=\color{red}]{a}{b})", R"({\color{red} \mathopen{[}a,b\mathclose{]}})"},
      {R"(\interval[open right, separator symbol=;]{a}{b})", R"(\mathopen{[}a;b\mathclose{[})"},
      {R"(\interval[open)", "{"},
      {R"(\interval{a)", R"(\mathopen{[}a)"},
  });
  // \intervalconfig changes the default for later intervals until its group closes, so the second
  // interval has closed fences again.
  expectSameParse(R"({\intervalconfig{open}\interval{a}{b}}\interval{a}{b})",
                  R"({\mathopen{]}a,b\mathclose{[}}\mathopen{[}a,b\mathclose{]})");
  // The second configuration adds to the first instead of replacing it. The outcome equals that of
  // \ointerval[soft open fences]: parentheses on both sides.
  expectSameParse(R"(\intervalconfig{open}\intervalconfig{soft open fences}\interval{a}{b})",
                  R"(\mathopen{(}a,b\mathclose{)})");
}

TEST(IntervalTest, MleftrightMakesPairsAtoms) {
  // Under \mleftright each \left...\right pair, nested ones included, is wrapped in
  // \mathopen{}\mathclose{...}. TeX treats a bare pair as an inner atom and may put thin spaces
  // around it; the wrapping avoids that. The pair after the group is left alone, which shows that
  // the switch is local.
  expectSameParse(R"({\mleftright\left( x \left[ y \right] \right)}\left(z\right))",
                  R"({\mathopen{}\mathclose{\left( x \mathopen{}\mathclose{\left[ y \right]} )"
                  R"(\right)}}\left(z\right))");
  // The restoring command has to undo the switch within the same group, without waiting for a
  // closing brace.
  expectSameParse(R"(\mleftright\mleftrightrestoredefault\left(z\right))", R"(\left(z\right))");
  // \mleft under \mleftright hands the parser its own \left.
  expectSameParse(R"(\mleftright\mleft(a\mright))", R"(\mathopen{}\mathclose{\left(a\right)})");
}

TEST(ArrowDefinitionTest, BuiltInArrowsAndStackedForms) {
  // Runs one definition and reports what \xnew is bound to afterwards: the target command for an
  // alias, "text " plus the body for a macro with replacement text, and "none" when neither kind
  // is found.
  const auto arrowOf = [](const std::string& definition) -> std::string {
    ExpanderFixture fixture(definition);
    // The defining command must leave nothing in the formula. Rejected definitions come through
    // here too, so they also have to vanish without output.
    EXPECT_TRUE(fixture.replaceFirst().empty());
    const MacroPtr macro = fixture.store().lookupMacro(u"\\xnew");
    // dynamic_cast of a null pointer yields null, so a name that was not defined falls through
    // both casts to "none".
    if (const auto* let = dynamic_cast<const LetMacro*>(macro.get()))
      return toUtf8(let->token.text);
    if (const auto* text = dynamic_cast<const TextMacro*>(macro.get()))
      return "text " + testing::texOf(macroBodyTokens(*text));
    return "none";
  };
  // A body built from known pieces is recognised as an arrow that already exists, and the new name
  // becomes an alias of it. The 5,5 argument leaves no trace in any of these results.
  EXPECT_EQ(arrowOf(R"(\newextarrow{\xnew}{5,5}{\relbar\relbar\rightarrow})"), "\\xrightarrow");
  EXPECT_EQ(arrowOf(R"(\newextarrow{\xnew}{5,5}{\mapstochar\relbar\rightarrow})"), "\\xmapsto");
  EXPECT_EQ(arrowOf(R"(\newextarrow{\xnew}{5,5}{\Relbar\Relbar})"), "\\xlongequal");
  EXPECT_EQ(arrowOf(R"(\newextarrow\xnew{5,5}{\leftrightharpoons})"), "\\xleftrightharpoons");
  // Character codes may be hexadecimal or decimal: 8614 is 0x21A6, the code point of the maps-to
  // arrow, hence \xmapsto.
  EXPECT_EQ(arrowOf(R"(\Newextarrow{\xnew}{5,5}{0x21A0})"), "\\xtwoheadrightarrow");
  EXPECT_EQ(arrowOf(R"(\Newextarrow{\xnew}{5,5}{8614})"), "\\xmapsto");
  EXPECT_EQ(arrowOf(R"(\Newextarrow{\xnew}{5,5}{0x21C4})"), "\\xtofrom");
  // A character without a matching extensible arrow is stacked instead, with #2 above it and #1
  // below. A body of unrecognised pieces, as in the next check, is kept as written inside the same
  // stack.
  EXPECT_EQ(arrowOf(R"(\Newextarrow{\xnew}{5,5}{0x2907})"),
            normalTex("text \\mathrel{\\overset{#2}{\\underset{#1}{\u2907}}}"));
  EXPECT_EQ(arrowOf(R"(\newextarrow{\xnew}{5,5}{\relbar\mkern-2mu\Rightarrow\rightarrow})"),
            normalTex(R"(text \mathrel{\overset{#2}{\underset{#1}{\relbar\mkern-2mu\Rightarrow)"
                      R"(\rightarrow}}})"));
  // These codes sit on the edges of what is accepted: 0x1F is a control character, 0xD800 and
  // 0xDFFF are the first and last surrogates, and 0x110000 is one past the highest Unicode code
  // point. Text that is no number and an empty code are refused as well.
  for (const char* code : {"0x1F", "0xD800", "0xDFFF", "0x110000", "abc", ""})
    EXPECT_EQ(arrowOf(std::string(R"(\Newextarrow{\xnew}{5,5}{)") + code + "}"), "none") << code;
  EXPECT_EQ(arrowOf(R"(\newextarrow{}{5,5}{\rightarrow})"), "none");
  expectSameParse(R"(\Newextarrow{\xnew}{5,5}{0x2907}\xnew{a} \xnew[b]{a})",
                  "\\mathrel{\\overset{a}{\\underset{}{\u2907}}}"
                  "\\mathrel{\\overset{a}{\\underset{b}{\u2907}}}");
  expectSameParse(R"({\newextarrow{\xnew}{5,5}{\rightarrow}\xnew{a}})", R"({\xrightarrow{a}})");
}

// The arguments are the name, the gap between the columns, a template for each column, and the
// left and right delimiters. The $ signs make a cell math, and \hfil after the cell aligns it
// left. A formula knows the environment just when this text precedes it, so the tests prepend it.
const char* const kMyCases =
    R"(\newcases{mycases}{\quad}{$\m@th##$\hfil}{$\m@th##$\hfil}{\lbrace}{.})";

TEST(AlignmentEnvironmentTest, CasesBodiesAndRows) {
  const std::string written =
      R"(\left\lbrace\begin{array}{@{}l@{\text{\quad}}l@{}}{ a }&{ b }\\{ c }&{ d })"
      R"(\end{array}\right.)";
  EXPECT_EQ(expansionOf(std::string(kMyCases) + R"(\begin{mycases}a & b \\ c & d\end{mycases})"),
            normalTex(written));
  // A trailing "\\" makes no empty row.
  EXPECT_EQ(
      expansionOf(std::string(kMyCases) + R"(\begin{mycases}a & b \\ c & d \\ \end{mycases})"),
      normalTex(written));
  // Gaps and stars stay with their separator; braces and inner environments keep theirs.
  EXPECT_EQ(
      expansionOf(std::string(kMyCases) +
                  R"(\begin{mycases}a\\[2pt]{b\\c}\\*\begin{matrix}d\\e\end{matrix}\end{mycases})"),
      normalTex(R"(\left\lbrace\begin{array}{@{}l@{\text{\quad}}l@{}}{ a }\\[2pt]{ {b\\c} })"
                R"(\\*{ \begin{matrix}d\\e\end{matrix} }\end{array}\right.)"));
  // Text columns, centred and right-aligned ones, and cells left as they are.
  EXPECT_EQ(expansionOf(R"(\newcases{t}{,}{##\hfil}{\hfil#\hfil}{}{\rbrace}\begin{t}a&b\end{t})"),
            normalTex(R"(\left.\begin{array}{@{}l@{\text{,}}c@{}}\text{a}&\text{b}\end{array})"
                      R"(\right\rbrace)"));
  // A template without a # leaves its cells unwrapped. Fill before the cell aligns the first
  // column right, and the second, with no fill, falls back to left. The empty gap still appears,
  // as \text{}.
  EXPECT_EQ(expansionOf(R"(\newcases{t}{}{\hfil x}{y}{(}{)}\begin{t}a&b\end{t})"),
            normalTex(R"(\left(\begin{array}{@{}r@{\text{}}l@{}}a&b\end{array}\right))"));
  // Without its \end the environment stays open: no closing pieces.
  EXPECT_EQ(expansionOf(std::string(kMyCases) + R"(\begin{mycases}a & b)"),
            normalTex(R"(\left\lbrace\begin{array}{@{}l@{\text{\quad}}l@{}}{ a }&{ b })"));
  // Looks at the template parser directly: the $ pair selects the math wrap, the trailing \hfil
  // selects 'l', and \m@th has no influence on either.
  const CasesColumn column = parseCasesColumn(u"$\\m@th##$\\hfil");
  EXPECT_EQ(column.wrap, CasesColumn::Wrap::math);
  EXPECT_EQ(column.alignment, u'l');
}

TEST(AlignmentEnvironmentTest, GatheredKindsAndGroups) {
  // The fill decides the environment: fill on the right gives lgathered, fill on the left
  // rgathered, and fill on both sides gathered. The position argument [t] is handed on here.
  EXPECT_EQ(expansionOf(R"(\newgathered{g}{}{\hfill}{}\begin{g}[t]a\\b\end{g})"),
            normalTex(R"(\begin{lgathered}[t]a\\b\end{lgathered})"));
  // What remains of the row templates besides fill is set as text around the row, here \qquad
  // after it. The last argument, x, follows the whole environment.
  EXPECT_EQ(expansionOf(R"(\newgathered{g}{\hfill}{\qquad}{x}\begin{g}[b]a\end{g})"),
            normalTex(R"(\begin{rgathered}[b]a\text{\qquad}\end{rgathered}x)"));
  // The centred form reads the [t] but does not pass it on to gathered.
  EXPECT_EQ(expansionOf(R"(\renewgathered{g}{\hfil(}{)\hfil}{}\begin{g}[t]a\end{g})"),
            normalTex(R"(\begin{gathered}\text{(}a\text{)}\end{gathered})"));
  // Two environments of one group, both gone after it.
  const std::string both = std::string(R"({\newgathered{g}{}{}{})") + kMyCases +
                           R"(\begin{g}a\end{g}\begin{mycases}b\end{mycases}})";
  EXPECT_EQ(dumpOf(both).find("\nerror"), std::string::npos) << dumpOf(both);
  // The added \begin{g} comes after the closing brace, where the name is unknown again, so an
  // error has to be reported.
  EXPECT_NE(dumpOf(both + R"(\begin{g}a\end{g})").find("\nerror"), std::string::npos);
}

TEST(AlignmentEnvironmentTest, BothBeginMechanismsTogether) {
  const std::string environment = R"(\newenvironment{foo}{[}{]})";
  const std::string cases = R"(\newcases{mc}{,}{$#$}{$#$}{\{}{.})";
  const std::string uses =
      R"(\begin{foo}x\end{foo}\begin{mc}a&b\end{mc}\begin{pmatrix}1\end{pmatrix})";
  // Just the \newcases environment is written out by hand. The foo and pmatrix parts stay as they
  // are, so the comparison shows that the different kinds of environment work side by side.
  const std::string written = environment + R"(\begin{foo}x\end{foo})" +
                              R"(\left\{\begin{array}{@{}l@{\text{,}}l@{}}{ a }&{ b }\end{array})" +
                              R"(\right.\begin{pmatrix}1\end{pmatrix})";
  // Both orders of definition are tried because either one, coming last, could hide the
  // environments of the other or the built-in pmatrix.
  expectSameParse(environment + cases + uses, written);
  expectSameParse(cases + environment + uses, written);
  // A later environment in a group sees both earlier mechanisms.
  expectSameParse(
      cases + environment + R"({\newenvironment{bar}{<}{>}\begin{bar}y\end{bar})" + uses + "}",
      cases + environment + R"({\newenvironment{bar}{<}{>}\begin{bar}y\end{bar})" +
          R"(\begin{foo}x\end{foo}\left\{\begin{array}{@{}l@{\text{,}}l@{}}{ a }&{ b })"
          R"(\end{array}\right.\begin{pmatrix}1\end{pmatrix}})");
}

}  // namespace
}  // namespace karvex
