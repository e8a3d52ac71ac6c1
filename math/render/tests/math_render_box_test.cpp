/*
 * Checks the box that sizes and paints one typeset formula, mostly with hand-made boxes so that
 * the expected pixels follow from simple numbers. The sizing tests cover tags, constraints, empty
 * input and NaN; the next ones count the layouts and paints requested from a host as properties
 * change, fonts load and the box is detached or disposed. The paint tests probe single pixels for
 * clipping and tag placement, and count how often the picture is recorded. The last test typesets
 * real formulas and checks that no item leaves the formula's box.
 */
#include "math/render/math_render_box.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "math/render/math_painter.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// All sizes are in em: height is measured up from the baseline and depth down from it.
MathBox boxOf(double width, double height, double depth, std::vector<ItemPtr> items = {}) {
  MathBox box;
  box.width = width;
  box.height = height;
  box.depth = depth;
  box.items = makeItemList(std::move(items));
  return box;
}

// y points down from the baseline, so y = -1 with h = 1 covers the em just above it.
ItemPtr rectItem(double x, double y, double w, double h) {
  auto rect = std::make_shared<RectItem>();
  rect->x = x;
  rect->y = y;
  rect->width = w;
  rect->height = h;
  return rect;
}

// Each call makes a new tag list, so two results with equal contents still count as different
// objects.
TypesetResult resultOf(MathBox box, std::vector<PlacedTag> tags = {}) {
  return {std::move(box), std::make_shared<const std::vector<PlacedTag>>(std::move(tags)), false};
}

// At the default 10 px per em an expected pixel value is ten times the em value. The device pixel
// ratio of 0 keeps snapping out of the numbers, and the parsed x only fills a parameter: what is
// sized and painted comes from the result.
std::unique_ptr<MathRenderBox> boxFor(const TypesetResult& result, double fontSize = 10) {
  app();
  return std::make_unique<MathRenderBox>(std::map<std::u16string, MathColor>{}, false,
                                         QColor(Qt::black), result, textFontSetFor({}), 0, fontSize,
                                         nullptr, parseMathCached(u"x", mathViewParserOptions()),
                                         QColor::fromRgba(kDefaultMathSelectionColor));
}

TEST(MathRenderBoxSizing, WithoutTagsWithRightAndLeftTags) {
  const auto plain = boxFor(resultOf(boxOf(2, 0.7, 0.2)));
  EXPECT_DOUBLE_EQ(plain->intrinsicWidth(), 20);
  EXPECT_DOUBLE_EQ(plain->intrinsicHeight(), 9);
  EXPECT_DOUBLE_EQ(plain->baseline(), 7);
  EXPECT_EQ(plain->formulaOrigin(), QPointF(0, 7));

  // A right tag of 0.5 em: one em of space, then the tag; a taller tag raises the baseline,
  // a lower one deepens the descent.
  const auto right = boxFor(resultOf(boxOf(2, 0.7, 0.2), {{false, boxOf(0.5, 1.0, 0.5), 0.1}}));
  EXPECT_DOUBLE_EQ(right->intrinsicWidth(), (2 + 1 + 0.5) * 10);
  // The tag is lowered by 0.1 em, so it reaches 1.0 - 0.1 = 0.9 em above the baseline and 0.5 +
  // 0.1 = 0.6 em below, more than the formula's own 0.7 and 0.2.
  EXPECT_DOUBLE_EQ(right->formulaAscent(), 9);
  EXPECT_DOUBLE_EQ(right->formulaDescent(), 6);
  EXPECT_FALSE(right->tagsOnLeft());
  EXPECT_EQ(right->formulaOrigin(), QPointF(0, 9));

  const auto left = boxFor(resultOf(boxOf(2, 0.7, 0.2), {{true, boxOf(0.5, 0.5, 0.1), 0}}));
  EXPECT_TRUE(left->tagsOnLeft());
  // A left tag moves the formula right by its own 0.5 em and one em of space, 15 px in all.
  EXPECT_DOUBLE_EQ(left->formulaOrigin().x(), (0.5 + 1) * 10);
  EXPECT_DOUBLE_EQ(left->formulaOrigin().y(), 7);
}

TEST(MathRenderBoxSizing, NarrowConstraintsDoNotShrinkTheFormula) {
  const auto box = boxFor(resultOf(boxOf(10, 1, 0)));
  // The formula is 10 em or 100 px wide; the box takes the 40 px it is allowed, but the content
  // keeps its width and is not scaled.
  box->layout(MathConstraints::loose(40, 1000));
  EXPECT_EQ(box->size(), QSizeF(40, 10));
  EXPECT_DOUBLE_EQ(box->formulaContentWidth(), 100);
  // Equal minimum and maximum widths force the box to 200 px, wider than its content.
  box->layout(MathConstraints{200, 200, 0, 1000});
  EXPECT_EQ(box->size(), QSizeF(200, 10));
  const auto empty = boxFor(resultOf(emptyBox()));
  empty->layout(MathConstraints::loose(50, 50));
  EXPECT_EQ(empty->size(), QSizeF(0, 0));
  EXPECT_TRUE(empty->selectableAtoms().empty());
}

TEST(MathRenderBoxSizing, NaNSizesStayNaN) {
  const auto box = boxFor(resultOf(boxOf(1, 1, 0), {{false, boxOf(1, std::nan(""), 0), 0}}));
  // A comparison with NaN is false, so a plain maximum can drop it depending on the order of its
  // arguments; the ascent must keep it.
  EXPECT_TRUE(std::isnan(box->formulaAscent()));
}

TEST(MathRenderBoxProperties, SettersInvalidateOnlyOnRealChanges) {
  const TypesetResult result = resultOf(boxOf(1, 1, 0));
  const auto box = boxFor(result);
  CountingHost host;
  box->attach(host);
  // These calls repeat the values the box was built with, so none may ask the host for anything.
  box->setTypesetResult(result);
  box->setFontSize(10);
  box->setColor(Qt::black);
  box->setBoldText(false);
  box->setDevicePixelRatio(0);
  box->setClassColors({});
  box->setSelectionColor(QColor::fromRgba(kDefaultMathSelectionColor));
  EXPECT_EQ(host.layouts, 0);
  EXPECT_EQ(host.paints, 0);

  box->setFontSize(12);
  EXPECT_EQ(host.layouts, 1);
  box->setFontSize(std::nan(""));
  box->setFontSize(std::nan(""));  // NaN always counts as a change
  // One layout for 12, one for the step to NaN, and one more for NaN again, since NaN never equals
  // itself.
  EXPECT_EQ(host.layouts, 3);
  box->setColor(Qt::red);
  box->setBoldText(true);
  box->setDevicePixelRatio(2);
  // Colour, bold and pixel ratio do not change the size, so each asks for a paint and the layout
  // count stays as it was.
  EXPECT_EQ(host.paints, 3);
  box->setTypesetResult(resultOf(boxOf(1, 1, 0)));  // another object
  EXPECT_EQ(host.layouts, 4);
  // The host is declared after the box and is destroyed before it, so the box has to let go of it
  // here.
  box->detach();
}

TEST(MathRenderBoxLifecycle, RepaintsOnceOnAFontLoadOnlyWhileAttached) {
  const auto box = boxFor(resultOf(boxOf(1, 1, 0)));
  CountingHost host;
  box->attach(host);
  // Stands in for a finished font load, without depending on a real one.
  MathFontLoadCounter::instance().increment();
  EXPECT_EQ(host.paints, 1);
  box->detach();
  MathFontLoadCounter::instance().increment();
  EXPECT_EQ(host.paints, 1);
  box->attach(host);
  // Disposing while attached must end the listening as well, with no detach before it.
  box->dispose();
  MathFontLoadCounter::instance().increment();
  EXPECT_EQ(host.paints, 1);
  box->setHandleLinks(&host, nullptr);  // disposed: no paint
  EXPECT_EQ(host.paints, 1);
}

QImage paintBox(MathRenderBox& box, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  box.paint(painter, QPointF(0, 0));
  return image;
}

TEST(MathRenderBoxPaint, ClipsOnlyWhenNarrowerByMoreThanHalfAPixel) {
  const auto box = boxFor(resultOf(boxOf(10, 1, 0, {rectItem(0, -1, 10, 1)})));
  // The content is 100 px wide and the box only 0.4 px narrower, within the half pixel that is
  // allowed.
  box->layout(MathConstraints{99.6, 99.6, 0, 1000});
  QImage image = paintBox(*box, QSize(120, 10));
  EXPECT_EQ(qAlpha(image.pixel(99, 5)), 255);  // not clipped
  // Now 10 px are missing, so ink must stop at x = 90: pixel 89 is kept and pixel 95 is cut.
  box->layout(MathConstraints{90, 90, 0, 1000});
  image = paintBox(*box, QSize(120, 10));
  EXPECT_EQ(qAlpha(image.pixel(89, 5)), 255);
  EXPECT_EQ(qAlpha(image.pixel(95, 5)), 0);
}

