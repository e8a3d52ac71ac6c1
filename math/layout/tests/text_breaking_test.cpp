// Text in breakable layout: line-break opportunities, word atoms and breakable spaces,
// source slices, right-to-left runs and hyphenation.
#include <gtest/gtest.h>

#include <set>

#include "layout_test_support.h"
#include "math/layout/hyphenation.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/linebreak_data/line_break_table.h"
#include "math/layout/text_breaking.h"

namespace karvex {
namespace {
// Named, so that the helpers stay apart from their neighbours' in a unity batch.
namespace text_breaking_test {

using namespace karvex::testing;

std::vector<int> positions(std::u16string_view text) {
  std::vector<int> out;
  for (const LineBreakOpportunity& o : lineBreakOpportunities(text))
    out.push_back(o.position);
  return out;
}

TEST(TextBreaking, ClassTableFromTheUnicodeData) {
  EXPECT_EQ(kLineBreakRanges[0].first, 0u);
  for (int i = 1; i < kLineBreakRangeCount; ++i)
    ASSERT_LT(kLineBreakRanges[i - 1].first, kLineBreakRanges[i].first);
  struct Case {
    char32_t c;
    LineBreakClass expected;
  };
  const Case cases[] = {
      {0x0, LineBreakClass::CM},      {0x9, LineBreakClass::BA},     {0x28, LineBreakClass::OP},
      {0x29, LineBreakClass::CP},     {0x41, LineBreakClass::AL},    {0x30, LineBreakClass::NU},
      {0x5D0, LineBreakClass::HL},    {0x627, LineBreakClass::AL},   {0x4E00, LineBreakClass::ID},
      {0x1F1E6, LineBreakClass::RI},  {0x200D, LineBreakClass::ZWJ}, {0xD800, LineBreakClass::SG},
      {0x10FFFF, LineBreakClass::XX}, {0xE01EF, LineBreakClass::CM},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lineBreakClassOf(c.c), c.expected) << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST(TextBreaking, Opportunities) {
  struct Case {
    const char16_t* text;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {u"well-known fact", {5, 11}},  // after the hyphen and after the space, not before "-"
      {u"(a) b", {4}},                // nothing inside the parentheses
      {u"$12 x", {4}},                // a currency sign stays with its digits
      {u"a\r\nb", {3}},               // no break between CR and LF
      {u"\U0001F1E6\U0001F1E7\U0001F1E8\U0001F1E9", {4}},     // regional indicators pair up
      {u"a \u0301b", {2}},                                    // a mark after a space is a letter
      {u"ab\u0301c", {}},                                     // after a letter it joins it
      {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643", {6}},  // Arabic words
      {u"  ", {}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    const std::u16string_view text(c.text);
    EXPECT_EQ(positions(text), c.expected) << std::string(text.begin(), text.end());
  }
  // A line feed is a mandatory opportunity.
  const auto newline = lineBreakOpportunities(u"a\nb");
  ASSERT_EQ(newline.size(), 1u);
  EXPECT_TRUE(newline[0].mandatory);
}

TEST(TextBreaking, FirstStrongDirection) {
  EXPECT_TRUE(firstStrongIsRtl(u"123 \u0645\u0631 abc"));
  EXPECT_FALSE(firstStrongIsRtl(u"abc \u0645\u0631"));
  EXPECT_FALSE(firstStrongIsRtl(u"123 ..."));
  EXPECT_TRUE(firstStrongIsRtl(u"\u05E9\u05DC\u05D5\u05DD"));
}

TEST(TextBreaking, SourceOffsetMap) {
  const auto identity = sourceOffsetMap(u"ab c", u"ab c");
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (std::vector<int>{0, 1, 2, 3, 4}));
  // An accent command maps its letter to the backslash; the rest follows.
  const auto accent = sourceOffsetMap(u"caf\u00E9 x", u"caf\\'{e} x");
  ASSERT_TRUE(accent);
  EXPECT_EQ(*accent, (std::vector<int>{0, 1, 2, 3, 8, 9, 10}));
  // Dashes and quotes typed as runs.
  const auto dash = sourceOffsetMap(u"a\u2013b", u"a--b");
  ASSERT_TRUE(dash);
  EXPECT_EQ(*dash, (std::vector<int>{0, 1, 3, 4}));
  // Text made by a macro cannot be aligned.
  EXPECT_FALSE(sourceOffsetMap(u"abc", u"\\foo"));
  EXPECT_FALSE(sourceOffsetMap(u"abc", u"xyz"));
  // A map too short for the slice leaves the node's source.
  ItemSource node;
  node.span = {10, 20};
  EXPECT_EQ(pieceSource(node, std::vector<int>{0, 1}, 0, 5).span.end, 20);
  EXPECT_EQ(pieceSource(node, std::vector<int>{0, 1, 2}, 1, 2).span.start, 11);
}

// The items of \text{...} in a paragraph cell, as kinds and widths.
struct Item {
  char kind;  // 'a' atom, 'k' kern, 'h' hyphen break
  double width;
  std::optional<int> penalty;
  std::optional<int> run;
};
std::vector<Item> textItems(LayoutRun& run, const std::u16string& text, bool justify = false) {
  auto group = node<TextGroupNode>();
  auto t = node<TextNode>({0, static_cast<int>(text.size())});
  t->text = text;
  group->body = row({t});
  run.ts().justify = justify;
  RowItems items;
  breakTextGroup(run.ts(), *group, run.ts().baseStyle(), items);
  std::vector<Item> out;
  for (const RowItem& item : items) {
    if (const auto* atom = std::get_if<RowAtom>(&item))
      out.push_back({'a', atom->box.width, std::nullopt, atom->runIndex});
    else if (const auto* kern = std::get_if<RowKern>(&item))
      out.push_back({'k', kern->box.width, kern->breakPenalty, kern->runIndex});
    else
      out.push_back({'h', 0, std::get<RowBreak>(item).penalty, std::nullopt});
  }
  return out;
}

TEST(TextBreaking, WordAtomsAndBreakableSpaces) {
  LayoutRun run(u"x");
  // The fake measurer gives 0.5 em per unit; a space is 0.5 em.
  // "well-" 50 "known" 100 "fact" 100: the text ends with a kern two spaces wide.
  const auto items = textItems(run, u"well-known fact  ");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].kind, 'a');
  EXPECT_DOUBLE_EQ(items[0].width, 2.5);  // "well-"
  EXPECT_EQ(items[1].kind, 'k');
  EXPECT_EQ(items[1].penalty, 50);
  EXPECT_DOUBLE_EQ(items[1].width, 0);
  EXPECT_EQ(items[3].penalty, 100);
  EXPECT_DOUBLE_EQ(items[3].width, 0.5);
  EXPECT_EQ(items[4].kind, 'a');
  EXPECT_EQ(items[5].penalty, 100);
  EXPECT_DOUBLE_EQ(items[5].width, 1);
  // Without a trailing space the text ends with its last word.
  EXPECT_EQ(textItems(run, u"fact").back().kind, 'a');
  // Leading spaces: a kern first, no empty atom.
  const auto leading = textItems(run, u" a");
  ASSERT_EQ(leading.size(), 2u);
  EXPECT_EQ(leading[0].kind, 'k');
}

TEST(TextBreaking, RunsAndHyphenation) {
  LayoutRun run(u"x");
  const auto arabic = textItems(run, u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643");
  for (const Item& item : arabic)
    EXPECT_EQ(item.run, 1);
  const auto next = textItems(run, u"\u0645\u0631 \u0628\u0643", true);
  EXPECT_EQ(next.front().run, 2);
  EXPECT_TRUE(std::none_of(next.begin(), next.end(), [](const Item& i) { return i.kind == 'h'; }));
  EXPECT_FALSE(textItems(run, u"abc").front().run);
  // Hyphen breaks only while justifying: hy-phen-ation.
  const auto plain = textItems(run, u"hyphenation");
  EXPECT_EQ(plain.size(), 1u);
  const auto justified = textItems(run, u"hyphenation", true);
  ASSERT_EQ(justified.size(), 5u);
  EXPECT_EQ(justified[1].kind, 'h');
  EXPECT_EQ(justified[1].penalty, 300);
  EXPECT_DOUBLE_EQ(justified[0].width, 1);    // "hy"
  EXPECT_DOUBLE_EQ(justified[2].width, 2);    // "phen"
  EXPECT_DOUBLE_EQ(justified[4].width, 2.5);  // "ation"
}

TEST(TextBreaking, ParagraphCellsBreakAndJustify) {
  // Words 1.5 em wide and 0.5 em spaces in a 5 em column: two lines of two words, the first
  // justified to the column width, the last at its natural width; lines 1.2 em apart.
  LayoutRun run(u"\\begin{array}{p{5em}}aaa bbb ccc ddd\\end{array}");
  const MathBox& box = run.box();
  EXPECT_NEAR(box.width, 6, 1e-9);
  const auto runs = itemsOf<TextRunItem>(box, ItemKind::textRun);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_NEAR(runs[0]->x, 0.5, 1e-9);
  EXPECT_NEAR(runs[1]->x, 0.5 + 5 - 1.5, 1e-9);
  EXPECT_NEAR(runs[3]->x, 0.5 + 2, 1e-9);
  EXPECT_NEAR(runs[2]->y - runs[0]->y, 1.2, 1e-9);
  // Centred (>{\\centering}): no widening, each line in the middle.
  LayoutRun centred(u"\\begin{array}{>{\\centering}p{5em}}aaa bbb ccc ddd\\end{array}");
  const auto middle = itemsOf<TextRunItem>(centred.box(), ItemKind::textRun);
  ASSERT_EQ(middle.size(), 4u);
  EXPECT_NEAR(middle[0]->x, 0.5 + 0.75, 1e-9);
}

TEST(TextBreaking, ParagraphCellsBreakInsideGroupsAndInlineMath) {
  // A 6 em column (0.5 em array margins on both sides) with text 1.5 em words and 0.5 em
  // spaces: nested groups, font and colour switches and inline math break inside, each piece
  // in its own style, and nothing reaches past the column's edges; a fraction wider than the
  // column is laid out again with its numerator in lines.
  struct Case {
    const char* name;
    const char16_t* cell;
    int minLines;
  };
  const Case cases[] = {
      {"emph", u"aaa \\emph{bbb ccc ddd eee fff} ggg", 3},
      {"textbf", u"aaa \\textbf{bbb ccc ddd eee fff} ggg", 3},
      {"nested text", u"aaa \\text{bbb ccc \\emph{ddd eee} fff} ggg", 3},
      {"colour", u"aaa \\textcolor{red}{bbb ccc ddd eee fff} ggg", 3},
      {"inline math", u"aaa $x+y+z+w+v+u=a+b+c+d$ bbb", 3},
      {"fraction", u"aaa $\\frac{a+b+c+d+e+f+g+h+i+j+k+l}{2}$ bbb", 4},
  };
  constexpr double kLeft = 0.5, kRight = 6.5, kEps = 1e-9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run(u"\\begin{array}{p{6em}}" + std::u16string(c.cell) + u"\\end{array}");
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, 7, kEps);
    std::set<double> baselines;
    for (const ItemPtr& item : box.itemList()) {
      const auto [left, right] = itemAcross(*item);
      EXPECT_GE(left, kLeft - kEps) << item->source.span.start;
      EXPECT_LE(right, kRight + kEps) << item->source.span.start;
      if (item->kind() == ItemKind::textRun)
        baselines.insert(static_cast<const TextRunItem&>(*item).y);
      else if (item->kind() == ItemKind::glyph)
        baselines.insert(static_cast<const GlyphItem&>(*item).y);
    }
    // Text and glyph baselines: lines of the cell, and of a fraction's numerator.
    EXPECT_GE(static_cast<int>(baselines.size()), c.minLines);
  }
  {
    // Each piece keeps its style: the words of \emph are italic, those of \textcolor red.
    LayoutRun run(
        u"\\begin{array}{p{6em}}aaa \\emph{bbb ccc} \\textcolor{red}{ddd eee}\\end{array}");
    std::vector<std::u16string> italic, red;
    for (const auto& t : itemsOf<TextRunItem>(run.box(), ItemKind::textRun)) {
      if (t->font.italic)
        italic.push_back(t->text);
      if (t->color && t->color->argb == 0xFFFF0000u)
        red.push_back(t->text);
    }
    EXPECT_EQ(italic, (std::vector<std::u16string>{u"bbb", u"ccc"}));
    EXPECT_EQ(red, (std::vector<std::u16string>{u"ddd", u"eee"}));
  }
}

TEST(Hyphenation, PatternsAndExceptions) {
  struct Case {
    const char16_t* word;
    std::vector<int> points;
  };
  const Case cases[] = {
      {u"hyphenation", {2, 6}}, {u"mathematics", {4, 5, 8}},
      {u"typesetting", {4, 7}}, {u"computer", {3}},
      {u"Hyphenation", {2, 6}}, {u"table", {2}},
      {u"present", {}},         {u"associate", {2, 4}},
      {u"obligatory", {5, 6}},  {u"four", {}},
      {u"na\u00EFve", {}},      {u"ab1cdef", {}},
  };
  for (const Case& c : cases) {
    const std::u16string_view word(c.word);
    EXPECT_EQ(hyphenationPoints(word), c.points) << std::string(word.begin(), word.end());
  }
}

}  // namespace text_breaking_test
}  // namespace
}  // namespace karvex
