// Arrays, alignments and their numbers, laid out on \rule cells so that the numbers do not
// depend on the font's glyphs.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_test_support.h"
#include "math/layout/array_cells.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"

namespace karvex {
namespace {
// Named, so that the helpers stay apart from their neighbours' in a unity batch.
namespace arrays_test {

using namespace karvex::testing;

constexpr double kEps = 1e-6;

double axis() {
  return defaultMathFontFace().rawMathConstant("axisHeight");
}

auto rectsOf(const MathBox& box) {
  return itemsOf<RectItem>(box, ItemKind::rect);
}
auto linesOf(const MathBox& box) {
  return itemsOf<LineItem>(box, ItemKind::line);
}

// x, y (top), width, height of a rectangle.
struct Rect {
  double x, y, w, h;
};
void expectRects(const MathBox& box, const std::vector<Rect>& expected, const char* what) {
  const auto rects = rectsOf(box);
  ASSERT_EQ(rects.size(), expected.size()) << what;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    EXPECT_NEAR(rects[i]->x, expected[i].x, kEps) << what << " rect " << i << " x";
    EXPECT_NEAR(rects[i]->y, expected[i].y, kEps) << what << " rect " << i << " y";
    EXPECT_NEAR(rects[i]->width, expected[i].w, kEps) << what << " rect " << i << " width";
    EXPECT_NEAR(rects[i]->height, expected[i].h, kEps) << what << " rect " << i << " height";
  }
}

std::shared_ptr<RuleNode> ruleNode(double w, double h) {
  auto r = node<RuleNode>();
  r->width = MathLength{w, LengthUnit::em};
  r->height = MathLength{h, LengthUnit::em};
  return r;
}

TEST(Arrays, EmptyArrayIsCentredOnTheAxis) {
  auto array = node<ArrayNode>();
  array->environment = u"array";
  LayoutRun run(LayoutRun::tree({array}));
  const MathBox box = layoutArrayEnvironment(run.ts(), *array, run.ts().baseStyle(), false);
  EXPECT_NEAR(box.width, 0, kEps);
  EXPECT_NEAR(box.height, axis(), kEps);
  EXPECT_NEAR(box.depth, -axis(), kEps);
  EXPECT_EQ(box.itemCount(), 0u);
}

// One row of 1 em rule cells: T = 1.36 (row height 1, strut depth 0.36), V = T / 2 + axis.
TEST(Arrays, GeometryOfRuleCells) {
  const double v = 0.68 + axis();
  struct Case {
    const char16_t* tex;
    double width;
    std::vector<Rect> rects;
  };
  const Case cases[] = {
      // 0.5 em margins on both sides of each column; the rule between the margins.
      {u"\\begin{array}{r|l}\\rule{1em}{1em}&\\rule{2em}{1em}\\end{array}",
       5.04,
       {{0.5, -v, 1, 1}, {2.54, -v, 2, 1}, {2.0, -v, 0.04, 1.36}}},
      // @{} at both ends removes the outer margins.
      {u"\\begin{array}{@{}c@{}}\\rule{1em}{1em}\\end{array}", 1, {{0, -v, 1, 1}}},
      // Two rules at one boundary: 0.04 + 0.2 + 0.04.
      {u"\\begin{array}{c||c}\\rule{1em}{1em}&\\rule{1em}{1em}\\end{array}",
       4.28,
       {{0.5, -v, 1, 1}, {2.78, -v, 1, 1}, {2, -v, 0.04, 1.36}, {2.24, -v, 0.04, 1.36}}},
      // matrix: margins only between columns.
      {u"\\begin{matrix}\\rule{1em}{1em}&\\rule{1em}{1em}\\end{matrix}",
       3,
       {{0, -v, 1, 1}, {2, -v, 1, 1}}},
      // aligned: 1 em after every odd column that has a further column.
      {u"\\begin{aligned}\\rule{1em}{1em}&\\rule{1em}{1em}&\\rule{1em}{1em}&\\rule{1em}{1em}"
       u"\\end{aligned}",
       5,
       {{0, -v, 1, 1}, {1, -v, 1, 1}, {3, -v, 1, 1}, {4, -v, 1, 1}}},
      // gathered: no margins, cells centred.
      {u"\\begin{gathered}\\rule{1em}{1em}\\\\\\rule{3em}{1em}\\end{gathered}", 3, {}},
      // A wide \multicolumn widens only the last spanned column.
      {u"\\begin{array}{cc}\\multicolumn{2}{c}{\\rule{5em}{1em}}\\\\"
       u"\\rule{1em}{1em}&\\rule{1em}{1em}\\end{array}",
       6,
       {}},
      // In a matrix a \multicolumn spans its count (the span bound is 10) ...
      {u"\\begin{matrix}\\multicolumn{3}{c}{\\rule{3em}{1em}}\\end{matrix}", 3, {{0, -v, 3, 1}}},
      // ... in cc it is cut to the two columns.
      {u"\\begin{array}{cc}\\multicolumn{3}{c}{\\rule{3em}{1em}}\\end{array}",
       4,
       {{0.5, -v, 3, 1}}},
  };
  for (const Case& c : cases) {
    const std::string what(c.tex, c.tex + std::char_traits<char16_t>::length(c.tex));
    LayoutRun run(c.tex);
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, c.width, kEps) << what;
    if (!c.rects.empty())
      expectRects(box, c.rects, what.c_str());
  }
}

TEST(Arrays, SmallMatrixAndCasesSpacing) {
  const double script = defaultMathFontFace().rawMathConstant("scriptPercentScaleDown");
  {
    // Struts of stretch 0.5 in its script style, 5/18 em on each side between columns.
    LayoutRun run(
        u"\\begin{smallmatrix}\\rule{0.1em}{0.1em}&\\rule{0.1em}{0.1em}\\end{smallmatrix}");
    const MathBox& box = run.box();
    EXPECT_NEAR(box.height + box.depth, 0.6 * script, kEps);
    EXPECT_NEAR(box.width, 2 * 0.1 * script + 10.0 / 18 * script, kEps);
  }
  {
    // cases: 1 em between the columns and none at the edges (the brace aside).
    LayoutRun run(u"\\begin{cases}\\rule{1em}{1em}&\\rule{1em}{1em}\\end{cases}");
    const auto rects = rectsOf(run.box());
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[1]->x - rects[0]->x, 2, kEps);
  }
}

