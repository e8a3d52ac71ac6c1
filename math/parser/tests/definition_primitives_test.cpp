/*
 * Tests the built-in macros that define commands or steer expansion, at several depths. Case
 * tables parse a whole formula and compare its dump; expansionOf stops after expansion and
 * compares the bare token list; the remaining tests work directly on the macro store, the name
 * search and the symbol tables. In the store the primitive table lies underneath, and definitions
 * made in a scope or set to null take effect on top of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/command_table.h"
#include "math/parser/math_parser.h"
#include "math/parser/primitive_table.h"
#include "math/parser/symbol_table.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::Case;
using testing::dumpOf;
using testing::expectCases;

// A redefinition that earns a warning is still carried out, so \alpha prints x, and an argument
// count of 10 reports an error but leaves \f usable. \providecommand keeps an existing \frac
// without a word. If the first argument is no macro name, nothing is defined and {y} is read as an
// ordinary group. The optional default fills the first parameter: \f{b} gives a b, \f[c]{d} gives
// c d. Input that ends inside a definition gives an empty row and no message.
TEST(DefinitionPrimitivesTest, NewcommandModesAndMessages) {
  expectCases({
      {"\\newcommand{\\alpha}{x}\\alpha",
       "(row (sym text=\"x\" atom=\"ord\"))\n"
       "warning redefinition at [12, 18): \\newcommand{\\alpha} redefines an existing command; "
       "use \\renewcommand"},
      {"\\renewcommand{\\foo}{x}\\foo",
       "(row (sym text=\"x\" atom=\"ord\"))\n"
       "warning redefinition at [14, 18): \\renewcommand{\\foo} defines a new command; use "
       "\\newcommand"},
      {"\\renewcommand\\alpha{x}\\alpha", "(row (sym text=\"x\" atom=\"ord\"))"},
      {"\\providecommand{\\frac}{x}\\frac12",
       "(row (frac num:(sym text=\"1\" atom=\"ord\") den:(sym text=\"2\" atom=\"ord\")))"},
      {"\\providecommand{\\pq}{y}\\pq", "(row (sym text=\"y\" atom=\"ord\"))"},
      {"\\DeclareRobustCommand{\\alpha}{z}\\alpha", "(row (sym text=\"z\" atom=\"ord\"))"},
      {"\\newcommand{\\f}[10]{x}\\f",
       "(row (sym text=\"x\" atom=\"ord\"))\n"
       "error invalidDefinition at [12, 14): Invalid number of arguments: 10"},
      {"\\newcommand{\\f}[2][a]{#1#2}\\f{b}\\f[c]{d}",
       "(row (sym text=\"a\" atom=\"ord\") (sym text=\"b\" atom=\"ord\") (sym text=\"c\" "
       "atom=\"ord\") (sym text=\"d\" atom=\"ord\"))"},
      {"\\newcommand{x}{y}",
       "(row (row braced (sym text=\"y\" atom=\"ord\")))\n"
       "error invalidDefinition at [0, 11): \\newcommand's first argument must be a macro name"},
      {"\\newcommand", "(row)"},
      {"\\newcommand{\\f}[", "(row)"},
  });
}

// Leaving the group uncovers what lay beneath: nothing for \gq, hence the undefined error, and the
// built-in expansion of \implies with a 5mu space on both sides of the arrow.
TEST(DefinitionPrimitivesTest, DefinitionsAreLocalToTheirGroup) {
  expectCases({
      {"{\\newcommand{\\gq}{z}\\gq}\\gq",
       "(row (row braced (sym text=\"z\" atom=\"ord\")) (error code=\"undefinedControlSequence\" "
       "raw=\"\\\\gq\"))\n"
       "error undefinedControlSequence at [24, 27): Undefined control sequence: \\gq (did you "
       "mean \\ge?)"},
      {"{\\renewcommand{\\implies}{x}\\implies}\\implies",
       "(row (row braced (sym text=\"x\" atom=\"ord\")) (space width=5mu cmd=\"\\\\;\") (sym "
       "text=\"⟹\" atom=\"rel\" cmd=\"\\\\Longrightarrow\") (space width=5mu cmd=\"\\\\;\"))"},
  });
}

TEST(DefinitionPrimitivesTest, OperatorsAndPairedDelimiters) {
  expectCases({
      {"\\DeclareMathOperator{\\Tr}{Tr}\\Tr",
       "(row (op cmd=\"\\\\operatorname\" (row braced (sym text=\"T\" atom=\"ord\") (sym "
       "text=\"r\" atom=\"ord\"))))"},
      {"\\DeclareMathOperator*{\\Lim}{L}\\Lim",
       "(row (op defaultLimits cmd=\"\\\\operatorname\" (row braced (sym text=\"L\" "
       "atom=\"ord\"))))"},
      {"\\DeclarePairedDelimiter{\\abs}{\\lvert}{\\rvert}\\abs{x}",
       "(row (class atom=\"open\" (row braced (sym text=\"∣\" atom=\"open\" "
       "cmd=\"\\\\lvert\"))) (row braced (sym text=\"x\" atom=\"ord\")) (class atom=\"close\" "
       "(row braced (sym text=\"∣\" atom=\"close\" cmd=\"\\\\rvert\"))))"},
  });
}

// The replacement tokens of a primitive, read through a bare expander.
std::string expansionOf(const std::u16string& source) {
  // No parser runs after this, so commands without an expansion, such as \lvert, stay in the list
  // as tokens.
  const FormulaExpansion expansion = expandFormula(source, {}, primitiveMacroTable());
  std::u16string text;
  // A bar closes each token, and a space token shows as one blank. A token that is itself a bar
  // therefore prints as two: b, |, c reads b|||c|.
  for (const TexToken& t : expansion.tokens) {
    text += t.kind == TokenKind::space ? std::u16string(u" ") : t.text;
    text += u"|";
  }
  for (const MathDiagnostic& d : expansion.diagnostics)
    text += u"\n" + toString(d);
  return toUtf8(text);
}

// The star picks \left and \right, an optional size picks its l and r forms, such as \bigl and
// \bigr, and the plain form uses \mathopen and \mathclose groups. \delimsize follows that choice:
// it becomes \middle under the star and vanishes in the plain form.
TEST(DefinitionPrimitivesTest, PairedDelimiterForms) {
  const std::u16string def = u"\\DeclarePairedDelimiter{\\abs}{\\lvert}{\\rvert}";
  EXPECT_EQ(expansionOf(def + u"\\abs*{x}"), "\\left|\\lvert|x|\\right|\\rvert|");
  EXPECT_EQ(expansionOf(def + u"\\abs[\\big]{x}"), "\\bigl|\\lvert|{|x|}|\\bigr|\\rvert|");
  const std::u16string x = u"\\DeclarePairedDelimiterX{\\set}[1]{\\{}{\\}}{#1 \\delimsize\\vert}";
  EXPECT_EQ(expansionOf(x + u"\\set*{x}"), "\\left|\\{|x| |\\middle|\\vert|\\right|\\}|");
  EXPECT_EQ(expansionOf(x + u"\\set{x}"), "\\mathopen|{|\\{|}|{|x| |\\vert|}|\\mathclose|{|\\}|}|");
}

TEST(DefinitionPrimitivesTest, ExpansionControl) {
  // The matched bracket stays in the input, whereas \@ifstar below swallows its star.
  EXPECT_EQ(expansionOf(u"\\@ifnextchar[{A}{B}["), "A|[|");
  EXPECT_EQ(expansionOf(u"\\@ifnextchar[{A}{B}x"), "B|x|");
  EXPECT_EQ(expansionOf(u"\\@ifstar{A}{B}*"), "A|");
  EXPECT_EQ(expansionOf(u"\\@ifstar{A}{B} x"), "B|x|");
  EXPECT_EQ(expansionOf(u"\\TextOrMath{t}{m}"), "m|");
  EXPECT_EQ(expansionOf(u"\\noexpand\\implies"), "\\implies|");
  // \expandafter holds back \x and expands \sp first, which becomes ^.
  EXPECT_EQ(expansionOf(u"\\expandafter\\x\\sp"), "\\x|^|");
  // Four spellings of the same code: a backquoted character, decimal 37, hexadecimal 25 (2 x 16 +
  // 5) and octal 45 (4 x 8 + 5).
  EXPECT_EQ(expansionOf(u"\\char`\\%\\char37 \\char\"25\\char'45"), "%|%|%|%|");
  EXPECT_EQ(expansionOf(u"\\char\"110000"),
            "\nerror invalidChar at [0, 5): \\char needs a character code");
  EXPECT_EQ(expansionOf(u"\\char"), "");
  // \dots decides by the token after it: +, = and \int give \cdots, while x and the comma give
  // \ldots.
  EXPECT_EQ(expansionOf(u"\\dots+\\dots=\\dots\\int\\dots x\\dots,"),
            "\\cdots|+|\\cdots|=|\\cdots|\\int|\\ldots|x|\\ldots|,|");
}

TEST(DefinitionPrimitivesTest, TableRoutines) {
  // The first bar outside braces becomes \mid; the one inside {b|c} and the later one stay plain.
  // Input that ends before the closing brace keeps what was read and gets no closing delimiter.
  EXPECT_EQ(expansionOf(u"\\set{a|{b|c}|d}"), "\\{|\\,|a|\\mid|{|b|||c|}|||d|\\,|\\}|");
  EXPECT_EQ(expansionOf(u"\\Braket{a|b}"),
            "\\left|\\langle|a|\\,|\\middle|\\vert|\\,|b|\\right|\\rangle|");
  EXPECT_EQ(expansionOf(u"\\set{a|b"), "\\{|\\,|a|\\mid|b|");
  EXPECT_NE(expansionOf(u"\\pmod{5}").find("(|\\mathrm|{|m|o|d|}|\\mkern|6|m|u|5|)|"),
            std::string::npos);
  // "~" expands only as the active character.
  EXPECT_EQ(expansionOf(u"~"), "\\nobreakspace|");
  EXPECT_EQ(expansionOf(u"\\noexpand~"), "~|");
}

TEST(DefinitionPrimitivesTest, OpenupRaisesJotLocally) {
  MacroStore store(primitiveMacroTable());
  TexTokenizer tokenizer(u"\\openup2pt");
  MacroExpander expander(tokenizer, store);
  // Must come before the tokens are drawn, or the change to \jot would be made outside this scope
  // and outlive the pop below.
  store.pushMacroScope();
  // The loop body is empty because drawing the tokens is what runs \openup.
  while (!expander.takeExpandedToken().isEof()) {
  }
  const TexRegister jot = *store.findRegister(u"\\jot");
  EXPECT_DOUBLE_EQ(toDimension(store.registerValue(jot)).pt, 5.0);
  store.popMacroScope();
  EXPECT_DOUBLE_EQ(toDimension(store.registerValue(jot)).pt, 3.0);
}

TEST(DefinitionPrimitivesTest, PrimitiveTableHoldsEveryName) {
  const MacroTable& table = *primitiveMacroTable();
  for (const char16_t* name : {u"\\fi",
                               u"\\newif",
                               u"\\theenumiv",
                               u"\\@minus",
                               u"\\mathpalette",
                               u"\\divide",
                               u"\\BooleanFalse",
                               u"\\provideenvironment",
                               u"\\radical",
                               u"\\futurelet",
                               u"\\newcolumntype",
                               u"\\Set",
                               u"\\bgroup",
                               u"\\egroup",
                               u"\\oldstyle",
                               u"\\extracolsep",
                               u"~",
                               u"\\tmspace",
                               u"\\kaGreen",
                               u"\\gray",
                               u"\\caption",
                               u"\\buildrel"})
    EXPECT_NE(table.find(name), nullptr) << toUtf8(name);
}

TEST(DefinitionPrimitivesTest, KnownCommandsAndHints) {
  MacroStore store(primitiveMacroTable());
  EXPECT_TRUE(isKnownCommand(store, u"\\frac"));
  EXPECT_TRUE(isKnownCommand(store, u"\\alpha"));
  EXPECT_TRUE(isKnownCommand(store, u"\\textdollar"));
  EXPECT_TRUE(isKnownCommand(store, u"\\sin"));
  EXPECT_TRUE(isKnownCommand(store, u"\\displaystyle"));
  EXPECT_TRUE(isKnownCommand(store, u"\\over"));
  EXPECT_TRUE(isKnownCommand(store, u"\\jot"));
  EXPECT_TRUE(isKnownCommand(store, u"\\implies"));
  EXPECT_FALSE(isKnownCommand(store, u"\\nosuchthing"));
  store.defineMacro(u"\\alpha", nullptr);
  EXPECT_TRUE(isKnownCommand(store, u"\\alpha"));  // still a symbol
  // A null definition hides the primitive underneath instead of falling back to it.
  store.defineMacro(u"\\implies", nullptr);
  EXPECT_FALSE(hasMacroDefinition(store, u"\\implies"));

  // Swapping two neighbours counts as one edit, not two.
  EXPECT_EQ(boundedEditDistance(u"\\alpah", u"\\alpha", 2), 1);
  // The real distance is 6; past the limit the answer is just one more than the limit, here 3.
  EXPECT_EQ(boundedEditDistance(u"abcdef", u"uvwxyz", 2), 3);
  // Never the name itself; equal distance prefers the shorter, then the earlier.
  EXPECT_EQ(suggestSimilarName(u"\\beta", {u"\\beta", u"\\betb"}), u"\\betb");
  EXPECT_EQ(suggestSimilarName(u"\\fo", {u"\\foooo", u"\\fox"}), u"\\fox");
  EXPECT_EQ(suggestSimilarName(u"\\fo", {u"\\foooo"}), std::nullopt);
  EXPECT_EQ(suggestSimilarName(u"\\abcde", {u"\\abcdxy", u"\\abcdx"}), u"\\abcdx");
}

// The indexed search over the known names finds what a scan of the whole list finds.
TEST(DefinitionPrimitivesTest, KnownNameIndexMatchesTheFullScan) {
  const std::vector<std::u16string>& known = knownControlSequenceNames();
  std::vector<std::u16string> names = {u"\\",           u"\\a", u"\\fra",     u"\\alpah",
                                       u"\\qwertyuiop", u"\\x", u"\\mathbbb", u"\\Lefttarrow"};
  // The stride of 97 keeps the full scan to a sample: a chosen name adds three or four entries,
  // and each of them is compared with the whole list.
  for (std::size_t i = 0; i < known.size(); i += 97) {
    const std::u16string& name = known[i];
    names.push_back(name);                             // the name itself is skipped
    names.push_back(name + u"q");                      // one inserted
    names.push_back(name.substr(0, name.size() - 1));  // one dropped
    if (name.size() > 3)                               // two swapped
      names.push_back(name.substr(0, 1) + name[2] + name[1] + name.substr(3));
  }
  for (const std::u16string& name : names) {
    SimilarName scanned = noSimilarName(name);
    findSimilarName(name, known, scanned);
    SimilarName indexed = noSimilarName(name);
    findSimilarKnownName(name, indexed);
    // ASSERT ends the test here on a mismatch, because the next lines read through both pointers.
    ASSERT_EQ(scanned.name != nullptr, indexed.name != nullptr) << toUtf8(name);
    if (scanned.name) {
      EXPECT_EQ(*scanned.name, *indexed.name) << toUtf8(name);
      EXPECT_EQ(scanned.distance, indexed.distance) << toUtf8(name);
    }
  }
}

TEST(DefinitionPrimitivesTest, SymbolTables) {
  EXPECT_EQ(lookupSymbol(u"\\varGamma")->text, lookupSymbol(u"\\Gamma")->text);
  EXPECT_TRUE(lookupSymbol(u"\\varGamma")->variant);
  EXPECT_FALSE(lookupSymbol(u"\\Gamma")->variant);
  // An empty text is a valid entry, distinct from a missing one.
  EXPECT_EQ(*lookupTextSymbol(u"\\textcompwordmark"), u"");
  EXPECT_EQ(lookupSymbol(u"\\hexagon")->text, u"\u2B21");
  EXPECT_EQ(lookupSymbol(u"\\varhexagon")->text, u"\u2B22");
  EXPECT_EQ(lookupSymbol(u"\\llceil")->text, u"\U000F0001");
  EXPECT_EQ(lookupSymbol(u"\\mbfA")->text, u"\U0001D400");
  // Two code points beyond the 16-bit range, so the text takes four UTF-16 units.
  EXPECT_EQ(lookupSymbol(u"\\halfnote")->text, u"\U0001D157\U0001D165");
  // Indexed by the numeric value of the atom type, so the order of the enum is part of this check.
  // The expected counts add up to the 2876 names: 1711 + 76 + 253 + 745 + 41 + 39 + 6 + 5. A new
  // symbol changes the total and one of the counts.
  int counts[8] = {};
  for (const std::u16string& name : symbolNames())
    ++counts[static_cast<int>(lookupSymbol(name)->atom)];
  EXPECT_EQ(symbolNames().size(), 2876u);
  const int expected[8] = {1711, 76, 253, 745,
                           41,   39, 6,   5};  // ord op bin rel open close punct inner
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(counts[i], expected[i]) << i;
  EXPECT_EQ(symbolNames().front(), u"\\alpha");
  EXPECT_EQ(textSymbolNames().size(), 180u);
  EXPECT_EQ(atomTypeOfCharacter(u"!"), AtomType::close);
  EXPECT_EQ(atomTypeOfCharacter(u"?"), AtomType::close);
  EXPECT_EQ(atomTypeOfCharacter(u"\u060C"), AtomType::punct);
  EXPECT_EQ(atomTypeOfCharacter(u"|"), AtomType::ord);
  EXPECT_EQ(atomTypeOfCharacter(u"\u2223"), AtomType::rel);
  EXPECT_EQ(atomTypeOfCharacter(u"\u2212"), AtomType::bin);
  EXPECT_EQ(atomTypeOfCharacter(u"x"), AtomType::ord);
  EXPECT_EQ(atomTypeOfCharacter(u"\u2A1D"), AtomType::op);
}

}  // namespace
}  // namespace karvex
