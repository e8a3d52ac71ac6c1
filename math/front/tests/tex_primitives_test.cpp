/*
 * Checks how TeX primitives expand by feeding short UTF-16 sources through the expander and
 * comparing the resulting text and reported diagnostics. Most tests are tables run by one shared
 * helper, which expands each source by itself. Tests that need macro scopes, register values or
 * raw store entries build a fixture instead, push scopes before running it, and read its store
 * afterwards. A few call the formatting, overflow and token helpers directly. Many inputs break
 * off in the middle of a command; those cases pin down what is left in the output and whether
 * anything is reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/tests/tex_primitives_test_util.h"
#include "math/front/tex_control_sequences.h"
#include "math/front/tex_counters.h"
#include "math/front/tex_register_arithmetic.h"

namespace karvex {
namespace {

// One table row. Both results are compared in full, so a row fails on a missing diagnostic as well
// as on an extra one.
struct Case {
  std::u16string input;
  std::u16string output;
  // Entries have the form "kind: message" and must appear in the order reported. Leaving the field
  // out asserts that the input reports nothing, which matters for the rows with incomplete input.
  std::vector<std::u16string> diagnostics = {};
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The row's
// source is attached to the failure, since the line number reported is the same for the whole
// table.
void runCases(const std::vector<Case>& cases, Mode mode = Mode::math) {
  for (const Case& c : cases) {
    const Expanded e = expandWithPrimitives(c.input, mode);
    EXPECT_EQ(e.text, c.output) << toUtf8(c.input);
    EXPECT_EQ(e.diagnostics, c.diagnostics) << toUtf8(c.input);
  }
}

TEST(TexDefinitionsTest, DefinitionsLetAndGlobal) {
  runCases({
      {u"\\def\\x#1#2{(#2,#1)}\\x ab", u"(b,a)"},
      {u"\\def\\x#1.#2\\end{<#1|#2>}\\x ab.c\\end", u"<ab|c>"},
      {u"\\def\\x#1#{[#1]}\\x a{b}", u"[a]{b}"},
      {u"\\def\\x#2{}",
       u"{}",
       {u"invalidDefinition: Parameters of \\x must be numbered 1, 2, \u2026"}},
      {u"\\def x", u"x", {u"invalidDefinition: Expected a control sequence after \\def"}},
      {u"\\let 5", u"5", {u"invalidDefinition: Expected a control sequence after \\let"}},
      {u"\\def\\x{ab", u""},
      {u"\\def\\x#1", u""},
      {u"\\let\\a=b\\ifx\\a b yes\\fi", u" yes"},
      {u"\\def\\b{B}\\let\\a = \\b\\ifx\\a\\b T\\fi\\let\\c\\b\\c", u"TB"},
      {u"\\let~ = x\\ifx~x T\\fi", u" T"},
      {u"\\let\\a\\frac\\ifx\\a\\frac T\\fi\\a", u"T\\frac"},
      {u"\\let\\w\\arraycolsep\\the\\w", u"5.0pt"},
      {u"\\global\\long\\protected\\def\\x{y}\\x", u"y"},
      {u"\\global\\let\\x=y\\x\\global\\edef\\z{\\x}\\z", u"yy"},
      {u"\\global x",
       u"x",
       {u"invalidGlobal: \\global must be followed by \\def, \\edef or \\let"}},
      {u"\\global\\de", u""},
      {u"\\global\\show\\x", u""},
      {u"\\def\\foo{F}\\def\\bar{B}\\futurelet\\n\\foo\\bar\\ifx\\n\\bar T\\fi", u"FBT"},
      {u"\\message{anything}\\errmessage{x}\\show\\x z", u"z"},
      {u"\\def\\y{Y}\\edef\\x{\\unexpanded{\\y}\\def\\z{Q}\\z}\\def\\y{Z}\\x", u"ZQ"},
      {u"\\def\\a{A}\\edef\\x{\\a\\a}\\def\\a{B}\\x", u"AA"},
      {u"\\unexpanded{\\a}", u"\\a"},
  });
}

TEST(TexDefinitionsTest, GlobalScopingAndRegisterAliases) {
  // Mixes local and global changes of the same sort, so each global result has a local
  // counterpart: \gdef against \def, and \global\advance on count 1 against a plain \advance on
  // count 2.
  PrimitiveFixture f(
      u"\\def\\l{L}\\gdef\\g{G}\\let\\w\\arraycolsep\\global\\advance\\count1 by 2 "
      u"\\advance\\count2 by 5 \\global\\dimen3=4pt\\skip4=1pt");
  // Two levels rather than one, so a global change has to reach past the directly enclosing scope
  // to survive both pops below.
  f.store.pushMacroScope();
  f.store.pushMacroScope();
  const Expanded e = f.run();
  // \dimen3=4pt after \global is an assignment; \skip4 alone is left to the parser.
  EXPECT_EQ(e.text, u"\\skip4=1pt");
  // The scopes must be closed before the checks; with them still open, the local \l and count 2
  // would be visible too.
  f.store.popMacroScope();
  f.store.popMacroScope();
  EXPECT_EQ(f.store.lookupMacro(u"\\l"), nullptr);
  EXPECT_NE(f.store.lookupMacro(u"\\g"), nullptr);
  // The alias \w was made by a \let without \global, yet it is expected to outlive both scopes.
  // Unlike the macro \l, a register alias is not undone with its scope, and it resolves to the
  // name of the register it stands for.
  ASSERT_TRUE(f.store.findRegister(u"\\w").has_value());
  EXPECT_EQ(f.store.findRegister(u"\\w")->name, u"arraycolsep");
  // For a count register this conversion gives the plain integer, so the expected 2 is the amount
  // advanced, not a length.
  EXPECT_EQ(quantityToScaledPoints(f.store.registerValue(registerByNumber(u"\\count", 1))), 2);
  EXPECT_EQ(quantityToScaledPoints(f.store.registerValue(registerByNumber(u"\\count", 2))), 0);
  EXPECT_EQ(toDimension(f.store.registerValue(registerByNumber(u"\\dimen", 3))).pt, 4);
}

TEST(TexRegisterArithmeticTest, ArithmeticTable) {
  // Integer division drops the fraction toward zero: 7/2 is 3 and -7/2 is -3. An operation that
  // overflows leaves the register as it was: 1 + 2147483647 keeps 1, and 1pt times 20000 keeps
  // 1.0pt, while .5pt times 20000 is 10000.0pt and fits. The word "by" is optional and matched in
  // either case, so 2, 3 and 4 add up to 9. A dimension stops before "plus", which then remains as
  // text, whereas a skip reads on through the stretch.
  runCases({
      {u"\\advance\\count0 by 7 \\divide\\count0 by 2 \\the\\count0", u"3"},
      {u"\\advance\\count0 by -7 \\divide\\count0 by 2 \\the\\count0", u"-3"},
      {u"\\advance\\dimen0 by 1pt \\divide\\dimen0 by 3 \\the\\dimen0", u"0.33333pt"},
      {u"\\advance\\count0 1 \\advance\\count0 by 2147483647 \\the\\count0",
       u"1",
       {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\advance\\count0 by 2147483647 \\the\\count0", u"2147483647"},
      {u"\\advance\\dimen0 by 1pt \\multiply\\dimen0 by 20000 \\the\\dimen0",
       u"1.0pt",
       {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\advance\\dimen0 by .5pt \\multiply\\dimen0 by 20000 \\the\\dimen0", u"10000.0pt"},
      {u"\\advance\\skip0 by 1pt plus 1fil\\relax\\the\\skip0", u"\\relax1.0pt plus 1.0fil"},
      {u"\\advance\\dimen0 by 1pt plus 1fil \\the\\dimen0", u"plus 1fil 1.0pt"},
      {u"\\advance\\count0 By 2 \\advance\\count0 BY 3 \\advance\\count0 4 \\the\\count0", u"9"},
      {u"\\advance x", u"x", {u"invalidRegister: You can't use x after \\advance"}},
      {u"\\advance\\cou", u"\\cou"},
      {u"\\advance", u""},
      {u"\\advance\\count", u""},
      {u"\\divide\\count0 by 0", u"", {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\advance\\jot by 1pt \\the\\jot", u"4.0pt"},
      {u"\\multiply\\medmuskip by 2 \\the\\medmuskip", u"8.0mu plus 4.0mu minus 8.0mu"},
      {u"\\def\\after{A}\\afterassignment\\after\\advance\\count0 by 1 x", u"Ax"},
  });
}

// A number scan expands what it reads ahead (macros, conditionals, \the) but stops in front
// of an assignment, a definition or another command, which runs afterwards.
TEST(TexRegisterArithmeticTest, ScanLookAheadStopsAtCommands) {
  // Timing decides these results. In "by 2\ifnum\count0=2" the conditional is expanded while the
  // number is still being read, before count 0 changes, so it compares 0 with 2 and picks n. In
  // "by 1\the\count0" the 0 produced by \the joins the digits, making the amount 10, and nothing
  // is left to print. By contrast \let ends the number, so the later \the prints the updated 1
  // after the literal 2.
  runCases({
      {u"\\advance\\count0 by 5\\advance\\count0 by 1 \\the\\count0", u"6"},
      {u"\\advance\\count0 by 1\\advance\\count0 by 1 \\the\\count0", u"2"},
      {u"\\advance\\dimen0 by 1pt\\advance\\dimen0 by 2pt\\multiply\\dimen0 by 2 \\the\\dimen0",
       u"6.0pt"},
      {u"\\advance\\count0 by 2\\ifnum\\count0=2 y\\else n\\fi", u"n"},
      {u"\\advance\\count0 by 1\\let\\a=b2\\the\\count0", u"21"},
      {u"\\let\\adv\\advance\\adv\\count0 by 1\\adv\\count0 by 1 \\the\\count0", u"2"},
      {u"\\advance\\count0 by 4\\setcounter{equation}{2}\\the\\count0\\relax\\arabic{equation}",
       u"4\\relax2"},
      // Expanding commands go on feeding the digits.
      {u"\\def\\n{3}\\advance\\count0 by 1\\n\\relax\\the\\count0", u"\\relax13"},
      {u"\\advance\\count0 by 1\\the\\count0", u""},
  });
}

TEST(TexRegisterArithmeticTest, LocalAndGlobalChanges) {
  // The two advances differ only in \global. After the scope is popped count 0 is back at 0 and
  // count 1 keeps its 1.
  PrimitiveFixture f(u"\\advance\\count0 by 1 \\global\\advance\\count1 by 1 ");
  f.store.pushMacroScope();
  f.run();
  f.store.popMacroScope();
  EXPECT_EQ(quantityToScaledPoints(f.store.registerValue(registerByNumber(u"\\count", 0))), 0);
  EXPECT_EQ(quantityToScaledPoints(f.store.registerValue(registerByNumber(u"\\count", 1))), 1);
}

// The integer range is symmetric: -2147483648 counts as overflow although it would fit in 32 bits.
TEST(TexRegisterArithmeticTest, OverflowLimits) {
  EXPECT_FALSE(isArithmeticOverflow(std::int64_t{2147483647}));
  EXPECT_FALSE(isArithmeticOverflow(std::int64_t{-2147483647}));
  EXPECT_TRUE(isArithmeticOverflow(std::int64_t{-2147483648LL}));
  TexDimension d;
  d.pt = 16383.99;
  EXPECT_FALSE(isArithmeticOverflow(d));
  d.pt = 6384;
  // The limit applies to the sum of the units, not to each one: with 1em worth 10pt, 6384 + 1000 *
  // 10 = 16384, which is just over, while 16383.99 passes.
  d.em = 1000;  // 16384pt in total
  EXPECT_TRUE(isArithmeticOverflow(d));
  TexGlue g;
  // Stretch is not held to the dimension limit; even 1e9 is accepted.
  g.stretch = 1e9;
  EXPECT_FALSE(isArithmeticOverflow(g));
}

TEST(TexControlSequencesTest, NumberFormatting) {
  // At most five decimals are printed, trailing zeros are dropped, and one decimal is kept even
  // for whole numbers. Ties round away from zero on both sides: 0.015625 gives 0.01563 and
  // -0.015625 gives -0.01563. A value that rounds to zero loses its minus sign, and a carry may
  // lengthen the integer part, as in 99999.999995 becoming 100000.0.
  const std::pair<double, std::u16string> cases[] = {{1.5, u"1.5"},
                                                     {2, u"2.0"},
                                                     {0.333333, u"0.33333"},
                                                     {-0.000001, u"0.0"},
                                                     {-0.000004, u"0.0"},
                                                     {0.015625, u"0.01563"},
                                                     {-0.015625, u"-0.01563"},
                                                     {0.000005, u"0.00001"},
                                                     {2.5e-6, u"0.0"},
                                                     {16383.99999, u"16383.99999"},
                                                     {99999.999995, u"100000.0"},
                                                     {-3, u"-3.0"},
                                                     {1.0 / 3, u"0.33333"},
                                                     {2.0 / 3, u"0.66667"},
                                                     {0.1, u"0.1"}};
  for (const auto& [x, text] : cases)
    EXPECT_EQ(formatTexNumber(x), text) << x;
}

// A let to a control sequence without a macro definition means what that one means.
TEST(TexConditionalsTest, IfxSeesThroughLetsToUndefinedMacros) {
  // Two undefined names compare equal, also when one is reached through a \let, but neither equals
  // \relax. Only an explicit \let to \relax, directly or through a second alias, makes that
  // comparison true.
  runCases({
      {u"\\let\\foo\\relax\\ifx\\foo\\relax T\\fi", u"T"},
      {u"\\ifx\\foo\\relax T\\else F\\fi", u"F"},
      {u"\\let\\a\\alpha\\ifx\\a\\alpha T\\fi\\ifx\\a\\relax U\\fi", u"T"},
      {u"\\let\\a\\undefa\\ifx\\a\\undefb T\\fi\\ifx\\a\\relax U\\fi", u"T"},
      {u"\\let\\a\\relax\\let\\b\\a\\ifx\\b\\relax T\\fi", u"T"},
  });
}

// A division by zero in a complete expression is reported also at the very end of the input.
TEST(TexNumberScannerTest, OverflowOfACompleteExpressionAtTheEnd) {
  // A division by zero yields its dividend, and the calculation goes on: 7/0 is 7, (1+7/0)*2 is
  // (1+7)*2 = 16, and 2 times the nested 7/0 is 14. The closing \relax is what makes an expression
  // complete and its error reportable.
  runCases({
      {u"\\the\\numexpr 7/0\\relax", u"7", {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\the\\numexpr 7/0\\relax x", u"7x", {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\the\\numexpr (1+7/0)*2\\relax", u"16", {u"arithmeticOverflow: Arithmetic overflow"}},
      {u"\\the\\numexpr 2*\\numexpr 7/0\\relax\\relax",
       u"14",
       {u"arithmeticOverflow: Arithmetic overflow"}},
      // Still being typed: nothing yet.
      {u"\\the\\numexpr 7/0", u"7"},
  });
}

TEST(TexControlSequencesTest, ControlSequenceTable) {
  // In the \loop row count 0 reaches 1 and 2, printing x each time, and stops at 3, leaving a
  // \relax behind. \csname gives an undefined name the meaning of \relax, so \foo prints as \relax
  // and then passes \ifx. When \relax interrupts \csname ab, the name is closed there: the output
  // has one \relax for \ab and one for the interrupting token, and the later \endcsname is
  // reported as extra.
  runCases({
      {u"\\the\\textwidth", u"345.0pt"},
      {u"\\the\\count 3", u"0"},
      {u"\\the\\medmuskip", u"4.0mu plus 2.0mu minus 4.0mu"},
      {u"\\the\\fill", u"0.0pt plus 1.0fill"},
      {u"\\the\\smallskipamount", u"3.0pt plus 1.0pt minus 1.0pt"},
      {u"\\the\\numexpr 2*3\\relax", u"6"},
      {u"\\the\\dimexpr 1pt*3\\relax", u"3.0pt"},
      {u"\\the\\c@page", u"1"},
      {u"\\the x", u"x", {u"invalidThe: You can't use x after \\the"}},
      {u"\\the", u""},
      {u"\\the\\textwi", u"\\textwi"},  // still being typed
      {u"\\showthe\\jot", u"3.0pt"},
      {u"\\number 007", u"7"},
      {u"\\number\\count0 x", u"0x"},
      {u"\\romannumeral 1984", u"mcmlxxxiv"},
      {u"a\\romannumeral 0 b", u"ab"},
      {u"\\uppercase{a\\alpha b}", u"A\\alpha B"},
      {u"\\lowercase{\u00c4B}", u"\u00e4b"},
      {u"\\MakeUppercase{x{y}}", u"X{Y}"},
      {u"\\string\\{", u"\\{"},
      {u"\\string\\alpha", u"\\alpha"},
      {u"\\detokenize{\\frac12}", u"\\frac 12"},
      {u"\\csname alpha\\endcsname", u"\\alpha"},
      {u"\\csname foo\\endcsname\\ifx\\foo\\relax T\\fi", u"\\relax T"},
      {u"\\csname ab\\relax cd\\endcsname",
       u"\\relax\\relax cd",
       {u"missingEndcsname: Missing \\endcsname inserted", u"extraEndcsname: Extra \\endcsname"}},
      {u"\\endcsname", u"", {u"extraEndcsname: Extra \\endcsname"}},
      {u"\\csname ab", u""},
      {u"\\csname ab\\cd", u""},
      {u"\\ifcsname alpha\\endcsname T\\fi\\ifcsname zzz\\endcsname U\\fi", u"T"},
      {u"\\ignorespaces   x", u"x"},
      {u"\\aftergroup\\x y", u"y"},
      {u"\\long\\outer x", u"x"},
      {u"\\loop\\advance\\count0 by 1 \\ifnum\\count0<3 x\\repeat", u"xx\\relax"},
      {u"\\mathpalette\\f{x}",
       u"\\mathchoice{\\f\\displaystyle{x}}{\\f\\textstyle{x}}"
       u"{\\f\\scriptstyle{x}}{\\f\\scriptscriptstyle{x}}"},
  });
}

TEST(TexControlSequencesTest, GeneratedTokens) {
  // The letter outside the basic plane takes two UTF-16 units but must become one token, so the
  // source gives five tokens. The brace and the backslash are marked noExpand because they are
  // characters to print here, not syntax; the letter a needs no mark. Each token takes over the
  // span passed in, not a position within the text.
  const TokenList tokens = textToTokens(u"a {\\\U0001D400", SourceSpan{3, 7});
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1].kind, TokenKind::space);
  EXPECT_TRUE(tokens[2].noExpand);
  EXPECT_TRUE(tokens[3].noExpand);
  EXPECT_FALSE(tokens[0].noExpand);
  EXPECT_EQ(tokens[4].text, u"\U0001D400");
  for (const TexToken& t : tokens)
    EXPECT_EQ(t.span, (SourceSpan{3, 7}));
  EXPECT_EQ(toRomanLower(0), u"");
  EXPECT_EQ(toRomanLower(4), u"iv");
  // The length is capped: 1000000 written out in full would need 1000 times the letter m, but only
  // 100 characters come back.
  EXPECT_EQ(toRomanLower(1000000).size(), 100u);
}

TEST(TexConditionalsTest, ConditionalTable) {
  runCases({
      {u"\\ifnum 1<2 a\\else b\\fi", u"a"},
      {u"\\ifnum 3<2 a\\else b\\fi", u"b"},
      {u"\\ifnum 3>2 a\\fi\\ifnum 2=2 b\\fi", u"ab"},
      {u"\\ifnum 1 2 a\\fi", u"", {u"missingRelation: Missing = inserted for \\ifnum"}},
      {u"\\ifnum 1", u""},
      {u"\\ifdim 1pt=1.00001pt T\\fi", u"T"},
      {u"\\ifdim 1pt<1.00001pt T\\fi", u""},
      {u"\\ifdim 1pt<1.0001pt T\\fi", u"T"},
      {u"\\ifdim 1.0001pt>1pt T\\fi\\ifdim 1.00001pt>1pt U\\fi", u"T"},
      {u"\\ifdim 1em=10pt T\\fi", u"T"},
      {u"\\iffalse\\iftrue a\\else b\\fi c\\else d\\fi", u"d"},
      {u"\\iffalse\\ifcase 1 a\\or b\\else c\\fi\\or x\\else y\\fi", u"y"},
      {u"\\def\\f{\\fi}\\iffalse\\f a\\fi b", u"b"},
      {u"\\let\\myif\\iftrue\\iffalse\\myif a\\fi b\\else c\\fi", u"c"},
      {u"\\ifcase 2 a\\or b\\or c\\else d\\fi", u"c"},
      {u"\\ifcase 0 a\\or b\\fi", u"a"},
      {u"\\ifcase 5 a\\or b\\else d\\fi", u"d"},
      {u"\\ifcase -1 a\\or b\\else d\\fi", u"d"},
      {u"\\ifcase 5 a\\or b\\fi", u""},
      {u"\\fi", u"", {u"extraFi: Extra \\fi"}},
      {u"\\or", u"", {u"extraElse: Extra \\or"}},
      {u"\\else", u"", {u"extraElse: Extra \\else"}},
      {u"\\iftrue a\\fi\\fi", u"a", {u"extraFi: Extra \\fi"}},
      {u"\\iftrue a", u"a"},
      {u"\\iffalse a", u""},
      {u"\\newif\\iffoo\\footrue\\iffoo yes\\fi\\foofalse\\iffoo no\\fi", u"yes"},
      {u"\\newif\\iffoo\\iffalse\\iffoo\\fi x\\fi y", u"y"},
      {u"\\newif\\foo x", u"x", {u"invalidDefinition: \\newif needs a name starting with \\if"}},
      {u"\\unless\\ifx aa x\\fi", u""},
      {u"\\unless\\ifnum 1>2 x\\fi", u"x"},
      {u"\\unless\\relax",
       u"\\relax",
       {u"invalidUnless: \\unless must be followed by a conditional"}},
      {u"\\unless\\ifcase 1 a\\or b\\fi",
       u"b",
       {u"invalidUnless: \\unless must be followed by a conditional"}},
      {u"\\ifx\\undefa\\undefb T\\fi", u"T"},
      {u"\\ifx ab T\\fi\\ifx aa U\\fi", u" U"},
      {u"\\def\\p{x}\\def\\q{x}\\def\\r{y}\\ifx\\p\\q T\\fi\\ifx\\p\\r U\\fi", u"T"},
      {u"\\ifx\\bgroupx{T\\fi", u""},
      {u"\\ifx\\relax\\relax T\\fi\\ifx\\relax\\frac U\\fi", u"T"},
      {u"\\ifx\\jot\\jot T\\fi\\ifx\\jot\\arraycolsep U\\fi", u"T"},
      {u"\\ifcat ab T\\fi\\ifcat a1 U\\fi\\if\\undefa\\undefb V\\fi", u" TV"},
      {u"\\ifcat\\relax\\frac T\\fi\\ifcat {} U\\fi\\ifcat ^_ V\\fi", u"T"},
      {u"\\if ab T\\fi\\if aa U\\fi\\if a\\relax V\\fi", u" U"},
      {u"\\ifvoid 3 x\\fi\\ifvmode y\\fi\\ifinner z\\fi\\ifmmode m\\fi\\ifhmode h\\fi", u"xm"},
      {u"\\ifodd 3 a\\fi\\ifodd 4 b\\fi\\ifodd -5 c\\fi", u"ac"},
      {u"\\ifdefined\\jot a\\fi\\ifdefined\\zzz b\\fi\\ifdefined x c\\fi\\ifdefined\\relax d\\fi",
       u"a cd"},
  });
  // Text mode for the mode tests.
  runCases({{u"\\ifmmode m\\fi\\ifhmode h\\fi", u"h"}}, Mode::text);
}

// Skipping must keep a depth count instead of calling itself per level, as 50000 nested calls
// could exhaust the stack. The y appears only if each \iftrue is paired with its \fi, so that the
// \else is seen as belonging to the outer \iffalse.
TEST(TexConditionalsTest, DeepSkippingIsIterative) {
  std::u16string source = u"\\iffalse";
  for (int i = 0; i < 50000; ++i)
    source += u"\\iftrue";
  for (int i = 0; i < 50000; ++i)
    source += u"\\fi";
  source += u"\\else y\\fi z";
  EXPECT_EQ(expandWithPrimitives(source).text, u"yz");
}

TEST(TexCountersTest, CounterTable) {
  // Stepping a counter clears its dependents through the chain: after \stepcounter{section} both
  // subsection and paragraph read 0. Numbers outside a style's range print nothing, such as 27 for
  // \alph, 0 for \roman and 10 for \fnsymbol, while 26 still gives Z. An invalid value keeps its
  // readable start, so {3x} stores 3 and is reported. The \numberwithin result 0.31.0 is two
  // outputs in a row, 0.3 and then 1.0 after the section step.
  runCases({
      {u"\\stepcounter{section}\\arabic{section}", u"1"},
      {u"\\stepcounter{subsection}\\stepcounter{paragraph}\\stepcounter{section}"
       u"\\arabic{section}.\\arabic{subsection}.\\arabic{paragraph}",
       u"1.0.0"},
      {u"\\newcounter{thm}[section]\\setcounter{thm}{4}\\arabic{thm}\\stepcounter{section}"
       u"\\arabic{thm}\\thethm",
       u"400"},
      {u"\\setcounter{equation}{5}\\theequation", u"5"},
      {u"\\setcounter{page}{3}\\addtocounter{page}{-5}\\arabic{page}", u"-2"},
      {u"\\roman{page}|\\setcounter{page}{0}\\roman{page}|\\setcounter{page}{27}\\alph{page}|"
       u"\\setcounter{page}{26}\\Alph{page}|\\setcounter{page}{1994}\\Roman{page}|"
       u"\\setcounter{page}{10}\\fnsymbol{page}|\\setcounter{page}{2}\\fnsymbol{page}",
       u"i|||Z|MCMXCIV||\\dagger"},
      {u"\\addtocounter{nope}{1}\\stepcounter{}",
       u"",
       {u"undefinedCounter: No counter 'nope' defined"}},
      {u"\\value{nope}\\arabic{nope}",
       u"0",
       {u"undefinedCounter: No counter 'nope' defined",
        u"undefinedCounter: No counter 'nope' defined"}},
      {u"\\numberwithin{equation}{section}\\setcounter{equation}{3}\\theequation"
       u"\\stepcounter{section}\\theequation",
       u"0.31.0"},
      {u"\\numberwithin[\\roman]{equation}{section}\\setcounter{equation}{4}\\theequation",
       u"0.iv"},
      {u"\\setcounter{page}{3x}\\arabic{page}", u"3", {u"invalidSize: Invalid value '3x'"}},
      {u"\\value{page}", u"\\c@page"},
      {u"\\the\\value{page}", u"1"},
      {u"\\newcounter{section}", u"", {u"redefinition: Counter 'section' already defined"}},
      {u"\\setcounter{page}", u""},
      {u"\\stepcounter{enumi}\\theenumi\\stepcounter{enumii}\\theenumii", u"1a"},
      {u"\\setcounter{section}{2}\\setcounter{subsection}{3}\\thesubsection", u"2.3"},
  });
  // The same symbol comes out as the character itself in text mode, where the math table expects
  // the command \dagger.
  runCases({{u"\\setcounter{page}{2}\\fnsymbol{page}", u"\u2020"}}, Mode::text);
}

// Both setting the equation counter and tying it to a section must leave an eqUser entry in the
// store; only its presence is checked, not its value.
TEST(TexCountersTest, EquationCounterMarksUserNumbering) {
  PrimitiveFixture f(u"\\setcounter{equation}{5}");
  f.run();
  ASSERT_NE(f.store.lookupRawRegister(u"eqUser"), nullptr);
  PrimitiveFixture g(u"\\numberwithin{equation}{section}");
  g.run();
  ASSERT_NE(g.store.lookupRawRegister(u"eqUser"), nullptr);
}

TEST(TexCountersTest, ResetChainsAreBounded) {
  // A chain of 20 counters, each reset by the one before it.
  std::u16string source = u"\\newcounter{c0}";
  for (int i = 1; i <= 20; ++i) {
    // Copying the chars one by one into a UTF-16 string is correct here because decimal digits are
    // ASCII.
    const std::string n = std::to_string(i);
    const std::string p = std::to_string(i - 1);
    source += u"\\newcounter{c" + std::u16string(n.begin(), n.end()) + u"}[c" +
              std::u16string(p.begin(), p.end()) + u"]";
  }
  // Gives the dependents a value other than 0, so that a reset can be told from a counter never
  // touched.
  for (int i = 1; i <= 20; ++i) {
    const std::string n = std::to_string(i);
    source += u"\\setcounter{c" + std::u16string(n.begin(), n.end()) + u"}{7}";
  }
  // Stepping c0 resets along the chain up to c17, which prints 0; c18 lies past the bound and
  // keeps its 7.
  source += u"\\stepcounter{c0}\\arabic{c17}\\arabic{c18}";
  EXPECT_EQ(expandWithPrimitives(source).text, u"07");

  // Twelve counters resetting each other: stepping one must not walk every path.
  PrimitiveFixture f(u"\\stepcounter{k0}\\arabic{k5}");
  // The scope is opened before the counters are put into the store by hand, since the source
  // itself declares none of them.
  f.store.pushMacroScope();
  MacroStore& store = f.store;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    const std::u16string name = u"k" + std::u16string(n.begin(), n.end());
    // A counter needs two entries: the register description under "b" plus its control sequence
    // \c@name, and the value under "v" plus the register name c@name. The name inside the
    // description must match the one in the value key.
    store.setStoreValue(u"b\\c@" + name, TexRegister{RegisterKind::count, u"c@" + name, {}}, true);
    // Starts at 3 so that the final 0 for k5 proves it was reset.
    store.setStoreValue(u"vc@" + name, std::int64_t{3}, true);
  }
  // Links each counter with each one, itself included, which makes 144 links. Following every
  // route from k0 without repeating a counter would already mean 11! (39916800) complete routes,
  // so the reset has to avoid walking them all. The order of the two arguments does not matter, as
  // both directions are added.
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      const std::string a = std::to_string(i);
      const std::string b = std::to_string(j);
      addCounterReset(store, u"k" + std::u16string(a.begin(), a.end()),
                      u"k" + std::u16string(b.begin(), b.end()));
    }
  }
  EXPECT_EQ(f.run().text, u"0");
}

TEST(TexLengthsTest, LengthTable) {
  // Text is not really measured: the width is 5pt per letter, so abc is 15.0pt, a_b is 10.0pt and
  // \alpha adds nothing, while height and depth are fixed at 7pt and 2pt and the total is their
  // sum. Defining a length twice is reported, but repeating \newcount for the same name is not. A
  // value with trailing text, such as {2pt x}, is stored as 2pt and reported.
  runCases({
      {u"\\newlength\\mylen\\setlength\\mylen{2pt plus 1fil}\\the\\mylen", u"2.0pt plus 1.0fil"},
      {u"\\newlength\\mylen\\setlength\\mylen{2pt}\\addtolength\\mylen{3pt}\\the\\mylen", u"5.0pt"},
      {u"\\setlength\\undefinedname{1pt}",
       u"",
       {u"undefinedLength: \\undefinedname is not a length; define it with \\newlength"}},
      {u"\\newlength\\mylen\\setlength\\mylen{2pt x}\\the\\mylen",
       u"2.0pt",
       {u"invalidSize: Invalid value '2pt x'"}},
      {u"\\newlength\\mylen\\settowidth\\mylen{abc}\\the\\mylen|"
       u"\\settowidth\\mylen{a_b}\\the\\mylen|\\settowidth\\mylen{\\alpha}\\the\\mylen|"
       u"\\settoheight\\mylen{anything}\\the\\mylen|\\settodepth\\mylen{x}\\the\\mylen|"
       u"\\settototalheight\\mylen{x}\\the\\mylen",
       u"15.0pt|10.0pt|0.0pt|7.0pt|2.0pt|9.0pt"},
      {u"\\settowidth\\nolen{abc}", u""},
      {u"\\chardef\\x=65 \\the\\x|\\countdef\\c=3 \\advance\\c by 5 \\the\\count3", u"65|5"},
      {u"\\dimendef\\d 2 \\advance\\d by 2pt \\the\\dimen2", u"2.0pt"},
      {u"\\catcode`\\@=11 x", u"x"},
      {u"\\newlength\\mylen\\newlength\\mylen\\newcount\\foo\\newcount\\foo",
       u"",
       {u"redefinition: \\mylen is already defined"}},
      {u"\\newlength\\arraycolsep", u"", {u"redefinition: \\arraycolsep is already defined"}},
      {u"\\newdimen\\d\\setlength\\d{1in}\\the\\d", u"72.27pt"},
      {u"\\newmuskip\\m\\setlength\\m{3mu plus 1mu}\\the\\m", u"3.0mu plus 1.0mu"},
      {u"\\newtoks\\t\\the\\t x", u"x"},
      {u"\\newlength\\mylen\\setlength\\mylen{\\stretch{2}}\\the\\mylen", u"0.0pt plus 2.0fill"},
      {u"\\newskip\\s\\setlength\\s{1pt\\@plus 2pt\\@minus 3pt}\\the\\s",
       u"1.0pt plus 2.0pt minus 3.0pt"},
      {u"\\setlength\\jot", u""},
  });
}

TEST(TexLengthsTest, LengthsObeyGrouping) {
  PrimitiveFixture f(u"\\newlength\\mylen\\setlength\\mylen{1cm}");
  f.store.pushMacroScope();
  f.run();
  // Kept as a copy of the lookup result, because it is used again after the scope is popped to
  // read the value then in force.
  const auto reg = f.store.findRegister(u"\\mylen");
  ASSERT_TRUE(reg.has_value());
  // 1cm is about 28.45pt; the loose bound avoids comparing floating-point values exactly.
  EXPECT_GT(toDimension(f.store.registerValue(*reg)).pt, 28);
  f.store.popMacroScope();
  // The register itself is global; its value was local.
  ASSERT_TRUE(f.store.findRegister(u"\\mylen").has_value());
  EXPECT_EQ(toDimension(f.store.registerValue(*reg)).pt, 0);
}

TEST(TexDocumentCommandsTest, DocumentCommandTable) {
  // Embellishments are assigned by their place in the specification, not in the input: with e{^_},
  // \k_a^b gives #1 = b and #2 = a. A repeated one is not taken, so the second ^b stays as text.
  // Delimited arguments balance their delimiters, which is why (1,(2)) yields 1,(2). Redefinition
  // through New, or Renew of an unknown name, is reported but still takes effect; Provide silently
  // keeps what exists. A missing required argument becomes -NoValue- and is reported.
  runCases({
      {u"\\NewDocumentCommand\\f{s o m}{\\IfBooleanTF{#1}{A}{B}\\IfValueTF{#2}{[#2]}{}#3}"
       u"\\f*[x]{y}|\\f{y}",
       u"A[x]y|By"},
      {u"\\NewDocumentCommand\\g{O{1} m}{#1/#2}\\g{a}|\\g[2]{a}", u"1/a|2/a"},
      {u"\\NewDocumentCommand\\h{d() m}{<#1>#2}\\h(1,(2)){x}|\\h{x}", u"<1,(2)>x|<-NoValue->x"},
      {u"\\NewDocumentCommand\\k{e{^_}}{<#1,#2>}\\k_a^b|\\k^a^b", u"<b,a>|<a,-NoValue->^b"},
      {u"\\NewDocumentCommand\\e{E{^_}{{A}{B}}}{<#1,#2>}\\e^x", u"<x,B>"},
      {u"\\NewDocumentCommand\\v{v}{<#1>}\\v|a\\b c|", u"<a\\b c>"},
      {u"\\NewDocumentCommand\\q{t+ m}{\\IfBooleanTF{#1}{P}{N}#2}\\q+a\\q b", u"PaNb"},
      {u"\\NewDocumentCommand\\t{mmmmmmmmmm}{}",
       u"",
       {u"invalidArgumentSpec: More than 9 arguments"}},
      {u"\\NewDocumentCommand\\t{m{mo}}{}",
       u"",
       {u"invalidArgumentSpec: Invalid argument specification"}},
      {u"\\NewDocumentCommand\\t{q}{}", u"", {u"invalidArgumentSpec: Unknown argument type 'q'"}},
      {u"\\NewDocumentCommand\\frac{m}{F}\\frac x",
       u"F",
       {u"redefinition: \\NewDocumentCommand: command \\frac already defined"}},
      {u"\\RenewDocumentCommand\\zz{}{Z}\\zz",
       u"Z",
       {u"redefinition: \\RenewDocumentCommand: command \\zz is not defined"}},
      {u"\\ProvideDocumentCommand\\frac{m}{F}\\frac x", u"\\frac x"},
      {u"\\DeclareDocumentCommand\\frac{m}{F}\\frac x", u"F"},
      {u"\\NewDocumentCommand\\r{r() m}{<#1>#2}\\r{x}",
       u"<-NoValue->x",
       {u"missingArgument: Failed to find required argument starting with '(' for \\r"}},
      {u"\\NewDocumentCommand{x}{m}{}",
       u"",
       {u"invalidDefinition: \\NewDocumentCommand's first argument must be a macro name"}},
      {u"\\NewDocumentCommand\\f{m}{#1", u""},
      {u"\\IfNoValueT{-NoValue-}{yes}\\IfValueF{-NoValue-}{no}\\IfBooleanT{\\BooleanFalse}{b}",
       u"yesno"},
  });
}

TEST(TexUserEnvironmentsTest, EnvironmentTable) {
  // A user environment turns \begin and \end into \begingroup and \endgroup around its code, and
  // the end code can use the arguments too: pair with {a} gives (axa). Names not defined by the
  // user, such as matrix, pass through unchanged until \newenvironment overrides them, which is
  // reported but takes effect. A non-numeric argument count is reported and treated as 0, so
  // \begin{n} then takes no argument.
  runCases({
      {u"\\newenvironment{note}[1][red]{[#1]}{.}\\begin{note}x\\end{note}",
       u"\\begingroup[red]x.\\endgroup"},
      {u"\\newenvironment{note}[1][red]{[#1]}{.}\\begin{note}[blue]x\\end{note}",
       u"\\begingroup[blue]x.\\endgroup"},
      {u"\\NewDocumentEnvironment{pair}{m}{(#1}{#1)}\\begin{pair}{a}x\\end{pair}",
       u"\\begingroup(axa)\\endgroup"},
      {u"\\NewDocumentEnvironment{h}{}{}{#}\\begin{h}x\\end{h}", u"\\begingroup x#\\endgroup"},
      {u"\\newenvironment{note}{N}{E}\\begin{matrix}a\\end{matrix}",
       u"\\begin{matrix}a\\end{matrix}"},
      {u"\\NewDocumentEnvironment{pair}{m}{}{}\\end{pair", u""},
      {u"\\NewDocumentEnvironment{pair}{m}{}{}\\begin{pair", u"\\begin{pair"},
      {u"\\newenvironment{matrix}{M}{E}\\begin{matrix}x\\end{matrix}",
       u"\\begingroup MxE\\endgroup",
       {u"redefinition: \\newenvironment: environment matrix already defined"}},
      {u"\\renewenvironment{zz}{M}{E}",
       u"",
       {u"redefinition: \\renewenvironment: environment zz is not defined"}},
      {u"\\newenvironment{note}{N}{E}\\provideenvironment{note}{P}{Q}\\begin{note}x\\end{note}",
       u"\\begingroup NxE\\endgroup"},
      {u"\\newenvironment{n}[x]{N}{E}\\begin{n}\\end{n}",
       u"\\begingroup NE\\endgroup",
       {u"invalidDefinition: Invalid number of arguments"}},
      {u"\\newenvironment{n}[2]{<#1#2>}{}\\begin{n}ab\\end{n}", u"\\begingroup<ab>\\endgroup"},
      {u"\\NewDocumentEnvironment{x}{q}{}{}",
       u"",
       {u"invalidArgumentSpec: Unknown argument type 'q'"}},
      {u"\\newenvironment{}{N}{E}\\newenvironment{a}{N}{E", u""},
  });
  // The \begin token handed back to the parser is not expanded again.
  const Expanded e = expandWithPrimitives(u"\\newenvironment{n}{}{}\\begin{matrix}");
  // Stops the test when there are no tokens, since front() on an empty list is undefined.
  ASSERT_FALSE(e.tokens.empty());
  EXPECT_TRUE(e.tokens.front().noExpand);
}

TEST(TexDocumentPrimitivesTest, DocumentPrimitiveTable) {
  // A fixed-width box becomes a zero-width lap plus a space of that width: the space follows \rlap
  // for l, precedes \llap for r, and is split into halves around \clap when no position is given.
  // A width using \width, or an empty one, falls back to a plain \mbox. Font sizes are mapped to
  // named size commands, with a bare number read as points: 12 gives \large and 1.5e1, that is 15,
  // gives \Large. An unreadable size falls back to \normalsize.
  runCases({
      {u"\\makebox[2cm][l]{x}", u"\\mbox{\\rlap{x}\\hspace{2cm}}"},
      {u"\\framebox[2cm][r]{x}", u"\\fbox{\\hspace{2cm}\\llap{x}}"},
      {u"\\makebox[2cm]{x}",
       u"\\mbox{\\hspace{0.5\\dimexpr2cm\\relax}\\clap{x}\\hspace{0.5\\dimexpr2cm\\relax}}"},
      {u"\\makebox[1.5\\width]{x}|\\makebox[]{x}|\\makebox{x}", u"\\mbox{x}|\\mbox{x}|\\mbox{x}"},
      {u"\\makebox[2cm]{x", u"\\mbox{x"},
      {u"\\makebox[2cm", u""},
      {u"\\parbox[t][3cm][b]{4cm}{text}", u"\\begin{minipage}[t]{4cm}text\\end{minipage}"},
      {u"\\parbox{4cm}{a b}", u"\\begin{minipage}{4cm}a b\\end{minipage}"},
      {u"\\fontsize{12}{14}\\selectfont", u"\\large\\selectfont"},
      {u"\\fontsize{11pt}{13pt}", u"\\normalsize"},
      {u"\\fontsize{6}{0}", u"\\tiny"},
      {u"\\fontsize{2ex}{0}", u"\\small"},
      {u"\\fontsize{30}{0}|\\fontsize{1.5e1}{0}|\\fontsize{\\jot}{0}", u"\\Huge|\\Large|\\tiny"},
      {u"\\fontsize{abc}{0}",
       u"\\normalsize",
       {u"missingNumber: Missing number, treated as zero", u"invalidSize: Invalid value 'abc'"}},
      {u"\\fontsize{12}", u""},
      {u"\\usefont{T1}{phv}{b}{it}", u"\\sffamily\\bfseries\\itshape"},
      {u"\\fontseries{n}\\fontshape{n}\\fontfamily{xyz}\\fontfamily{cmtt}",
       u"\\mdseries\\upshape\\ttfamily"},
      {u"\\mathversion{bold}\\mathversion{normal}", u"\\boldmath\\unboldmath"},
      {u"\\mathversion{bold", u""},
      {u"\\xspace a", u"a"},
  });
  // Only text mode adds a space, and only before the letter: not before a full stop, before
  // \footnote or at the end of the input.
  runCases({{u"\\xspace a|\\xspace.|\\xspace\\footnote|\\xspace", u" a|.|\\footnote|"}},
           Mode::text);
}

TEST(TexDocumentPrimitivesTest, ColumnTypes) {
  PrimitiveFixture f(
      u"\\newcolumntype{C}[1]{>{\\centering}p{#1}}\\newcolumntype{D}[12]{x}"
      u"\\newcolumntype{E}[x]{y}");
  f.run();
  // Returns -1 when the entry is absent or is not a text macro, a value none of the checks below
  // expects. EXPECT_NE is used because gtest's ASSERT macros return without a value and so cannot
  // be used in a lambda that returns int.
  const auto count = [&](const std::u16string& name) {
    const StoreValue* v = f.store.lookupRawRegister(u"coltype:" + name);
    EXPECT_NE(v, nullptr) << toUtf8(name);
    if (!v)
      return -1;
    const auto* macro = dynamic_cast<const TextMacro*>(std::get<MacroPtr>(*v).get());
    return macro ? macro->parameterCount : -1;
  };
  EXPECT_EQ(count(u"C"), 1);
  // The declared count of 12 is cut down to 9, the most parameters a TeX macro can have, and the
  // non-numeric [x] of E counts as 0.
  EXPECT_EQ(count(u"D"), 9);
  EXPECT_EQ(count(u"E"), 0);
}

}  // namespace
}  // namespace karvex

namespace karvex {
namespace {

TEST(TexPrimitivesOutputTest, GeneratedTokensCarryTheCommandSpan) {
  const FormulaExpansion e =
      expandFormula(u"x\\the\\jot \\string\\a", MathParserOptions(), texPrimitiveTable());
  EXPECT_EQ(formatFormulaExpansion(e),
            "character \"x\" 0 1\n"
            "character \"3\" 1 5\n"
            "character \".\" 1 5\n"
            "character \"0\" 1 5\n"
            "character \"p\" 1 5\n"
            "character \"t\" 1 5\n"
            "character \"\\\\\" 17 19\n"
            "character \"a\" 17 19\n");
}

}  // namespace
}  // namespace karvex

namespace karvex {
namespace {

// Each \number has to expand the next one to find its digits, so a run of them nests as deep as it
// is long. 100 levels stay under the limit of 128 and reach the 7; 200 exceed it.
TEST(TexPrimitivesOutputTest, PrimitivesExpandingPrimitivesAreBoundedByTheNestingLimit) {
  std::u16string source;
  for (int i = 0; i < 100; ++i)
    source += u"\\number";
  source += u"7";
  EXPECT_EQ(expandWithPrimitives(source).text, u"7");
  source.clear();
  for (int i = 0; i < 200; ++i)
    source += u"\\number";
  source += u"7";
  const Expanded e = expandWithPrimitives(source);
  // Compares the entire list, so the limit must be reported once and not again for each level
  // being unwound.
  EXPECT_EQ(e.diagnostics,
            std::vector<std::u16string>{u"maxNesting: Nesting deeper than 128 levels"});
}

}  // namespace
}  // namespace karvex
