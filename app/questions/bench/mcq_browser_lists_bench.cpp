// What the MCQ browser derives at every build over 1,000 tests and 1,000 local progress rows:
// the progress merge, then the filtered tests and their folders, beside a plain copy of the
// list (the ratio shows the cost of the derivations). Target: under 1 ms per derivation.

#include <benchmark/benchmark.h>

#include "app/questions/lists/mcq_browser_lists.h"
#include "app/questions/lists/practice_test_lists.h"

namespace {

using namespace lumora;

TestList tests() {
  TestList list;
  for (int i = 0; i < 1000; ++i) {
    TestListItem t;
    t.id = QString::number(i);
    t.title = QStringLiteral("Practice test %1").arg(i);
    t.splitKey = i % 10 == 0 ? QStringLiteral("urt") : QStringLiteral("toc");
    if (i % 3 != 0) {
      t.groupName = QStringLiteral("Topic %1").arg(i % 25);
    }
    t.questionCount = 10;
    list.push_back(t);
  }
  return list;
}

ProgressRows rows() {
  ProgressRows list(1000);
  for (int i = 0; i < 1000; ++i) {
    list[i].testId = i % 10 == 0 ? QStringLiteral("urt:%1").arg(i) : QString::number(i);
    list[i].answeredCount = i % 11;
    list[i].correctCount = i % 7;
  }
  return list;
}

void BM_PlainCopy(benchmark::State& state) {
  const TestList list = tests();
  for (auto _ : state) {
    TestList copy = list;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

void BM_MergeFilterAndFolders(benchmark::State& state) {
  const TestList list = tests();
  const ProgressRows progress = rows();
  McqBrowserState browser;
  browser.urtAvailable = true;
  browser.searchText = QStringLiteral("test 1");
  browser.statusFilter = TestStatusFilter::inProgress;
  for (auto _ : state) {
    browser.tests = mergeTestProgress(list, progress);
    benchmark::DoNotOptimize(filteredTests(browser));
    benchmark::DoNotOptimize(testFolders(browser));
  }
}
BENCHMARK(BM_MergeFilterAndFolders)->Unit(benchmark::kMicrosecond);

}  // namespace
