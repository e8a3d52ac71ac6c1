// Array bodies against the same cell contents written as a row of braced groups, in
// microseconds per cell (the "us_per_cell" counter). Target: a cell costs at most 1.5 times a
// braced group, and the 30 x 30 matrix parses in under 2 ms in a release build.
#include <benchmark/benchmark.h>

#include <string>

#include "math/parser/math_parser.h"

namespace {

std::u16string cellContent(int i, int j) {
  const std::u16string n = std::u16string(1, static_cast<char16_t>(u'1' + (i + j) % 9));
  return u"a_{" + n + u"} + x^" + n;
}

struct Shape {
  std::u16string array;
  std::u16string groups;
  int cells = 0;
};

// rows x columns cells between the given begin and end, "&" and "\\" between them.
Shape arrayShape(int rows, int columns, const std::u16string& begin, const std::u16string& end) {
  Shape shape;
  shape.array = begin;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const std::u16string content = cellContent(i, j);
      if (j > 0)
        shape.array += u" & ";
      shape.array += content;
      shape.groups += u"{" + content + u"}";
    }
    if (i + 1 < rows)
      shape.array += u" \\\\ ";
  }
  shape.array += end;
  shape.cells = rows * columns;
  return shape;
}

void runShape(benchmark::State& state, const Shape& shape, bool asArray) {
  const std::u16string& source = asArray ? shape.array : shape.groups;
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(source);
    benchmark::DoNotOptimize(result.root);
  }
  state.counters["us_per_cell"] = benchmark::Counter(
      static_cast<double>(shape.cells) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const Shape& matrix30() {
  static const Shape s = arrayShape(30, 30, u"\\begin{matrix}", u"\\end{matrix}");
  return s;
}

const Shape& align100() {
  static const Shape s = arrayShape(100, 2, u"\\begin{align}", u"\\end{align}");
  return s;
}

const Shape& tabularP() {
  static const Shape s =
      arrayShape(20, 3, u"\\begin{tabular}{p{2cm}p{3cm}p{2cm}}", u"\\end{tabular}");
  return s;
}

void BM_Matrix30x30(benchmark::State& state) {
  runShape(state, matrix30(), true);
}
void BM_Matrix30x30Groups(benchmark::State& state) {
  runShape(state, matrix30(), false);
}
void BM_Align100Rows(benchmark::State& state) {
  runShape(state, align100(), true);
}
void BM_Align100RowsGroups(benchmark::State& state) {
  runShape(state, align100(), false);
}
void BM_TabularPColumns(benchmark::State& state) {
  runShape(state, tabularP(), true);
}
void BM_TabularPColumnsGroups(benchmark::State& state) {
  runShape(state, tabularP(), false);
}

BENCHMARK(BM_Matrix30x30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Matrix30x30Groups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Align100Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Align100RowsGroups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabularPColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabularPColumnsGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
