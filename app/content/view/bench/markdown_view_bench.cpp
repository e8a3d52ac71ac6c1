// A generated mixed document (400 paragraphs, lists, 20 tables, 20 code blocks, 200
// formulas) from text to a laid-out tree at 1280 px, beside QTextDocument::setMarkdown of
// the same text laid out at that width: compare the two times of one run (target at most
// 2x). Repainting a 1280x720 viewport, and a 40 px scroll step: under 4 ms a frame in the
// release preset.
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include "app/content/view/bench/bench_words.h"
#include "app/content/view/build_context.h"
#include "app/content/view/markdown_view.h"
#include "app/ui/app_theme.h"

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

void BM_MarkdownViewTextToLaidOutTree(benchmark::State& state) {
  // The first build loads the fonts and fills Qt's glyph caches: not part of a build.
  buildAndLayOut();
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

// Paints the viewport at a scroll offset, as the host does for one frame.
void paintViewport(MarkdownView& view, QImage& image, double top) {
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::white);
  p.translate(0, -top);
  PaintContext pc{&p, QRectF(0, top, kWidth, kViewport)};
  view.root()->paint(pc);
}

void BM_MarkdownViewRepaintViewport(benchmark::State& state) {
  const auto owned = laidOutView();
  MarkdownView& view = *owned;
  QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
  const double middle = view.root()->size().height() / 2;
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
  for (auto _ : state) {
    top = top + kScrollStep > end ? 0 : top + kScrollStep;
    paintViewport(view, image, top);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_MarkdownViewScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmark
