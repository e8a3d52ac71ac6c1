/*
 * Checks how TeX source is cut into tokens, comparing each token's kind, text and source span.
 * Table cases pass through mainTokens, which turns paragraph breaks on, and expectTokens, which
 * compares the two lists index by index. Other tests call tokenizeText, where a blank line is
 * plain space, or pull tokens one at a time to see what happens at the end of input. The last test
 * leaves the tokenizer aside and covers equality, hashing and text forms of the token type itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/tex_tokenizer.h"

namespace karvex {
namespace {

// Offsets count UTF-16 code units and end is exclusive, so U+1D400, a surrogate pair, at the start
// of a source spans 0 to 2.
struct Expected {
  TokenKind kind;
  std::u16string text;
  int start;
  int end;
};

// With doubled set, two written backslashes stand for one, as DoubledBackslashMode checks.
std::vector<TexToken> mainTokens(const std::u16string& text, bool doubled = false) {
  TexTokenizer tokenizer(text, /*paragraphBreaks=*/true, doubled);
  return readAllTokens(tokenizer);
}

// The size assertion is fatal and returns from this helper, which keeps the indexing below within
// both lists. The source is narrowed to char for the failure message only, so it reads well just
// for ASCII.
void expectTokens(const std::vector<TexToken>& actual, const std::vector<Expected>& expected,
                  const std::u16string& source) {
  ASSERT_EQ(actual.size(), expected.size()) << std::string(source.begin(), source.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    EXPECT_EQ(actual[i].text, expected[i].text);
    EXPECT_EQ(actual[i].span, (SourceSpan{expected[i].start, expected[i].end}));
  }
}

using K = TokenKind;

TEST(TexTokenizerTest, MainSourceTable) {
  struct Case {
    std::u16string source;
    std::vector<Expected> tokens;
  } cases[] = {
      {u"a  \n  b",
       {{K::character, u"a", 0, 1}, {K::space, u" ", 1, 6}, {K::character, u"b", 6, 7}}},
      {u"a\n\nb",
       {{K::character, u"a", 0, 1}, {K::controlWord, u"\\par", 1, 3}, {K::character, u"b", 3, 4}}},
      // The line-feed count restarts after a comment.
      {u"a\n\n%c\nb",
       {{K::character, u"a", 0, 1}, {K::space, u" ", 1, 6}, {K::character, u"b", 6, 7}}},
      {u"\\alpha  \n\nb", {{K::controlWord, u"\\alpha", 0, 6}, {K::character, u"b", 10, 11}}},
      {u"x%comment\n  y", {{K::character, u"x", 0, 1}, {K::character, u"y", 12, 13}}},
      {u"\\@ifstar\\c@equation",
       {{K::controlWord, u"\\@ifstar", 0, 8}, {K::controlWord, u"\\c@equation", 8, 19}}},
      {u"\\ \n  \nx",
       {{K::controlSymbol, u"\\ ", 0, 5}, {K::space, u" ", 5, 6}, {K::character, u"x", 6, 7}}},
      {u"\\\\", {{K::controlSymbol, u"\\\\", 0, 2}}},
      {u"\\{\\,\\%",
       {{K::controlSymbol, u"\\{", 0, 2},
        {K::controlSymbol, u"\\,", 2, 4},
        {K::controlSymbol, u"\\%", 4, 6}}},
      {u"a\\", {{K::character, u"a", 0, 1}, {K::controlWord, u"\\", 1, 2}}},
      {u"e\u0301x", {{K::character, u"e\u0301", 0, 2}, {K::character, u"x", 2, 3}}},
      // A prepended concatenation mark would join the brace; the cluster is cut there.
      {u"\u0600{", {{K::character, u"\u0600", 0, 1}, {K::character, u"{", 1, 2}}},
      // A surrogate pair, and one with a combining mark.
      {u"\U0001D400\U0001D400\u0301",
       {{K::character, u"\U0001D400", 0, 2}, {K::character, u"\U0001D400\u0301", 2, 5}}},
      // A control symbol takes a whole cluster.
      {u"\\1\u0301", {{K::controlSymbol, u"\\1\u0301", 0, 3}}},
      {u"\\\u00e9", {{K::controlSymbol, u"\\\u00e9", 0, 2}}},
      {u"\\verb|x|y", {{K::verb, u"\\verb|x|", 0, 8}, {K::character, u"y", 8, 9}}},
      {u"\\verb*+a b+", {{K::verb, u"\\verb*+a b+", 0, 11}}},
      {u"#$&^_~",
       {{K::character, u"#", 0, 1},
        {K::character, u"$", 1, 2},
        {K::character, u"&", 2, 3},
        {K::character, u"^", 3, 4},
        {K::character, u"_", 4, 5},
        {K::character, u"~", 5, 6}}},
      {u"%only a comment", {}},
      {u"", {}},
  };
  // A fatal failure leaves only expectTokens, so the remaining cases still run.
  for (const auto& c : cases)
    expectTokens(mainTokens(c.source), c.tokens, c.source);
}

