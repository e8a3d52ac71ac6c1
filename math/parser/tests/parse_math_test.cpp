/*
 * Exercises the core of the formula parser: atoms, scripts, lists, switches, text mode, macros,
 * sizes and error recovery. Most tests go from source text to a dump of the node tree plus its
 * diagnostics, compared with an expected string. Where the dump is not enough, they read the
 * diagnostics of parseMath directly, call the parser for a single argument through sizeOf, or
 * query the macro tables. Each test sets up its own options, so the tests do not depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/math_parser.h"
#include "math/parser/package_macro_tables.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::Case;
using testing::dumpOf;
using testing::expectCases;

// Characters are mapped to math symbols while parsing: the ASCII hyphen becomes a minus sign and
// the asterisk a centred operator, both with class bin. A combining accent after a letter becomes
// an accent node around that letter, without a cmd attribute because no command was typed.
TEST(ParseMathTest, AtomsOperatorsAndGroups) {
  // A large operator typed as a character gets an op node just as a command does. The sum sign
  // carries defaultLimits and the integral sign does not. \sin holds its name as separate letter
  // symbols inside one op node. An unclosed brace yields an incomplete row and, under the default
  // options, no diagnostic.
  expectCases({
      {"", "(row)"},
      {"ab", R"D((row (sym text="a" atom="ord") (sym text="b" atom="ord")))D"},
      {"a-b*c",
       R"D((row (sym text="a" atom="ord") (sym text="−" atom="bin") (sym text="b" atom="ord") (sym text="∗" atom="bin") (sym text="c" atom="ord")))D"},
      {"(x)=y!",
       R"D((row (sym text="(" atom="open") (sym text="x" atom="ord") (sym text=")" atom="close") (sym text="=" atom="rel") (sym text="y" atom="ord") (sym text="!" atom="close")))D"},
      {"\\alpha\\leq\\Gamma",
       R"D((row (sym text="α" atom="ord" cmd="\\alpha") (sym text="≤" atom="rel" cmd="\\leq") (sym text="Γ" atom="ord" cmd="\\Gamma")))D"},
      {"\\varGamma", R"D((row (sym text="Γ" atom="ord" cmd="\\varGamma" variant)))D"},
      {"∑", R"D((row (op symbol defaultLimits (sym text="∑" atom="op"))))D"},
      {"∫", R"D((row (op symbol (sym text="∫" atom="op"))))D"},
      {"x̂", R"D((row (accent accent="^" (sym text="x" atom="ord"))))D"},
      {"ẋ", R"D((row (accent accent="˙" (sym text="x" atom="ord"))))D"},
      {"{}", "(row (row braced))"},
      {"{a}b", R"D((row (row braced (sym text="a" atom="ord")) (sym text="b" atom="ord")))D"},
      {"{a", R"D((row (row braced incomplete (sym text="a" atom="ord"))))D"},
      {"\\sin x",
       R"D((row (op cmd="\\sin" (row (sym text="s" atom="ord") (sym text="i" atom="ord") (sym text="n" atom="ord"))) (sym text="x" atom="ord")))D"},
  });
}

// Both scripts of a base share one scripts node, printed with sub before sup whatever the source
// order. Primes and superscript characters such as ² are gathered into one superscript row, and a
// ^ after a prime joins that row, so x'^2 is legal. The reverse, x^a', is not merged: the finished
// part is wrapped in a braced row that becomes the base of a new scripts node.
TEST(ParseMathTest, ScriptsPrimesAndLimits) {
  // A second superscript or subscript is recovered by the same regrouping, with the error placed
  // at the second script character, [3, 4) in x^a^b. In x^} the brace is not consumed as a script,
  // so it is reported once as missingScript and again as extraBrace. \limits and \nolimits also
  // reach an operator that already has scripts, as in \sum_a\nolimits; after a plain letter they
  // add an error and leave the letter unchanged.
  expectCases({
      {"x^2_1",
       R"D((row (scripts base:(sym text="x" atom="ord") sub:(sym text="1" atom="ord") sup:(sym text="2" atom="ord"))))D"},
      {"^2", R"D((row (scripts sup:(sym text="2" atom="ord"))))D"},
      {"x ^ {a} _ b",
       R"D((row (scripts base:(sym text="x" atom="ord") sub:(sym text="b" atom="ord") sup:(row braced (sym text="a" atom="ord")))))D"},
      {"x''",
       R"D((row (scripts base:(sym text="x" atom="ord") sup:(row (sym text="′" atom="ord" cmd="'") (sym text="′" atom="ord" cmd="'")))))D"},
      {"x'^2",
       R"D((row (scripts base:(sym text="x" atom="ord") sup:(row (sym text="′" atom="ord" cmd="'") (sym text="2" atom="ord")))))D"},
      {"x_a'",
       R"D((row (scripts base:(sym text="x" atom="ord") sub:(sym text="a" atom="ord") sup:(row (sym text="′" atom="ord" cmd="'")))))D"},
      {"x²³",
       R"D((row (scripts base:(sym text="x" atom="ord") sup:(row (sym text="2" atom="ord") (sym text="3" atom="ord")))))D"},
      {"x^2³",
       R"D((row (scripts base:(sym text="x" atom="ord") sup:(row (sym text="2" atom="ord") (sym text="3" atom="ord")))))D"},
      {"x^a^b",
       "(row (scripts base:(row braced (scripts base:(sym text=\"x\" atom=\"ord\") sup:(sym "
       "text=\"a\" atom=\"ord\"))) sup:(sym text=\"b\" atom=\"ord\")))\n"
       "error doubleSuperscript at [3, 4): Double superscript"},
      {"x_a_b",
       "(row (scripts base:(row braced (scripts base:(sym text=\"x\" atom=\"ord\") sub:(sym "
       "text=\"a\" atom=\"ord\"))) sub:(sym text=\"b\" atom=\"ord\")))\n"
       "error doubleSubscript at [3, 4): Double subscript"},
      {"x^a'",
       "(row (scripts base:(row braced (scripts base:(sym text=\"x\" atom=\"ord\") sup:(sym "
       "text=\"a\" atom=\"ord\"))) sup:(row (sym text=\"′\" atom=\"ord\" cmd=\"'\"))))\n"
       "warning primeAfterSuperscript at [3, 4): A prime after a superscript: read as {…}'"},
      {"x^", R"D((row (scripts base:(sym text="x" atom="ord") sup:(incomplete))))D"},
      {"x^}",
       "(row (scripts base:(sym text=\"x\" atom=\"ord\") sup:(error code=\"missingScript\" "
       "raw=\"}\")) (error code=\"extraBrace\" raw=\"}\"))\n"
       "error missingScript at [2, 3): Expected a superscript after ^\n"
       "error extraBrace at [2, 3): Unmatched }"},
      {"\\sum\\limits_{i}",
       R"D((row (scripts base:(op symbol defaultLimits limits="limits" cmd="\\sum" (sym text="∑" atom="op" cmd="\\sum")) sub:(row braced (sym text="i" atom="ord")))))D"},
      {"\\sum_a\\nolimits",
       R"D((row (scripts base:(op symbol defaultLimits limits="noLimits" cmd="\\sum" (sym text="∑" atom="op" cmd="\\sum")) sub:(sym text="a" atom="ord"))))D"},
      {"x\\limits",
       "(row (sym text=\"x\" atom=\"ord\"))\n"
       "error limitsWithoutOperator at [1, 8): \\limits must follow a large operator"},
  });
}

// An infix command splits the list it stands in, so braces bound its reach and an empty side
// becomes an empty row. Switches such as \displaystyle, \tiny and \bf wrap the rest of their list
// in the same way and end with the group.
TEST(ParseMathTest, ListsSwitchesAndSpecialTokens) {
  // Stray closers such as }, \endgroup and \right) leave an error node that keeps the raw text,
  // and parsing goes on. A bare \right at the end of the source is different: its delimiter may
  // still be to come, so it is dumped as partial without an error. An empty line becomes a newline
  // node at the top level but leaves no node inside braces; the warning is given in both cases.
  expectCases({
      {"a\\over b",
       R"D((row (frac num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord")))))D"},
      {"\\over a", R"D((row (frac num:(row) den:(row (sym text="a" atom="ord")))))D"},
      {"a\\over b\\over c",
       "(row (frac num:(row (sym text=\"a\" atom=\"ord\")) den:(row (sym text=\"b\" "
       "atom=\"ord\") (sym text=\"c\" atom=\"ord\"))))\n"
       "error multipleInfix at [8, 13): Only one infix operator (\\over) per group"},
      {"{a\\choose b}",
       R"D((row (row braced (frac nobar left="(" right=")" num:(row (sym text="a" atom="ord")) den:(row (sym text="b" atom="ord"))))))D"},
      {"a{\\displaystyle b}c",
       R"D((row (sym text="a" atom="ord") (row braced (style style="display" (row (sym text="b" atom="ord")))) (sym text="c" atom="ord")))D"},
      {"\\tiny x", R"D((row (size size=1 (row (sym text="x" atom="ord")))))D"},
      {"\\bf x", R"D((row (font font="mathbf" (row (sym text="x" atom="ord")))))D"},
      {"\\text{\\bf x}",
       R"D((row (textgroup cmd="\\text" (row braced (font font="textnormal" (font font="textbf" (row (text text="x"))))))))D"},
      {"}", "(row (error code=\"extraBrace\" raw=\"}\"))\nerror extraBrace at [0, 1): Unmatched }"},
      {"{&}",
       "(row (row braced (error code=\"misplacedAlignment\" raw=\"&\")))\n"
       "error misplacedAlignment at [1, 2): & is only allowed inside an array or aligned "
       "environment"},
      {"a\\\\b", R"D((row (sym text="a" atom="ord") (newline) (sym text="b" atom="ord")))D"},
      {"a\n\nb",
       "(row (sym text=\"a\" atom=\"ord\") (newline) (sym text=\"b\" atom=\"ord\"))\n"
       "warning paragraphInMath at [1, 3): An empty line (\\par) ends a paragraph, not allowed "
       "in math"},
      {"{a\n\nb}",
       "(row (row braced (sym text=\"a\" atom=\"ord\") (sym text=\"b\" atom=\"ord\")))\n"
       "warning paragraphInMath at [2, 4): An empty line (\\par) ends a paragraph, not allowed "
       "in math"},
      {"$x",
       "(row (row (sym text=\"x\" atom=\"ord\")))\n"
       "error misplacedDollar at [0, 1): $ cannot appear inside math; use \\$ for a dollar sign"},
      {"$$x$$",
       "(row (style style=\"display\" (row (sym text=\"x\" atom=\"ord\"))))\n"
       "warning mathShiftInMath at [0, 1): $$ inside math does nothing here"},
      {"\\end{x}",
       "(row (error code=\"unexpectedEnd\" raw=\"\\\\end\"))\n"
       "error unexpectedEnd at [0, 4): \\end{x} without a matching \\begin"},
      {"\\right)",
       "(row (error code=\"unmatchedRight\" raw=\"\\\\right\"))\n"
       "error unmatchedRight at [0, 6): \\right without \\left"},
      {"\\endgroup",
       "(row (error code=\"unmatchedEndgroup\" raw=\"\\\\endgroup\"))\n"
       "error unmatchedEndgroup at [0, 9): \\endgroup without \\begingroup"},
      {"\\right", R"D((row (incomplete partial="\\right")))D"},
      {"#",
       "(row (error code=\"parameterOutsideMacro\" raw=\"#\"))\n"
       "error parameterOutsideMacro at [0, 1): # is only allowed inside a macro definition; use "
       "\\# for the sign"},
  });
}

// Only the first 32 distinct undefined names of a parse get a hint; a name among them keeps
// its hint when it comes again.
TEST(ParseMathTest, HintsForTheFirstUndefinedNamesOnly) {
  // Builds 40 distinct names by adding two letters to \frac: the first letter cycles through the
  // alphabet and the second moves on after 26 names, so i = 0 gives AA, i = 26 gives AB and i = 39
  // gives NB. Digits would not work, because a control word ends at the first character that is
  // not a letter.
  std::u16string source;
  for (int i = 0; i < 40; ++i)
    source +=
        u"\\frac" +
        std::u16string{static_cast<char16_t>(u'A' + i % 26), static_cast<char16_t>(u'A' + i / 26)} +
        u" ";
  // Repeats the first name, which makes diagnostic number 40 when counting from zero.
  source += u"\\fracAA";
  const MathParseResult result = parseMath(source);
  ASSERT_EQ(result.diagnostics.size(), 41u);
  for (std::size_t i = 0; i < 41; ++i) {
    const std::string message = toUtf8(result.diagnostics[i].message);
    // Indices 0 to 31 are the names within the hint limit, 32 to 39 come too late, and 40 is the
    // repeated name that got its hint earlier.
    EXPECT_EQ(message.find("(did you mean \\frac?)") != std::string::npos, i < 32 || i == 40)
        << message;
  }
}

TEST(ParseMathTest, ImplicitAlignmentReparses) {
  // The & is discovered only after \foo has already been reported, and the whole source is then
  // laid out as aligned. The expected text lists the \foo error once, so nothing reported before
  // the new layout may be carried over. The warning comes first and covers the full source, [0,
  // 8).
  expectCases({
      {"\\foo a&b",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (error "
       "code=\"undefinedControlSequence\" raw=\"\\\\foo\") (sym text=\"a\" atom=\"ord\")) (row "
       "(sym text=\"b\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 8): & outside an environment: the formula is laid out "
       "as \\begin{aligned}…\\end{aligned}\n"
       "error undefinedControlSequence at [0, 4): Undefined control sequence: \\foo (did you "
       "mean \\moo?)"},
  });
}

// A style, colour, size or font switch at the top level leaves the formula at its top level:
// its "&" still makes the aligned layout. Inside braces "&" stays misplaced.
TEST(ParseMathTest, SwitchAtTopLevelKeepsTheImplicitAlignment) {
  // A switch ends with its cell: after \displaystyle f(x) the next & closes the style node, and
  // neither the following cell nor the next row inherits it. In the x\textstyle{\small a} case the
  // braces close before the &, so that & still counts as top level. The last two cases put the &
  // itself inside braces, once with the switch inside them and once outside, and both give
  // misplacedAlignment.
  expectCases({
      {"\\displaystyle f(x) &= x^2 \\\\ g(x) &= x",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (style style=\"display\" (row (sym "
       "text=\"f\" atom=\"ord\") (sym text=\"(\" atom=\"open\") (sym text=\"x\" atom=\"ord\") (sym "
       "text=\")\" atom=\"close\")))) (row (sym text=\"=\" atom=\"rel\") (scripts base:(sym "
       "text=\"x\" atom=\"ord\") sup:(sym text=\"2\" atom=\"ord\")))) (tr (row (sym text=\"g\" "
       "atom=\"ord\") (sym text=\"(\" atom=\"open\") (sym text=\"x\" atom=\"ord\") (sym text=\")\" "
       "atom=\"close\")) (row (sym text=\"=\" atom=\"rel\") (sym text=\"x\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 38): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"\\color{red} a & b",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (color color=#ff0000 (row (sym "
       "text=\"a\" atom=\"ord\")))) (row (sym text=\"b\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 17): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"\\small a & b",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (size size=5 (row (sym text=\"a\" "
       "atom=\"ord\")))) (row (sym text=\"b\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 12): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"\\rm a & b",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (font font=\"mathrm\" (row (sym "
       "text=\"a\" atom=\"ord\")))) (row (sym text=\"b\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 9): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"a \\\\ \\small b & c",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"a\" atom=\"ord\"))) (tr "
       "(row (size size=5 (row (sym text=\"b\" atom=\"ord\")))) (row (sym text=\"c\" "
       "atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 17): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"x\\textstyle{\\small a} & b",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"x\" atom=\"ord\") (style "
       "style=\"text\" (row (row braced (size size=5 (row (sym text=\"a\" atom=\"ord\"))))))) (row "
       "(sym text=\"b\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 25): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"{\\small a & b}",
       "(row (row braced (size size=5 (row (sym text=\"a\" atom=\"ord\") (error "
       "code=\"misplacedAlignment\" raw=\"&\") (sym text=\"b\" atom=\"ord\")))))\n"
       "error misplacedAlignment at [10, 11): & is only allowed inside an array or aligned "
       "environment"},
      {"\\small{a & b}",
       "(row (size size=5 (row (row braced (sym text=\"a\" atom=\"ord\") (error "
       "code=\"misplacedAlignment\" raw=\"&\") (sym text=\"b\" atom=\"ord\")))))\n"
       "error misplacedAlignment at [9, 10): & is only allowed inside an array or aligned "
       "environment"},
  });
}

TEST(ParseMathTest, TextModeRunsAndLigatures) {
  // Ligatures are resolved as the run is read: three hyphens give an em dash, two an en dash, and
  // doubled quote characters give curly quotes. \textquotesingle stays straight even next to an
  // apostrophe, which turns into a curly one. A ^ is kept as a literal character with a warning.
  // Inline math splits the run, and the spaces on both sides stay with the text pieces.
  expectCases({
      {"\\text{--- and --}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="— and –")))))D"},
      {"\\text{``q''}", R"D((row (textgroup cmd="\\text" (row braced (text text="“q”")))))D"},
      {"\\text{\\textquotesingle'}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="'’")))))D"},
      {"\\text{a^b}",
       "(row (textgroup cmd=\"\\\\text\" (row braced (text text=\"a^b\"))))\n"
       "warning scriptInText at [7, 8): ^ is only meaningful in math mode"},
      {"\\text{a $x$ b}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="a ") (row (sym text="x" atom="ord")) (text text=" b")))))D"},
  });
}

TEST(ParseMathTest, StrictModes) {
  // Holds one violation in each direction, a math symbol in text and a text symbol in math, so
  // that each strict setting is checked on both.
  const char* source = "\\text{\\alpha}\\textbackslash";
  MathParserOptions options;
  options.strict = Strict::ignore;
  EXPECT_EQ(
      dumpOf(source, options),
      R"D((row (textgroup cmd="\\text" (row braced (text text="α"))) (sym text="\\" atom="ord" cmd="\\textbackslash")))D");
  // The tree must be the same as under ignore; only the two warnings are added.
  options.strict = Strict::warn;
  EXPECT_EQ(dumpOf(source, options),
            "(row (textgroup cmd=\"\\\\text\" (row braced (text text=\"α\"))) (sym text=\"\\\\\" "
            "atom=\"ord\" cmd=\"\\\\textbackslash\"))\n"
            "warning mathSymbolInText at [6, 12): \\alpha is a math symbol used in text mode\n"
            "warning textSymbolInMath at [13, 27): \\textbackslash is a text symbol used in math "
            "mode");
  options.strict = Strict::error;
  const MathParseResult result = parseMath(fromUtf8(source), options);
  ASSERT_EQ(result.diagnostics.size(), 2u);
  // The strict setting raises the severity of these mode diagnostics; their number stays at two.
  for (const MathDiagnostic& d : result.diagnostics)
    EXPECT_EQ(d.severity, Severity::error);
  // A math command in text mode still runs.
  EXPECT_EQ(dumpOf("\\text{\\frac ab}"),
            "(row (textgroup cmd=\"\\\\text\" (row braced (frac num:(text text=\"a\") "
            "den:(text text=\"b\")))))\n"
            "warning mathCommandInText at [6, 11): \\frac is a math command used in text mode");
  // Errors and fixed warnings stay under ignore.
  options.strict = Strict::ignore;
  EXPECT_EQ(dumpOf("}", options),
            "(row (error code=\"extraBrace\" raw=\"}\"))\nerror extraBrace at [0, 1): Unmatched }");
}

TEST(ParseMathTest, PartialInputAndUnexpectedEnd) {
  // A command name that touches the end of the source may still be growing, so \fra is dumped as
  // partial and not reported as undefined. With a space after it, as in the \fra x case of the
  // hint test, the name is complete and the error appears.
  expectCases({
      {"\\frac", R"D((row (frac num:(incomplete) den:(incomplete))))D"},
      {"\\frac{a",
       R"D((row (frac num:(row braced incomplete (sym text="a" atom="ord")) den:(incomplete))))D"},
      {"\\fra", R"D((row (incomplete partial="\\fra")))D"},
  });
  MathParserOptions complete;
  complete.allowIncomplete = false;
  // Both errors sit at [7, 7), the end of the seven characters. The inner one comes first: the
  // open group is closed before \frac asks for its second argument.
  EXPECT_EQ(
      dumpOf("\\frac{a", complete),
      "(row (frac num:(row braced incomplete (sym text=\"a\" atom=\"ord\")) den:(incomplete)))\n"
      "error unexpectedEnd at [7, 7): Unexpected end of input: expected }\n"
      "error unexpectedEnd at [7, 7): Unexpected end of input: expected an argument for "
      "\\frac");
}

TEST(ParseMathTest, UndefinedCommandsAndHints) {
  // \alpah is suggested \alph, one deletion away, and not the longer \alpha. When no known name is
  // close enough, as for \qwertyuiop, the message ends without a hint.
  expectCases({
      {"\\alpah x",
       "(row (error code=\"undefinedControlSequence\" raw=\"\\\\alpah\") (sym text=\"x\" "
       "atom=\"ord\"))\n"
       "error undefinedControlSequence at [0, 6): Undefined control sequence: \\alpah (did you "
       "mean \\alph?)"},
      // Of the candidates one edit away, the shortest comes first: "\\bra" of the primitive table.
      {"\\fra x",
       "(row (error code=\"undefinedControlSequence\" raw=\"\\\\fra\") (sym text=\"x\" "
       "atom=\"ord\"))\n"
       "error undefinedControlSequence at [0, 4): Undefined control sequence: \\fra (did you "
       "mean \\bra?)"},
      {"\\qwertyuiop x",
       "(row (error code=\"undefinedControlSequence\" raw=\"\\\\qwertyuiop\") (sym text=\"x\" "
       "atom=\"ord\"))\n"
       "error undefinedControlSequence at [0, 11): Undefined control sequence: \\qwertyuiop"},
  });
  // A name met again keeps its hint, and a macro defined or dropped in between is seen.
  const auto hintsOf = [](const std::u16string& source) {
    std::vector<std::string> hints;
    for (const MathDiagnostic& d : parseMath(source, MathParserOptions()).diagnostics)
      hints.push_back(toUtf8(d.message));
    return hints;
  };
  // The body of \x is not checked when it is defined. The undefined \fra inside it is reported at
  // each use, so two uses give two messages.
  EXPECT_EQ(hintsOf(u"\\alpah\\alpah\\def\\x{\\fra}\\x\\x"),
            (std::vector<std::string>{"Undefined control sequence: \\alpah (did you mean \\alph?)",
                                      "Undefined control sequence: \\alpah (did you mean \\alph?)",
                                      "Undefined control sequence: \\fra (did you mean \\bra?)",
                                      "Undefined control sequence: \\fra (did you mean \\bra?)"}));
  // The definition is local to the braces: the name has a close match only between them, and the
  // third message must lose the hint again. A hint remembered from an earlier lookup without
  // regard to macro changes would fail here.
  EXPECT_EQ(hintsOf(u"\\qwertyuiop{\\def\\qwertyuiox{}\\qwertyuiop}\\qwertyuiop"),
            (std::vector<std::string>{
                "Undefined control sequence: \\qwertyuiop",
                "Undefined control sequence: \\qwertyuiop (did you mean \\qwertyuiox?)",
                "Undefined control sequence: \\qwertyuiop"}));
}

// A size argument read from the start of the source.
std::string sizeOf(const std::u16string& source, bool glue, bool bracketed = false) {
  MathParser parser(source, MathParserOptions());
  // Stands in for the command that would ask for the size. Its name appears in the messages, and
  // its empty range at 0 is why the expected errors are all at [0, 0).
  const TexToken command = makeToken(TokenKind::controlWord, u"\\hspace", {0, 0});
  std::optional<TexGlue> size = parser.parseGlueArgument(command, glue, false, bracketed);
  // An absent size prints as none. That alone does not mean an error, since an unfinished or
  // missing optional argument gives none without a diagnostic; errors are appended on their own
  // lines below.
  std::u16string out = size ? toString(size->natural) : u"none";
  // Only a nonzero stretch order is printed, as one digit, so 2pt plus 1fil reads 2.0pt fil1. The
  // amount of stretch is not shown and a mistake in it would go unnoticed here.
  if (size && size->stretchOrder)
    out += u" fil" + std::u16string(1, static_cast<char16_t>(u'0' + size->stretchOrder));
  for (const MathDiagnostic& d : parser.diagnostics())
    out += u"\n" + toString(d);
  return toUtf8(out);
}

TEST(ParseMathTest, SizeArguments) {
  // The second argument allows the stretch part after plus; the plain sizes below are read without
  // it.
  EXPECT_EQ(sizeOf(u"{2pt plus 1fil}", true), "2.0pt fil1");
  EXPECT_EQ(sizeOf(u"{2.5pt}", false), "2.5pt");
  EXPECT_EQ(sizeOf(u"{abc}", false),
            "none\nerror invalidSize at [0, 0): Invalid size 'abc' for \\hspace");
  // Empty braces are an invalid size, not a missing one, so they give an error.
  EXPECT_EQ(sizeOf(u"{}", false),
            "none\nerror invalidSize at [0, 0): Invalid size '' for \\hspace");
  EXPECT_EQ(sizeOf(u"{\\jot}", false), "3.0pt");
  // Works without braces. One inch is 25.4mm or 72.27pt, so 3mm is 3 * 72.27 / 25.4 = 8.53583pt.
  EXPECT_EQ(sizeOf(u"3mm", false), "8.53583pt");
  // An unclosed brace counts as unfinished input under the default options, hence no diagnostic.
  EXPECT_EQ(sizeOf(u"{2pt", false), "none");
  // In bracketed mode anything other than an opening bracket means the optional argument is
  // absent, which is not an error.
  EXPECT_EQ(sizeOf(u"x", false, true), "none");
  EXPECT_EQ(sizeOf(u"[1em]", false, true), "10.0pt");
}

TEST(ParseMathTest, RegisterCommands) {
  // \chardef makes \c a character that works in math and in text; 65 is the code of A. 1114112 is
  // one past the last Unicode code point, 1114111, and such a \c leaves nothing in the tree. In
  // the \mathchardef value, hexadecimal 202B, the leading 2 is the binary class and 2B the code of
  // the plus sign. Assignments to \count and \dimen registers produce no node.
  expectCases({
      {"\\chardef\\c=65 \\c\\text{\\c}",
       "(row (sym text=\"A\" atom=\"ord\") (textgroup cmd=\"\\\\text\" (row braced (text "
       "text=\"A\"))))"},
      {"\\chardef\\c=1114112 \\c x", "(row (sym text=\"x\" atom=\"ord\"))"},
      {"\\mathchardef\\pls=\"202B \\pls", "(row (sym text=\"+\" atom=\"bin\"))"},
      {"\\count3=5 \\dimen2=3pt x", "(row (sym text=\"x\" atom=\"ord\"))"},
  });
}

TEST(ParseMathTest, UserMacrosAndDoubledBackslashes) {
  MathParserOptions options;
  options.macros = {{u"\\pair", u"(#2,#1)"}, {u"\\ab", u"q"}};
  // The arguments are single tokens without braces, x as the first and y as the second, and the
  // body swaps them.
  EXPECT_EQ(dumpOf("\\pair xy", options),
            "(row (sym text=\"(\" atom=\"open\") (sym text=\"y\" atom=\"ord\") (sym text=\",\" "
            "atom=\"punct\") (sym text=\"x\" atom=\"ord\") (sym text=\")\" atom=\"close\"))");
  // A user macro counts as known for the doubled-backslash test.
  EXPECT_EQ(dumpOf("\\\\ab", options),
            "(row (sym text=\"q\" atom=\"ord\"))\n"
            "warning doubledBackslashes at [0, 4): Every backslash is doubled (\\\\frac); read as "
            "single backslashes");
  const MathParseResult mixed = parseMath(u"\\\\sin x + \\cos y");
  // The input also has a command with a single backslash, so it must not be treated as doubled
  // throughout. The check rules out just that outcome and leaves open what else is reported.
  EXPECT_FALSE(mixed.diagnostics.size() == 1 && mixed.diagnostics[0].code == u"doubledBackslashes");
  // With a lookup that knows no names, a doubled backslash before letters is taken as a line break
  // followed by text.
  EXPECT_FALSE(findDoubledBackslashes(u"\\\\zz", [](const std::u16string&) { return false; }));
  // The span covers both backslashes and the name: x is at 0, the backslashes at 1 and 2, and frac
  // at 3 to 6, which gives [1, 7). The pair at the end has no name after it and does not prevent
  // the match.
  EXPECT_EQ(findDoubledBackslashes(u"x\\\\frac{a}{b}\\\\",
                                   [](const std::u16string& n) { return n == u"\\frac"; }),
            (SourceSpan{1, 7}));
  // Default options share one package map.
  EXPECT_EQ(packageMacrosFor(MathParserOptions()).get(),
            packageMacrosFor(MathParserOptions()).get());
}

TEST(ParseMathTest, WithoutThePackageLibraryEveryPackageTableIsEmpty) {
  // Requests an extension and still expects empty tables, so the test passes only in a build where
  // nothing fills them. Adding the package macros to this test binary would break it.
  MathParserOptions options;
  options.extensions.insert(LatexExtension::physics);
  EXPECT_TRUE(packageMacrosFor(options)->empty());
  EXPECT_TRUE(filteredAlwaysOnMacros()->empty());
  // With empty tables a package command is reported like any unknown name.
  EXPECT_NE(dumpOf("\\pqty{x}").find("undefinedControlSequence"), std::string::npos);
}

TEST(ParseMathTest, VerbatimAndInlineMathInText) {
  // The character after \verb is the delimiter, and without a closing one the text runs to the end
  // of the source, by default without an error. The emoji literals are split in two because a hex
  // escape takes in all following hex digits, so the a after \x80 would otherwise become part of
  // the escape. In the last case the $ pair belongs to the inner \text and does not end the math
  // opened by \(.
  expectCases({
      {"\\verb|a b|x", R"D((row (verb text="a b") (sym text="x" atom="ord")))D"},
      {"\\verb*|a b|", R"D((row (verb text="a b" starred)))D"},
      {"\\verb", R"D((row (verb text="")))D"},
      {"\\verb||", R"D((row (verb text="")))D"},
      // The delimiter is one grapheme cluster, also when it takes two code units.
      {"\\verb\xF0\x9F\x98\x80"
       "a b\xF0\x9F\x98\x80",
       R"D((row (verb text="a b")))D"},
      {"\\verb\xF0\x9F\x98\x80"
       "ab",
       R"D((row (verb text="ab")))D"},
      {"\\text{a $x^2$ b}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="a ") (row (scripts )D"
       R"D(base:(sym text="x" atom="ord") sup:(sym text="2" atom="ord"))) (text text=" b")))))D"},
      {"\\text{a \\(x \\text{b $y$}\\) c}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="a ") (row (sym text="x" )D"
       R"D(atom="ord") (textgroup cmd="\\text" (row braced (text text="b ") (row (sym text="y" )D"
       R"D(atom="ord"))))) (text text=" c")))))D"},
  });
  MathParserOptions complete;
  complete.allowIncomplete = false;
  // Once partial input is refused, the unclosed \verb is an error whose range covers the command
  // and its text, [0, 7), not just the end of the source. The text read so far is kept.
  expectCases({{"\\verb+x",
                "(row (verb text=\"x\"))\nerror unexpectedEnd at [0, 7): Unexpected end of input: "
                "expected the closing delimiter of \\verb"}},
              complete);
}

}  // namespace
}  // namespace karvex
