/*
 * Checks how a formula's nodes become one box: the root row is split at its newlines into lines,
 * the lines are stacked below the first baseline, and equation tags are kept beside the box. Most
 * tests build a parse result by hand or from source, give it to a LayoutRun and measure the result
 * of layout(), in em with y growing downwards. Others call the layout functions directly and check
 * that the depth counters and flags on the typesetter return to their earlier values. The last two
 * cover the cache that shares one typeset run per key.
 */
#include <gtest/gtest.h>

#include "layout_test_support.h"
#include "math/layout/layout_style.h"
#include "math/layout/math_row.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"
#include "math/layout/typeset_cache.h"

namespace karvex {
namespace {

using namespace karvex::testing;

std::shared_ptr<NewlineNode> newline(std::optional<MathLength> gap = std::nullopt) {
  auto n = node<NewlineNode>();
  n->gap = gap;
  return n;
}

std::shared_ptr<SpaceNode> vspace(double em) {
  auto n = node<SpaceNode>();
  n->amount = MathLength{em, LengthUnit::em};
  n->command = u"\\vspace";
  return n;
}

// The cast is unchecked, so the item at this index must exist and be a glyph.
double baselineOf(const MathBox& box, std::size_t item) {
  return static_cast<const GlyphItem&>(*box.itemList()[item]).y;
}

// An empty root still counts as one line, which holds no items.
TEST(Typesetter, EmptyFormula) {
  LayoutRun run(u"");
  const TypesetResult& result = run.layout();
  EXPECT_EQ(result.box.text(), "Box(w: 0.000, h: 0.000, d: 0.000, 0 items)");
  EXPECT_TRUE(result.tags->empty());
  EXPECT_FALSE(result.rightToLeft);
  EXPECT_EQ(&run.layout(), &result);  // computed once
  EXPECT_EQ(run.ts().lines().size(), 1u);
}

TEST(Typesetter, LinesGapsAndVerticalSpace) {
  struct Case {
    const char* name;
    std::vector<NodePtr> nodes;
    double secondBaseline;
    double extraDepth;
  };
  // Baselines are 1.2 apart by default and a gap is added to that, so 1em gives 1.2 + 1 = 2.2;
  // 10pt gives the same, being one em at this size. Vertical space in a line that has a successor
  // pushes the next line down, 1.2 + 1 + 0.5 = 2.7. In the last line there is nothing to push, so
  // it goes into the box's depth instead.
  const Case cases[] = {
      {"a \\\\ b", {sym(u"a"), newline(), sym(u"b")}, 1.2, 0},
      {"a \\\\[1em] b", {sym(u"a"), newline(MathLength{1, LengthUnit::em}), sym(u"b")}, 2.2, 0},
      {"a \\\\[10pt] b", {sym(u"a"), newline(MathLength{10, LengthUnit::pt}), sym(u"b")}, 2.2, 0},
      {"vspace in the first line",
       {sym(u"a"), vspace(0.5), newline(MathLength{1, LengthUnit::em}), sym(u"b")},
       2.7,
       0},
      {"vspace in the last line", {sym(u"a"), newline(), sym(u"b"), vspace(0.5)}, 1.2, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run(LayoutRun::tree(c.nodes));
    const MathBox& box = run.box();
    // Newlines and vertical space move things but leave no items of their own.
    ASSERT_EQ(box.itemCount(), 2u);
    EXPECT_EQ(baselineOf(box, 0), 0);
    EXPECT_NEAR(baselineOf(box, 1), c.secondBaseline, 1e-12);
    EXPECT_EQ(static_cast<const GlyphItem&>(*box.itemList()[1]).x, 0);
    const GlyphMetrics& b = defaultMathFontFace().cachedGlyphMetrics(
        static_cast<const GlyphItem&>(*box.itemList()[1]).glyph);
    // The box's baseline is the first line's, so its depth reaches from there to the bottom of the
    // second line.
    EXPECT_NEAR(box.depth, c.secondBaseline + b.depth + c.extraDepth, 1e-12);
  }
}

// The run splits the root at its newlines into lines that point at the root's own nodes
// without holding them: a long formula's nodes are not counted again.
TEST(Typesetter, LinesBorrowTheRootsNodes) {
  LayoutRun run(LayoutRun::tree({sym(u"a"), newline(), sym(u"b"), sym(u"c")}));
  const std::vector<NodePtr>& items = run.result->root->items;
  // Taken before layout() so that any reference the lines held would show up as a higher count
  // afterwards.
  std::vector<long> counts;
  for (const NodePtr& item : items)
    counts.push_back(item.use_count());
  run.layout();
  const auto& lines = run.ts().lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 1u);
  ASSERT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[0][0].get(), items[0].get());
  // Index 2, because the newline at index 1 only separates the lines and belongs to neither.
  EXPECT_EQ(lines[1][0].get(), items[2].get());
  EXPECT_EQ(lines[1][1].get(), items[3].get());
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].use_count(), counts[i]) << "node " << i;
}

