/*
 * Drives the parser to its limits on expansions, tokens, nesting and nodes, and feeds it counts
 * too large for an integer. Most limits are tested as a pair: the largest accepted input, then one
 * step more, which must give one diagnostic for that limit. Sources are built with repeat, and
 * results are read through countCode and lastItem or through the dump text.
 */
#include <gtest/gtest.h>

#include <string>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/math_parser.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

// The count must not be negative: in the reserve call it is converted to an unsigned size and
// would ask for a huge buffer.
std::u16string repeat(std::u16string_view piece, int count) {
  std::u16string out;
  out.reserve(piece.size() * count);
  for (int i = 0; i < count; ++i)
    out += piece;
  return out;
}

int countCode(const MathParseResult& result, std::u16string_view code) {
  int n = 0;
  for (const MathDiagnostic& d : result.diagnostics)
    n += d.code == code ? 1 : 0;
  return n;
}

// The root must have at least one item. The reference points into the tree held by the result, so
// pass a named result and keep it alive.
const MathNode& lastItem(const MathParseResult& result) {
  return *result.root->items.back();
}

// Counts far beyond any integer type saturate or are refused with their diagnostic (the
// sanitizers of the debug build catch an overflow on the way).
TEST(ParseLimitsTest, HugeCountsSaturateOrAreRefused) {
  // Twenty digits, more than an unsigned 64-bit integer can hold.
  const std::string n = "99999999999999999999";
  struct CountCase {
    std::string source;
    std::string fragment;  // a piece of the dump and diagnostics
  };
  // The outcome depends on the command: \hdotsfor refuses the value, \multirow saturates at
  // 2147483647, and a column repeat stops at 100 copies. Negative values become one row for
  // \multirow and no copies for a column repeat. Counters clamp each operand to 2147483647 in
  // magnitude but not the sum, so two clamped operands give 4294967294, which needs more than 32
  // bits.
  const std::vector<CountCase> cases = {
      {"\\begin{matrix}a&b\\\\\\hdotsfor{" + n + "}\\end{matrix}",
       "(multicolumn count=1 cols=\"c\" (space width=1em cmd=\"\\\\hdotsfor\"))))))\n"
       "error invalidMulticolumn at [19, 28): \\hdotsfor needs a column count"},
      {"\\hdotsfor{-" + n + "}", "error invalidMulticolumn"},
      {"\\hdotsfor{12345678}", "(multicolumn count=12345678 "},
      {"\\begin{array}{cc}\\multicolumn{" + n + "}{c}{x}\\end{array}",
       "\\multicolumn spans 2147483647 columns; the array has 2 left"},
      {"\\begin{array}{cc}\\multicolumn{-" + n + "}{c}{x}\\end{array}",
       "error invalidMulticolumn at [17, 29): \\multicolumn needs a column count"},
      {"\\multirow{" + n + "}{*}{x}", "(multirow count=2147483647 "},
      {"\\multirow{-" + n + "}{*}{x}", "(multirow count=1 "},
      {"\\begin{array}{*{" + n + "}{c}|}a\\end{array}", "cols=\"" + std::string(100, 'c') + "|\""},
      {"\\begin{array}{*{-" + n + "}{c}|}a\\end{array}", "cols=\"|\""},
      {"\\newcounter{c}\\setcounter{c}{" + n + "}\\text{\\arabic{c}}",
       "(text text=\"2147483647\")"},
      {"\\newcounter{c}\\setcounter{c}{-" + n + "}\\addtocounter{c}{-" + n + "}\\text{\\arabic{c}}",
       "(text text=\"-4294967294\")"},
      {"\\newcounter{c}\\setcounter{c}{2147483647}\\addtocounter{c}{2147483647}\\text{\\arabic{c}}",
       "(text text=\"4294967294\")"},
  };
  for (const CountCase& c : cases) {
    const std::string dump = testing::dumpOf(c.source);
    EXPECT_NE(dump.find(c.fragment), std::string::npos) << c.source << "\n" << dump;
  }
}

TEST(ParseLimitsTest, ExpansionLimitAtItsThreshold) {
  MathParserOptions options;
  options.macros = {{u"\\e", u""}};
  EXPECT_EQ(countCode(parseMath(u"a" + repeat(u"\\e ", 1000), options), u"maxExpand"), 0);
  // One letter and 1000 pieces of three characters come before the macro use that fails, so it
  // starts at 1 + 3 * 1000 = 3001.
  const MathParseResult over = parseMath(u"a" + repeat(u"\\e ", 1001), options);
  ASSERT_EQ(over.diagnostics.size(), 1u);
  EXPECT_EQ(toUtf8(toString(over.diagnostics[0])),
            "error maxExpand at [3001, 3003): Too many macro expansions (limit 1000); the input "
            "may contain an infinite loop");
  EXPECT_EQ(toUtf8(lastItem(over).toString()), "(error code=\"maxExpand\" raw=\"\")");
}

TEST(ParseLimitsTest, SelfCallingMacroKeepsWhatCameBefore) {
  MathParserOptions options;
  options.macros = {{u"\\loopy", u"\\loopy"}};
  const MathParseResult result = parseMath(u"a+b\\loopy", options);
  EXPECT_EQ(toUtf8(result.root->toString()),
            "(row (sym text=\"a\" atom=\"ord\") (sym text=\"+\" atom=\"bin\") (sym text=\"b\" "
            "atom=\"ord\") (error code=\"maxExpand\" raw=\"\"))");
  EXPECT_EQ(countCode(result, u"maxExpand"), 1);
}