TEST(Arrays, EmptyGroupInOddAlignedColumns) {
  // "=" starting an odd cell keeps its relation spaces: x&=y is as wide as x=y.
  LayoutRun aligned(u"\\begin{aligned}x&=y\\end{aligned}");
  LayoutRun plain(u"x=y");
  EXPECT_NEAR(aligned.box().width, plain.box().width, kEps);
  // eqnarray adds none: three cells with 0.5 em margins between them.
  LayoutRun eqnarray(u"\\begin{eqnarray*}x&=&y\\end{eqnarray*}");
  LayoutRun parts(u"x{=}y");
  EXPECT_NEAR(eqnarray.box().width, parts.box().width + 2, kEps);
}

TEST(Arrays, PmatrixDelimiters) {
  // max(0.901 s, s - 0.5 em) around the matrix, s twice the larger extent from the axis.
  LayoutRun matrix(u"\\begin{matrix}\\rule{1em}{3em}\\end{matrix}");
  const MathBox inner = matrix.box();
  const double s = 2 * std::max(inner.height - axis(), inner.depth + axis());
  LayoutRun pmatrix(u"\\begin{pmatrix}\\rule{1em}{3em}\\end{pmatrix}");
  const MathBox paren = stretchyDelimiter(pmatrix.ts(), u"(", pmatrix.ts().baseStyle(), {},
                                          std::max(0.901 * s, s - 0.5));
  const MathBox close = stretchyDelimiter(pmatrix.ts(), u")", pmatrix.ts().baseStyle(), {},
                                          std::max(0.901 * s, s - 0.5));
  EXPECT_NEAR(pmatrix.box().width, inner.width + paren.width + close.width, kEps);
  EXPECT_NEAR(pmatrix.box().height, std::max(inner.height, paren.height), kEps);
}

TEST(Arrays, MultirowPlacement) {
  // Rows of 1 em rules; the \multirow body a rule 2 em wide and 0.5 em high.
  struct Case {
    int count;
    std::size_t row;  // where the \multirow stands
    double rectTop;   // before the move up by the baseline offset
  };
  // Rows of rules are 1.36 em, the row of the placeholder 1.2 em (its struts); the box is
  // centred on the covered rows: (top + bottom) / 2 + (0.5 - 0) / 2 is its baseline.
  const Case cases[] = {
      {2, 0, (0 + 2.56) / 2 + 0.25 - 0.5},      // forward: rows 0 and 1
      {-2, 2, (1.36 + 3.92) / 2 + 0.25 - 0.5},  // backward: rows 1 and 2
      {0, 1, (1.36 + 2.56) / 2 + 0.25 - 0.5},   // 0 covers its own row only
  };
  for (const Case& c : cases) {
    auto array = node<ArrayNode>();
    array->environment = u"array";
    array->columns = {ColumnSpec{u"c"}};
    for (std::size_t r = 0; r < 3; ++r) {
      ArrayRow line;
      if (r == c.row) {
        auto multirow = node<MultiRowNode>();
        multirow->count = c.count;
        multirow->body = ruleNode(2, 0.5);
        line.cells.push_back(row({multirow}));
      } else {
        line.cells.push_back(row({ruleNode(1, 1)}));
      }
      array->rows.push_back(std::move(line));
    }
    LayoutRun run(LayoutRun::tree({array}));
    const MathBox box = layoutArrayEnvironment(run.ts(), *array, run.ts().baseStyle(), false);
    const double v = 3.92 / 2 + axis();
    const auto rects = rectsOf(box);
    ASSERT_EQ(rects.size(), 3u) << c.count;
    // The placeholder adds its width to the column but no height.
    EXPECT_NEAR(box.width, 3, kEps) << c.count;
    EXPECT_NEAR(box.height + box.depth, 3.92, kEps) << c.count;
    const auto& placed = *rects[c.row];
    EXPECT_NEAR(placed.width, 2, kEps);
    EXPECT_NEAR(placed.y + v, c.rectTop, kEps) << c.count;
  }
}

TEST(Arrays, HorizontalRules) {
  struct Case {
    const char16_t* tex;
    double total;             // T
    std::vector<Rect> rules;  // before the move up (y + V)
  };
  const Case cases[] = {
      // One \hline above, two below: 0.2 em between the two, centred on the row ends.
      {u"\\begin{array}{c}\\hline\\rule{1em}{1em}\\\\\\hline\\hline\\end{array}",
       1.56,
       {{0.5, 0, 1, 1}, {0, -0.02, 2, 0.04}, {0, 1.34, 2, 0.04}, {0, 1.54, 2, 0.04}}},
      // \toprule (2 G, 0.15 below), \cmidrule (0.75 G, 0.1 above and below).
      {u"\\begin{array}{cc}\\toprule\\rule{1em}{1em}&\\rule{1em}{1em}\\\\\\cmidrule{2-2}"
       u"\\rule{1em}{1em}&\\rule{1em}{1em}\\end{array}",
       0.15 + 1.36 + 0.2 + 1.36,
       {{0.5, 0.15, 1, 1},
        {2.5, 0.15, 1, 1},
        {0.5, 1.71, 1, 1},
        {2.5, 1.71, 1, 1},
        {0, -0.04, 4, 0.08},
        {2, 1.51 + 0.1 - 0.015, 2, 0.03}}},
  };
  for (const Case& c : cases) {
    const std::string what(c.tex, c.tex + std::char_traits<char16_t>::length(c.tex));
    LayoutRun run(c.tex);
    const MathBox& box = run.box();
    EXPECT_NEAR(box.height + box.depth, c.total, kEps) << what;
    const double v = c.total / 2 + axis();
    std::vector<Rect> moved = c.rules;
    for (Rect& r : moved)
      r.y -= v;
    expectRects(box, moved, what.c_str());
  }
}

TEST(Arrays, ClineInAnArrayWithoutColumnsDrawsNothing) {
  auto array = node<ArrayNode>();
  array->environment = u"array";
  ArrayRuleSpec cline;
  cline.thickness = 1;
  cline.firstColumn = 2;
  cline.lastColumn = 3;
  array->trailingRules = {cline};
  LayoutRun run(LayoutRun::tree({array}));
  const MathBox box = layoutArrayEnvironment(run.ts(), *array, run.ts().baseStyle(), false);
  EXPECT_EQ(box.itemCount(), 0u);
}

