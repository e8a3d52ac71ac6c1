/*
 * Checks how LaTeX source becomes a formula box and how that box behaves inside a view. Some tests
 * build one formula alone through buildFormula and read its source, font size, colour or fallback;
 * others load text into a MarkdownView and pick the formulas out of its box tree with formulasIn.
 * The view tests set text and size first and call refresh() before reading the tree. The boxes
 * found there belong to the view, so their pointers are used only while that text is shown.
 */
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

#include "app/content/view/markdown_view.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"
#include "math/render/math_selection.h"

namespace velmark {
namespace {

std::vector<MathViewBox*> formulasIn(Box& root) {
  return test::boxesOf<MathViewBox>(&root);
}

// The base style goes in twice, as the config's style and as the span's own, so nothing but the
// given style and the context's theme can shape the result.
std::unique_ptr<MathViewBox> buildFormula(const BuildContext& context, const SpanStyle& base,
                                          const QString& tex) {
  MarkdownRenderConfig config;
  config.style = base;
  BoxPtr box = buildLatexSpan(context, config, base, tex)(context);
  auto* math = dynamic_cast<MathViewBox*>(box.get());
  EXPECT_NE(math, nullptr);
  // The cast pointer names the same object, so the first owner has to let go before the second
  // takes over; otherwise the box would be deleted twice.
  box.release();
  return std::unique_ptr<MathViewBox>(math);
}

TEST(MathSpansTest, BoldWeightsTypesetInBoldsymbol) {
  struct Case {
    std::optional<int> weight;
    const char* tex;
  };
  // The cases straddle the threshold: 600 wraps the source in \boldsymbol, while 599 and a missing
  // weight leave it as written. source() keeps the unwrapped text in every case.
  const Case cases[] = {
      {600, "\\boldsymbol{x+1}"}, {700, "\\boldsymbol{x+1}"}, {599, "x+1"}, {500, "x+1"},
      {std::nullopt, "x+1"},
  };
  const BuildContext context;
  for (const Case& c : cases) {
    SpanStyle base;
    base.fontWeight = c.weight;
    const auto math = buildFormula(context, base, QStringLiteral("x+1"));
    EXPECT_EQ(math->tex(), QString::fromLatin1(c.tex)) << c.weight.value_or(0);
    EXPECT_EQ(math->source(), QStringLiteral("x+1"));
    EXPECT_NE(math->renderBox(), nullptr);
  }
}

TEST(MathSpansTest, TextIsScaledOnceForDisplayAndInlineFormulas) {
  MarkdownView view;
  lumora::setAppTheme(&view, lumora::buildLightTheme(QLocale(QLocale::English)));
  SpanStyle base;
  base.fontSize = 16;
  view.setTextStyle(base);
  view.setTextScale(1.5);
  view.setText(QStringLiteral("\\[a+b\\]\n\nText with \\(c\\) inline.\n\n> \\[q\\]"));
  view.resize(600, 1);
  view.refresh();
  // Indexes follow document order. A formula's size is 1.2 times the text size, so 16 gives 19.2,
  // and only the top-level display formula takes the text scale itself: 19.2 × 1.5 = 28.8.
  const std::vector<MathViewBox*> formulas = formulasIn(*view.root());
  ASSERT_EQ(formulas.size(), 3u);
  EXPECT_NEAR(formulas[0]->fontSize(), 28.8, 1e-9);  // a top-level display formula
  EXPECT_NEAR(formulas[1]->fontSize(), 19.2, 1e-9);  // the paragraph magnifies it
  EXPECT_NEAR(formulas[2]->fontSize(), 19.2, 1e-9);  // nested content is built unscaled
  // The paragraph shows the inline formula at the text scale.
  auto* paragraph = dynamic_cast<ParagraphBox*>(formulas[1]->parent());
  ASSERT_NE(paragraph, nullptr);
  // size() is in the formula's own units and inlineBoxRect in the paragraph's, after
  // magnification, so the two differ by exactly the scale.
  EXPECT_NEAR(paragraph->inlineBoxRect(0).height(), formulas[1]->size().height() * 1.5, 0.01);
}

TEST(MathSpansTest, SizeAndColourDefaults) {
  lumora::AppTheme theme = lumora::buildDarkTheme(QLocale(QLocale::English));
  theme.textTheme.bodyMedium.size = 0;  // a medium body style without a size
  const BuildContext context(std::make_shared<const lumora::AppTheme>(theme));
  const auto plain = buildFormula(context, SpanStyle{}, QStringLiteral("y"));
  // A theme size of 0 counts as unset and 14 is used instead: 14 × 1.2 = 16.8. The 15 set further
  // down gives 18.
  EXPECT_NEAR(plain->fontSize(), 16.8, 1e-9);
  EXPECT_EQ(plain->renderBox()->color(), QColor::fromRgba(theme.colorScheme.onSurface));

  theme.textTheme.bodyMedium.size = 15;
  // The first context holds its own copy of the theme, so the changed size needs a new context to
  // take effect.
  const BuildContext themed(std::make_shared<const lumora::AppTheme>(theme));
  SpanStyle red;
  red.color = 0xFFCC0000;
  const auto coloured = buildFormula(themed, red, QStringLiteral("y"));
  EXPECT_NEAR(coloured->fontSize(), 18, 1e-9);
  EXPECT_EQ(coloured->renderBox()->color(), QColor::fromRgba(0xFFCC0000));
}

TEST(MathSpansTest, RejectedFormulaShowsItsSourceInTheBaseStyle) {
  SpanStyle base;
  base.fontSize = 17;
  base.fontWeight = 700;
  base.color = 0xFF123456;
  const auto math = buildFormula(BuildContext(), base, QStringLiteral("\\notacommand x"));
  // Exactly one of renderBox() and errorBox() is expected to be set. Weight 700 would have added
  // \boldsymbol, yet the fallback text shows the source without it.
  EXPECT_EQ(math->renderBox(), nullptr);
  auto* text = dynamic_cast<ParagraphBox*>(math->errorBox());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->plainText(), QStringLiteral("\\notacommand x"));
  const std::optional<SpanStyle> style = text->styleAt(0);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->fontSize, 17);
  EXPECT_EQ(style->fontWeight, 700);
  EXPECT_EQ(style->color, 0xFF123456u);
  math->layout(BoxConstraints::looseWidth(400));
  EXPECT_GT(math->size().width(), 0);
  EXPECT_EQ(math->baseline(), text->baseline());
}

