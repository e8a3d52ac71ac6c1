/*
 * Drives the formula widget as a user would, with synthetic mouse and key events, and compares the
 * selected text and the clipboard with the LaTeX source. It also checks that a source in error
 * swaps the render box for an error text and back, and that a widget too narrow for its formula
 * keeps the font size. The last test writes screenshots of sample formulas in two themes, waiting
 * for both font faces first so that the pictures do not depend on load timing. The mouse tests
 * find their targets through the render box's atoms, so they need a widget whose source was
 * accepted.
 */
#include "math/render/math_formula_widget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "math/render/math_selection.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// Atom rectangles are scaled by the font size and moved to the formula's origin to give widget
// pixels. The index counts atoms in source order: in y+\frac{ab}{c}, y is 0, + is 1, a is 2 and b
// is 3. The widget must have a render box, and the index must be in range.
QPoint atomCentre(MathFormulaWidget& widget, int index) {
  MathRenderBox& box = *widget.renderBox();
  const QRectF r = atomRectToPixels(box.selectableAtoms()[static_cast<std::size_t>(index)].rect,
                                    box.fontSize(), box.formulaOrigin());
  return r.center().toPoint();
}

// The resize comes after the font size and the source, because the size hint depends on both.
std::unique_ptr<MathFormulaWidget> shown(const QString& source, double size = 24) {
  app();
  auto widget = std::make_unique<MathFormulaWidget>();
  widget->setFontSize(size);
  widget->setSource(source);
  widget->resize(widget->sizeHint());
  widget->show();
  return widget;
}

TEST(MathFormulaWidget, DragDoubleClickSelectAllAndCopy) {
  const auto widget = shown(QStringLiteral("y+\\frac{ab}{c}"));
  ASSERT_TRUE(widget->renderBox());
  EXPECT_TRUE(widget->hasSelectable());
  EXPECT_EQ(widget->sizeHint().height(),
            static_cast<int>(std::ceil(widget->renderBox()->intrinsicHeight())));

  // Press on a, drag to b: the numerator's letters.
  QTest::mousePress(widget.get(), Qt::LeftButton, {}, atomCentre(*widget, 2) - QPoint(3, 0));
  QTest::mouseMove(widget.get(), atomCentre(*widget, 3) + QPoint(3, 0));
  // This second move is built by hand so that it states the left button as held, which is what
  // tells a drag from a hover.
  QMouseEvent move(QEvent::MouseMove, QPointF(atomCentre(*widget, 3) + QPoint(3, 0)),
                   QPointF(widget->mapToGlobal(atomCentre(*widget, 3) + QPoint(3, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget.get(), &move);
  QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, atomCentre(*widget, 3) + QPoint(3, 0));
  // Both letters lie within the numerator, so the selection is their own source without the \frac
  // around them.
  EXPECT_EQ(widget->selectedText(), QStringLiteral("ab"));

  // A double click on a single atom selects the whole formula, not just the y under the pointer.
  QTest::mouseDClick(widget.get(), Qt::LeftButton, {}, atomCentre(*widget, 0));
  EXPECT_EQ(widget->selectedText(), QStringLiteral("y+\\frac{ab}{c}"));

  widget->clearSelection();
  EXPECT_TRUE(widget->selectedText().isEmpty());
  QTest::keyClick(widget.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(widget->selectedText(), QStringLiteral("y+\\frac{ab}{c}"));
  // Emptied first, so that the text read below can only come from the copy shortcut.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("y+\\frac{ab}{c}"));
}

TEST(MathFormulaWidget, NarrowerThanTheContentClipsAndKeepsTheSize) {
  const auto widget = shown(QStringLiteral("a+b+c+d+e+f"));
  const double content = widget->renderBox()->formulaContentWidth();
  // Widget sizes are whole pixels, so half the content width is cut down here, which is why the
  // box's width is compared with the floor.
  widget->resize(static_cast<int>(content / 2), widget->height());
  EXPECT_DOUBLE_EQ(widget->renderBox()->size().width(), std::floor(content / 2));
  EXPECT_DOUBLE_EQ(widget->renderBox()->formulaContentWidth(), content);
  const QImage image = widget->grab().toImage();
  EXPECT_EQ(image.width(), static_cast<int>(content / 2));
}

// The render box and the error text exclude each other: a rejected source leaves only the error
// with that source in it, and the next valid source leaves only the box.
TEST(MathFormulaWidget, ErrorsShowTheErrorViewAndRecover) {
  const auto widget = shown(QStringLiteral("\\notacommand{x}"));
  EXPECT_FALSE(widget->renderBox());
  ASSERT_TRUE(widget->errorText());
  EXPECT_EQ(widget->errorText()->source, QStringLiteral("\\notacommand{x}"));
  EXPECT_FALSE(widget->errorText()->message.isEmpty());
  widget->setSource(QStringLiteral("x"));
  EXPECT_TRUE(widget->renderBox());
  EXPECT_FALSE(widget->errorText());
}

struct Theme {
  const char* name;
  QColor window;
  QColor text;
};

// The samples fill these fields by position, so a new field belongs at the end with a default.
struct Sample {
  const char* name;
  const char* source;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool bold = false;
  bool selectAll = false;
};

struct BoldSettings : MathPlatformSettings {
  bool highContrast() const override { return false; }
  bool boldText() const override { return true; }
};

// Seven samples in two themes give fourteen images. Only the saving, the presence of a render box
// and its colour are checked; the look of the pictures is left to the eye.
TEST(MathFormulaWidgetScreens, BothThemes) {
  app();
  ASSERT_TRUE(waitForDefaultFace());
  ASSERT_TRUE(waitFor(mathFontRegistrationOf(fallbackMathFontFace())->loadDone));
  const Theme themes[] = {{"light", QColor(0xFAFAFA), QColor(0x1C1B1F)},
                          {"dark", QColor(0x121212), QColor(0xE6E1E5)}};
  const Sample samples[] = {
      {"school", "x=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}"},
      {"tag", "E=mc^2\\qquad\\frac{d}{dx}e^x=e^x\\tag{2}"},
      {"matrix_tag", "A=\\begin{pmatrix}1&0\\\\0&\\sqrt[3]{2}\\end{pmatrix}\\tag{1}"},
      {"selection", "\\sum_{k=1}^{n} k^2=\\frac{n(n+1)(2n+1)}{6}", Qt::LeftToRight, false, true},
      {"bold", "e^{i\\pi}+1=0\\quad\\text{Euler}", Qt::LeftToRight, true},
      {"error", "\\frac{1}{\\undefined}"},
      {"arabic_rtl", "\\text{مساحة الدائرة} = \\pi r^2", Qt::RightToLeft},
  };
  // QImage::save does not create folders, so the directory has to exist before the first picture.
  QDir().mkpath(QString::fromLocal8Bit(qgetenv("LUMORA_SCREENSHOT_DIR")));
  // The widgets are given a bare pointer to this object, so it is made outside the loops and
  // outlives them.
  static const BoldSettings bold;
  for (const Theme& theme : themes) {
    for (const Sample& sample : samples) {
      MathFormulaWidget widget;
      QPalette palette = widget.palette();
      palette.setColor(QPalette::Window, theme.window);
      palette.setColor(QPalette::WindowText, theme.text);
      widget.setPalette(palette);
      widget.setAutoFillBackground(true);
      widget.setLayoutDirection(sample.direction);
      if (sample.bold)
        widget.setPlatformSettings(&bold);
      widget.setFontSize(28);
      widget.setSource(QString::fromUtf8(sample.source));
      widget.setContentsMargins(12, 10, 12, 10);
      // Asked for last, once the settings, font size, source and margins that may affect the hint
      // are in place.
      widget.resize(widget.sizeHint());
      if (sample.selectAll)
        widget.selectAll();
      widget.show();
      const QImage image = widget.grab().toImage();
      EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("karvex_widget_%1_%2")
                                                .arg(QLatin1String(sample.name))
                                                .arg(QLatin1String(theme.name)))));
      // The error sample has no render box to ask. The others must have taken their colour from
      // the palette's WindowText.
      if (std::string(sample.name) != "error") {
        ASSERT_TRUE(widget.renderBox()) << sample.name;
        EXPECT_EQ(widget.renderBox()->color(), theme.text);
      }
    }
  }
}

}  // namespace
}  // namespace karvex
