/*
 * Tests how numeric TeX character codes become tokens and how primitives behave in expansion and
 * in whole parses. The first test calls the code-to-token functions directly. The second runs the
 * expander with the primitive table and compares both tokens and diagnostics. The others parse
 * complete formulas and check the dumped tree. Token lists are compared as one flattened string,
 * and the tests share no state of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/math_character_primitives.h"
#include "math/parser/math_parser.h"
#include "math/parser/primitive_table.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

// Texts of the tokens joined by "|", a not-expandable token marked with "!".
std::u16string describe(const TokenList& tokens) {
  std::u16string out;
  for (const TexToken& t : tokens) {
    if (!out.empty())
      out += u'|';
    out += t.text;
    if (t.noExpand)
      out += u'!';
  }
  return out;
}

TEST(MathCharacterPrimitivesTest, CodesToTokens) {
  // The hex digits read as class, family and a two-digit character: 0x7161 is class 7, family 1,
  // character 0x61, the letter a. The class can add a wrapper: the minus sign is bare as 0x2200
  // but sits in \mathord as 0x0200. In "{!" and "\!" the mark follows a literal brace or backslash
  // character, which must not act as a group opener or a command.
  const std::pair<std::int64_t, std::u16string> cases[] = {
      {0x0141, u"A"},
      {0x7161, u"a"},
      {0x0041, u"\\mathrm|{|A|}"},
      {0x0200, u"\\mathord|{|\u2212|}"},
      {0x2200, u"\u2212"},
      {0x0246, u"\\mathcal|{|F|}"},
      {0x1350, u"\\sum"},
      {0x0236, u""},
      {0x0441, u""},
      {0x0180, u""},
      {0x7100, u"\\mathit|{|\u0393|}"},
      {0x3266, u"\\mathrel|{|{!|}"},
      {0x026E, u"\\!"},
      {0x0023, u"#!"},
      {0x0362, u""},
      {0x0308, u"\\mathord|{|{!|}"},
  };
  for (const auto& [code, expected] : cases) {
    // The span itself is arbitrary; the tokens produced from a code must carry the span passed in.
    const TokenList tokens = mathCharTokens(code, SourceSpan{2, 5});
    EXPECT_EQ(describe(tokens), expected) << std::hex << code;
    for (const TexToken& t : tokens)
      EXPECT_EQ(t.span, (SourceSpan{2, 5}));
  }
  // Here family and character are passed apart: 104 is 0x68, so family 2 with 104 is the small
  // variant inside \delimiter"426830A, tested further down.
  EXPECT_EQ(mathCharForCode(3, 72), u"\\oint");
  EXPECT_EQ(mathCharForCode(3, 16), std::nullopt);
  EXPECT_EQ(mathCharForCode(2, 104), u"\u27E8");
}

// Expansion with the full primitive table.
struct ExpandCase {
  std::u16string input;
  std::u16string tokens;
  // Left empty, it demands that the expansion reports nothing.
  std::vector<std::u16string> diagnostics = {};
};

TEST(MathCharacterPrimitivesTest, Primitives) {
  const ExpandCase cases[] = {
      {u"\\mathaccent\"7012{a}", u"\\grave|{|a|}"},
      {u"\\mathaccent\"017E x", u"\\vec|x"},
      {u"\\mathaccent\"705F x", u"\\dot|x"},
      {u"\\mathaccent\"7020{a}",
       u"{|a|}",
       {u"unsupportedMathChar: \\mathaccent\"7020 is not a character this renderer knows"}},
      {u"\\delimiter\"426830A", u"\u27E8!"},
      {u"\\delimiter 0", u"."},
      {u"\\delimiter\"308000", u"{!"},
      {u"\\delimiter\"4441",
       u".",
       {u"unsupportedMathChar: \\delimiter\"4441 is not a character this renderer knows"}},
      {u"\\radical\"270370{x}", u"\\sqrt|{|x|}"},
      {u"\\mathchar 8706", u"\u00D7"},
      {u"\\mathchar\"2202", u"\u00D7"},
      {u"\\mathchar\"0236",
       u"",
       {u"unsupportedMathChar: \\mathchar\"236 is not a character this renderer knows"}},
      {u"\\mathchar", u""},
      {u"\\mathchar x", u"x", {u"missingNumber: Missing number, treated as zero"}},
      {u"\\def\\y{Y}\\edef\\x{\\noexpand\\y\\y}\\def\\y{Z}\\x", u"Z|Y"},
      {u"\\def\\y{Y}\\edef\\x{\\unexpanded{\\y}}\\def\\y{Z}\\x", u"Z"},
      {u"\\newcommand\\n{N}\\global\\newcommand\\m{M}\\n\\m", u"N|M"},
  };
  for (const ExpandCase& c : cases) {
    const FormulaExpansion e = expandFormula(c.input, {}, primitiveMacroTable());
    EXPECT_EQ(describe(e.tokens), c.tokens) << toUtf8(c.input);
    // The whole list is compared, so an extra or missing diagnostic fails the case too.
    std::vector<std::u16string> diagnostics;
    for (const MathDiagnostic& d : e.diagnostics)
      diagnostics.push_back(d.code + u": " + d.message);
    EXPECT_EQ(diagnostics, c.diagnostics) << toUtf8(c.input);
  }
}

// Whole parses: grouping comes from the parser's braces and \begingroup.
// The usual test of whether a name is undefined: \csname makes it \relax.
TEST(TexPrimitivesParseTest, CsnameOfAnUndefinedNameIsRelax) {
  // \expandafter lets \csname build its token before \ifx compares it with \relax. The undefined
  // foo compares equal and gives T; the known \alpha does not and gives F.
  testing::expectCases({
      {"\\expandafter\\ifx\\csname foo\\endcsname\\relax T\\else F\\fi",
       R"D((row (sym text="T" atom="ord")))D"},
      {"\\expandafter\\ifx\\csname alpha\\endcsname\\relax T\\else F\\fi",
       R"D((row (sym text="F" atom="ord")))D"},
  });
}

TEST(TexPrimitivesParseTest, GroupingThroughTheParser) {
  // A change made inside braces is undone at the closing brace unless it is global, as \gdef and
  // \stepcounter are without a prefix. So \count0 advanced inside the group reads 0 afterwards,
  // but 1 with \global.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"{\\gdef\\x{A}}\\x", u"(row (row braced) (sym text=\"A\" atom=\"ord\"))"},
      {u"{\\global\\def\\x{A}}\\x", u"(row (row braced) (sym text=\"A\" atom=\"ord\"))"},
      {u"\\def\\x{B}{\\def\\x{A}}\\x", u"(row (row braced) (sym text=\"B\" atom=\"ord\"))"},
      {u"{\\advance\\count0 by 1 }\\the\\count0",
       u"(row (row braced) (sym text=\"0\" atom=\"ord\"))"},
      {u"{\\global\\advance\\count0 by 1 }\\the\\count0",
       u"(row (row braced) (sym text=\"1\" atom=\"ord\"))"},
      {u"{\\stepcounter{section}}\\arabic{section}",
       u"(row (row braced) (sym text=\"1\" atom=\"ord\"))"},
      {u"\\newcount\\n{\\advance\\n by 2 }\\the\\n",
       u"(row (row braced) (sym text=\"0\" atom=\"ord\"))"},
      {u"\\count0=5 \\the\\count0", u"(row (sym text=\"5\" atom=\"ord\"))"},
      {u"\\def\\a#1{\\ifx#1b B\\else N\\fi}\\a b\\a c",
       u"(row (sym text=\"B\" atom=\"ord\") (sym text=\"N\" atom=\"ord\"))"},
      {u"\\newenvironment{note}{N}{E}\\begin{note}x\\end{note}",
       u"(row (row (sym text=\"N\" atom=\"ord\") (sym text=\"x\" atom=\"ord\") "
       u"(sym text=\"E\" atom=\"ord\")))"},
  };
  for (const auto& [input, dump] : cases) {
    const MathParseResult result = parseMath(input);
    EXPECT_EQ(formatDumpOutput(*result.root, result.diagnostics), dump + u"\n") << toUtf8(input);
  }
}

TEST(TexPrimitivesParseTest, LengthSetInsideAGroupIsUndone) {
  const MathParseResult result =
      parseMath(u"\\newlength\\mylen\\setlength\\mylen{2pt}{\\setlength\\mylen{1cm}}\\the\\mylen");
  const std::u16string dump = formatDumpOutput(*result.root, result.diagnostics);
  // 1cm is about 28.45pt and also starts with the digit 2, so the search runs on through the point
  // and the zero to tell the restored 2pt from it.
  EXPECT_NE(dump.find(u"(sym text=\"2\" atom=\"ord\") (sym text=\".\" atom=\"ord\") "
                      u"(sym text=\"0\" atom=\"ord\")"),
            std::u16string::npos)
      << toUtf8(dump);
}

}  // namespace
}  // namespace karvex