// The same source yields \par in the main table. Here the two line feeds become one space token
// over 1 to 3.
TEST(TexTokenizerTest, TokenizeTextHasNoParagraphs) {
  const auto tokens = tokenizeText(u"a\n\nb");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].kind, TokenKind::space);
  EXPECT_EQ(tokens[1].span, (SourceSpan{1, 3}));
}

TEST(TexTokenizerTest, TrimSpaceTokensKeepsInnerSpaces) {
  // The bar after each token makes boundaries visible, so an inner space token shows up as a blank
  // between two bars.
  const auto texts = [](const std::vector<TexToken>& tokens) {
    std::u16string out;
    for (const TexToken& t : tokens)
      out += t.text + u"|";
    return out;
  };
  EXPECT_EQ(texts(trimSpaceTokens(tokenizeText(u"  a b {c}  "))), u"a| |b| |{|c|}|");
  EXPECT_TRUE(trimSpaceTokens(tokenizeText(u"   ")).empty());
  EXPECT_TRUE(trimSpaceTokens({}).empty());
}

TEST(TexTokenizerTest, DoubledBackslashMode) {
  expectTokens(mainTokens(u"\\\\frac\\\\\\\\x", true),
               {{K::controlWord, u"\\frac", 0, 6},
                {K::controlSymbol, u"\\\\", 6, 10},
                {K::character, u"x", 10, 11}},
               u"doubled");
  // Out of the mode, two backslashes are the control symbol.
  expectTokens(mainTokens(u"\\\\frac"),
               {{K::controlSymbol, u"\\\\", 0, 2},
                {K::character, u"f", 2, 3},
                {K::character, u"r", 3, 4},
                {K::character, u"a", 4, 5},
                {K::character, u"c", 5, 6}},
               u"plain");
}

// Each source ends before a closing delimiter, or before any delimiter at all. The token then
// takes everything that is left and carries the unterminated flag.
TEST(TexTokenizerTest, UnterminatedVerbAndEof) {
  for (const std::u16string source : {u"\\verb|abc", u"\\verb", u"\\verb*"}) {
    TexTokenizer tokenizer(source);
    const TexToken verb = tokenizer.nextToken();
    EXPECT_EQ(verb.kind, TokenKind::verb);
    EXPECT_EQ(verb.text, source);
    EXPECT_TRUE(verb.unterminated);
    EXPECT_EQ(verb.span, (SourceSpan{0, static_cast<int>(source.size())}));
    const int length = static_cast<int>(source.size());
    // Reading twice shows that the end is stable: each further call gives another eof token with
    // an empty span at the source length.
    for (int i = 0; i < 2; ++i) {
      const TexToken eof = tokenizer.nextToken();
      EXPECT_TRUE(eof.isEof());
      EXPECT_EQ(eof.text, u"");
      EXPECT_EQ(eof.span, (SourceSpan{length, length}));
    }
  }
  TexTokenizer terminated(u"\\verb|x|");
  EXPECT_FALSE(terminated.nextToken().unterminated);
}

TEST(TexTokenizerTest, LongCombiningRunStaysBounded) {
  // Two hundred combining marks after a letter: the cluster is cut at the
  // segmentation window, and every code unit still lands in some token.
  std::u16string text = u"a" + std::u16string(200, u'\u0301') + u"b";
  const auto tokens = tokenizeText(text);
  ASSERT_FALSE(tokens.empty());
  // The limit is in code units. The source has 202 of them, so the run of marks cannot stay in one
  // token.
  EXPECT_LE(tokens[0].text.size(), 64u);
  int covered = 0;
  for (const auto& t : tokens) {
    // Each token must start where the one before ended. Together with the final check against the
    // source length, this rules out gaps, overlaps and a lost tail.
    EXPECT_EQ(t.span.start, covered);
    covered = t.span.end;
  }
  EXPECT_EQ(covered, static_cast<int>(text.size()));
}

// The two tokens differ in span and in noExpand yet must be equal and hash alike, as unordered
// containers require. Kind does count: the same text as a control word is unequal.
TEST(TexTokenTest, EqualityIgnoresSpanAndFlags) {
  TexToken a = makeToken(TokenKind::character, u"x", {0, 1});
  TexToken b = makeToken(TokenKind::character, u"x", {5, 6});
  b.noExpand = true;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<TexToken>()(a), std::hash<TexToken>()(b));
  EXPECT_NE(a, makeToken(TokenKind::controlWord, u"x"));
  EXPECT_EQ(toString(makeToken(TokenKind::eof, u"")), u"<EOF>");
  EXPECT_EQ(toString(a), u"x");
  EXPECT_EQ(toString(TokenKind::controlWord), u"TokenKind.controlWord");
}

}  // namespace
}  // namespace karvex