// The content's formulas may use the chemistry and unit commands.
TEST(MathSpansTest, PackageCommandsTypeset) {
  for (const char* tex : {"\\ce{H2 + O2 -> H2O}", "\\SI{3}{\\metre}", "\\num{12345}"}) {
    const auto math = buildFormula(BuildContext(), SpanStyle{}, QString::fromLatin1(tex));
    EXPECT_NE(math->renderBox(), nullptr) << tex;
    EXPECT_EQ(math->errorBox(), nullptr) << tex;
  }
}

TEST(MathSpansTest, SelectionCopiesTeX) {
  MarkdownView view;
  lumora::setAppTheme(&view, lumora::buildLightTheme(QLocale(QLocale::English)));
  view.setSelectionEnabled(true);
  view.setText(QStringLiteral("Area \\(\\pi r^2\\) here.\n\n\\[\\frac{ab}{c}\\]"));
  view.resize(500, 1);
  // The height depends on the width, so the width is set first with a dummy height and the real
  // height is asked for afterwards. The selection below ends at view.height() - 1 and must reach
  // the last line.
  view.resize(500, view.heightForWidth(500));
  view.refresh();
  const std::vector<MathViewBox*> formulas = formulasIn(*view.root());
  ASSERT_EQ(formulas.size(), 2u);
  // A selection from the start of the text to the end runs through both formulas.
  view.selectBetween(QPointF(0, 1), QPointF(499, view.height() - 1));
  EXPECT_EQ(view.selectedText(), QStringLiteral("Area \\pi r^2 here.\n\\frac{ab}{c}"));
  // Part of a display formula: the well-formed slice of its source.
  MathViewBox& display = *formulas[1];
  // Only a, b and c count as positions; the fraction bar does not. Positions 0 to 2 stay inside
  // the numerator and give ab, while 0 to 3 spans both parts, which only the whole \frac can
  // express.
  ASSERT_EQ(display.selectableLength(), 3);
  EXPECT_EQ(display.selectedText(0, 2), QStringLiteral("ab"));
  EXPECT_EQ(display.selectedText(0, 3), QStringLiteral("\\frac{ab}{c}"));
  EXPECT_TRUE(display.registered());
}

TEST(MathSpansTest, FormulasAreAccessibleChildrenOfTheView) {
  MarkdownView view;
  lumora::setAppTheme(&view, lumora::buildLightTheme(QLocale(QLocale::English)));
  view.setText(QStringLiteral("Area \\(x+1\\) and \\(\\frac{a}{b}\\)."));
  view.resize(500, 1);
  view.resize(500, view.heightForWidth(500));
  view.refresh();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(iface, nullptr);
  ASSERT_EQ(iface->childCount(), 2);
  QAccessibleInterface* sum = iface->child(0);
  EXPECT_EQ(sum->text(QAccessible::Name), QStringLiteral("x plus 1"));
  EXPECT_EQ(sum->parent(), iface);
  // One child per atom: x, the plus sign and 1, so child(1) is the operator.
  ASSERT_EQ(sum->childCount(), 3);
  EXPECT_EQ(sum->child(1)->text(QAccessible::Name), QStringLiteral("plus"));
  EXPECT_TRUE(sum->rect().contains(sum->child(1)->rect()));
  EXPECT_EQ(iface->child(1)->text(QAccessible::Name), QStringLiteral("a over b"));
  EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);
  // The same formulas keep their interfaces; a new text drops them.
  EXPECT_EQ(iface->child(0), sum);
  view.setText(QStringLiteral("No formulas."));
  view.refresh();
  EXPECT_EQ(iface->childCount(), 0);
}

TEST(MathSpansTest, APointOnTheSecondLineSelectsAtomsOfThatLine) {
  const BuildContext context;
  std::unique_ptr<MathViewBox> formula =
      buildFormula(context, SpanStyle{}, QStringLiteral("a+b+c+d \\\\ x+y"));
  formula->layout(BoxConstraints::looseWidth(600));
  karvex::MathRenderBox& box = *formula->renderBox();
  std::vector<QRectF> rects;
  // Atom rectangles are converted to pixels with the font size and the formula's origin, which is
  // why the formula is laid out first. Atoms 0 to 6 are a+b+c+d and atoms 7 to 9 are x+y.
  for (const karvex::MathNodeBox& atom : box.selectableAtoms()) {
    rects.push_back(karvex::atomRectToPixels(atom.rect, box.fontSize(), box.formulaOrigin()));
  }
  ASSERT_EQ(rects.size(), 10u);
  ASSERT_GT(rects[7].top(), rects[0].bottom()) << "x starts the second line";
  // Right of the centre of x, on the second line: the edge after x, whatever lies left of
  // that point on the first line.
  const QPointF afterX(rects[7].center().x() + 1, rects[7].center().y());
  // Position n is the edge before atom n. A point past the centre of x (atom 7) gives 8, a point
  // just inside its left side gives 7, and one far right of y is held at 10, the end.
  EXPECT_EQ(formula->selectionPositionAt(afterX), 8);
  EXPECT_EQ(formula->selectionPositionAt({rects[7].left() + 0.5, rects[7].center().y()}), 7);
  EXPECT_EQ(formula->selectionPositionAt({rects[9].right() + 40, rects[9].center().y()}), 10);
  EXPECT_EQ(formula->selectionPositionAt({rects[2].center().x() + 1, rects[2].center().y()}), 3);
  // A drag on the second line copies the slice of that line only.
  MarkdownView view;
  view.setSelectionEnabled(true);
  view.setText(QStringLiteral("\\[a+b+c+d \\\\ x+y\\]"));
  view.resize(600, 1);
  view.resize(600, view.heightForWidth(600));
  view.refresh();
  MathViewBox& shown = *formulasIn(*view.root()).at(0);
  // The rectangles measured on the standalone formula serve as local coordinates of the shown one,
  // which holds only while both are typeset alike. selectBetween expects view coordinates, hence
  // the mapping.
  const QTransform toView = shown.transformToRoot();
  const QPointF lineTwo(rects[7].left() - 2, rects[7].center().y());
  view.selectBetween(toView.map(lineTwo), toView.map(QPointF(rects[9].right() + 2, lineTwo.y())));
  EXPECT_EQ(view.selectedText(), QStringLiteral("x+y"));
}

TEST(MathSpansTest, FormulasTakeThePixelRatioOfTheirViewsScreen) {
  const BuildContext context = BuildContext().withDevicePixelRatio(2);
  std::unique_ptr<MathViewBox> formula = buildFormula(context, SpanStyle{}, QStringLiteral("x"));
  EXPECT_EQ(formula->renderBox()->devicePixelRatio(), 2);
  MarkdownView view;
  view.setText(QStringLiteral("\\(x\\)"));
  view.resize(200, 40);
  view.refresh();
  // Compared with the view's own ratio because the screen running the test decides its value.
  EXPECT_EQ(formulasIn(*view.root()).at(0)->renderBox()->devicePixelRatio(),
            view.devicePixelRatioF());
}

}  // namespace
}  // namespace velmark