TEST(Typesetter, StackLinesKeepsTallLinesApart) {
  LayoutRun run(u"");
  const LayoutStyle base = run.ts().baseStyle();
  MathBox line = spaceBox(1);
  line.height = 0.7;
  line.depth = 0.3;
  MathBox deep = line;
  deep.depth = 0.6;
  const MathBox normal = stackLines(run.ts(), {line, line}, {}, base);
  EXPECT_NEAR(normal.depth, 1.2 + 0.3, 1e-12);
  const MathBox tall = stackLines(run.ts(), {deep, deep}, {}, base);
  EXPECT_NEAR(tall.depth, 1.4 + 0.6, 1e-12);
  MathBox taller = deep;
  taller.height = 0.9;
  EXPECT_NEAR(stackLines(run.ts(), {deep, taller}, {}, base).depth, 0.6 + 0.9 + 0.1 + 0.6, 1e-12);
}

// Joins the text runs in item order and skips other kinds, so a tag's delimiters and body can be
// compared as one string.
std::u16string texts(const MathBox& box) {
  std::u16string out;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == ItemKind::textRun)
      out += static_cast<const TextRunItem&>(*item).text;
  }
  return out;
}

// A starred tag is set without parentheses. The fake measurer makes each character 0.5 wide, so
// "x" is 0.5 and "(x)" is 1.5.
TEST(Typesetter, EquationTags) {
  for (const bool starred : {false, true}) {
    auto tag = node<TagNode>({0, 7});
    auto text = node<TextNode>({5, 6});
    text->text = u"x";
    tag->body = row({text});
    tag->starred = starred;
    tag->left = starred;
    MathParseResult parsed = LayoutRun::tree({sym(u"a")});
    parsed.equationTag = tag;
    LayoutRun run(std::move(parsed));
    const TypesetResult& result = run.layout();
    ASSERT_EQ(result.tags->size(), 1u);
    const PlacedTag& placed = result.tags->front();
    EXPECT_EQ(placed.left, starred);
    EXPECT_EQ(placed.offset, 0);
    EXPECT_EQ(texts(placed.box), starred ? u"x" : u"(x)");
    EXPECT_DOUBLE_EQ(placed.box.width, starred ? 0.5 : 1.5);
    // Tags are not part of the formula's box.
    EXPECT_EQ(result.box.itemCount(), 1u);
  }
}

// The font command applies to the body alone. The items come in the order left, body, right, so
// index 1 must be bold while the bracket at index 0 stays roman.
TEST(Typesetter, TagFormWrapsTheBodyInItsFont) {
  auto tag = node<TagNode>();
  auto text = node<TextNode>();
  text->text = u"x";
  tag->body = row({text});
  MathParseResult parsed = LayoutRun::tree({});
  auto left = node<TextNode>();
  left->text = u"[";
  auto right = node<TextNode>();
  right->text = u"]";
  parsed.tagForm = TagForm{row({left}), row({right}), u"\\textbf"};
  parsed.equationTag = tag;
  LayoutRun run(std::move(parsed));
  const MathBox& box = run.layout().tags->front().box;
  EXPECT_EQ(texts(box), u"[x]");
  EXPECT_EQ(static_cast<const TextRunItem&>(*box.itemList()[1]).font.text(), "roman+bold");
  EXPECT_EQ(static_cast<const TextRunItem&>(*box.itemList()[0]).font.text(), "roman");
}