TEST(MathRenderBoxPaint, RightTagsEndFlushWithAWiderBox) {
  const auto box =
      boxFor(resultOf(boxOf(2, 1, 0), {{false, boxOf(1, 1, 0, {rectItem(0, -1, 1, 1)}), 0}}));
  box->layout(MathConstraints{100, 100, 0, 1000});  // wider than the 40 px content
  const QImage image = paintBox(*box, QSize(110, 10));
  // The 1 em tag covers 90 to 100, flush with the box's right edge. Right after the formula it
  // would cover 30 to 40, which is why pixel 35 has to be empty.
  EXPECT_EQ(qAlpha(image.pixel(95, 5)), 255);
  EXPECT_EQ(qAlpha(image.pixel(85, 5)), 0);
  EXPECT_EQ(qAlpha(image.pixel(35, 5)), 0);
}

TEST(MathRenderBoxPaint, ThePictureIsRecordedOnceAndAgainAfterALoad) {
  const auto built = buildFormula(u"\\frac{a}{b}", 20);
  MathRenderBox& box = *built->box;
  paintBox(box, QSize(60, 60));
  paintBox(box, QSize(60, 60));
  // The second paint replays the first one's picture.
  EXPECT_EQ(box.pictureRecordCount(), 1);
  // A load can change how glyphs are drawn, so the stored picture may not be used again, even
  // though nothing in the box itself changed.
  MathFontLoadCounter::instance().increment();
  paintBox(box, QSize(60, 60));
  EXPECT_EQ(box.pictureRecordCount(), 2);
  box.setColor(Qt::blue);
  paintBox(box, QSize(60, 60));
  EXPECT_EQ(box.pictureRecordCount(), 3);
}

// Formulas whose laid-out items must all lie inside their box, ink included: commutative
// diagrams with labels on the outer arrows, tall labels and lone arrows, and paragraph
// cells of rich text (text ink is checked across only, its height being estimated).
TEST(MathRenderBoxInk, EveryItemLiesInsideTheFormulasBox) {
  const char16_t* formulas[] = {
      u"\\begin{CD} A @>f>> B \\\\ @VgVV @VVhV \\\\ C @>>k> D \\end{CD}",
      u"\\begin{CD}@VVV\\end{CD}",
      u"\\begin{CD}@>>>\\end{CD}",
      u"\\begin{CD}@AxAyA\\end{CD}",
      u"\\begin{CD}A @<\\text{a long label}<< B \\\\ @| @VV\\text{right label}V \\\\ "
      u"C @= D\\end{CD}",
      u"\\begin{CD}A @>\\frac{a}{b}>\\frac{c}{d}> B \\\\ @V\\frac{a}{b}VV "
      u"@AA\\sum_{i=1}^{n}A \\\\ C @. D\\end{CD}",
      u"\\begin{array}{p{5em}}some text \\emph{in a group that is long} and "
      u"\\textcolor{red}{coloured words too} with $x+y+z=a+b+c$ and "
      u"$\\frac{a+b+c+d+e+f+g+h}{2}$\\end{array}",
  };
  // In em, only to absorb rounding in the sums of the layout.
  constexpr double kEps = 1e-6;
  for (const char16_t* formula : formulas) {
    const auto built = buildFormula(formula);
    const MathBox& box = built->leaf.typesetResult.box;
    SCOPED_TRACE(QString::fromStdU16String(formula).toStdString());
    EXPECT_GT(box.width, 0);
    for (const ItemPtr& item : box.itemList()) {
      // An item without bounds has no ink to check and is passed over.
      const std::optional<MathRect> ink = displayItemBounds(*item);
      if (!ink)
        continue;
      const int at = item->source.span.start;
      EXPECT_GE(ink->left, -kEps) << "item from " << at;
      EXPECT_LE(ink->right, box.width + kEps) << "item from " << at;
      if (item->kind() == ItemKind::textRun)
        continue;
      // Items use y pointing down from the baseline, so the box reaches from -height to +depth.
      EXPECT_GE(ink->top, -box.height - kEps) << "item from " << at;
      EXPECT_LE(ink->bottom, box.depth + kEps) << "item from " << at;
    }
  }
}

}  // namespace
}  // namespace karvex
