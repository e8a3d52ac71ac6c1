/*
 * Checks two steps that produce composed text: rewriting line endings and NFC, with maps back to
 * the given offsets, and folding a text accent command and its argument into one text node. A map
 * pair holds an offset in the output and the matching one in the input, and is added where the
 * distance between the two changes. The accent cases combine a hand-made token with an argument
 * node and expect a node spanning both, or null when the argument or command does not qualify.
 */
#include "math/front/math_source.h"

#include <gtest/gtest.h>

#include "math/front/tests/math_node_test_util.h"

namespace karvex {
namespace {

TEST(MathSource, CrLfAndCrBecomeLf) {
  const MathSource source = normalizeMathSource(u"a\r\nb\rc");
  EXPECT_EQ(source.givenText, u"a\r\nb\rc");
  EXPECT_EQ(source.normalizedText, u"a\nb\nc");
  // The LF at 1 stands for two input units, so b is at 2 here and at 3 in the given text. The lone
  // CR is replaced one for one and adds no pair.
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{2, 3}}));
  EXPECT_TRUE(source.nfcMap.empty());
}

TEST(MathSource, EveryCrLfAddsAPair) {
  const MathSource source = normalizeMathSource(u"\r\n\r\nx\r\n");
  EXPECT_EQ(source.normalizedText, u"\n\nx\n");
  // Distances add up: 1, 2, then 3. The last pair lies past the end of both texts, so an end
  // offset maps as well.
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{1, 2}, {2, 4}, {4, 7}}));
}

TEST(MathSource, TrailingCrAndLfCrPairs) {
  // LF CR is no pair: the CR becomes a second LF and the length stays the same.
  const MathSource source = normalizeMathSource(u"a\n\rb\r");
  EXPECT_EQ(source.normalizedText, u"a\n\nb\n");
  EXPECT_TRUE(source.lineEndingMap.empty());
}

TEST(MathSource, NoCrLeavesTextAndMapsEmpty) {
  const MathSource source = normalizeMathSource(u"x^2\n+1");
  EXPECT_EQ(source.normalizedText, u"x^2\n+1");
  EXPECT_TRUE(source.lineEndingMap.empty());
  EXPECT_TRUE(source.nfcMap.empty());
}

TEST(MathSource, NfcMapRefersToTheLineFeedText) {
  // After CR LF -> LF the e sits at 2; NFC then moves x from 4 to 3.
  const MathSource source = normalizeMathSource(u"a\r\ne\u0301x");
  EXPECT_EQ(source.normalizedText, u"a\n\u00E9x");
  EXPECT_EQ(source.lineEndingMap, (OffsetMap{{2, 3}}));
  // Going back to the given text takes both maps: x at 3 becomes 4 here, then 5 through the line
  // ending map.
  EXPECT_EQ(source.nfcMap, (OffsetMap{{3, 4}}));
}

TexToken command(std::u16string text) {
  return makeToken(TokenKind::controlSymbol, std::move(text), SourceSpan{0, 2});
}

std::shared_ptr<const TextNode> textAt(std::u16string text, SourceSpan span) {
  return test::make<TextNode>([&](TextNode& n) {
    n.text = std::move(text);
    n.span = span;
  });
}

TEST(TextAccent, ComposesTheFirstClusterAndKeepsTheRest) {
  struct Case {
    std::u16string_view command;
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"\\'", u"e", u"\u00E9"},
      {u"\\'", u"ex", u"\u00E9x"},
      {u"\\\"", u"o", u"\u00F6"},
      {u"\\capitalcaron", u"S", u"\u0160"},
      {u"\\c", u"c", u"\u00E7"},
      {u"\\b", u"b", u"\u1E07"},
      // No precomposed form: the mark stays after the base.
      {u"\\t", u"oo", u"o\u0361o"},
      {u"\\'", u"q", u"q\u0301"},
      // The first cluster already carries a mark: both are ordered and composed.
      {u"\\'", u"a\u0323b", u"\u1EA1\u0301b"},
      // A supplementary base is one cluster of two code units.
      {u"\\^", u"\U0001D400x", u"\U0001D400\u0302x"},
  };
  for (const auto& c : cases) {
    // The argument node is a temporary that lives until the end of this statement, so the result
    // has to hold its own text.
    const auto node =
        composeTextAccent(command(std::u16string(c.command)), textAt(c.text, {2, 5}).get(), u"");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text, c.expected);
    EXPECT_EQ(node->span, (SourceSpan{0, 5}));
  }
}

TEST(TextAccent, AcceptsOnlyPlainTextArguments) {
  const auto inRow = test::row({textAt(u"a", {3, 4})});
  const auto node = composeTextAccent(command(u"\\`"), inRow.get(), u"");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text, u"\u00E0");

  EXPECT_EQ(composeTextAccent(command(u"\\hat"), textAt(u"a", {}).get(), u""), nullptr);
  EXPECT_EQ(composeTextAccent(command(u"\\'"), test::sym(u"a").get(), u""), nullptr);
  // A row with one text node is accepted above, but two text nodes are not joined.
  const auto two = test::row({textAt(u"a", {}), textAt(u"b", {})});
  EXPECT_EQ(composeTextAccent(command(u"\\'"), two.get(), u""), nullptr);
  const auto symbolRow = test::row({test::sym(u"a")});
  // A character token that reads like a command is no accent.
  EXPECT_EQ(composeTextAccent(makeToken(TokenKind::character, u"\\'"), textAt(u"a", {}).get(), u""),
            nullptr);
  EXPECT_EQ(composeTextAccent(command(u"\\'"), symbolRow.get(), u""), nullptr);
}

TEST(TextAccent, EmptyArgumentGivesTheStandaloneAccent) {
  const auto empty = test::make<RowNode>([](RowNode& n) {
    n.braced = true;
    n.span = {3, 5};
  });
  // With nothing to put the mark on, the third argument supplies the text, and the span still
  // covers the braces.
  const auto node = composeTextAccent(command(u"\\v"), empty.get(), u"\u02C7");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text, u"\u02C7");
  EXPECT_EQ(node->span, (SourceSpan{0, 5}));
}

}  // namespace
}  // namespace karvex