TEST(ParseLimitsTest, TokenLimitAtItsThreshold) {
  MathParserOptions options;
  options.maxTokens = 5000;
  // Each use of the macro produces 100 tokens, so 50 uses land exactly on the limit of 5000 and 51
  // exceed it, while the number of expansions stays far below its own limit.
  options.macros = {{u"\\t", repeat(u"\\relax", 100)}};
  EXPECT_EQ(countCode(parseMath(repeat(u"\\t ", 50), options), u"maxTokens"), 0);
  const MathParseResult over = parseMath(repeat(u"\\t ", 51), options);
  EXPECT_EQ(countCode(over, u"maxTokens"), 1);
  EXPECT_EQ(toUtf8(over.diagnostics[0].message),
            "Macro expansion produced more than 5000 tokens; the input may contain a runaway "
            "definition");
}

TEST(ParseLimitsTest, NestingLimitAtItsThreshold) {
  const MathParseResult fine = parseMath(repeat(u"{", 128) + u"x" + repeat(u"}", 128));
  EXPECT_TRUE(fine.diagnostics.empty());

  const MathParseResult deep = parseMath(repeat(u"{", 129) + u"x" + repeat(u"}", 129));
  ASSERT_EQ(deep.diagnostics.size(), 1u);
  EXPECT_EQ(toUtf8(toString(deep.diagnostics[0])),
            "error maxNesting at [128, 129): Nesting deeper than 128 levels");
  // The innermost group is the error node; no second one at the end of the root.
  const std::string dump = toUtf8(deep.root->toString());
  // Equal first and last positions mean there is no second error node. They would also be equal if
  // the text were absent, which the next check rules out.
  EXPECT_EQ(dump.find("(error code=\"maxNesting\""), dump.rfind("(error code=\"maxNesting\""));
  EXPECT_NE(dump.find("(row braced incomplete (error code=\"maxNesting\" raw=\"\"))"),
            std::string::npos);
  EXPECT_EQ(deep.root->items.size(), 1u);
}

TEST(ParseLimitsTest, CommandsNestedInArguments) {
  // Each \sqrt level is the command and its braced argument: two levels.
  const auto nested = [](int depth) {
    return repeat(u"\\sqrt{", depth) + u"x" + repeat(u"}", depth);
  };
  // 64 commands with two levels each make exactly 128 levels; one more makes 130.
  EXPECT_EQ(countCode(parseMath(nested(64)), u"maxNesting"), 0);
  EXPECT_EQ(countCode(parseMath(nested(65)), u"maxNesting"), 1);
}

TEST(ParseLimitsTest, NodeLimitAtItsThreshold) {
  MathParserOptions options;
  options.maxNodes = 2000;
  EXPECT_TRUE(parseMath(repeat(u"x", 2000), options).diagnostics.empty());
  const MathParseResult over = parseMath(repeat(u"x", 2001), options);
  ASSERT_EQ(over.diagnostics.size(), 1u);
  EXPECT_EQ(toUtf8(toString(over.diagnostics[0])),
            "error maxNodes at [2000, 2001): Formula has more than 2000 nodes");
  // The error node takes the place of the last letter: 2000 symbols and one error.
  EXPECT_EQ(over.root->items.size(), 2001u);
  EXPECT_EQ(toUtf8(lastItem(over).toString()), "(error code=\"maxNodes\" raw=\"\")");
}

TEST(ParseLimitsTest, TwoHundredThousandSwitchesEndInTheNestingAbort) {
  // Each switch nests the rest of the list one level deeper, without any braces in the source. The
  // single diagnostic shows that parsing stops at the limit instead of reporting it again on the
  // way out.
  const MathParseResult result = parseMath(repeat(u"\\rm ", 200000) + u"x");
  EXPECT_EQ(countCode(result, u"maxNesting"), 1);
  EXPECT_EQ(result.diagnostics.size(), 1u);
}

TEST(ParseLimitsTest, RegroupedScriptsAndPrimesCountAsNesting) {
  // Each further superscript wraps what came before in a new group, so the tree deepens although
  // the source looks flat.
  const MathParseResult scripts = parseMath(u"x" + repeat(u"^a", 300));
  EXPECT_EQ(countCode(scripts, u"maxNesting"), 1);
  const MathParseResult primes = parseMath(u"x" + repeat(u"^a'", 300));
  EXPECT_EQ(countCode(primes, u"maxNesting"), 1);
  // Below the limit every regrouping is reported, and nothing aborts.
  const MathParseResult some = parseMath(u"x" + repeat(u"^a", 100));
  // The first superscript is legal, so 100 of them give 99 reports.
  EXPECT_EQ(countCode(some, u"doubleSuperscript"), 99);
  EXPECT_EQ(countCode(some, u"maxNesting"), 0);
}

TEST(ParseLimitsTest, SameSourceTwiceGivesEqualResults) {
  const std::u16string source = u"\\frac{a}{b}^2 + \\alpah \\text{x}";
  const MathParseResult a = parseMath(source);
  const MathParseResult b = parseMath(source);
  // The formatted text covers both tree and diagnostics, and the source includes an undefined
  // name, so hints must be repeatable too.
  EXPECT_EQ(formatDumpOutput(*a.root, a.diagnostics), formatDumpOutput(*b.root, b.diagnostics));
}

}  // namespace
}  // namespace karvex
