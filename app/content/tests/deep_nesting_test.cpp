// Deep input neither exhausts the stack nor grows the tree past the nesting cap.
#include <gtest/gtest.h>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

constexpr int kCap = MarkdownBlockParser::kMaxNesting;

ParsedMarkdownBlock parse(const std::u16string& text) {
  return parseMarkdownBlock(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
}

std::u16string repeat(std::u16string_view piece, int n) {
  std::u16string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    out.append(piece);
  return out;
}

// Follows the single chain of containers down to the literal text at its end.
struct Chain {
  int containers = 0;
  std::u16string text;
};

// Descends while a list holds exactly one node. A fork, an empty list or another node kind ends
// the walk with the text still empty, so comparing the text also shows that the walk reached the
// bottom.
Chain followChain(const MdNodeList& top) {
  Chain chain;
  const MdNodeList* nodes = &top;
  while (nodes->size() == 1) {
    const MarkdownNode& n = *nodes->front();
    if (n.kind == MdNodeKind::blockQuote) {
      nodes = &nodeAs<MdBlockQuoteNode>(n).children;
    } else if (n.kind == MdNodeKind::bulletList) {
      // Follows the first item alone, so further items in a list go unnoticed here.
      nodes = &nodeAs<MdBulletListNode>(n).items.front().children;
    } else if (n.kind == MdNodeKind::orderedList) {
      nodes = &nodeAs<MdOrderedListNode>(n).items.front().children;
    } else if (n.kind == MdNodeKind::paragraph) {
      nodes = &nodeAs<MdParagraphNode>(n).children;
      // Skips the count below: a paragraph is not a nesting level, so the total can be compared
      // with kCap.
      continue;
    } else if (n.kind == MdNodeKind::text) {
      chain.text = nodeAs<MdTextNode>(n).text();
      return chain;
    } else {
      return chain;
    }
    ++chain.containers;
  }
  return chain;
}

TEST(DeepNesting, HundredThousandQuoteMarkers) {
  ParsedMarkdownBlock block = parse(std::u16string(100000, u'>'));
  Chain chain = followChain(block.nodes);
  EXPECT_EQ(chain.containers, kCap);
  // Markers past the cap stay as literal characters. Each of the kCap quotes takes one ">", and
  // the other 100000 - kCap are the text.
  EXPECT_TRUE(chain.text == std::u16string(100000 - kCap, u'>'));
  // The dump walks the tree as well, so it has to cope with the same depth.
  EXPECT_FALSE(dumpNodes(block.nodes).empty());
}

TEST(DeepNesting, FiftyThousandBulletMarkers) {
  ParsedMarkdownBlock block = parse(repeat(u"- ", 50000) + u"x");
  Chain chain = followChain(block.nodes);
  EXPECT_EQ(chain.containers, kCap);
  EXPECT_TRUE(chain.text == repeat(u"- ", 50000 - kCap) + u"x");
}

TEST(DeepNesting, FiftyThousandOrderedMarkers) {
  Chain chain = followChain(parse(repeat(u"1. ", 50000) + u"x").nodes);
  EXPECT_EQ(chain.containers, kCap);
  EXPECT_TRUE(chain.text == repeat(u"1. ", 50000 - kCap) + u"x");
}

TEST(DeepNesting, NestedListLines) {
  std::u16string text;
  for (int i = 0; i < 300; ++i) {
    text.append(static_cast<std::size_t>(i) * 2, u' ');
    text.append(u"- item\n");
  }
  const std::string dump = dumpNodes(parse(text).nodes);
  int lists = 0;
  for (std::size_t p = dump.find("MdBulletListNode"); p != std::string::npos;
       p = dump.find("MdBulletListNode", p + 1)) {
    ++lists;
  }
  EXPECT_EQ(lists, kCap);
}

TEST(DeepNesting, MixedQuotesAndLists) {
  ParsedMarkdownBlock block = parse(repeat(u"> - ", 30000) + u"x");
  Chain chain = followChain(block.nodes);
  EXPECT_EQ(chain.containers, kCap);
}

TEST(DeepNesting, HtmlElements) {
  ParsedMarkdownBlock block = parse(repeat(u"<blockquote>", 5000) + u"x");
  Chain chain = followChain(block.nodes);
  EXPECT_EQ(chain.containers, kCap);
  EXPECT_TRUE(chain.text == repeat(u"<blockquote>", 5000 - kCap) + u"x");
  ParsedMarkdownBlock lists = parse(repeat(u"<ul><li>", 2000) + u"x");
  EXPECT_EQ(lists.nodes.size(), 1u);
}

TEST(DeepNesting, FootnotesInsideFootnotes) {
  // The leading reference gives label 1 its number, and all 20000 markers reuse that label on a
  // single line. The two nodes expected below are the paragraph and the footnotes.
  const std::u16string text = u"x[^1]\n\n" + repeat(u"[^1]: ", 20000) + u"y";
  MarkdownDefinitions d = collectDefinitions(text, HtmlTagTable::instance());
  EXPECT_EQ(d.footnoteNumber(u"1"), 1);
  ParsedMarkdownBlock block = parseMarkdownBlock(text, d, HtmlTagTable::instance());
  EXPECT_EQ(block.nodes.size(), 2u);
}

TEST(DeepNesting, ChainsOfAlertsStayLinear) {
  // Each alert parses its content twice; without sharing this would be exponential.
  std::u16string text;
  // Each round goes one quote deeper with an alert of its own; level 3 adds two lines that start
  // with "> > > ".
  for (int level = 1; level <= 100; ++level) {
    std::u16string prefix = repeat(u"> ", level);
    text += prefix + u"[!NOTE]\n" + prefix + u"text\n";
  }
  ParsedMarkdownBlock block = parse(text);
  ASSERT_EQ(block.nodes.size(), 1u);
  const auto& quote = nodeAs<MdBlockQuoteNode>(*block.nodes[0]);
  ASSERT_TRUE(quote.alert);
  EXPECT_EQ(quote.alert->children.size(), 2u);

  // Collecting definitions has to get through the same nesting on its own. The text holds no link
  // definition, so no links may turn up.
  DefinitionsCollector collector =
      collectDefinitionLines(splitBlockLines(text), HtmlTagTable::instance());
  EXPECT_TRUE(collector.links.empty());
}

}  // namespace
}  // namespace velmark
