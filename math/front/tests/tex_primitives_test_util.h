// Expansion of formulas through the token-level primitive tables.
#pragma once

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/macro_expander.h"
#include "math/front/macro_store.h"
#include "math/front/tex_primitive_tables.h"

namespace karvex {

// Token texts joined: a space token as " ", and a blank after a control
// word that a letter follows (so "\alpha b" stays readable).
inline std::u16string joinedTokens(const TokenList& tokens) {
  std::u16string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    out += t.kind == TokenKind::space ? u" " : t.text;
    if (t.kind == TokenKind::controlWord && i + 1 < tokens.size()) {
      const std::u16string& next = tokens[i + 1].text;
      if (!next.empty() &&
          ((next[0] >= u'a' && next[0] <= u'z') || (next[0] >= u'A' && next[0] <= u'Z')))
        out += u' ';
    }
  }
  return out;
}

struct Expanded {
  std::u16string text;
  std::vector<std::u16string> diagnostics;  // "code: message"
  TokenList tokens;
  std::vector<MathDiagnostic> reports;
};

// A formula expanded to its end with the primitive tables; a few parser
// commands count as known, as the parser would say.
struct PrimitiveFixture {
  explicit PrimitiveFixture(std::u16string source, MathParserOptions options = {})
      : store(texPrimitiveTable()),
        tokenizer(std::move(source), true),
        expander(
            tokenizer, store, options, [this](const MathDiagnostic& d) { reports.push_back(d); },
            [](const std::u16string& name) {
              return name == u"\\alpha" || name == u"\\relax" || name == u"\\frac" ||
                     name == u"\\begin" || name == u"\\end" || name == u"{matrix}";
            }) {
    store.pushMacroScope();
  }

  Expanded run() {
    Expanded e;
    try {
      while (true) {
        TexToken t = expander.takeExpandedToken();
        if (t.isEof())
          break;
        e.tokens.push_back(std::move(t));
      }
    } catch (const MathParseAbort& abort) {
      reports.push_back(MathDiagnostic{abort.code, abort.message, abort.span, Severity::error});
    }
    e.text = joinedTokens(e.tokens);
    e.reports = reports;
    for (const MathDiagnostic& d : reports)
      e.diagnostics.push_back(d.code + u": " + d.message);
    return e;
  }

  MacroStore store;
  TexTokenizer tokenizer;
  std::vector<MathDiagnostic> reports;
  MacroExpander expander;
};

inline Expanded expandWithPrimitives(const std::u16string& source, Mode mode = Mode::math) {
  PrimitiveFixture f(source);
  f.expander.setMode(mode);
  return f.run();
}

}  // namespace karvex
