/*
 * Checks how an argument spec is split into items, matched against raw tokens and turned back into
 * output tokens, along with the text helpers and the token cache beneath. Most matching cases go
 * through matchOf, which runs a spec on a small input and writes the values and the unread rest as
 * one string. Other tests build groups by hand to control their spans and ends. The cache is state
 * that outlives a single test, so its test clears it before and after.
 */
#include "math/packages/argument_spec_macro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/packages/tests/package_test_util.h"

namespace karvex {
namespace {

using testing::ExpanderFixture;
using testing::texOf;

// The values of a spec matched against an input: "T"/"F" for flags, "{...}" for groups
// ("!" after an unterminated one), "-" when absent; then " | " and the input left.
std::string matchOf(const std::u16string& spec, const std::string& input) {
  // The input must not begin with a letter, which would be read as part of the name \cmd.
  ExpanderFixture fixture("\\cmd" + input);
  const TexToken command = fixture.expander().takeRawToken();
  const std::vector<SpecItem> items = compileArgumentSpec(spec);
  std::string values;
  runSpecMacro(fixture.expander(), command, items, [&](MacroExpander&, const MacroArguments& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!values.empty())
        values += ' ';
      // Arguments line up with the spec items by index, and the item kind tells whether to read
      // the flag or the group.
      const SpecItem::Kind kind = items[i].kind;
      if (kind == SpecItem::Kind::star || kind == SpecItem::Kind::tokenTest) {
        values += args[i].flag ? "T" : "F";
      } else if (args[i].group) {
        values +=
            "{" + texOf(args[i].group->tokens) + "}" + (args[i].group->unterminated ? "!" : "");
      } else {
        values += "-";
      }
    }
    // The values leave through the captured string, so the macro itself produces nothing and only
    // unread input remains.
    return Pieces{};
  });
  const std::string rest = texOf(fixture.rest());
  return rest.empty() ? values : values + " | " + rest;
}

// Runs of spaces separate items, while a token to test, a default in braces or a pair of
// delimiters stays attached to its letter. An empty default is kept as "O{}".
TEST(ArgumentSpecTest, SplitsSpecIntoItems) {
  EXPECT_EQ(splitArgumentSpec(u"s t\\Bigg m  g o O{0} O{} d[| d()"),
            (std::vector<std::u16string>{u"s", u"t\\Bigg", u"m", u"g", u"o", u"O{0}", u"O{}",
                                         u"d[|", u"d()"}));
}

