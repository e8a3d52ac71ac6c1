/*
 * Checks the extra commands from single expansions up to full parses, and then the list of known
 * command names behind the spelling hints. Most cases compare an expansion token by token; the
 * parse dumps are used where diagnostics, source ranges or group scope matter. Commands such as
 * \definecolor and \bmdefine leave no output and act through the macro store, so their effect
 * shows only in a later lookup or use. The last tests read the shared name list directly and then
 * through the messages for undefined and half-typed commands.
 */
#include "math/packages/extra_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "math/front/node_dump.h"
#include "math/packages/always_on_macros.h"
#include "math/packages/tests/package_test_util.h"
#include "math/parser/command_table.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::ExpanderFixture;
using testing::expansionOf;
using testing::normalTex;

struct ExpansionCase {
  const char* input;
  const char* expected;  // TeX, compared token by token
};

// The expected TeX is normalised so that it can be written freely in the tables. A mismatch does
// not stop the loop, so one run reports every failing row together with its input.
void expectExpansions(const std::vector<ExpansionCase>& cases) {
  for (const ExpansionCase& c : cases)
    EXPECT_EQ(expansionOf(c.input), normalTex(c.expected)) << "input: " << c.input;
}

// The two epsilons are easy to swap: \mupvarepsilon gives U+03B5 and \mupepsilon gives U+03F5.
// Discarded commands need their argument shapes kept right, since a bracket or group left unread
// would show up in the formula before the x.
TEST(ExtraCommandsTest, TextEntriesAndGeneratedFamilies) {
  expectExpansions({
      {R"(\Acute{x})", R"(\acute{x})"},
      {R"(\Vec{ab})", R"(\vec{ab})"},
      {R"(\wideddot{xy})", R"(\ddot{\overparen{xy}})"},
      {R"(\secref{sec:a})", R"(\text{\S}\ref{sec:a})"},
      {R"(\thmref{t})", R"(\text{Theorem\nobreakspace}\ref{t})"},
      {R"(\vdotswithin{=} x)", R"(\vdots x)"},
      {R"(\xlongrightarrow[a]{b})", R"(\xrightarrow[a]{b})"},
      {R"(\empheqlangle)", R"(\left\langle\mkern-3mu\right.\kern-1.2pt)"},
      {R"(\empheqbiglangle)", R"(\left\langle\mkern-3mu\right.\kern-1.2pt)"},
      {R"(\empheqbigrVert)", R"(\kern-1.2pt\left.\mkern-3mu\right\rVert)"},
      {R"(\Corr)", R"(\operatorname{\rho})"},
      {R"(\Span)", R"(\operatorname{span})"},
      {R"(\mupvarepsilon)", "\\mathrm{\u03B5}"},
      {R"(\mupepsilon)", "\\mathrm{\u03F5}"},
      {R"(\mupOmega)", "\\mathrm{\u03A9}"},
      {R"(\mupSigma)", "\\mathrm{\u03A3}"},
      {R"(\mupomega)", "\\mathrm{\u03C9}"},
      {R"(\upepsilon)", R"(\mathrm{\epsilon})"},
      {R"(\Upupsilon)", R"(\mathrm{\Upsilon})"},
      {R"(\floor{x})", R"({\left\lfloor x\right\rfloor})"},
      {R"(\mathbbm{R})", R"(\mathbb{R})"},
      {R"(\mathtip{a}{tip})", R"({a})"},
      {R"(\overunderset{a}{b}{c})", R"(\overset{a}{\underset{b}{c}})"},
      // Discards take their arguments with them.
      {R"(\raisetag{3pt}x)", "x"},
      {R"(\displaybreak[2]x)", "x"},
      {R"(\displaybreak x)", "x"},
      {R"(\noeqref{a}x)", "x"},
      {R"(\setOptions[a]{b}x)", "x"},
      {R"(\qedhere x)", "x"},
  });
  // The physics names that keep their other meanings, and the sized pairs.
  const OrderedMacroTable& table = alwaysOnMacroTable();
  // An entry under one of these names in the table that is always on would give it a meaning even
  // where the physics package is not wanted.
  for (const char16_t* name : {u"\\Re", u"\\Im", u"\\div", u"\\qty", u"\\bra", u"\\ket"})
    EXPECT_EQ(table.map.count(name), 0u) << toUtf8(name);
  // The optional number selects a delimiter size: 1 gives \bigl and \bigr. In \intco the brackets
  // differ on purpose, for an interval closed on the left and open on the right.
  expectExpansions({{R"(\envert{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
                    {R"(\intco[1]{a,b})", R"(\mathinner{\bigl[{a,b}\bigr)})"}});
}

// A centred \mathmakebox puts half the width on each side, so 3pt gives 1.5pt twice; a width that
// is not a number with a unit leaves just the content. \Aboxed splits at the first level only, so
// an ampersand inside braces does not count. The \bigstrut numbers add up: depth 0.56 and total
// 1.60 leave a height of 1.04, which is the height of [t] combined with the depth of [b]. \tensor
// gives each index an empty base of its own to stagger them, while the starred form does not.
TEST(ExtraCommandsTest, ArgumentRoutines) {
  expectExpansions({
      {R"(\mathmakebox[2em][l]{x})", R"(\mathrlap{x}\hspace{2em})"},
      {R"(\mathmakebox[3pt][r]{x})", R"(\hspace{3pt}\mathllap{x})"},
      {R"(\mathmakebox[2em]{x})", R"(\hspace{1.0em}\mathclap{x}\hspace{1.0em})"},
      {R"(\mathmakebox[3pt][c]{x})", R"(\hspace{1.5pt}\mathclap{x}\hspace{1.5pt})"},
      {R"(\mathmakebox[\linewidth]{x})", "x"},
      {R"(\mathmakebox{x})", "x"},
      {R"(\Aboxed{a&=b})",
       R"(\mathrlap{\boxed{a=b}}\hphantom{\boxed{a}}\mkern-6.12mu&\hphantom{{}=b}\mkern6.12mu)"},
      {R"(\Aboxed{{a&b}=c})", R"(\boxed{{a&b}=c})"},
      {R"(\sfrac{1}{2})", R"(\mathord{{}^{1}\mkern-2mu/\mkern-1mu{}_{2}})"},
      {R"(\sfrac[x]{1}[\big/]{2})", R"(\mathord{{}^{1}\mkern-2mu{\big/}\mkern-1mu{}_{2}})"},
      {R"(\nicefrac[\mathrm]{a}{b})",
       R"(\mathord{{}^{\mathrm{a}}\mkern-2mu/\mkern-1mu{}_{\mathrm{b}}})"},
      {R"(\unitfrac[3]{m}{s})",
       R"(3\,\mathord{{}^{\mathrm{m}}\mkern-2mu/\mkern-1mu{}_{\mathrm{s}}})"},
      {R"(\difsfrac[x]{a}{b})", R"({}^{a}/{}_{b})"},
      {R"(\od{f}{x})", R"(\frac{\mathrm{d}f}{\mathrm{d}x})"},
      {R"(\od[2]{f}{x})", R"(\frac{\mathrm{d}^{2}f}{\mathrm{d}x^{2}})"},
      {R"(\dpd{f}{x})", R"({\displaystyle\frac{\partial f}{\partial x}})"},
      {R"(\md{f}{2}{x}{}{y}{1})", R"(\frac{\partial^{2} f}{\partial x\partial y^{1}})"},
      {R"(\dmd{f}{}{x}{1}{y}{1})",
       R"(\mathinner{\dfrac{\partial f}{\partial x^{1}\partial y^{1}}})"},
      {R"(\crampedclap[\scriptstyle]{x})", R"(\mathclap{\cramped[\scriptstyle]{x}})"},
      {R"(\crampedrlap{x})", R"(\mathrlap{\cramped{x}})"},
      {R"(\columncolor[HTML]{FF0000}[l][r]x)", R"(\cellcolor[HTML]{FF0000}x)"},
      {R"(\sVert)", R"(\mathinner{\rvert})"},
      {R"(\sVert[0])", R"(\mathinner{\rvert})"},
      {R"(\sVert[-1])", R"(\mathinner{\rvert})"},
      {R"(\sVert[9])", R"(\mathinner{\rvert})"},
      {R"(\sVert[big])", R"(\mathinner{\rvert})"},
      {R"(\sVert[2])", R"(\mathinner{\Bigr\rvert})"},
      {R"(\nuclide[14][6]{C})", R"(\prescript{14}{6}{\mathrm{C}})"},
      {R"(\nuclide{C})", R"(\prescript{}{}{\mathrm{C}})"},
      {R"(\tensor{T}{^a_b^})", R"({T}{}^{a}{}_{b}{}^{})"},
      {R"(\tensor[^a]{T}{_{bc} d})", R"({}^{a}{T}{}_{{bc}}d)"},
      {R"(\tensor*[^a]{T}{_b})", R"({}^aT_b)"},
      {R"(\indices{^a _b})", R"({}^{a}{}_{b})"},
      {R"(\indices*{^a_b})", R"(^a_b)"},
      {R"(\MoveEqLeft)", R"(\kern2em&\kern-2em)"},
      {R"(\MoveEqLeft[3])", R"(\kern3em&\kern-3em)"},
      {R"(\bigstrut)", R"(\rule[-0.56em]{0pt}{1.60em})"},
      {R"(\bigstrut[t])", R"(\rule[-0.36em]{0pt}{1.40em})"},
      {R"(\bigstrut[b])", R"(\rule[-0.56em]{0pt}{1.40em})"},
      {R"(\xmathstrut[1]{2})", R"(\vphantom{(})"},
      {R"(\ArrowBetweenLines*)", R"(\Updownarrow)"},
      {R"(\ArrowBetweenLines[\Downarrow])", R"(\Downarrow)"},
      // An unterminated argument ends the replacement after its tokens.
      {R"(\sfrac{1}{2)", R"(\mathord{{}^{1}\mkern-2mu/\mkern-1mu{}_{2)"},
  });
}

// \mleft wraps its content only when a matching \mright and its delimiter are found; otherwise it
// falls back to a plain \left. The search counts nested pairs and skips braced groups, so the
// \mright inside braces in the last row does not close the outer pair. An empty name in \bmdefine
// defines nothing, yet both arguments are consumed.
TEST(ExtraCommandsTest, TokenRoutines) {
  expectExpansions({
      {R"(\vv{x})", R"(\overrightarrow{x})"},
      {R"(\vv*{x}{1})", R"(\overrightarrow{x}_{\mkern-1mu 1})"},
      {R"(\bmdefine{\bx}{x+y}\bx)", R"(\bm{x+y})"},
      {R"(\bmdefine{}{x}y)", "y"},
      {R"(\DeclareBoldMathCommand[bold]{\by}{y}\by)", R"(\bm{y})"},
      {R"(\toggle{a}{b}{c}\endtoggle z)", "{a}z"},
      {R"(\toggle{a}x)", "{a}x"},
      {R"(\mleft( a \mleft[ b \mright] \mright) c)",
       R"(\mathopen{}\mathclose{\left( a \mathopen{}\mathclose{\left[ b \right]} \right)} c)"},
      {R"(\mleft( a)", R"(\left( a)"},
      {R"(\mleft( a \mright)", R"(\left( a \right)"},
      {R"(\mleft( {\mright)} \mright))", R"(\mathopen{}\mathclose{\left( {\mright)} \right)})"},
  });
  // The code may be decimal or hexadecimal with a prefix of x, 0x or U+, and is rewritten as
  // upper-case hexadecimal: 945 is 3*256+11*16+1, so it gives 3B1. The last row is the highest
  // code accepted.
  testing::expectReplacements({
      {R"(\unicode{x3b1})", R"(\char"3B1)"},
      {R"(\unicode{945})", R"(\char"3B1)"},
      {R"(\unicode[a][b]{U+1F600}x)", R"(\char"1F600 | x)"},
      {R"(\unicode{0x10FFFF})", R"(\char"10FFFF)"},
  });
  // Codes outside Unicode's scalar values are errors, whatever the form.
  for (const char* code : {"0x110000", "xyz", "-5", "0xD800", "U+DFFF", "99999999999999999999"}) {
    // The x after the closing brace shows that parsing goes on past the error. It also explains
    // the range, which ends one character before the end of the input: for "xyz" that is 13 of 14
    // characters.
    const std::string input = std::string("\\unicode{") + code + "}x";
    EXPECT_EQ(dumpOf(input), "(row (sym text=\"x\" atom=\"ord\"))\nerror invalidCharacter at [0, " +
                                 std::to_string(input.size() - 1) + "): Invalid character code '" +
                                 code + "' for \\unicode")
        << code;
  }
}

TEST(ExtraCommandsTest, ColourDefinitions) {
  // Uses a fixture so that the store can be inspected after the definition has run. The colour is
  // kept as a macro under the prefix "\color@", with its value as eight lower-case hex digits; the
  // final ff is the alpha added to FF8000.
  ExpanderFixture fixture(R"(\definecolor{orange}{HTML}{FF8000})");
  EXPECT_TRUE(fixture.replaceFirst().empty());
  const auto* stored =
      dynamic_cast<const TextMacro*>(fixture.store().lookupMacro(u"\\color@orange").get());
  // Must stop the test on failure, because the next lines dereference the pointer.
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(testing::texOf(macroBodyTokens(*stored)), "ff8000ff");
  EXPECT_EQ(stored->parameterCount, 0);

  const std::string red = R"((row (color color=#ff0000 (row (sym text="x" atom="ord")))))";
  // "o!50" mixes the colour half and half with white. Green goes from 128 to 191.5 and blue from 0
  // to 127.5, which round up to c0 and 80.
  EXPECT_EQ(dumpOf(R"(\definecolor{o}{HTML}{FF8000}\colorlet{p}{o!50}\color{p} x)"),
            R"((row (color color=#ffc080 (row (sym text="x" atom="ord")))))");
  // The range covers the whole \colorlet command with both arguments, 9+3+10=22 characters, and
  // the x is still parsed.
  EXPECT_EQ(dumpOf(R"(\colorlet{p}{nocolour}x)"),
            "(row (sym text=\"x\" atom=\"ord\"))\n"
            "error invalidColor at [0, 22): Invalid colour 'nocolour'");
  // A colour defined inside braces ends with the group, like any local macro. The later use is
  // then reported on \color alone, at [29, 35), and x keeps its place without a colour.
  EXPECT_EQ(dumpOf(R"({\definecolor{g}{rgb}{1,0,0}}\color{g}x)"),
            "(row (row braced) (row (sym text=\"x\" atom=\"ord\")))\n"
            "error invalidColor at [29, 35): Invalid colour 'g'");
  // \providecolor defines a colour only under a name that is no colour yet.
  EXPECT_EQ(dumpOf(R"(\providecolor{c}{rgb}{1,0,0}\color{c}x)"), red);
  EXPECT_EQ(dumpOf(R"(\definecolor{c}{rgb}{1,0,0}\providecolor{c}{rgb}{0,0,1}\color{c}x)"), red);
  // Predefined names count as taken too, so red stays red and the blue given here is ignored.
  EXPECT_EQ(dumpOf(R"(\providecolor{red}{rgb}{0,0,1}\color{red}x)"), red);
}

TEST(KnownNamesTest, EveryTableInOrder) {
  // Held by reference so that the address comparison at the end is meaningful; a copy would have
  // an address of its own.
  const std::vector<std::u16string>& names = knownControlSequenceNames();
  const auto count = [&names](const char16_t* name) {
    return std::count(names.begin(), names.end(), std::u16string(name));
  };
  // Package names stand in the list whether or not the package is enabled.
  for (const char16_t* name : {u"\\pqty", u"\\ketbra", u"\\homework", u"\\ce", u"\\SI", u"\\qty",
                               u"\\relbar", u"\\mupalpha", u"\\displaystyle"})
    EXPECT_GE(count(name), 1) << toUtf8(name);
  // One entry per table that defines the name: "\sin" is an operator name and a physics one.
  EXPECT_GE(count(u"\\sin"), 2);
  // Gives the position of the first entry, or the size of the list when the name is absent. The
  // names \ce, \SI and \pqty are therefore counted above before their positions are compared.
  const auto first = [&names](const char16_t* name) {
    return std::find(names.begin(), names.end(), std::u16string(name)) - names.begin();
  };
  // The command table leads; the mhchem, siunitx and physics names follow the primitives.
  EXPECT_EQ(names.front(), commandNames().front());
  EXPECT_LT(first(u"\\ce"), first(u"\\SI"));
  EXPECT_LT(first(u"\\SI"), first(u"\\pqty"));
  EXPECT_LT(first(u"\\bra"), first(u"\\Bra"));
  const std::vector<std::u16string> closing = {
      u"\\limits",   u"\\nolimits", u"\\displaylimits", u"\\middle",         u"\\right", u"\\end",
      u"\\endgroup", u"\\cr",       u"\\newline",       u"\\tabularnewline", u"\\item",  u"\\verb",
      u"\\color",    u"\\numexpr",  u"\\dimexpr",       u"\\glueexpr",       u"\\muexpr"};
  // Looks for these names as one unbroken run in this order, so an entry inserted between two of
  // them fails the check even though all are present.
  EXPECT_NE(std::search(names.begin(), names.end(), closing.begin(), closing.end()), names.end());
  // Control sequences only (and the active tilde), no environment names.
  for (const std::u16string& name : names)
    EXPECT_TRUE(name.front() == u'\\' || name == u"~") << toUtf8(name);
  // An environment name must not appear either bare or in braces, or it could be offered as a hint
  // for a command.
  EXPECT_EQ(count(u"pmatrix"), 0);
  EXPECT_EQ(count(u"{pmatrix}"), 0);
  // The list is built once and shared.
  EXPECT_EQ(&names, &knownControlSequenceNames());
}

// A misspelt command followed by more input is an error with a suggestion, but one at the very end
// that begins a known name counts as still being typed: it gives an incomplete node and no error.
TEST(KnownNamesTest, HintsAndPartialInput) {
  EXPECT_EQ(
      dumpOf(R"(\ketbraa x)"),
      "(row (error code=\"undefinedControlSequence\" raw=\"\\\\ketbraa\") (sym text=\"x\" "
      "atom=\"ord\"))\n"
      "error undefinedControlSequence at [0, 8): Undefined control sequence: \\ketbraa (did you "
      "mean \\ketbra?)");
  EXPECT_EQ(dumpOf(R"(\homewor)"), R"((row (incomplete partial="\\homewor")))");
  EXPECT_EQ(
      dumpOf(R"(x+\displaysty)"),
      R"((row (sym text="x" atom="ord") (sym text="+" atom="bin") (incomplete partial="\\displaysty")))");
  // A formula's own macro is a candidate too, and each name is answered alike every time.
  const std::string twice = dumpOf(R"(\newcommand{\myname}{x}\mynam \mynam x)");
  // The searched text starts in the first message and runs through the second, so both must carry
  // the same hint. The definition takes 23 characters and the first \mynam six, so after the space
  // the second one starts at 30.
  EXPECT_NE(twice.find("\\mynam (did you mean \\myname?)\nerror undefinedControlSequence at [30, "
                       "36): Undefined control sequence: \\mynam (did you mean \\myname?)"),
            std::string::npos)
      << twice;
}

}  // namespace
}  // namespace karvex