TEST(Arrays, ColoursSeparatorsAndColumnRules) {
  {
    // The row colour across the full width, the cell colour with its margins over it.
    LayoutRun run(
        u"\\begin{array}{cc}\\rowcolor{red}\\rule{1em}{1em}&"
        u"\\cellcolor{blue}\\rule{1em}{1em}\\end{array}");
    const double v = 0.68 + axis();
    const auto rects = rectsOf(run.box());
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0]->color->argb, 0xFFFF0000u);
    EXPECT_NEAR(rects[0]->x, 0, kEps);
    EXPECT_NEAR(rects[0]->y, -v, kEps);
    EXPECT_NEAR(rects[0]->width, 4, kEps);
    EXPECT_NEAR(rects[0]->height, 1.36, kEps);
    EXPECT_EQ(rects[2]->color->argb, 0xFF0000FFu);
    EXPECT_NEAR(rects[2]->x, 2, kEps);
    EXPECT_NEAR(rects[2]->width, 2, kEps);
  }
  {
    // A dashed rule is a line through the middle of its G wide slot.
    LayoutRun run(u"\\begin{array}{c:c}\\rule{1em}{1em}&\\rule{1em}{1em}\\end{array}");
    const auto lines = linesOf(run.box());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0]->dashed);
    EXPECT_NEAR(lines[0]->x1, 2.02, kEps);
    EXPECT_NEAR(lines[0]->thickness, 0.04, kEps);
    EXPECT_NEAR(run.box().width, 4.04, kEps);
  }
  {
    // A separator is drawn at its boundary in every row, in place of the margins.
    LayoutRun run(
        u"\\begin{array}{c@{\\rule{0.5em}{0.5em}}c}\\rule{1em}{1em}&\\rule{1em}{1em}\\\\"
        u"\\rule{1em}{1em}&\\rule{1em}{1em}\\end{array}");
    EXPECT_NEAR(run.box().width, 0.5 + 1 + 0.5 + 1 + 0.5, kEps);
    const auto rects = rectsOf(run.box());
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_NEAR(rects[4]->x, 1.5, kEps);
    EXPECT_NEAR(rects[5]->x, 1.5, kEps);
    EXPECT_NEAR(rects[5]->y - rects[4]->y, 1.36, kEps);
  }
  {
    // |c|c| with a \multicolumn{2}{c} row: no rules in that row; the runs are cut around it.
    LayoutRun run(
        u"\\begin{array}{|c|c|}\\rule{1em}{1em}&\\rule{1em}{1em}\\\\"
        u"\\multicolumn{2}{c}{\\rule{1em}{1em}}\\end{array}");
    std::vector<double> heights;
    for (const auto& r : rectsOf(run.box())) {
      if (std::abs(r->width - 0.04) < kEps)
        heights.push_back(r->height);
    }
    ASSERT_EQ(heights.size(), 3u);
    for (const double h : heights)
      EXPECT_NEAR(h, 1.36, kEps);
  }
}

TEST(Arrays, BorderMatrixParenthesesSkipTheBorders) {
  LayoutRun run(
      u"\\bordermatrix{&\\rule{1em}{1em}&\\rule{1em}{1em}\\cr "
      u"\\rule{1em}{1em}&\\rule{1em}{1em}&\\rule{1em}{1em}\\cr "
      u"\\rule{1em}{1em}&\\rule{1em}{1em}&\\rule{1em}{1em}}");
  const MathBox& box = run.box();
  // The border column and the last column get 0.65 em more for the parentheses.
  EXPECT_NEAR(box.width, 1 + 1.15 + 0.5 + 1 + 0.5 + 0.5 + 1 + 0.65, kEps);
  const auto glyphs = itemsOf<GlyphItem>(box, ItemKind::glyph);
  ASSERT_GE(glyphs.size(), 2u);
  EXPECT_NEAR(glyphs.front()->x, 2.65 - 0.5 - 0.65, kEps);
  EXPECT_NEAR(glyphs.back()->x, 5.65, kEps);
}

TEST(Arrays, MultlineRows) {
  LayoutRun run(
      u"\\begin{multline*}\\rule{1em}{1em}\\\\\\rule{1em}{1em}\\\\\\rule{3em}{1em}\\\\"
      u"\\rule{1em}{1em}\\end{multline*}");
  const auto rects = rectsOf(run.box());
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_NEAR(rects[0]->x, 0, kEps);
  EXPECT_NEAR(rects[1]->x, 1, kEps);
  EXPECT_NEAR(rects[3]->x, 2, kEps);
}

// ---- Row numbers ----

struct Numbered {
  std::vector<std::string> texts;
  std::vector<double> offsets;
};
Numbered tagsOf(LayoutRun& run) {
  Numbered out;
  for (const PlacedTag& tag : *run.layout().tags) {
    std::string text;
    for (const auto& item : itemsOf<TextRunItem>(tag.box, ItemKind::textRun))
      text += std::string(item->text.begin(), item->text.end());
    out.texts.push_back(text);
    out.offsets.push_back(tag.offset);
  }
  return out;
}

TEST(Arrays, RowNumbers) {
  struct Case {
    const char16_t* tex;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {u"\\begin{align}a\\\\b\\notag\\\\c\\end{align}", {"(1)", "(2)"}},
      {u"\\begin{subequations}\\begin{align}a\\\\b\\end{align}\\end{subequations}"
       u"\\begin{equation}c\\end{equation}",
       {"(1a)", "(1b)", "(2)"}},
      {u"\\begin{align}a\\tag{A}\\\\b\\tag*{B}\\\\c\\end{align}", {"(A)", "B", "(1)"}},
  };
  for (const Case& c : cases) {
    const std::string what(c.tex, c.tex + std::char_traits<char16_t>::length(c.tex));
    LayoutRun run(c.tex);
    EXPECT_EQ(tagsOf(run).texts, c.texts) << what;
  }
  {
    // Offsets are the rows' baselines from the array's baseline.
    LayoutRun run(u"\\begin{align}\\rule{1em}{1em}\\\\\\rule{1em}{1em}\\end{align}");
    const Numbered tags = tagsOf(run);
    ASSERT_EQ(tags.offsets.size(), 2u);
    EXPECT_NEAR(tags.offsets[1] - tags.offsets[0], 1 + 0.36 + 0.3, kEps);
    EXPECT_NEAR(tags.offsets[0], 1 - ((1.36 * 2 + 0.3) / 2 + axis()), kEps);
  }
  {
    // Only arrays at the top level of the line are numbered, whatever their flags.
    auto array = node<ArrayNode>();
    array->environment = u"aligned";
    array->kind = ArrayKind::aligned;
    ArrayRow line;
    line.cells = {row({sym(u"a")})};
    line.numbered = true;
    array->rows.push_back(line);
    auto fraction = node<FracNode>();
    fraction->numerator = row({array});
    fraction->denominator = row({sym(u"b")});
    LayoutRun inFraction(LayoutRun::tree({fraction}));
    EXPECT_TRUE(tagsOf(inFraction).texts.empty());
    LayoutRun topLevel(LayoutRun::tree({array}));
    EXPECT_EQ(tagsOf(topLevel).texts, std::vector<std::string>{"(1)"});
  }
  {
    // The 27th row of a subequations block gets "a" again.
    std::u16string tex = u"\\begin{subequations}\\begin{align}";
    for (int i = 0; i < 27; ++i)
      tex += i ? u"\\\\x" : u"x";
    tex += u"\\end{align}\\end{subequations}";
    LayoutRun run(tex);
    const Numbered tags = tagsOf(run);
    ASSERT_EQ(tags.texts.size(), 27u);
    EXPECT_EQ(tags.texts[25], "(1z)");
    EXPECT_EQ(tags.texts[26], "(1a)");
  }
}

TEST(Arrays, RowNumbersMoveWithTheirLines) {
  // Each row tag sits on its row's baseline, on whichever line of the formula the
  // alignment stands: the rule of each row starts at its baseline.
  const std::u16string align =
      u"\\begin{align}\\rule{1em}{1em}&=\\rule{1em}{1em}\\\\\\rule{1em}{1em}\\end{align}";
  struct Case {
    const char* name;
    std::u16string tex;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"alignment on line 2", u"x=y\\\\" + align, {"(1)", "(2)"}},
      {"alignments on lines 2 and 3",
       u"x\\\\" + align + u"\\\\" + align,
       {"(1)", "(2)", "(3)", "(4)"}},
      {"subequations on line 2, an equation on line 3",
       u"x\\\\\\begin{subequations}" + align +
           u"\\end{subequations}\\\\\\begin{equation}"
           u"\\rule{1em}{1em}\\end{equation}",
       {"(1a)", "(1b)", "(2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run(c.tex);
    const Numbered tags = tagsOf(run);
    EXPECT_EQ(tags.texts, c.texts);
    // The 1 em high rules: the first of every row (the one at the smallest x on its line).
    std::vector<double> rowBaselines;
    const auto rects = rectsOf(run.box());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const bool first = i == 0 || rects[i]->x < rects[i - 1]->x || rects[i]->y != rects[i - 1]->y;
      if (first && std::abs(rects[i]->height - 1) < kEps)
        rowBaselines.push_back(rects[i]->y + 1);
    }
    ASSERT_EQ(rowBaselines.size(), tags.offsets.size());
    for (std::size_t k = 0; k < tags.offsets.size(); ++k)
      EXPECT_NEAR(tags.offsets[k], rowBaselines[k], kEps) << "tag " << k;
  }
}

// ---- The cell stage ----

TEST(ArrayCells, ColumnTablesAndMulticolumnRules) {
  LayoutRun run(
      u"\\begin{array}{>{\\centering}p{3cm}|p{2cm}c}a&b&c\\\\"
      u"\\multicolumn{2}{|c|}{x}\\end{array}");
  const auto& array = static_cast<const ArrayNode&>(*run.result->root->items.front());
  const ArrayCellTable table = buildArrayCells(run.ts(), array, run.ts().baseStyle());
  EXPECT_EQ(table.letters, (std::vector<std::u16string>{u"p", u"p", u"c"}));
  EXPECT_EQ(table.paragraphAlignments.at(0), u'c');
  EXPECT_EQ(table.paragraphAlignments.at(1), u'j');
  EXPECT_NEAR(table.paragraphWidths.at(0), 3 * 72.27 / 2.54 / 10, 1e-3);
  ASSERT_NE(table.columnRules.find(1), nullptr);
  EXPECT_EQ(table.columnRules.find(1)->size(), 1u);
  const ArrayCell& span = table.rows[1][0];
  EXPECT_EQ(span.span, 2);
  EXPECT_EQ(span.alignment, u"c");
  ASSERT_TRUE(span.multicolumnRules);
  EXPECT_EQ(span.multicolumnRules->first, RuleStyles{LineStyle::solid});
  EXPECT_EQ(span.multicolumnRules->second, RuleStyles{LineStyle::solid});
  const BoundaryMap<RuleStyles> overrides = rowRuleOverrides(table.rows[1]);
  ASSERT_NE(overrides.find(1), nullptr);
  EXPECT_TRUE(overrides.find(1)->empty());
  EXPECT_EQ(*overrides.find(0), RuleStyles{LineStyle::solid});
  EXPECT_EQ(*overrides.find(2), RuleStyles{LineStyle::solid});
}

TEST(ArrayCells, DefaultAlignments) {
  ArrayNode node;
  struct Case {
    ArrayKind kind;
    const char16_t* env;
    const char16_t* first4;
  };
  const Case cases[] = {
      {ArrayKind::matrix, u"matrix", u"cccc"},   {ArrayKind::cases, u"cases", u"llll"},
      {ArrayKind::aligned, u"align", u"rlrl"},   {ArrayKind::aligned, u"eqnarray", u"rclr"},
      {ArrayKind::gathered, u"gather", u"cccc"},
  };
  for (const Case& c : cases) {
    node.kind = c.kind;
    node.environment = c.env;
    std::u16string letters;
    for (int i = 0; i < 4; ++i)
      letters += defaultColumnAlignment(node, i, {});
    EXPECT_EQ(letters, c.first4);
  }
  node.kind = ArrayKind::matrix;
  node.columns = {ColumnSpec{u"r"}};
  EXPECT_EQ(defaultColumnAlignment(node, 3, {}), u"r");
}

TEST(ArrayCells, ListItemColumnWraps) {
  // Labels 1 em wide: at 30 em the item column is a 27 em paragraph column; at 4 em not.
  for (const double width : {30.0, 4.0}) {
    auto array = node<ArrayNode>();
    array->environment = u"itemize";
    array->columns = {ColumnSpec{u"l"}, ColumnSpec{u"l"}};
    array->kind = ArrayKind::array;
    ArrayRow line;
    line.cells = {row({ruleNode(1, 1)}), row({ruleNode(1, 1)})};
    array->rows.push_back(line);
    LayoutRun run(LayoutRun::tree({array}));
    run.ts().lineWidth = width;
    const ArrayCellTable table = buildArrayCells(run.ts(), *array, run.ts().baseStyle());
    if (width == 30) {
      ASSERT_TRUE(table.paragraphWidths.contains(1));
      EXPECT_NEAR(table.paragraphWidths.at(1), 27, kEps);
    } else {
      EXPECT_FALSE(table.paragraphWidths.contains(1));
    }
  }
}

}  // namespace arrays_test
}  // namespace
}  // namespace karvex
