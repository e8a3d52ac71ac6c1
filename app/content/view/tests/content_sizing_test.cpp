/*
 * Checks that the height a view reserves for a width is the height its layout then takes, and that
 * content wider than the column is scrolled, broken into lines or shrunk instead of being painted
 * past the edge. The tests set a text, ask for the height, resize to it, refresh, and then read
 * the laid-out boxes. Formula widths are not fixed numbers: the natural width is measured in a
 * very wide view and divided by a factor, so the overflow is a known share whatever the font.
 */
#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "app/content/view/containers.h"
#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"
#include "math/render/math_selection.h"

namespace velmark {
namespace {

// The picture is encoded in memory and carried inside the text, so the tests need no file or
// network. The buffer writes straight into the byte array, which is why the array can be read
// after saving.
QString pngDataUri(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(0x3F, 0x51, 0xB5));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The value row is used twice, with cells running from 0 to 187 in steps of 17. The long headings
// are what makes the table wider than a 400 pixel column.
QString twelveColumnTable() {
  QString header = QStringLiteral("|");
  QString rule = QStringLiteral("|");
  QString row = QStringLiteral("|");
  for (int j = 0; j < 12; ++j) {
    header += QStringLiteral(" Column heading %1 |").arg(j);
    rule += QStringLiteral("---|");
    row += QStringLiteral(" value of %1 |").arg(j * 17);
  }
  return header + u'\n' + rule + u'\n' + row + u'\n' + row + u'\n';
}

// One of each kind of block the view lays out.
QString everyKindOfBlock() {
  // The arg call binds to the last literal alone, so the table and the blocks before it are not
  // searched for placeholders. One image has its size set by attributes that differ from its
  // pixels, and the other is 300 wide, more than the narrowest width tested.
  return QStringLiteral(
             "# Heading\n\nA paragraph with \\(x^2 + y^2\\) inline and a long "
             "sentence that wraps at narrow widths.\n\n") +
         twelveColumnTable() +
         QStringLiteral(
             "\n<table><tr><th>A</th><th>B with a long heading cell</th></tr><tr><td "
             "rowspan=\"2\">1</td><td>2</td></tr><tr><td>3</td></tr></table>\n\n"
             "```cpp\nint main() { return some_function_with_a_long_name(argument_one, "
             "argument_two, argument_three); }\n```\n\n"
             "- item one\n- item two with **bold**\n\n> A quote with a [link](https://x.y).\n\n"
             "\\[\\int_0^1 f(x)\\,dx = F(1) - F(0)\\]\n\n"
             "<img src=\"%1\" width=\"90\" height=\"30\"> ![natural](%2) "
             "![broken](data:image/png;base64,AAAA)\n")
             .arg(pngDataUri(QSize(40, 20)), pngDataUri(QSize(300, 150)));
}

// Applied to a reference, typeid gives the box's actual class and not Box. The spelling depends on
// the compiler, so it serves for failure messages and not for comparison.
std::string describe(const Box& box) {
  return typeid(box).name();
}

// Every box measures by dry layout what it takes when laid out under the same constraints.
void expectDryMatchesLayout(Box* root, double width) {
  // Visits the whole tree and not just the root, so that a mismatch is reported at the box that
  // causes it and not merely as a wrong total.
  std::vector<Box*> stack{root};
  while (!stack.empty()) {
    Box* b = stack.back();
    stack.pop_back();
    // Reuses the constraints the box received in its last layout, so the tree must have been laid
    // out before this is called.
    const QSizeF dry = b->dryLayout(b->constraints());
    EXPECT_NEAR(dry.width(), b->size().width(), 0.01) << describe(*b) << " at " << width;
    EXPECT_NEAR(dry.height(), b->size().height(), 0.01) << describe(*b) << " at " << width;
    for (int i = 0; i < b->childCount(); ++i) {
      stack.push_back(b->childAt(i));
    }
  }
}

TEST(ContentSizing, HeightForWidthIsTheLaidOutHeightForEveryKindOfBox) {
  MarkdownView view;
  view.setText(everyKindOfBlock());
  view.refresh();
  for (const int width : {180, 360, 700, 1400}) {
    // Asked before the resize, while the view still has its previous width, so the answer cannot
    // simply be read off a finished layout.
    const int reserved = view.heightForWidth(width);
    view.resize(width, reserved);
    view.refresh();
    // Heights are whole pixels for the widget but fractions for the boxes, and rounding up keeps
    // the last line from being cut: 100.2 reserves 101.
    EXPECT_EQ(reserved, static_cast<int>(std::ceil(view.root()->size().height()))) << width;
    expectDryMatchesLayout(view.root(), width);
  }
  // Makes sure the sample really produced scroll boxes; without them the loop above would pass
  // without testing the wide blocks.
  ASSERT_FALSE(test::boxesOf<HorizontalScrollBox>(view.root()).empty());
}

TEST(ContentSizing, AWideTableReservesItsRowsAndTheScrollbarStrip) {
  MarkdownView view;
  view.setText(twelveColumnTable());
  const int reserved = view.heightForWidth(400);
  view.resize(400, reserved);
  view.refresh();
  const std::vector<HorizontalScrollBox*> scrolls = test::boxesOf<HorizontalScrollBox>(view.root());
  ASSERT_EQ(scrolls.size(), 1u);
  HorizontalScrollBox& scroll = *scrolls.front();
  // The strip below the rows is there for a table that overflows, so the height check further down
  // means nothing unless this holds.
  ASSERT_GT(scroll.maxScrollOffset(), 0) << "the table keeps its natural column widths";
  const double rows = scroll.childAt(0)->size().height();
  // The scroll box is taller than its content by the bar and a gap of 2, and the reserved height
  // has to include both.
  EXPECT_NEAR(scroll.size().height(), rows + HorizontalScrollBox::kBarThickness + 2, 0.01);
  EXPECT_EQ(reserved, static_cast<int>(std::ceil(view.root()->size().height())));
}

// A sum with many break points.
const QString kLongSum = QStringLiteral(
    "a_1 + a_2 + a_3 + a_4 + a_5 + a_6 + a_7 + a_8 + a_9 + a_{10} + a_{11} + a_{12} = "
    "\\sum_{k=1}^{12} a_k");

// Whether the box, painted at its origin into an image twice as wide, puts ink right of x.
bool inkRightOf(Box& box, double x) {
  // The image extends well past x, and the paint area covers all of it, so ink that strays to the
  // right is caught and not lost at the image's edge.
  QImage image(QSize(static_cast<int>(2 * x) + 40, static_cast<int>(box.size().height()) + 2),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter p(&image);
    PaintContext context{&p, QRectF(QPointF(0, 0), QSizeF(image.size()))};
    box.paint(context);
  }
  for (int y = 0; y < image.height(); ++y) {
    // Skips the pixels around the edge, where smoothing may leave a faint trace: for x = 100.4 the
    // scan starts at column 102.
    for (int xi = static_cast<int>(std::ceil(x)) + 1; xi < image.width(); ++xi) {
      if (image.pixel(xi, y) != 0xFFFFFFFFu) {
        return true;
      }
    }
  }
  return false;
}

// The formula's own width, laid out without a limit.
double naturalWidth(const QString& text) {
  // 6000 stands in for "no limit" and must stay wider than any formula measured here. A text
  // without a formula makes the at call throw instead of reading past the end.
  MarkdownView view;
  view.setText(text);
  view.resize(6000, view.heightForWidth(6000));
  view.refresh();
  return test::boxesOf<MathViewBox>(view.root()).at(0)->size().width();
}

TEST(ContentSizing, ADisplayFormulaWiderThanTheColumnScrollsSideways) {
  const QString text = QStringLiteral("\\[") + kLongSum + QStringLiteral("\\]");
  const double natural = naturalWidth(text);
  // Makes the column narrower than the formula by a fixed ratio: a natural width of 600 gives a
  // column of 500 and leaves 100 to scroll.
  const int width = static_cast<int>(natural / 1.2);
  MarkdownView view;
  view.setText(text);
  view.resize(width, view.heightForWidth(width));
  view.refresh();
  const std::vector<HorizontalScrollBox*> scrolls = test::boxesOf<HorizontalScrollBox>(view.root());
  ASSERT_EQ(scrolls.size(), 1u);
  HorizontalScrollBox& scroll = *scrolls.front();
  MathViewBox& formula = *test::boxesOf<MathViewBox>(&scroll).at(0);
  EXPECT_NEAR(formula.size().width(), natural, 0.5) << "laid out whole";
  EXPECT_NEAR(scroll.size().width(), width, 0.5);
  // The furthest offset plus the visible width has to add up to the whole formula, as in 100 + 500
  // = 600; less would leave its end out of reach.
  EXPECT_NEAR(scroll.maxScrollOffset() + scroll.size().width(), natural, 0.5) << "all reachable";
  // Both ends matter: at offset 0 the formula's tail lies beyond the column, and at the far end
  // its head does, yet neither position may put ink to the right of it.
  for (const double offset : {0.0, scroll.maxScrollOffset()}) {
    scroll.setScrollOffset(offset);
    EXPECT_FALSE(inkRightOf(*view.root()->childAt(0), width)) << offset;
  }
  EXPECT_EQ(view.heightForWidth(width), static_cast<int>(std::ceil(view.root()->size().height())));
}

// Shows `text` selectable at `width`, laid out; gives its first formula.
MathViewBox& showSelectable(MarkdownView& view, const QString& text, int width) {
  // The returned reference points into the view's own boxes, so the view must outlive it. Callers
  // go on using it after another resize and refresh, so they rely on a new layout keeping the same
  // box.
  view.setSelectionEnabled(true);
  view.setText(text);
  view.resize(width, view.heightForWidth(width));
  view.refresh();
  return *test::boxesOf<MathViewBox>(view.root()).at(0);
}

TEST(ContentSizing, AnInlineFormulaWiderThanALineBreaksIntoLines) {
  const QString text =
      QStringLiteral("Add them: \\(") + kLongSum + QStringLiteral("\\) and compare.");
  const double natural = naturalWidth(text);
  const int width = static_cast<int>(natural / 1.2);
  MarkdownView view;
  MathViewBox& formula = showSelectable(view, text, width);
  EXPECT_LE(formula.size().width(), width + 0.5);
  // Lines: the last atom stands wholly below the first.
  const auto linesOf = [](MathViewBox& f) {
    // Compares the last atom with the first after converting both to pixels. The answer is "one
    // line" or "more than one": three lines also give 2.
    karvex::MathRenderBox& box = *f.renderBox();
    const auto rect = [&](const karvex::MathNodeBox& atom) {
      return karvex::atomRectToPixels(atom.rect, box.fontSize(), box.formulaOrigin());
    };
    return rect(box.selectableAtoms().back()).top() > rect(box.selectableAtoms().front()).bottom()
               ? 2
               : 1;
  };
  EXPECT_EQ(linesOf(formula), 2);
  // The formula's box must take the broken height, not that of a single line, or the text below
  // would run into it.
  EXPECT_EQ(formula.size().height(), formula.renderBox()->intrinsicHeight());
  EXPECT_FALSE(inkRightOf(*view.root(), width));
  EXPECT_EQ(view.heightForWidth(width), static_cast<int>(std::ceil(view.root()->size().height())));
  expectDryMatchesLayout(view.root(), width);
  // The whole formula is still one selection: every atom, copied as its source.
  EXPECT_EQ(formula.selectedText(0, formula.selectableLength()), kLongSum);
  // Wide again: one line.
  view.resize(6000, view.heightForWidth(6000));
  view.refresh();
  // Breaking must not stick: with room again, the same box goes back to one line and its natural
  // width.
  EXPECT_EQ(linesOf(formula), 1);
  EXPECT_NEAR(formula.size().width(), natural, 0.5);
}

TEST(ContentSizing, AnInlineFormulaNoBreakSplitsShrinksToTheLine) {
  // A matrix is one piece for the line breaker.
  const QString matrix = QStringLiteral("\\begin{pmatrix}") +
                         QString(kLongSum).replace(u'+', u'&') + QStringLiteral("\\end{pmatrix}");
  // Replacing each plus sign by a column separator makes every term a matrix cell, which leaves
  // the line breaker no place to split.
  const QString text = QStringLiteral("Take \\(") + matrix + QStringLiteral("\\) now.");
  const double natural = naturalWidth(text);
  const int width = static_cast<int>(natural / 1.5);
  MarkdownView view;
  MathViewBox& formula = showSelectable(view, text, width);
  const karvex::MathRenderBox& drawn = *formula.renderBox();
  // The typeset width is in units of the font size, so multiplying by the size in use gives
  // pixels. This tests the drawing itself; the next check tests the box around it, which could fit
  // while the formula inside did not.
  EXPECT_LE(drawn.typesetResult().box.width * drawn.fontSize(), width + 0.5) << "drawn whole";
  EXPECT_LE(formula.size().width(), width + 0.5);
  EXPECT_FALSE(inkRightOf(*view.root(), width));
  EXPECT_EQ(view.heightForWidth(width), static_cast<int>(std::ceil(view.root()->size().height())));
  expectDryMatchesLayout(view.root(), width);
  // Shrinking changes the drawing and not the source, so the copied text is still the full matrix.
  EXPECT_EQ(formula.selectedText(0, formula.selectableLength()), matrix);
  // Wide again: the formula's own size.
  view.resize(6000, view.heightForWidth(6000));
  view.refresh();
  EXPECT_NEAR(formula.size().width(), natural, 0.5);
}

// Produces one picture per theme for a person to look at. The code checks that there is something
// to scroll and that the file was written, not what the picture shows.
TEST(ContentScreens, AWideTableAndAWideFormulaScrolledInBothThemes) {
  const QLocale en(QLocale::English);
  for (const bool dark : {false, true}) {
    const lumora::AppTheme theme = dark ? lumora::buildDarkTheme(en) : lumora::buildLightTheme(en);
    MarkdownView view;
    lumora::setAppTheme(&view, theme);
    view.setAutoFillBackground(true);
    view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    view.setText(QStringLiteral("A table of twelve columns, scrolled to its end:\n\n") +
                 twelveColumnTable() +
                 QStringLiteral("\nA long display formula, scrolled:\n\n\\[") + kLongSum +
                 QStringLiteral("\\]\n\nAnd inline, \\(") + kLongSum +
                 QStringLiteral("\\), broken into lines."));
    view.resize(480, view.heightForWidth(480));
    view.refresh();
    const std::vector<HorizontalScrollBox*> scrolls =
        test::boxesOf<HorizontalScrollBox>(view.root());
    // Two, not three: the table and the display formula scroll, while the inline formula is broken
    // into lines and adds no scroll box.
    ASSERT_EQ(scrolls.size(), 2u);
    for (HorizontalScrollBox* scroll : scrolls) {
      EXPECT_GT(scroll->maxScrollOffset(), 0);
      // Moves both blocks to their far end, so the pictures show the last columns and the end of
      // the formula.
      scroll->setScrollOffset(scroll->maxScrollOffset());
    }
    EXPECT_TRUE(view.grab().toImage().save(test::screenshotPath(
        QStringLiteral("velmark-wide-") + (dark ? "dark" : "light") + QStringLiteral(".png"))));
  }
}

}  // namespace
}  // namespace velmark
