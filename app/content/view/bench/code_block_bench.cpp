// Code blocks: 1 MiB of code in six languages built and laid out highlighted, beside the same
// blocks built without highlighting, in one run (counters: MB/s of each and their ratio; the
// target is at least 5 MB/s highlighted). And one line appended to a streamed 2,000-line
// block, highlighted again (the target is under 1 ms).
#include <benchmark/benchmark.h>

#include <QLocale>

#include <algorithm>
#include <chrono>

#include "app/content/highlight/highlighter.h"
#include "app/content/view/code_block_view.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  const char* language;
  const char16_t* text;
};

const Sample kSamples[] = {
    {"python",
     uR"X(# Moves the pair along the sequence.
def fib(n: int) -> int:
    """The n-th number, iteratively."""
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b  # shift
    return a

class Counter(dict):
    def add(self, key, step=1):
        self[key] = self.get(key, 0) + step
        return f"{key}={self[key]:>4}"
)X"},
    {"javascript",
     uR"X(// Groups items by a key.
export function groupBy(items, key) {
  const out = new Map();
  for (const item of items) {
    const k = typeof key === "function" ? key(item) : item[key];
    if (!out.has(k)) out.set(k, []);
    out.get(k).push({ ...item, seen: true, at: Date.now() / 1000 });
  }
  return out; /* a map of arrays */
}
const re = /^[a-z]+\d{2,}$/gi, s = `total: ${1 + 2}`;
)X"},
    {"cpp",
     uR"X(// A small ring buffer.
#include <array>
template <typename T, std::size_t N>
class Ring {
 public:
  bool push(const T& value) {
    if (size_ == N) return false;
    data_[(head_ + size_++) % N] = value;
    return true;
  }
  std::size_t size() const noexcept { return size_; }
 private:
  std::array<T, N> data_{};
  std::size_t head_ = 0, size_ = 0;  // 0x10 slots
};
)X"},
    {"java",
     uR"X(package demo;
import java.util.*;
/** Counts words in lines. */
public final class Words {
  private final Map<String, Integer> counts = new HashMap<>();
  public void add(String line) {
    for (String w : line.split("\\s+")) {
      counts.merge(w.toLowerCase(), 1, Integer::sum);
    }
  }
  @Override public String toString() { return "Words(" + counts.size() + ")"; }
}
)X"},
    {"go",
     uR"X(package main

import "fmt"

// Sum adds the numbers it is given.
func Sum(values ...float64) (total float64) {
	for _, v := range values {
		total += v * 1.5e2
	}
	return
}

func main() { fmt.Printf("%v %q\n", Sum(1, 2, 3), "done") }
)X"},
    {"rust",
     uR"X(use std::collections::HashMap;
/// Counts the characters of a text.
pub fn counts(text: &str) -> HashMap<char, usize> {
    let mut out = HashMap::new();
    for c in text.chars().filter(|c| !c.is_whitespace()) {
        *out.entry(c).or_insert(0usize) += 1;
    }
    out
}
#[derive(Debug, Clone)]
struct Point { x: f64, y: f64 }
impl Point { fn norm(&self) -> f64 { (self.x * self.x + self.y * self.y).sqrt() } }
)X"},
};

constexpr qsizetype kTotalBytes = 1 << 20;

const std::vector<QString>& blocks() {
  static const std::vector<QString> all = [] {
    std::vector<QString> out;
    const qsizetype each = kTotalBytes / static_cast<qsizetype>(std::size(kSamples));
    for (const Sample& s : kSamples) {
      const QString unit = QString::fromUtf16(s.text);
      QString code;
      while (code.size() < each) {
        code += unit;
      }
      out.push_back(code);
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
    const QString language = highlighted ? QString::fromLatin1(kSamples[i].language) : QString();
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

void BM_StreamedBlockAppendsALine(benchmark::State& state) {
  roomyLimits();
  std::u16string base;
  const std::u16string unit = kSamples[0].text;
  int lines = 0;
  while (lines < 2000) {
    base += unit;
    lines = static_cast<int>(std::count(base.begin(), base.end(), u'\n'));
  }
  std::u16string code = base;
  codeHighlighter().forgetRecent();
  codeHighlighter().highlight(code, "python");
  int appended = 0;
  int tokenized = 0;
  for (auto _ : state) {
    code += u"    total = total + 1  # one more line\n";
    const auto result = codeHighlighter().highlight(code, "python");
    tokenized += result ? result->tokenizedLines : 0;
    if (++appended == 200) {
      state.PauseTiming();
      appended = 0;
      code = base;
      codeHighlighter().highlight(code, "python");
      state.ResumeTiming();
    }
  }
  state.counters["lines_tokenized_per_append"] =
      static_cast<double>(tokenized) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamedBlockAppendsALine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmark
