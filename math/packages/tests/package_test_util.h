#pragma once

// Shared by the package tests: an expander over a formula with the macro store a parse
// builds, the replacement tokens of one command, and TeX texts compared token by token.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/macro_expander.h"
#include "math/front/macro_store.h"
#include "math/front/math_source.h"
#include "math/front/node_dump.h"
#include "math/front/tex_tokenizer.h"
#include "math/packages/argument_spec_macro.h"
#include "math/parser/math_parser.h"

namespace karvex::testing {

inline MathParserOptions withPhysics() {
  MathParserOptions options;
  options.extensions.insert(LatexExtension::physics);
  return options;
}

// A formula read by an expander whose store holds the parser's tables.
class ExpanderFixture {
 public:
  explicit ExpanderFixture(const std::string& source, const MathParserOptions& options = {})
      : text_(normalizeMathSource(fromUtf8(source)).normalizedText),
        tokenizer_(text_, /*paragraphBreaks=*/true),
        expander_(tokenizer_, store_, options,
                  [this](const MathDiagnostic& d) { diagnostics_.push_back(d); }) {
    const ExpansionTables tables = parserExpansionTables(options);
    store_.setPrimitives(tables.primitives);
    store_.setPackageMacros(tables.packageMacros);
    store_.setCompatibilityTable(tables.compatibilityTable);
  }

  MacroExpander& expander() { return expander_; }
  MacroStore& store() { return store_; }

  // Runs the definition of the first token once and returns its replacement tokens.
  TokenList replaceFirst() {
    const TexToken command = expander_.takeRawToken();
    const MacroPtr macro = store_.lookupMacro(command.text);
    if (const auto* primitive = dynamic_cast<const PrimitiveMacro*>(macro.get()))
      return primitive->handler(expander_, command);
    ADD_FAILURE() << "no primitive macro: " << toUtf8(command.text);
    return {};
  }

  // The raw tokens left after the replacement.
  TokenList rest() {
    TokenList out;
    while (!expander_.peekRawToken().isEof())
      out.push_back(expander_.takeRawToken());
    return out;
  }

 private:
  std::u16string text_;
  MacroStore store_;
  TexTokenizer tokenizer_;
  MacroExpander expander_;
  std::vector<MathDiagnostic> diagnostics_;
};

// A TeX text as its tokens would write it back: texts of the same tokens compare equal.
inline std::string normalTex(const std::string& tex) {
  return toUtf8(argumentText(tokenizeText(fromUtf8(tex))));
}

inline std::string texOf(const TokenList& tokens) {
  return toUtf8(argumentText(tokens));
}

// The replacement of the first command of the input, then " | " and the input left.
inline std::string replacementOf(const std::string& input, const MathParserOptions& options = {}) {
  ExpanderFixture fixture(input, options);
  const std::string replacement = texOf(fixture.replaceFirst());
  const std::string rest = texOf(fixture.rest());
  return rest.empty() ? replacement : replacement + " | " + rest;
}

// Every token the formula expands to, as text.
inline std::string expansionOf(const std::string& input, const MathParserOptions& options = {}) {
  return texOf(expandFormula(fromUtf8(input), options, parserExpansionTables(options)).tokens);
}

// The karvex-dump text of a parse, without the trailing line feed.
inline std::string dumpOf(const std::string& source, const MathParserOptions& options = {}) {
  const MathParseResult result = parseMath(fromUtf8(source), options);
  std::string out = toUtf8(formatDumpOutput(*result.root, result.diagnostics));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

struct ReplacementCase {
  const char* input;
  const char* expected;  // TeX, compared token by token; " | " then the input left
};

inline std::string normalCase(const std::string& expected) {
  const std::size_t bar = expected.find(" | ");
  if (bar == std::string::npos)
    return normalTex(expected);
  return normalTex(expected.substr(0, bar)) + " | " + normalTex(expected.substr(bar + 3));
}

inline void expectReplacements(const std::vector<ReplacementCase>& cases,
                               const MathParserOptions& options = {}) {
  for (const ReplacementCase& c : cases)
    EXPECT_EQ(replacementOf(c.input, options), normalCase(c.expected)) << "input: " << c.input;
}

}  // namespace karvex::testing