TEST(Typesetter, EntryPointsRestoreTheirStateOnAThrow) {
  auto text = node<TextGroupNode>();
  auto body = node<TextNode>();
  body->text = u"x";
  text->body = row({body});
  auto array = node<ArrayNode>();
  LayoutRun run(LayoutRun::tree({array, text}));
  MathTypesetter& ts = run.ts();
  const LayoutStyle base = ts.baseStyle();
  // From here on measuring text throws, so each call below is left in the middle of its work.
  run.backend->fail = true;

  // A value other than zero tells restoring the caller's depth apart from merely resetting it.
  ts.rowDepth = 3;
  EXPECT_THROW(layoutParagraphCell(ts, *row({text}), base, u't', u'j', 5), std::runtime_error);
  EXPECT_FALSE(ts.breakable);
  EXPECT_FALSE(ts.justify);
  EXPECT_EQ(ts.rowDepth, 3);
  EXPECT_EQ(ts.nodeDepth, 0);
  ts.rowDepth = 0;

  // This root holds an array as well as the failing text, so the line has an array that must not
  // stay behind in lineArrays.
  EXPECT_THROW(layoutLine(ts, run.result->root->items, base), std::runtime_error);
  EXPECT_TRUE(ts.lineArrays.empty());
  EXPECT_EQ(ts.rowDepth, 0);

  EXPECT_THROW(withLineWidth(ts, true, 3, [&] { return layoutRow(ts, {text}, base); }),
               std::runtime_error);
  EXPECT_FALSE(ts.lineWidth);
  EXPECT_THROW(layoutBreakableGroup(ts, *text, base, 0), std::runtime_error);
  EXPECT_FALSE(ts.breakable);
  EXPECT_EQ(ts.nodeDepth, 0);

  // The run fails as a whole and can be asked again once the text measures.
  EXPECT_THROW(run.layout(), std::runtime_error);
}

// If the depth stayed raised after a list, a later list in the same run would count as nested in
// it.
TEST(Typesetter, ListDepthOfNestedLists) {
  LayoutRun run(u"");
  auto outer = node<ArrayNode>();
  outer->environment = u"itemize";
  layoutArrayNode(run.ts(), *outer, run.ts().baseStyle());
  EXPECT_EQ(run.ts().listDepth, 0);
}

// Nesting of 100000 rows must end in a LayoutDepthError and not exhaust the call stack, and both
// counters must be back at zero after the unwinding.
TEST(Typesetter, DeepTreesFailCleanly) {
  NodePtr deep = sym(u"x");
  for (int i = 0; i < 100000; ++i)
    deep = row({deep}, true);
  LayoutRun run(LayoutRun::tree({deep}));
  EXPECT_THROW(run.layout(), LayoutDepthError);
  EXPECT_EQ(run.ts().nodeDepth, 0);
  EXPECT_EQ(run.ts().rowDepth, 0);
  // Ids are built by a walk that needs no stack.
  EXPECT_EQ(sourceOfNode(run.ts(), *deep).nodeId.value(), u"row@0:1");

  // Nesting the parser allows lays out.
  NodePtr nested = sym(u"x");
  for (int i = 0; i < 128; ++i)
    nested = row({nested}, true);
  // 128 levels stay within the limit, and the rows themselves add no items around the single
  // symbol.
  LayoutRun fine(LayoutRun::tree({nested}));
  EXPECT_EQ(fine.box().itemCount(), 1u);
}

TEST(TypesetCache, LeastRecentlyUsed) {
  InsertionOrderedMap<int, int> map;
  int made = 0;
  // Each creation returns a new number, so the returned value shows whether an entry was found or
  // made again.
  const auto make = [&] { return ++made; };
  cacheGetOrCreate(map, 1, make, 2);
  cacheGetOrCreate(map, 2, make, 2);
  EXPECT_EQ(cacheGetOrCreate(map, 1, make, 2), 1);  // a hit, now the most recent
  cacheGetOrCreate(map, 3, make, 2);                // drops 2
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find(2), nullptr);
  // Key 2 is made anew as the fourth value. The map then held 1 and 3, and 1 was used longer ago,
  // so it is the one dropped.
  EXPECT_EQ(cacheGetOrCreate(map, 2, make, 2), 4);
  EXPECT_EQ(map.find(1), nullptr);
}

TEST(TypesetCache, OneRunPerKeyAndErrors) {
  // No LayoutRun is made here, so the test installs the measuring backend itself.
  installTextMeasureBackend(std::make_shared<FakeTextBackend>());
  auto parsed = std::make_shared<const MathParseResult>(parseMath(u"a+b", viewParserOptions()));
  EXPECT_FALSE(parseHasErrors(*parsed));
  EXPECT_TRUE(parseHasErrors(parseMath(u"\\undefinedthing", viewParserOptions())));
  MathLayoutOptions options;
  options.displayMode = true;
  const TypesetKey key{parsed, options, MathTextFontFamilies{}, 0};
  int created = 0;
  const auto create = [&] {
    ++created;
    return createTypesetCacheEntry(key);
  };
  TypesetCacheEntry& entry = typesetCacheLookup(key, create);
  const TypesetResult& first = typesetEntryResult(entry);
  const TypesetResult& again = typesetEntryResult(typesetCacheLookup(key, create));
  // Compares addresses, not contents: the second lookup must reach the very same result, without a
  // second layout.
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(first.box.itemCount(), 3u);
}

}  // namespace
}  // namespace karvex