TEST(ArgumentSpecTest, MatchesItemsAgainstRawInput) {
  struct Case {
    const char16_t* spec;
    const char* input;
    const char* expected;
  };
  // The token test compares whole tokens, so \Biggl does not match \Bigg and becomes the next
  // argument. Differing delimiters nest and braces hide them, but with "d||" the second bar always
  // closes. Once a group is unterminated, later mandatory arguments are empty and unterminated,
  // and optional ones are absent even if they have a default.
  const Case cases[] = {
      {u"s m", " * {ab}", "T {ab}"},
      {u"s m", "{ab}", "F {ab}"},
      {u"o g d()", "  x", "- - - | x"},
      {u"t\\Bigg m", "\\Biggl x", "F {\\Biggl} | x"},
      {u"t\\Bigg m", " \\Bigg x", "T {x}"},
      {u"d()", "(a(b)c)d", "{a(b)c} | d"},
      {u"d()", "(a{)}b)", "{a{)}b}"},
      {u"d()", "(ab", "{ab}!"},
      {u"d||", "|a|b|", "{a} | b|"},
      {u"d[|", "[a[b|c|", "{a[b|c}"},
      {u"O{0}", "", "{0}"},
      {u"O{0}", "[5]", "{5}"},
      {u"m m", "{a", "{a}! {}!"},
      {u"m O{0} s g", "{a", "{a}! - F -"},
      {u"o m", "[x", "{x}! {}!"},
      {u"m", "}", "{} | }"},
      {u"g", "1", "- | 1"},
      {u"m", "\\alpha y", "{\\alpha} | y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchOf(c.spec, c.input), c.expected)
        << "spec " << toUtf8(c.spec) << " input " << c.input;
}

TEST(ArgumentSpecTest, MacroArgumentsAreReadWithoutExpansion) {
  ExpanderFixture fixture("\\cmd{\\pqty{x}}");
  const TexToken command = fixture.expander().takeRawToken();
  const TokenList out =
      runSpecMacro(fixture.expander(), command, compileArgumentSpec(u"m"),
                   [](MacroExpander&, const MacroArguments& a) { return Pieces{*a[0].group}; });
  // \pqty comes back as written, so the argument was collected without running the macro in it.
  EXPECT_EQ(texOf(out), "\\pqty{x}");
}

TEST(ArgumentSpecTest, PiecesGetTheInvocationSpanAndStopAfterAnUnterminatedGroup) {
  TexToken command = makeToken(TokenKind::controlWord, u"\\cmd", {2, 6});
  TokenGroup group{tokenizeText(u"ab"), 9, false};
  // A span unlike the others shows below whether argument tokens keep their own position.
  group.tokens[0].span = {7, 8};
  TokenGroup open{tokenizeText(u"c"), 12, true};
  const TokenList tokens =
      piecesToTokens(command, 12,
                     {Piece(std::u16string(u"\\frac{")), Piece(group),
                      Piece(TokenList{makeToken(TokenKind::character, u"z", {1, 1})}), Piece(open),
                      Piece(std::u16string(u"}"))});
  // The closing "}" is missing because pieces after the unterminated group are dropped.
  EXPECT_EQ(texOf(tokens), "\\frac{abzc");
  // Tokens made from text run from the command's start, 2, to the invocation's end, 12. Tokens
  // from groups and lists keep their spans.
  EXPECT_EQ(tokens[0].span, (SourceSpan{2, 12}));
  EXPECT_EQ(tokens[1].span, (SourceSpan{2, 12}));
  EXPECT_EQ(tokens[2].span, (SourceSpan{7, 8}));
  EXPECT_EQ(tokens[4].span, (SourceSpan{1, 1}));
  // An end before the command's end never shortens the span.
  EXPECT_EQ(piecesToTokens(command, 0, {Piece(std::u16string(u"x"))})[0].span, (SourceSpan{2, 6}));
  // A control word at the end of one text never absorbs the letters of the next.
  EXPECT_EQ(texOf(piecesToTokens(command, 6,
                                 {Piece(std::u16string(u"\\alpha")), Piece(std::u16string(u"b"))})),
            "\\alpha b");
}

TEST(ArgumentSpecTest, ArgumentTextAndCommaSplitting) {
  // A space is written only where a letter would otherwise join the control word: "\alpha x" needs
  // it, "\alpha1" and "\,x" do not.
  EXPECT_EQ(toUtf8(argumentText(tokenizeText(u"\\alpha x"))), "\\alpha x");
  EXPECT_EQ(toUtf8(argumentText(tokenizeText(u"\\alpha1"))), "\\alpha1");
  EXPECT_EQ(toUtf8(argumentText(tokenizeText(u"\\,x"))), "\\,x");
  // Commas inside braces do not split, parts are trimmed, and a trailing comma leaves an empty
  // last part. Empty text gives one empty part, not none.
  EXPECT_EQ(splitTopLevelCommas(u"a, {b,c} ,"), (std::vector<std::u16string>{u"a", u"{b,c}", u""}));
  EXPECT_EQ(splitTopLevelCommas(u""), (std::vector<std::u16string>{u""}));
}

TEST(ArgumentSpecTest, WrapIfPresentAndFlags) {
  EXPECT_TRUE(wrapIfPresent(std::nullopt, u"[", u"]").empty());
  const Pieces wrapped = wrapIfPresent(TokenGroup{tokenizeText(u"y"), 3, false}, u"[", u"]");
  EXPECT_EQ(texOf(piecesToTokens(makeToken(TokenKind::controlWord, u"\\c"), 3, wrapped)), "[y]");
  MacroArguments args(2);
  args[0].flag = true;
  args[1].group = TokenGroup{};
  EXPECT_TRUE(argumentFlag(args, 0));
  // A group that is present does not count as a flag, and an index past the end reads as false.
  EXPECT_FALSE(argumentFlag(args, 1));
  EXPECT_FALSE(argumentFlag(args, 5));
}

TEST(ArgumentSpecTest, TokenCacheIsBoundedAndEmptiedWhole) {
  clearTextTokenCache();
  for (int i = 0; i < 2048; ++i)
    tokensOfText(u"\\x" + std::u16string(1, u'a') + fromUtf8(std::to_string(i)));
  // The cache is now full at 2048 texts. The next new text empties it completely, which leaves a
  // count of 1.
  EXPECT_EQ(textTokenCacheStats().texts, 2048u);
  EXPECT_EQ(toUtf8(argumentText(tokensOfText(u"\\frac{a}{b}"))), "\\frac{a}{b}");
  EXPECT_EQ(textTokenCacheStats().texts, 1u);
  // A cached text reads the same as before.
  EXPECT_EQ(toUtf8(argumentText(tokensOfText(u"\\frac{a}{b}"))), "\\frac{a}{b}");
  EXPECT_EQ(textTokenCacheStats().texts, 1u);

  // Large texts are never kept, and the tokens in the cache stay bounded.
  const std::u16string large(20000, u'x');
  EXPECT_EQ(tokensOfText(large).size(), 20000u);
  EXPECT_EQ(textTokenCacheStats().texts, 1u);
  clearTextTokenCache();
  const std::u16string medium(16000, u'y');
  // Sixteen of these texts make 256,022 tokens, within the limit of 262,144. The seventeenth would
  // bring 272,024, so the cache must have been emptied on the way.
  for (int i = 0; i < 17; ++i)
    tokensOfText(medium + fromUtf8(std::to_string(i)));
  EXPECT_LE(textTokenCacheStats().tokens, 262144u);
  EXPECT_LT(textTokenCacheStats().texts, 17u);
  clearTextTokenCache();
}

TEST(ArgumentSpecTest, ReadTokensUntilSetsTheEndAtTheEndOfInput) {
  ExpanderFixture fixture("a|b");
  TokenGroup g = readTokensUntil(fixture.expander(), u'|', u'|');
  EXPECT_EQ(texOf(g.tokens), "a");
  // The end lies past the closing bar, which is taken but not stored in the group.
  EXPECT_EQ(g.end, 2);
  EXPECT_FALSE(fixture.expander().reachedEnd());
  g = readTokensUntil(fixture.expander(), u'|', u'|');
  EXPECT_TRUE(g.unterminated);
  // Without a closing bar the end is the length of the input, 3.
  EXPECT_EQ(g.end, 3);
  EXPECT_TRUE(fixture.expander().reachedEnd());
}

}  // namespace
}  // namespace karvex
