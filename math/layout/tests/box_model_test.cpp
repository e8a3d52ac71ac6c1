/*
 * Builds boxes, items and nodes by hand or lays out short formulas, then checks how items move,
 * mirror, take colour and pack into rows. Small builders supply glyph, path and mixed item lists,
 * and the box tests compare a direct result with one reached by a longer route, such as flattening
 * after packing. Other tests cover the block allocator behind items, node kinds and ids, links,
 * lengths in ems, font constants and glyph lookup. The constant tests decode the font's bytes
 * separately, so the expected numbers do not come from the reader being tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>

#include "layout_test_support.h"
#include "math/layout/layout_style.h"
#include "math/layout/math_row.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"

namespace karvex {
namespace {

using namespace karvex::testing;

// Returns a mutable item, so a test can still set its colour before placing it in a list. The
// glyph is a real 'x' from the default face, which gives the mirroring tests a real advance to
// work with.
std::shared_ptr<GlyphItem> glyphAt(double x, double y) {
  auto g = std::make_shared<GlyphItem>();
  g->face = &defaultMathFontFace();
  g->glyph = defaultMathFontFace().faceGlyphId('x');
  g->x = x;
  g->y = y;
  return g;
}

std::shared_ptr<PathItem> outlinePath() {
  auto p = std::make_shared<PathItem>();
  // One segment of each kind used here, each with a different number of points, so a move that
  // skips a control point shows up.
  p->commands = std::make_shared<const std::vector<PathSegment>>(std::vector<PathSegment>{
      PathMoveTo{1, 2}, PathQuadTo{3, 4, 5, 6}, PathCubicTo{1, 1, 2, 2, 3, 3}, PathClose{}});
  // The transform's last two entries, 1 and 2, equal the path's starting point. The commands and
  // the outline describe the same place, so moving or mirroring the item has to update both
  // together.
  p->outline = GlyphOutlineRef{&defaultMathFontFace(), 7, ItemTransform{0.001, 0, 0, -0.001, 1, 2}};
  p->fill = true;
  return p;
}

// One item of every kind.
std::vector<ItemPtr> everyKind() {
  auto rect = std::make_shared<RectItem>();
  rect->x = 0.1;
  rect->width = 0.3;
  rect->height = 0.2;
  auto line = std::make_shared<LineItem>();
  line->x1 = 0.1;
  line->x2 = 0.9;
  line->thickness = 0.04;
  auto text = std::make_shared<TextRunItem>();
  text->text = u"ab";
  text->x = 0.2;
  text->width = 0.5;
  auto image = std::make_shared<ImageItem>();
  image->x = 0.3;
  image->width = 0.4;
  image->height = 0.4;
  // The order is relied on: tests cast by index without a check, with 0 a glyph, 1 a rect, 2 a
  // line, 3 a path, 4 a text run and 5 an image. Add new kinds at the end, and raise the limit of
  // 6 entries in the nesting test if needed.
  return {glyphAt(0.25, 0), rect, line, outlinePath(), text, image};
}

TEST(BoxModel, TranslateMovesPathPointsAndOutlineTransform) {
  const auto path = outlinePath();
  const auto moved = std::static_pointer_cast<const PathItem>(path->translate(0.5, -1));
  EXPECT_EQ(moved->segments()[0], PathSegment(PathMoveTo{1.5, 1}));
  // Control points shift with the end point: 3, 4 becomes 3.5, 3 and 5, 6 becomes 5.5, 5.
  EXPECT_EQ(moved->segments()[1], PathSegment(PathQuadTo{3.5, 3, 5.5, 5}));
  EXPECT_EQ(moved->segments()[2], PathSegment(PathCubicTo{1.5, 0, 2.5, 1, 3.5, 2}));
  EXPECT_EQ(moved->segments()[3], PathSegment(PathClose{}));
  // Only the translation changes, from 1, 2 to 1.5, 1. The scale entries stay, since a move
  // happens after scaling.
  EXPECT_EQ(moved->outline->transform, (ItemTransform{0.001, 0, 0, -0.001, 1.5, 1}));
  EXPECT_EQ(path->segments()[0], PathSegment(PathMoveTo{1, 2}));  // the original is untouched

  // A zero move is compared by content only, so translate may return either the same item or an
  // equal copy.
  const auto same = std::static_pointer_cast<const PathItem>(path->translate(0, 0));
  EXPECT_EQ(same->segments(), path->segments());
  EXPECT_EQ(same->outline->transform, path->outline->transform);
}

TEST(BoxModel, AnnotateKeepsInnerColoursAndNeverColoursImages) {
  auto coloured = glyphAt(0, 0);
  // This colour is set before any annotation, so both later passes must leave it alone.
  coloured->color = MathColor{0xFF0000FFu};
  MathBox box;
  box.items = makeItemList({coloured, glyphAt(1, 0), std::make_shared<ImageItem>()});
  const MathBox once = annotateBox(box, MathColor{0xFF00FF00u}, u"a");
  // The second pass finds items 0 and 1 already coloured, so red lands nowhere, yet its class and
  // link still apply.
  const MathBox twice = annotateBox(once, MathColor{0xFFFF0000u}, u"b", u"https://x");
  const auto& items = twice.itemList();
  EXPECT_EQ(items[0]->color->argb, 0xFF0000FFu);
  EXPECT_EQ(items[1]->color->argb, 0xFF00FF00u);
  EXPECT_FALSE(items[2]->color);
  EXPECT_EQ(items[2]->withColor(MathColor{0xFF000000u})->color, std::nullopt);
  // Classes accumulate with the inner annotation first, unlike colour, where the first one set
  // wins.
  EXPECT_EQ(items[1]->source.classNames(), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(items[1]->source.link, u"https://x");
  // Annotating works on copies: the source box's items gain neither class nor colour.
  EXPECT_TRUE(box.itemList()[1]->source.classNames().empty());
  EXPECT_FALSE(box.itemList()[1]->color);
}

TEST(BoxModel, MirroringTwiceRestoresEveryKind) {
  MathBox box;
  box.width = 2;
  box.height = 1;
  box.items = makeItemList(everyKind());
  const MathBox once = reflectBox(box);
  const MathBox twice = reflectBox(once);
  const auto& glyph = static_cast<const GlyphItem&>(*once.itemList()[0]);
  EXPECT_TRUE(glyph.mirrored);
  // A mirrored glyph's x is still its left edge, so the advance is subtracted as well as the old
  // x: 2 - 0.25 - advance.
  EXPECT_NEAR(glyph.x, 2 - 0.25 - glyphItemAdvance(glyph), 1e-12);
  // The rect's right edge at 0.1 + 0.3 = 0.4 becomes its left edge: 2 - 0.4 = 1.6.
  EXPECT_DOUBLE_EQ(static_cast<const RectItem&>(*once.itemList()[1]).x, 1.6);
  const auto& path = static_cast<const PathItem&>(*once.itemList()[3]);
  // The box is 2 wide, so its axis is at x = 1, and the path's starting point lies on it and stays
  // put: 2 - 1 = 1.
  EXPECT_EQ(path.segments()[0], PathSegment(PathMoveTo{1, 2}));
  // Mirroring negates the horizontal scale and maps the translation to 2 - 1 = 1; the vertical
  // entries are untouched.
  EXPECT_EQ(path.outline->transform, (ItemTransform{-0.001, 0, 0, -0.001, 1, 2}));

  const auto& a = box.itemList();
  const auto& b = twice.itemList();
  ASSERT_EQ(a.size(), b.size());
  const auto g0 = static_cast<const GlyphItem&>(*a[0]), g2 = static_cast<const GlyphItem&>(*b[0]);
  EXPECT_NEAR(g2.x, g0.x, 1e-12);
  EXPECT_EQ(g2.mirrored, g0.mirrored);
  EXPECT_NEAR(static_cast<const RectItem&>(*b[1]).x, 0.1, 1e-12);
  EXPECT_NEAR(static_cast<const LineItem&>(*b[2]).x2, 0.9, 1e-12);
  // Exact equality works here because 2 - 1 and the sign flips do not round, while the other kinds
  // need a small tolerance.
  EXPECT_EQ(static_cast<const PathItem&>(*b[3]).outline->transform,
            static_cast<const PathItem&>(*a[3]).outline->transform);
  EXPECT_FALSE(static_cast<const TextRunItem&>(*b[4]).mirrored);
  EXPECT_NEAR(static_cast<const TextRunItem&>(*b[4]).x, 0.2, 1e-12);
  EXPECT_FALSE(static_cast<const ImageItem&>(*b[5]).mirrored);
  EXPECT_TRUE(static_cast<const ImageItem&>(*once.itemList()[5]).mirrored);
}

// Boxes moved inside boxes keep one entry per moved part; flattened, every item sits where
// moving each item at every level would have put it, and mapping sees the items themselves.
TEST(BoxModel, MovedPartsFlattenToTheirItemsMoved) {
  MathBox inner;
  inner.width = 2;
  inner.items = makeItemList(everyKind());
  MathBox level = inner;
  double dx = 0, dy = 0;
  for (int i = 1; i <= 30; ++i) {
    // Each part is a box, its shift down, then its shift right. The shifts add up over the 30
    // levels to dx = 30 * 0.25 = 7.5 and dy = 0.5 * (1 + ... + 30) = 232.5. The space adds no
    // items.
    level = overlayBoxes({{level, 0.5 * i, 0.25}, {spaceBox(0.1), 0, 0}});
    dx += 0.25;
    dy += 0.5 * i;
    // The starting box has 6 items, so the limit shows that nesting does not lengthen the entry
    // list.
    EXPECT_LE(level.items ? level.items->size() : 0, 6u) << "level " << i;
  }
  // itemCount looks through moved parts to the items inside, whereas the size of the raw list
  // counts a moved part as one entry.
  EXPECT_EQ(level.itemCount(), inner.itemCount());
  const MathBox flat = flattenBox(level);
  ASSERT_EQ(flat.itemList().size(), inner.itemList().size());
  for (std::size_t k = 0; k < flat.itemList().size(); ++k) {
    const DisplayItem& got = *flat.itemList()[k];
    // The expected place comes from a single move by the summed offsets, so the tolerance below
    // allows for rounding built up over 30 separate additions.
    const ItemPtr expected = inner.itemList()[k]->translate(dx, dy);
    EXPECT_EQ(got.kind(), expected->kind());
    EXPECT_NEAR(itemAcross(got).first, itemAcross(*expected).first, 1e-9) << k;
  }
  const auto& glyph = static_cast<const GlyphItem&>(*flat.itemList()[0]);
  EXPECT_NEAR(glyph.y, dy, 1e-9);
  const auto& path = static_cast<const PathItem&>(*flat.itemList()[3]);
  EXPECT_EQ(path.segments()[0], PathSegment(PathMoveTo{1 + dx, 2 + dy}));
  EXPECT_EQ(flattenBox(flat).items, flat.items);  // nothing left to flatten

  // Colouring and mirroring reach the items inside moved parts.
  const MathBox coloured = annotateBox(level, MathColor{0xFF00FF00u}, u"c");
  ASSERT_EQ(coloured.itemList().size(), inner.itemList().size());
  EXPECT_EQ(coloured.itemList()[0]->color->argb, 0xFF00FF00u);
  EXPECT_EQ(coloured.itemList()[0]->source.classNames(), std::vector<std::u16string>{u"c"});
  // Makes sure the next step mirrors a moved part and not a plain item, or the test would pass
  // without covering that case.
  ASSERT_EQ(level.items->front()->kind(), ItemKind::moved);
  MathBox mirroredPart;
  // Mirrors the whole part in a width of 4. The glyph inside sits at 0.25 + 7.5 = 7.75, so it must
  // land at 4 - 7.75 - advance, which is negative and still valid.
  mirroredPart.items = makeItemList({level.items->front()->mirror(4)});
  const MathBox mirrored = flattenBox(mirroredPart);
  ASSERT_EQ(mirrored.itemList().size(), inner.itemList().size());
  const auto& flipped = static_cast<const GlyphItem&>(*mirrored.itemList()[0]);
  EXPECT_TRUE(flipped.mirrored);
  EXPECT_NEAR(flipped.x, 4 - (0.25 + dx) - glyphItemAdvance(flipped), 1e-9);
}

// Packing flattened or with a group copies each item once and gives what flattening or
// grouping the packed box gives: items moved by their box's place and their moved parts,
// unmoved at 0, the group on each.
TEST(BoxModel, FlattenedAndGroupedPackingMatchPackingThenMapping) {
  MathBox single;
  single.width = 0.5;
  single.height = 0.7;
  // The baseline is negative zero on purpose. Adding 0.0 to -0.0 gives +0.0, so the sign check
  // further down catches a packing route that adds a zero shift where the other leaves the item
  // alone.
  single.items = makeItemList({glyphAt(0, -0.0)});
  MathBox many;  // moved as one entry
  many.width = 2;
  many.depth = 0.3;
  many.items = makeItemList(everyKind());
  // Holds one part that is a whole list and one that is a single item, so packing meets moved
  // parts inside a box that is itself moved.
  MathBox nested = overlayBoxes({{many, 0.25, 0.5}, {single, -0.125, 1}});
  nested.italicCorrection = 0.05;
  // Covers no boxes, one box, nesting, the same box twice in a row, and boxes without items
  // between others, which must still advance the position by their width.
  const std::vector<std::vector<MathBox>> cases = {
      {},
      {single},
      {nested},
      {single, many, nested, single},
      {spaceBox(0), nested, spaceBox(0.1), emptyBox(), many},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    // Flattened as placed: what flattening the packed box gives.
    const MathBox flat = packHorizontalFlattened(cases[c]);
    const MathBox packed = flattenBox(packHorizontal(cases[c]));
    // The text form holds width, height, depth and item count, with sizes rounded to three
    // decimals, so it compares the boxes' measures in one step.
    EXPECT_EQ(flat.text(), packed.text()) << "case " << c;
    ASSERT_EQ(flat.itemList().size(), packed.itemList().size()) << "case " << c;
    for (std::size_t k = 0; k < flat.itemList().size(); ++k) {
      // The extents must match exactly, so both routes have to add their offsets in a way that
      // rounds alike.
      EXPECT_EQ(itemAcross(*flat.itemList()[k]), itemAcross(*packed.itemList()[k])) << k;
      EXPECT_NE(flat.itemList()[k]->kind(), ItemKind::moved);
    }

    const MathBox expected = withGroup(packHorizontal(cases[c]), 7);
    const MathBox got = packHorizontalWithGroup(cases[c], 7);
    EXPECT_EQ(got.text(), expected.text()) << "case " << c;
    EXPECT_EQ(got.italicCorrection, expected.italicCorrection) << "case " << c;
    ASSERT_EQ(got.itemList().size(), expected.itemList().size()) << "case " << c;
    for (std::size_t k = 0; k < got.itemList().size(); ++k) {
      const DisplayItem& a = *got.itemList()[k];
      const DisplayItem& b = *expected.itemList()[k];
      // Stops the test on a mismatch, because the casts below choose b's type from a's kind.
      ASSERT_EQ(a.kind(), b.kind()) << "case " << c << " item " << k;
      EXPECT_EQ(itemAcross(a), itemAcross(b)) << "case " << c << " item " << k;
      EXPECT_EQ(a.source.group, 7) << "case " << c << " item " << k;
      if (a.kind() == ItemKind::glyph) {
        const double y = static_cast<const GlyphItem&>(a).y;
        EXPECT_EQ(y, static_cast<const GlyphItem&>(b).y);
        EXPECT_EQ(std::signbit(y), std::signbit(static_cast<const GlyphItem&>(b).y));
      } else if (a.kind() == ItemKind::path) {
        EXPECT_EQ(static_cast<const PathItem&>(a).segments(),
                  static_cast<const PathItem&>(b).segments());
      }
    }
  }
  EXPECT_FALSE(single.itemList()[0]->source.group);  // the parts keep their items
  EXPECT_FALSE(many.itemList()[0]->source.group);
}

// Boxes given up to packing: their own items are moved into the result in place; items and
// lists held elsewhere too are copied and stay where they were.
TEST(BoxModel, PackingBoxesGivenUpMovesOnlyWhatTheyAloneHold) {
  const auto boxOf = [](std::vector<ItemPtr> items, double width) {
    MathBox box;
    box.width = width;
    box.height = 0.5;
    box.items = makeItemList(std::move(items));
    return box;
  };
  // Each item's kind, extent across and (for glyphs) baseline.
  const auto placed = [](const MathBox& box) {
    std::vector<std::tuple<ItemKind, std::pair<double, double>, double>> out;
    const MathBox flat = flattenBox(box);
    for (const ItemPtr& item : flat.itemList()) {
      const double y = item->kind() == ItemKind::glyph ? static_cast<const GlyphItem&>(*item).y : 0;
      out.emplace_back(item->kind(), itemAcross(*item), y);
    }
    return out;
  };
  // Held here and also in a box's list, so the item has a second owner and packing may not change
  // it in place.
  const auto sharedItem = glyphAt(0.5, 0);
  const MathBox sharedBox = boxOf(everyKind(), 2);  // moved as one entry
  // Each call makes fresh boxes around the same sharedItem and sharedBox, so every run starts from
  // equal input with the same mix of sole and shared ownership.
  const auto makeBoxes = [&] {
    MathBox nested = overlayBoxes({{boxOf(everyKind(), 2), 0.25, 0.5},
                                   {boxOf({glyphAt(0, 0)}, 0.5), -0.125, 1},
                                   {sharedBox, 0.5, 0.25}});
    return std::vector<MathBox>{boxOf({glyphAt(0.1, 0)}, 1), spaceBox(0.2), std::move(nested),
                                sharedBox, boxOf({glyphAt(0, 0.1), sharedItem}, 3)};
  };
  // Both records are plain values taken before any box is given up, so later changes to items
  // cannot alter what is expected.
  const auto sharedBefore = placed(sharedBox);
  const auto expected = placed(packHorizontal(makeBoxes()));

  std::vector<MathBox> boxes = makeBoxes();
  // A raw pointer is kept because another ItemPtr would count as a second owner and force the copy
  // this test rules out.
  const DisplayItem* own = boxes.back().itemList()[0].get();
  const MathBox got = packHorizontalFlattened(std::move(boxes));
  EXPECT_EQ(placed(got), expected);
  // The nested box is 2.5 wide: its widest part is 2 wide and starts 0.5 to the right. The total
  // is 8.7.
  EXPECT_DOUBLE_EQ(got.width, 1 + 0.2 + 2.5 + 2 + 3);
  for (const ItemPtr& item : got.itemList())
    EXPECT_NE(item->kind(), ItemKind::moved);
  // The vector keeps its five boxes after the call, but each has handed over its list, including
  // the one that shared it.
  for (const MathBox& box : boxes)
    EXPECT_FALSE(box.items);
  // Guards the index last - 1 used below. The last two items come from the last box: the one held
  // only there, then the shared one.
  ASSERT_GE(got.itemList().size(), 2u);
  const std::size_t last = got.itemList().size() - 1;
  EXPECT_EQ(got.itemList()[last - 1].get(), own);  // moved in place, not copied
  EXPECT_NE(got.itemList()[last].get(), sharedItem.get());
  EXPECT_EQ(sharedItem->x, 0.5);  // the shared item and box stay as they were
  EXPECT_EQ(placed(sharedBox), sharedBefore);

  // Grouped as they are packed: the same places, every item in the group, the shared ones
  // copied into it.
  boxes = makeBoxes();
  const DisplayItem* ownGrouped = boxes.back().itemList()[0].get();
  const MathBox grouped = packHorizontalWithGroup(std::move(boxes), 3);
  EXPECT_EQ(placed(grouped), expected);
  for (const ItemPtr& item : grouped.itemList())
    EXPECT_EQ(item->source.group, 3);
  // The index last still fits, as the placed lists above compared equal and so have the same
  // length.
  EXPECT_EQ(grouped.itemList()[last - 1].get(), ownGrouped);
  EXPECT_EQ(sharedItem->x, 0.5);
  EXPECT_FALSE(sharedItem->source.group);
  EXPECT_EQ(placed(sharedBox), sharedBefore);
  for (const ItemPtr& item : sharedBox.itemList())
    EXPECT_FALSE(item->source.group);

  // A single box given up is grouped in place too.
  std::vector<MathBox> single{boxOf({glyphAt(0.1, 0)}, 1)};
  const DisplayItem* ownSingle = single.front().itemList()[0].get();
  const MathBox groupedSingle = packHorizontalWithGroup(std::move(single), 4);
  ASSERT_EQ(groupedSingle.itemList().size(), 1u);
  EXPECT_EQ(groupedSingle.itemList()[0].get(), ownSingle);
  EXPECT_EQ(groupedSingle.itemList()[0]->source.group, 4);
  EXPECT_DOUBLE_EQ(groupedSingle.width, 1);
}

// What a layout gives holds no moved parts: the formula's items and its tags' are flattened.
TEST(BoxModel, LaidOutFormulasHoldOnlyTheirItems) {
  // Twelve rounds of a root around a fraction give boxes nested many levels deep, where a moved
  // part left behind is most likely to show.
  std::u16string deep = u"x";
  for (int i = 0; i < 12; ++i)
    deep = u"\\sqrt{1+\\frac{a}{" + deep + u"}}";
  for (const std::u16string& source :
       {deep, u"\\left(" + deep + u"\\right)\\tag{$\\frac{a+b+c}{d+e+f}$}", u"a+b\\\\" + deep}) {
    LayoutRun run(source);
    const TypesetResult& result = run.layout();
    // These pointers lead into the run's own result, so they are valid only while run lives.
    std::vector<const MathBox*> boxes{&result.box};
    if (result.tags)
      for (const PlacedTag& tag : *result.tags)
        boxes.push_back(&tag.box);
    EXPECT_GT(result.box.itemList().size(), 4u);
    for (const MathBox* box : boxes) {
      for (const ItemPtr& item : box->itemList())
        EXPECT_NE(item->kind(), ItemKind::moved);
    }
  }
}

TEST(BoxModel, OverlayAndTextForms) {
  MathBox box;
  box.width = 1;
  box.height = 0.7;
  box.depth = 0.3;
  // A negative shift raises the box by 0.5: the height grows to 0.7 + 0.5 = 1.2, and the depth 0.3
  // - 0.5 falls below zero and is held at 0.
  const MathBox raised = overlayBoxes({{box, -0.5, 0}});
  EXPECT_DOUBLE_EQ(raised.height, 1.2);
  EXPECT_DOUBLE_EQ(raised.depth, 0);
  // The width reaches the part's right edge, 0.5 + 1, not just the part's own width.
  EXPECT_DOUBLE_EQ(overlayBoxes({{box, 0.1, 0.5}}).width, 1.5);
  EXPECT_EQ(overlayBoxes({}).text(), "Box(w: 0.000, h: 0.000, d: 0.000, 0 items)");
  EXPECT_EQ(overlayBoxes({}, 2.5).text(), "Box(w: 2.500, h: 0.000, d: 0.000, 0 items)");
  // The flags are bold, italic, small caps and slanted, in that order, and the text lists the set
  // ones after the family.
  EXPECT_EQ((TextFontSpec{TextFamily::roman, true, false, true, false}.text()), "roman+bold+sc");
  EXPECT_EQ((TextFontSpec{TextFamily::mono, false, true, false, true}.text()),
            "mono+italic+slanted");
  EXPECT_EQ((EmRect{0, -0.5, 1, 0.25}.text()), "EmRect(0.000, -0.500, 1.000, 0.250)");
  EXPECT_EQ(clampNonNegative(-1), 0);
  // NaN passes through instead of turning into 0, so a bad measure stays visible to the caller.
  EXPECT_TRUE(std::isnan(clampNonNegative(std::nan(""))));
}

TEST(BoxModel, OptionsCompareOnThreeFields) {
  MathLayoutOptions a, b;
  // Error colour and line breaking take no part in equality, so they must stay out of the hash
  // too: equal options need equal hashes.
  b.errorColor = MathColor{0xFF123456u};
  b.lineBreaking = LineBreaking::tex;
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
  b.classScales[u"big"] = 2;
  EXPECT_NE(a, b);
  // Evens out the scales again, so the direction is the only compared difference left.
  a.classScales[u"big"] = 2;
  a.textRunDirection = TextRunDirection::rtl;
  EXPECT_NE(a, b);
}

// Item blocks come back for the next item of their size, on any thread; a thread's kept
// blocks go with it, and items made on one thread may go on another.
TEST(ItemBlocks, ReusedBySizeAndFreedOnAnyThread) {
  // The sizes sit on and around the limit of 256, up to which a released block must come straight
  // back on the same thread. Larger sizes only have to be usable.
  for (const std::size_t size : {1, 16, 17, 100, 168, 255, 256, 257, 1000}) {
    void* first = allocateItemBlock(size);
    // Writing the full size shows that the block is really that large, both when new and when
    // reused.
    std::memset(first, 0xAB, size);
    releaseItemBlock(first, size);
    void* again = allocateItemBlock(size);
    std::memset(again, 0, size);
    if (size <= 256)
      EXPECT_EQ(again, first) << size;
    // Release takes the size again, and it must be the size the block was allocated with, since
    // blocks are kept by size.
    releaseItemBlock(again, size);
  }

  std::vector<ItemPtr> made;
  // The worker is joined at once, so made is never touched by two threads at a time, and its items
  // outlive the thread that allocated them.
  std::thread([&] {
    for (int k = 0; k < 1000; ++k)
      made.push_back(glyphAt(k, 0)->translate(0.5, 1));
    std::vector<ItemPtr> kept;  // freed into this thread's blocks, which go with it
    for (int k = 0; k < 100; ++k)
      kept.push_back(glyphAt(k, 0)->translate(1, 1));
  }).join();
  for (int k = 0; k < 1000; ++k) {
    const auto& glyph = static_cast<const GlyphItem&>(*made[static_cast<std::size_t>(k)]);
    ASSERT_EQ(glyph.x, k + 0.5);
    ASSERT_EQ(glyph.y, 1);
  }
  made.clear();  // into this thread's blocks
  // An item made after the mass release must carry its own values, 2 + 1 and 3 + 1, with nothing
  // left over from a block's earlier use.
  const auto reused = std::static_pointer_cast<const GlyphItem>(glyphAt(2, 3)->translate(1, 1));
  EXPECT_EQ(reused->x, 3);
  EXPECT_EQ(reused->y, 4);
}

TEST(NodeKinds, ANodeIsOnlyItsOwnKind) {
  const auto x = sym(u"x");
  const auto r = row({x});
  EXPECT_EQ(nodeAs<SymbolNode>(x.get()), x.get());
  EXPECT_EQ(nodeAs<RowNode>(x.get()), nullptr);
  // Starts from a base pointer, so the answer must come from the node's stored kind and not from
  // its static type.
  EXPECT_EQ(nodeAs<RowNode>(static_cast<const MathNode*>(r.get())), r.get());
  EXPECT_EQ(nodeAs<SymbolNode>(nullptr), nullptr);
}

TEST(NodeIds, RepeatedBaseIdsCountAndForeignNodesGetNone) {
  // Two symbols of one kind at one offset and depth, and a tag.
  const auto first = sym(u"a"), second = sym(u"a");
  // Both symbols have the same kind, offset and depth, so their base ids collide and the second
  // needs a counter.
  MathParseResult parsed = LayoutRun::tree({first, second});
  auto tag = node<TagNode>({5, 9});
  tag->body = row({sym(u"1", AtomType::ord, 6)});
  parsed.equationTag = tag;
  LayoutRun run(std::move(parsed));
  const MathParseResult& result = *run.result;
  EXPECT_EQ(nodeIdInTree(result, result.root.get()), u"row@0:0");
  EXPECT_EQ(nodeIdInTree(result, first.get()), u"sym@0:1");
  // An id is kind, source offset and depth, with #2 added for the second node of the same base id
  // in the tree.
  EXPECT_EQ(nodeIdInTree(result, second.get()), u"sym@0:1#2");
  EXPECT_EQ(nodeIdInTree(result, tag.get()), u"tag@5:0");
  // Depth is counted from the tag as 0: its body row is 1 and the symbol in it 2.
  EXPECT_EQ(nodeIdInTree(result, tag->body->items[0].get()), u"sym@6:2");

  const auto foreign = sym(u"z");
  EXPECT_THROW(nodeIdInTree(result, foreign.get()), std::invalid_argument);
  // Asking for a source is gentler than asking for an id: a node outside the tree gives an empty
  // value and does not throw.
  EXPECT_EQ(sourceOfNode(run.ts(), *foreign).nodeId.value(), std::nullopt);
  EXPECT_EQ(sourceOfNode(run.ts(), *second).nodeId.value(), u"sym@0:1#2");
  // Laid-out items carry the ids of their nodes.
  EXPECT_EQ(run.box().itemList()[1]->source.nodeId.value(), u"sym@0:1#2");

  // Copies of one id share its identity; ids made apart, even of one node, do not.
  const LazyNodeId made = sourceOfNode(run.ts(), *second).nodeId;
  const LazyNodeId copy = made;
  const LazyNodeId again = sourceOfNode(run.ts(), *second).nodeId;
  const LazyNodeId ready(u"sym@3:0");
  EXPECT_NE(made.identity(), 0u);
  EXPECT_EQ(copy.identity(), made.identity());
  // Identity is per made id, so different identities do not mean different nodes; compare values
  // for that.
  EXPECT_NE(again.identity(), made.identity());
  EXPECT_NE(ready.identity(), 0u);
  EXPECT_EQ(ready.value(), u"sym@3:0");
  // Identity 0 is kept for an id that was never set, which is why the ids above must be non-zero.
  EXPECT_EQ(LazyNodeId().identity(), 0u);
  EXPECT_EQ(LazyNodeId().value(), std::nullopt);
  EXPECT_EQ(LazyNodeId(run.result, nullptr).value(), std::nullopt);
}

TEST(BoxModel, LinksCompareByText) {
  const ItemLink none, a(std::u16string(u"https://a")), alsoA(std::u16string(u"https://a"));
  const ItemLink b(std::u16string(u"https://b"));
  EXPECT_FALSE(none);
  EXPECT_TRUE(a);
  EXPECT_EQ(*a, u"https://a");
  // The two links were built from separate strings, so equality rests on the text and not on
  // shared storage.
  EXPECT_TRUE(a == alsoA);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == none);
  EXPECT_TRUE(none == ItemLink(std::nullopt));
  EXPECT_TRUE(a == u"https://a");
  EXPECT_FALSE(none == u"");
}

TEST(LayoutStyle, LengthsInEms) {
  LayoutRun run(u"");
  const LayoutStyle base = run.ts().baseStyle();
  const LayoutStyle script = copyLayoutStyle(base, {.style = MathStyle::script});
  const double scale = rawMathConstant(defaultMathFontFace(), "scriptPercentScaleDown");
  // At 10 pt to the em this would be 2000 em, but lengths are capped at TeX's largest dimension,
  // 16383.99999 pt, which is 1638.399999 em. The cap applies to both signs.
  EXPECT_DOUBLE_EQ(dimensionToEm(base, {20000, LengthUnit::pt}), 1638.399999);
  EXPECT_DOUBLE_EQ(dimensionToEm(base, {-20000, LengthUnit::pt}), -1638.399999);
  EXPECT_EQ(dimensionToEm(base, {std::nan(""), LengthUnit::pt}), 0);
  // 18 mu make one em of the current style, so in script style the result shrinks by the script
  // scale. Points, checked next, are absolute and do not shrink.
  EXPECT_DOUBLE_EQ(dimensionToEm(script, {18, LengthUnit::mu}), scale);
  EXPECT_DOUBLE_EQ(dimensionToEm(script, {10, LengthUnit::pt}), 1);
  EXPECT_DOUBLE_EQ(dimensionToEm(script, {1, LengthUnit::em}), scale);
  EXPECT_DOUBLE_EQ(dimensionToEm(base, {2, LengthUnit::ex}), 2 * defaultMathFontFace().xHeight());
  // A copy never clears the colour.
  const LayoutStyle red = copyLayoutStyle(base, {.color = MathColor{0xFFFF0000u}});
  EXPECT_EQ(copyLayoutStyle(red, {.cramped = true}).color, red.color);
}

// The MATH table's values read straight from the font file.
struct RawMath {
  std::span<const std::uint8_t> d = defaultMathFontBytes();
  // Font files store numbers with the high byte first, so bytes 0x01 0x02 read as 258 on any
  // machine.
  std::uint32_t u16(std::size_t o) const { return (d[o] << 8) | d[o + 1]; }
  // Narrowing to 16 bits brings the sign back: 0xFFFF reads as 65535 and becomes -1.
  std::int32_t i16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::size_t table(const char* tag) const {
    for (std::size_t i = 0; i < u16(4); ++i) {
      // The table records start after a 12-byte header and take 16 bytes each, so the second one
      // starts at 28 and its table offset is read from bytes 36 to 39.
      const std::size_t rec = 12 + 16 * i;
      if (std::equal(tag, tag + 4, d.begin() + static_cast<std::ptrdiff_t>(rec))) {
        return (u16(rec + 8) << 16) | u16(rec + 10);
      }
    }
    // Zero means the tag was not found. No table can start there, as the file header does, but
    // callers use the result unchecked, so ask only for tables the font has.
    return 0;
  }
  // The offset stored at byte 4 of the MATH table counts from the start of that table, not of the
  // file, so the table's position is added.
  std::size_t constants() const { return table("MATH") + u16(table("MATH") + 4); }
};

TEST(MathConstants, ReadByNameAgainstTheFont) {
  const RawMath raw;
  const std::size_t c = raw.constants();
  MathFontFace& face = defaultMathFontFace();
  EXPECT_DOUBLE_EQ(rawMathConstant(face, "scriptPercentScaleDown"), raw.i16(c) / 100.0);
  EXPECT_DOUBLE_EQ(rawMathConstant(face, "scriptScriptPercentScaleDown"), raw.i16(c + 2) / 100.0);
  EXPECT_EQ(mathConstantUnits(face.mathTable().constants(), "axisHeight"), raw.i16(c + 12));
  LayoutRun run(u"");
  const LayoutStyle script = copyLayoutStyle(run.ts().baseStyle(), {.style = MathStyle::script});
  // The raw value is in font units, 1000 to the em here, and is then reduced by the script
  // percentage, since mathConstant answers for the given style.
  EXPECT_DOUBLE_EQ(mathConstant(script, "axisHeight"),
                   raw.i16(c + 12) / 1000.0 * (raw.i16(c) / 100.0));
  const std::size_t os2 = raw.table("OS/2");
  // The x-height field exists only from version 2 of the OS/2 table, so the version is checked
  // before byte 86 is read.
  ASSERT_GE(raw.u16(os2), 2u);
  EXPECT_DOUBLE_EQ(face.xHeight(), raw.i16(os2 + 86) / 1000.0);
  // The first name differs from a real constant only in its capital letter, so lookup must respect
  // case.
  for (const char* bad : {"AxisHeight", "noSuchThing"}) {
    try {
      mathConstant(script, bad);
      ADD_FAILURE() << bad;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(e.parameter(), "name");
      EXPECT_EQ(e.value(), bad);
      EXPECT_STREQ(e.what(), "no such constant");
    }
  }
}

TEST(GlyphIds, MissingAndOutOfRangeCodePointsGiveZero) {
  MathFontFace& face = defaultMathFontFace();
  EXPECT_NE(faceGlyphId(face, 'x'), 0u);
  EXPECT_EQ(faceGlyphId(face, 0x2AFD), 0u);  // only STIX Two Math has it
  EXPECT_NE(faceGlyphId(fallbackMathFontFace(), 0x2AFD), 0u);
  EXPECT_EQ(faceGlyphId(face, -1), 0u);
  EXPECT_EQ(faceGlyphId(face, 0x110000), 0u);
  // The low 32 bits are 0x78, the code of 'x', so cutting the value to 32 bits before the range
  // check would wrongly find a glyph.
  EXPECT_EQ(faceGlyphId(face, 0x1'0000'0078), 0u);
}

}  // namespace
}  // namespace karvex
