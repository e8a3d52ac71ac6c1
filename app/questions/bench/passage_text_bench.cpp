// Passage cleaning of a 100 KB passage beside one plain QString::replace pass over the same
// text (the ratio shows the cost of the cleaning steps), and of 100,000 unclosed "<b>" tags.
// Targets: under 20 ms and under 100 ms per cleaning.

#include <benchmark/benchmark.h>

#include <QString>

#include "app/questions/passages/passage_text.h"

namespace {

QString passageOf(qsizetype bytes) {
  const QString paragraph = QStringLiteral(
      "<p>In 1656 Christiaan Huygens built the first <b>pendulum clock</b>. For small swings "
      "the period is \\(T = 2\\pi\\sqrt{L/g}\\), where <i>L</i> is the length and g &asymp; "
      "9.8&nbsp;m/s<sup>2</sup>.<br>Water, H<sub>2</sub>O, is <strong>polar</strong> &amp; "
      "dense.</p>\n<div>| a | b |</div>\n- item &ndash; one\n- item two\n");
  QString text;
  while (text.size() < bytes) {
    text += paragraph;
  }
  return text;
}

void BM_CleanPassage100KB(benchmark::State& state) {
  const QString text = passageOf(100 * 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lumora::cleanPassageHtml(text));
  }
}
BENCHMARK(BM_CleanPassage100KB)->Unit(benchmark::kMillisecond);

void BM_OneReplacePass100KB(benchmark::State& state) {
  const QString text = passageOf(100 * 1024);
  for (auto _ : state) {
    QString copy = text;
    copy.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_OneReplacePass100KB)->Unit(benchmark::kMillisecond);

void BM_CleanUnclosedBold(benchmark::State& state) {
  QString text;
  for (int i = 0; i < 100'000; ++i) {
    text += QStringLiteral("<b>");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lumora::cleanPassageHtml(text));
  }
}
BENCHMARK(BM_CleanUnclosedBold)->Unit(benchmark::kMillisecond);

}  // namespace
