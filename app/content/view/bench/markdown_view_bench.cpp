// A generated mixed document (400 paragraphs, lists, 20 tables, 20 code blocks, 200
// formulas) from text to a laid-out tree at 1280 px, beside QTextDocument::setMarkdown of
// the same text laid out at that width: compare the two times of one run (target at most
// 2x). Repainting a 1280x720 viewport, and a 40 px scroll step: under 4 ms a frame in the
// release preset. The math fonts are loaded before timing, as the app's event loop loads them,
// and a run whose formulas are not typeset and drawn through them fails.
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "app/content/view/bench/bench_words.h"
#include "app/content/view/build_context.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"
#include "app/ui/tests/paint_probe.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"

namespace velmark {
namespace {

constexpr int kWidth = 1280;
constexpr int kViewport = 720;
constexpr int kScrollStep = 40;

const QString& mixedDocument() {
  static const QString text = [] {
    bench::WordSource source;
    auto next = [&source] { return source.next(); };
    auto words = [&](int n) {
      QString out;
      for (int w = 0; w < n; ++w) {
        out += source.word();
        const std::uint32_t style = next() % 20;
        out += style == 0   ? QStringLiteral(" **strong** ")
               : style == 1 ? QStringLiteral(" *slanted* ")
               : style == 2 ? QStringLiteral(" `code` ")
                            : QStringLiteral(" ");
      }
      return out.trimmed();
    };
    QString doc;
    int formulas = 0;
    for (int p = 0; p < 400; ++p) {
      QString para = words(30 + static_cast<int>(next() % 30));
      if (formulas < 200 && p % 2 == 0) {
        para += QStringLiteral(" where \\(E = mc^2 + \\frac{a}{b}\\) holds");
        ++formulas;
      }
      doc += para + QStringLiteral(".\n\n");
      if (p % 20 == 5) {
        for (int i = 0; i < 4; ++i) {
          doc += QStringLiteral("- ") + words(8) + u'\n';
        }
        doc += QStringLiteral("\n1. ") + words(6) + QStringLiteral("\n2. ") + words(6) +
               QStringLiteral("\n\n");
      }
      if (p % 20 == 10) {
        doc += QStringLiteral("| Quantity | Unit | Value |\n| --- | --- | ---: |\n");
        for (int r = 0; r < 5; ++r) {
          doc += QStringLiteral("| ") + words(2) + QStringLiteral(" | m/s | ") +
                 QString::number(next() % 1000) + QStringLiteral(" |\n");
        }
        doc += u'\n';
      }
      if (p % 20 == 15) {
        doc += QStringLiteral(
            "```python\ndef speed(distance, time):\n    return distance / "
            "time\n\nprint(speed(100, 9.58))\n```\n\n");
      }
    }
    return doc;
  }();
  return text;
}

std::unique_ptr<MarkdownView> laidOutView() {
  auto view = std::make_unique<MarkdownView>();
  view->setText(mixedDocument());
  view->resize(kWidth, kViewport);
  view->refresh();
  return view;
}

void buildAndLayOut() {
  benchmark::DoNotOptimize(laidOutView()->root()->size());
}

// Paints the viewport at a scroll offset, as the host does for one frame.
void paintViewport(MarkdownView& view, QPainter& p, double top) {
  p.translate(0, -top);
  PaintContext pc{&p, QRectF(0, top, kWidth, kViewport)};
  view.root()->paint(pc);
}

void paintViewport(MarkdownView& view, QImage& image, double top) {
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::white);
  paintViewport(view, p, top);
}

// The first layout requests the math fonts; their rebuild ends through the event loop.
bool mathFontLoaded() {
  static const bool loaded = [] {
    buildAndLayOut();
    const auto registration = karvex::mathFontRegistrationOf(karvex::defaultMathFontFace());
    QElapsedTimer timer;
    timer.start();
    while (!registration->loadDone.isFinished() && timer.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return registration->loaded;
  }();
  return loaded;
}

// Why the view, painted at `top` when given, does not go the app's way; empty when it does.
std::string faultOf(MarkdownView& view, std::optional<double> top) {
  if (!mathFontLoaded()) {
    return "the math font did not load";
  }
  const auto formulas = test::boxesOf<MathViewBox>(view.root());
  if (formulas.empty() || !formulas.front()->renderBox() || formulas.front()->size().isEmpty()) {
    return "no formula laid out";
  }
  // Each glyph of a formula is a glyph run of the math font; outlines would be paths.
  MathViewBox& formula = *formulas.front();
  const auto counts = lumora::test::countPaint(formula.size().toSize(), [&](QPainter& p) {
    PaintContext pc{&p, QRectF(QPointF(), formula.size())};
    formula.paint(pc);
  });
  if (counts.textItems == 0) {
    return "no formula drawn through the math font";
  }
  if (top) {
    const auto inView = lumora::test::countPaint(
        QSize(kWidth, kViewport), [&](QPainter& p) { paintViewport(view, p, *top); });
    if (inView.textItems == 0) {
      return "no text drawn";
    }
  }
  return {};
}

void BM_MarkdownViewTextToLaidOutTree(benchmark::State& state) {
  // The first build loads the fonts and fills Qt's glyph caches: not part of a build.
  if (const std::string fault = faultOf(*laidOutView(), std::nullopt); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  for (auto _ : state) {
    buildAndLayOut();
  }
}
BENCHMARK(BM_MarkdownViewTextToLaidOutTree)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentSetMarkdownLaidOut(benchmark::State& state) {
  // The same base font as the view's.
  const QFont font = BuildContext().theme().defaultFont();
  for (auto _ : state) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setMarkdown(mixedDocument());
    doc.setTextWidth(kWidth);
    // Asking for the last block's rectangle lays out every block before it.
    benchmark::DoNotOptimize(doc.documentLayout()->blockBoundingRect(doc.lastBlock()));
    benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
  }
}
BENCHMARK(BM_QTextDocumentSetMarkdownLaidOut)->Unit(benchmark::kMillisecond);

void BM_MarkdownViewRepaintViewport(benchmark::State& state) {
  const auto owned = laidOutView();
  MarkdownView& view = *owned;
  QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
  const double middle = view.root()->size().height() / 2;
  if (const std::string fault = faultOf(view, middle); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  for (auto _ : state) {
    paintViewport(view, image, middle);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_MarkdownViewRepaintViewport)->Unit(benchmark::kMillisecond);

void BM_MarkdownViewScrollStep(benchmark::State& state) {
  const auto owned = laidOutView();
  MarkdownView& view = *owned;
  QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
  const double end = std::max(0.0, view.root()->size().height() - kViewport);
  double top = 0;
  if (const std::string fault = faultOf(view, top); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  for (auto _ : state) {
    top = top + kScrollStep > end ? 0 : top + kScrollStep;
    paintViewport(view, image, top);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_MarkdownViewScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmark
