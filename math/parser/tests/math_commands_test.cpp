/*
 * Compares the text dump of a parsed formula, followed by one line per diagnostic, with an
 * expected string. The tests hand pairs of source and expected text to expectCases, which takes
 * parser options as an optional second argument. Diagnostics carry half-open source ranges, so an
 * edit to a source string can shift the numbers in its expected text. By default, input that just
 * stops gives incomplete nodes without an error; noPartialInput turns that tolerance off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/math_parser.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::Case;
using testing::dumpOf;
using testing::expectCases;

// Options for input that is meant to be finished. The tree keeps its incomplete nodes either way,
// but running out of source is then also reported as unexpectedEnd, at an empty range at the end
// of the source.
MathParserOptions noPartialInput() {
  MathParserOptions options;
  options.allowIncomplete = false;
  return options;
}

// An argument is a braced group, dumped as a braced row, or a single token, dumped bare. A closing
// brace is not taken as an argument and not consumed: in \frac{a}} the brace at [8, 9) first
// causes missingArgument, then the enclosing list reads it again as extraBrace.
TEST(MathCommandsTest, FractionsAndRoots) {
  // A zero thickness prints nobar together with bar=0pt, and a nonzero one prints its value.
  // Lengths beyond the maximum are clamped with their sign kept, so -20000pt becomes
  // -16383.99999pt. In \genfrac an empty thickness leaves the default bar, the unreadable abc
  // falls back to it with invalidSize, and style digit 0 selects display style. A second \over is
  // reported and dropped, which leaves b and c together in the denominator.
  expectCases({
      {"\\frac{a}{b}",
       R"D((row (frac num:(row braced (sym text="a" atom="ord")) den:(row braced (sym text="b" atom="ord")))))D"},
      {"\\dfrac ab",
       R"D((row (frac style="display" num:(sym text="a" atom="ord") den:(sym text="b" atom="ord"))))D"},
      {"\\frac a", R"D((row (frac num:(sym text="a" atom="ord") den:(incomplete))))D"},
      {"\\frac{a}}",
       "(row (frac num:(row braced (sym text=\"a\" atom=\"ord\")) den:(error "
       "code=\"missingArgument\" raw=\"\")) (error code=\"extraBrace\" raw=\"}\"))\n"
       "error missingArgument at [8, 9): Expected an argument for \\frac\n"
       "error extraBrace at [8, 9): Unmatched }"},
      {"\\binom{n}{k}",
       R"D((row (frac nobar left="(" right=")" num:(row braced (sym text="n" atom="ord")) den:(row braced (sym text="k" atom="ord")))))D"},
      {"\\tbinom nk",
       R"D((row (frac nobar left="(" right=")" style="text" num:(sym text="n" atom="ord") den:(sym text="k" atom="ord"))))D"},
      {"\\sqrt[3]{x}",
       R"D((row (sqrt index:(row (sym text="3" atom="ord")) body:(row braced (sym text="x" atom="ord")))))D"},
      {"\\sqrt x", R"D((row (sqrt body:(sym text="x" atom="ord"))))D"},
      {"\\root 3 \\of x",
       R"D((row (sqrt index:(row braced (sym text="3" atom="ord")) body:(sym text="x" atom="ord"))))D"},
      {"\\root{3}\\of{x}",
       R"D((row (sqrt index:(row braced (row braced (sym text="3" atom="ord"))) body:(row braced (sym text="x" atom="ord")))))D"},
      {"a \\over b",
       R"D((row (frac num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      {"a\\over b\\over c",
       "(row (frac num:(row (sym text=\"a\" atom=\"ord\")) den:(row (sym text=\"b\" atom=\"ord\") "
       "(sym text=\"c\" atom=\"ord\"))))\n"
       "error multipleInfix at [8, 13): Only one infix operator (\\over) per group"},
      {"a \\above 0pt b",
       R"D((row (frac nobar bar=0pt num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      {"a \\above 1pt b",
       R"D((row (frac bar=1pt num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      // The thickness is checked against \maxdimen like every other length.
      {"a \\above 99999pt b",
       "(row (frac bar=16383.99999pt num:(row (sym text=\"a\" atom=\"ord\")) den:(row (sym "
       "text=\"b\" atom=\"ord\"))))\n"
       "error dimensionTooLarge at [2, 8): Dimension too large for \\above (the largest is "
       "\\maxdimen, 16383.99999pt)"},
      {"a \\abovewithdelims()-20000pt b",
       "(row (frac bar=-16383.99999pt left=\"(\" right=\")\" num:(row (sym text=\"a\" "
       "atom=\"ord\")) den:(row (sym text=\"b\" atom=\"ord\"))))\n"
       "error dimensionTooLarge at [2, 18): Dimension too large for \\abovewithdelims (the largest "
       "is \\maxdimen, 16383.99999pt)"},
      {"a \\abovewithdelims [ ] 0pt b",
       R"D((row (frac nobar bar=0pt left="[" right="]" num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      {"a \\atopwithdelims < > b",
       R"D((row (frac nobar left="⟨" right="⟩" num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      {"\\genfrac{}{}{0pt}{}{a}{b}",
       R"D((row (frac nobar bar=0pt num:(row braced (sym text="a" atom="ord")) den:(row braced (sym text="b" atom="ord")))))D"},
      {"\\genfrac{(}{)}{}{0}{a}{b}",
       R"D((row (frac left="(" right=")" style="display" num:(row braced (sym text="a" atom="ord")) den:(row braced (sym text="b" atom="ord")))))D"},
      {"\\genfrac{<}{>}{0pt}{}{a}{b}",
       R"D((row (frac nobar bar=0pt left="⟨" right="⟩" num:(row braced (sym text="a" atom="ord")) den:(row braced (sym text="b" atom="ord")))))D"},
      {"\\genfrac{}{}{abc}{}{a}{b}",
       "(row (frac num:(row braced (sym text=\"a\" atom=\"ord\")) den:(row braced (sym text=\"b\" "
       "atom=\"ord\"))))\n"
       "error invalidSize at [0, 8): Invalid bar thickness 'abc'"},
      {"\\cfrac[l]{1}{x}",
       R"D((row (frac style="display" continued align="l" num:(row braced (sym text="1" atom="ord")) den:(row braced (sym text="x" atom="ord")))))D"},
      {"\\cfrac[c]{1}{x}",
       R"D((row (frac style="display" continued num:(row braced (sym text="1" atom="ord")) den:(row braced (sym text="x" atom="ord")))))D"},
      {"\\cfrac[x]{1}{x}",
       "(row (frac style=\"display\" continued num:(row braced (sym text=\"1\" atom=\"ord\")) "
       "den:(row braced (sym text=\"x\" atom=\"ord\"))))\n"
       "error invalidAlign at [0, 6): \\cfrac alignment must be l, c or r"},
  });
  // Without \of the index reads on to the end and swallows both 3 and x, so nothing is left for
  // the body. Hence two errors at the same position, the one for \of first because the index is
  // parsed before the body.
  expectCases(
      {{"\\root 3 x",
        "(row (sqrt index:(row braced (sym text=\"3\" atom=\"ord\") (sym text=\"x\" atom=\"ord\")) "
        "body:(incomplete)))\n"
        "error unexpectedEnd at [9, 9): Unexpected end of input: expected \\of\n"
        "error unexpectedEnd at [9, 9): Unexpected end of input: expected an argument for \\root"}},
      noPartialInput());
}

// Delimiters are normalised: < becomes an angle bracket, | and \vert give the same bar, and
// full-width parentheses become ASCII ones. A missing \right is replaced by the empty delimiter.
// The end of the source is tolerated by default, but a closing brace, as in {\left( x}, proves the
// omission, so missingRight is reported at the \left.
TEST(MathCommandsTest, DelimitersAndNegation) {
  // \big is size 1 and \Bigg size 4; a trailing l or r makes the atom open or close, and no suffix
  // leaves it ord. A token that is no delimiter stays in the list, so \bigl x yields an empty
  // delimiter and then x. \not merges with a following sign or letter into one symbol, but stands
  // alone before a braced group.
  expectCases({
      {"\\left<x\\right>",
       R"D((row (leftright left="⟨" right="⟩" (row (sym text="x" atom="ord")))))D"},
      {"\\left| x \\right|",
       R"D((row (leftright left="∣" right="∣" (row (sym text="x" atom="ord")))))D"},
      {"\\left. x \\right)",
       R"D((row (leftright left="." right=")" (row (sym text="x" atom="ord")))))D"},
      {"\\left\\vert x \\right\\Vert",
       R"D((row (leftright left="∣" right="∥" (row (sym text="x" atom="ord")))))D"},
      {"\\left（ x \\right）",
       R"D((row (leftright left="(" right=")" (row (sym text="x" atom="ord")))))D"},
      {"\\left( x \\middle| y \\right)",
       R"D((row (leftright left="(" right=")" (row (sym text="x" atom="ord") (middle delim="∣") (sym text="y" atom="ord")))))D"},
      {"\\left( x",
       R"D((row (leftright left="(" right="." incomplete (row (sym text="x" atom="ord")))))D"},
      {"{\\left( x}",
       "(row (row braced (leftright left=\"(\" right=\".\" incomplete (row (sym text=\"x\" "
       "atom=\"ord\")))))\n"
       "error missingRight at [1, 6): Missing \\right"},
      {"\\big\\[",
       "(row (delimsize delim=\"[\" size=1 atom=\"ord\"))\n"
       "warning escapedBracket at [4, 6): \\[ is not a delimiter; read as ["},
      {"\\Biggr)", R"D((row (delimsize delim=")" size=4 atom="close")))D"},
      {"\\bigl x",
       "(row (delimsize delim=\".\" size=1 atom=\"open\") (sym text=\"x\" atom=\"ord\"))\n"
       "error invalidDelimiter at [6, 7): Invalid delimiter 'x' after \\bigl"},
      {"\\not=", R"D((row (sym text="≠" atom="rel" cmd="\\not=")))D"},
      {"\\not\\in", R"D((row (sym text="∉" atom="rel" cmd="\\not\\in")))D"},
      {"\\not a", R"D((row (sym text="a̸" atom="ord" cmd="\\not a")))D"},
      {"\\not{ab}",
       R"D((row (row (sym text="̸" atom="rel" cmd="\\not") (row braced (sym text="a" atom="ord") (sym text="b" atom="ord")))))D"},
      {"\\not}",
       "(row (sym text=\"̸\" atom=\"rel\" cmd=\"\\\\not\") (error code=\"extraBrace\" raw=\"}\"))\n"
       "error extraBrace at [4, 5): Unmatched }"},
  });
  // The tree is the same as for this source in the default list above; the option adds the
  // diagnostic and leaves the recovery alone.
  expectCases(
      {{"\\left( x",
        "(row (leftright left=\"(\" right=\".\" incomplete (row (sym text=\"x\" atom=\"ord\"))))\n"
        "error unexpectedEnd at [8, 8): Unexpected end of input: expected \\right"}},
      noPartialInput());
}

// An accent used in the wrong mode still builds its accent node and adds a warning, while a text
// accent in text mode is composed with its letter into one character. Scripts after \overbrace
// wrap the finished brace node.
TEST(MathCommandsTest, AccentsBracesAndArrows) {
  // An empty arrow label drops its slot, so \xrightarrow{} has neither above nor below, but a
  // label cut off by the end of the source stays as incomplete. The optional label comes first in
  // the source and is the lower one. The sizes given to \overbracket are consumed without showing
  // in the dump. If the second argument of \skew is no accent, just the body remains.
  expectCases({
      {"\\hat x", R"D((row (accent accent="^" cmd="\\hat" (sym text="x" atom="ord"))))D"},
      {"\\widehat{xy}",
       R"D((row (accent accent="^" stretchy cmd="\\widehat" (row braced (sym text="x" atom="ord") (sym text="y" atom="ord")))))D"},
      {"\\text{\\hat a}",
       "(row (textgroup cmd=\"\\\\text\" (row braced (accent accent=\"^\" cmd=\"\\\\hat\" (text "
       "text=\"a\")))))\n"
       "warning mathAccentInText at [6, 10): \\hat is a math accent used in text mode"},
      {"\\text{\\\"a}", R"D((row (textgroup cmd="\\text" (row braced (text text="ä")))))D"},
      {"\\'a",
       "(row (accent accent=\"´\" cmd=\"\\\\'\" (sym text=\"a\" atom=\"ord\")))\n"
       "warning textAccentInMath at [0, 2): \\' is a text accent used in math mode"},
      {"\\overbrace{x}^{n}",
       R"D((row (scripts base:(brace brace="⏞" over (row braced (sym text="x" atom="ord"))) sup:(row braced (sym text="n" atom="ord")))))D"},
      {"\\overbracket[1pt][2pt]{x}",
       R"D((row (brace brace="⎴" over (row braced (sym text="x" atom="ord")))))D"},
      {"\\xrightarrow[b]{a}",
       R"D((row (xarrow cmd="\\xrightarrow" above:(row braced (sym text="a" atom="ord")) below:(row (sym text="b" atom="ord")))))D"},
      {"\\xrightarrow{}", R"D((row (xarrow cmd="\\xrightarrow")))D"},
      {"\\xleftarrow[x",
       R"D((row (xarrow cmd="\\xleftarrow" above:(incomplete) below:(row incomplete (sym text="x" atom="ord")))))D"},
      {"\\skew{6}{\\hat}{A}",
       R"D((row (accent accent="^" cmd="\\hat" skew=6.0 (row braced (sym text="A" atom="ord")))))D"},
      {"\\skew{6}{\\nosuch}{A}", R"D((row (row braced (sym text="A" atom="ord"))))D"},
  });
}

// Braces in the dump do not simply mirror the source: \mathbf x shows a braced row although none
// was typed, whereas \boldsymbol{x} holds the bare symbol. \mathop{\sum} likewise holds the bare
// sum sign, so no op node is nested in another.
TEST(MathCommandsTest, OperatorsStylesFontsAndGroups) {
  // The star of \operatorname shows up as defaultLimits and not in the stored command name.
  // \mathchoice keeps its four arguments in source order under d, t, s and ss, without choosing
  // one while parsing. An unclosed \begingroup gives an incomplete row that is not marked braced.
  expectCases({
      {"\\operatorname*{ab}",
       R"D((row (op defaultLimits cmd="\\operatorname" (row braced (sym text="a" atom="ord") (sym text="b" atom="ord")))))D"},
      {"\\operatorname{ab}",
       R"D((row (op cmd="\\operatorname" (row braced (sym text="a" atom="ord") (sym text="b" atom="ord")))))D"},
      {"\\mathop{x}",
       R"D((row (op symbol defaultLimits cmd="\\mathop" (row braced (sym text="x" atom="ord")))))D"},
      {"\\mathop{\\sum}",
       R"D((row (op symbol defaultLimits cmd="\\mathop" (sym text="∑" atom="op" cmd="\\sum"))))D"},
      {"\\mathrel{x}", R"D((row (class atom="rel" (row braced (sym text="x" atom="ord")))))D"},
      {"\\nolimits",
       "(row (error code=\"limitsWithoutOperator\" raw=\"\\\\nolimits\"))\n"
       "error limitsWithoutOperator at [0, 9): \\nolimits must follow a large operator"},
      {"\\boldsymbol{x}", R"D((row (font font="boldsymbol" (sym text="x" atom="ord"))))D"},
      {"\\bm x", R"D((row (font font="boldsymbol" (sym text="x" atom="ord"))))D"},
      {"\\mathbf x", R"D((row (font font="mathbf" (row braced (sym text="x" atom="ord")))))D"},
      {"\\Bbb{R}", R"D((row (font font="mathbb" (row braced (sym text="R" atom="ord")))))D"},
      {"\\varGamma", R"D((row (sym text="Γ" atom="ord" cmd="\\varGamma" variant)))D"},
      {"\\cramped{x}", R"D((row (style cramped (row braced (sym text="x" atom="ord")))))D"},
      {"\\cramped[\\scriptstyle]{x}",
       R"D((row (style style="script" cramped (row braced (sym text="x" atom="ord")))))D"},
      {"\\mathchoice{a}{b}{c}{d}",
       R"D((row (mathchoice d:(row braced (sym text="a" atom="ord")) t:(row braced (sym text="b" atom="ord")) s:(row braced (sym text="c" atom="ord")) ss:(row braced (sym text="d" atom="ord")))))D"},
      {"\\[x\\]",
       "(row (style style=\"display\" (row (sym text=\"x\" atom=\"ord\"))))\n"
       "warning displayMathInMath at [0, 2): \\[…\\] inside a formula: read as display-style math"},
      {"\\begingroup x", R"D((row (row incomplete (sym text="x" atom="ord"))))D"},
  });
}

// \color is a switch that wraps the rest of the enclosing group, so in a{\color{blue} b}c it
// covers b and not c; \textcolor covers its own argument. With an unreadable colour both keep
// their content uncoloured, while \cellcolor has no content to keep and becomes an error node.
TEST(MathCommandsTest, Colours) {
  // Channels are rounded to eight bits: 0.5 in the rgb model is 127.5 and gives 80 in hex, the
  // same as 128 in the RGB model. The mix red!30!blue is 30 percent red and 70 percent blue, that
  // is 76.5 and 178.5, hence 4d and b3. An rgb component of 2 is rejected, not clamped.
  expectCases({
      {"\\color{red} x", R"D((row (color color=#ff0000 (row (sym text="x" atom="ord")))))D"},
      {"\\color{Orange}x", R"D((row (color color=#ff6321 (row (sym text="x" atom="ord")))))D"},
      {"\\color{red!30!blue}x", R"D((row (color color=#4d00b3 (row (sym text="x" atom="ord")))))D"},
      {"\\color[rgb]{1,0.5,0}x",
       R"D((row (color color=#ff8000 (row (sym text="x" atom="ord")))))D"},
      {"\\color[RGB]{255,128,0}x",
       R"D((row (color color=#ff8000 (row (sym text="x" atom="ord")))))D"},
      {"a{\\color{blue} b}c",
       R"D((row (sym text="a" atom="ord") (row braced (color color=#0000ff (row (sym text="b" atom="ord")))) (sym text="c" atom="ord")))D"},
      {"\\color{nosuch}x",
       "(row (row (sym text=\"x\" atom=\"ord\")))\n"
       "error invalidColor at [0, 6): Invalid colour 'nosuch'"},
      {"\\color[rgb]{2,0,0}x",
       "(row (row (sym text=\"x\" atom=\"ord\")))\n"
       "error invalidColor at [0, 6): Invalid colour '2,0,0'"},
      {"\\color{re", "(row (row))"},
      {"\\textcolor{green}{x}",
       R"D((row (color color=#008000 (row braced (sym text="x" atom="ord")))))D"},
      {"\\textcolor{nocolour}{x}",
       "(row (row braced (sym text=\"x\" atom=\"ord\")))\n"
       "error invalidColor at [0, 10): Invalid colour 'nocolour'"},
      {"\\rowcolor{red}", R"D((row (cellcolor color=#ff0000 row)))D"},
      {"\\cellcolor{nosuch}",
       "(row (error code=\"invalidColor\" raw=\"\\\\cellcolor\"))\n"
       "error invalidColor at [0, 10): Invalid colour 'nosuch'"},
  });
}

TEST(MathCommandsTest, StacksAndSideScripts) {
  // \sideset unpacks the scripts of its first argument into presub and presup of the operator that
  // follows. Without braces, \substack turns one token into a one-row array whose cell is the bare
  // symbol. A closing brace is left in place, so it causes missingArgument and then extraBrace.
  expectCases({
      {"\\stackrel{d}{=}",
       R"D((row (overunder atom="rel" over:(row braced (sym text="d" atom="ord")) base:(row braced (sym text="=" atom="rel")))))D"},
      {"\\overset{d}{=}",
       R"D((row (overunder over:(row braced (sym text="d" atom="ord")) base:(row braced (sym text="=" atom="rel")))))D"},
      {"\\underset{d}{=}",
       R"D((row (overunder base:(row braced (sym text="=" atom="rel")) under:(row braced (sym text="d" atom="ord")))))D"},
      {"\\prescript{14}{6}{C}",
       R"D((row (scripts presub:(row braced (sym text="6" atom="ord")) presup:(row braced (sym text="1" atom="ord") (sym text="4" atom="ord")) base:(row braced (sym text="C" atom="ord")))))D"},
      {"\\prescript{}{6}{C}",
       R"D((row (scripts presub:(row braced (sym text="6" atom="ord")) base:(row braced (sym text="C" atom="ord")))))D"},
      {"\\sideset{_a^b}{}\\sum",
       R"D((row (scripts presub:(sym text="a" atom="ord") presup:(sym text="b" atom="ord") base:(op symbol defaultLimits limits="limits" cmd="\\sum" (sym text="∑" atom="op" cmd="\\sum")))))D"},
      {"\\substack{a\\\\b}",
       R"D((row (array env="\\substack" kind="substack" style="script" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\substack x",
       R"D((row (array env="\\substack" kind="substack" style="script" (tr (sym text="x" atom="ord")))))D"},
      {"\\substack}",
       "(row (error code=\"missingArgument\" raw=\"\\\\substack\") (error code=\"extraBrace\" "
       "raw=\"}\"))\n"
       "error missingArgument at [0, 9): \\substack needs {…}\n"
       "error extraBrace at [9, 10): Unmatched }"},
  });
}

}  // namespace
}  // namespace karvex
