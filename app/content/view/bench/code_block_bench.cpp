// Code blocks: 1 MiB of varied code in six languages built and laid out highlighted, beside the
// same blocks built without highlighting, in one run (counters: MB/s of each and their ratio; the
// target is at least 5 MB/s highlighted). The highlighter alone is measured in its own
// benchmark, with the streamed block.
#include <benchmark/benchmark.h>

#include <QLocale>

#include <chrono>

#include "app/content/highlight/bench/code_corpus.h"
#include "app/content/highlight/highlighter.h"
#include "app/content/view/code_block_view.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

using Clock = std::chrono::steady_clock;
using highlight::kCodeSamples;

constexpr qsizetype kTotalBytes = 1 << 20;

const std::vector<QString>& blocks() {
  static const std::vector<QString> all = [] {
    std::vector<QString> out;
    const std::size_t each = kTotalBytes / std::size(kCodeSamples);
    for (std::size_t i = 0; i < std::size(kCodeSamples); ++i) {
      const std::u16string code = highlight::variedCode(i, each);
      out.push_back(QString::fromUtf16(code.data(), static_cast<qsizetype>(code.size())));
    }
    return out;
  }();
  return all;
}

void roomyLimits() {
  // Measures tokenizing, not the guard: the budget stays out of the way.
  codeHighlighter().limits().budget = std::chrono::seconds(60);
}

double buildAll(const BuildContext& context, bool highlighted) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < blocks().size(); ++i) {
    MarkdownRenderConfig config;
    config.topLevelBlock = true;
    const QString language =
        highlighted ? QString::fromLatin1(kCodeSamples[i].language) : QString();
    BoxPtr box = codeBlockView(config, blocks()[i], language)(context);
    box->layout(BoxConstraints::looseWidth(900));
    benchmark::DoNotOptimize(box->size());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CodeBlocksHighlightedBesidePlain(benchmark::State& state) {
  roomyLimits();
  const BuildContext context(
      std::make_shared<lumora::AppTheme>(lumora::buildLightTheme(QLocale(QLocale::English))));
  double highlightedSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    codeHighlighter().forgetRecent();
    highlightedSeconds += buildAll(context, true);
    plainSeconds += buildAll(context, false);
  }
  const double megabytes =
      static_cast<double>(kTotalBytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["highlighted_MBps"] = megabytes / highlightedSeconds;
  state.counters["plain_MBps"] = megabytes / plainSeconds;
  state.counters["ratio"] = highlightedSeconds / plainSeconds;
}
BENCHMARK(BM_CodeBlocksHighlightedBesidePlain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velmark
