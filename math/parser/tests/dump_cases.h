#pragma once

// Shared by the parser tests: a formula's dump as karvex-dump prints it, and case tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/parser/math_parser.h"

namespace karvex::testing {

// What karvex-dump prints (the dump, the diagnostics, the tag), without the last line end.
inline std::string dumpOf(const std::string& source, const MathParserOptions& options = {}) {
  const MathParseResult result = parseMath(fromUtf8(source), options);
  std::string out =
      toUtf8(formatDumpOutput(*result.root, result.diagnostics, result.equationTag.get()));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

struct Case {
  const char* source;
  const char* expected;
};

inline void expectCases(const std::vector<Case>& cases, const MathParserOptions& options = {}) {
  for (const Case& c : cases)
    EXPECT_EQ(dumpOf(c.source, options), c.expected) << "source: " << c.source;
}

}  // namespace karvex::testing
