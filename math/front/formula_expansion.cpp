/*
 * Runs one formula through the macro expander without parsing it, and turns the outcome into
 * printable text. The overload with a bare primitive table wraps it in an ExpansionTables and
 * calls the other one, which loads a MacroStore, stacks a tokenizer and an expander on it, and
 * drains the expander into the result. The built-in tables and the user macros enter the store
 * before the macro scope opens. The formatter works on the finished result alone.
 */
#include "math/front/formula_expansion.h"

#include <unicode/unistr.h>

#include <cstdio>

#include "math/front/macro_expander.h"
#include "math/front/macro_store.h"
#include "math/front/math_source.h"
#include "math/front/tex_tokenizer.h"

namespace karvex {

std::string toUtf8(std::u16string_view text) {
  std::string out;
  // The false flag tells ICU that the text may lack a terminating zero, which a view does not
  // promise, so the length is passed explicitly.
  icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(unicode.getBuffer(), unicode.length());
}

FormulaExpansion expandFormula(std::u16string_view source, const MathParserOptions& options,
                               MacroTablePtr primitives) {
  ExpansionTables tables;
  tables.primitives = std::move(primitives);
  return expandFormula(source, options, tables);
}

FormulaExpansion expandFormula(std::u16string_view source, const MathParserOptions& options,
                               const ExpansionTables& tables) {
  FormulaExpansion result;
  // Stored in the result before tokenizing, since the spans are offsets into this text and not
  // into the caller's source.
  result.normalizedText = normalizeMathSource(std::u16string(source)).normalizedText;

  MacroStore store(tables.primitives);
  store.setPackageMacros(tables.packageMacros);
  store.setCompatibilityTable(tables.compatibilityTable);
  // Only the body is passed, so the parameter count comes from its highest "#n": a body "#1/#2"
  // takes two arguments.
  for (const auto& [name, body] : options.macros)
    store.defineMacro(name, initTextMacro(body));
  TexTokenizer tokenizer(result.normalizedText, /*paragraphBreaks=*/true);
  MacroExpander::KnownCommandTest known;
  if (tables.isKnownCommand) {
    // Borrows the store and the tables, which both outlive the expander that holds the lambda.
    known = [&store, &tables](const std::u16string& name) {
      return tables.isKnownCommand(store, name);
    };
  }
  MacroExpander expander(
      tokenizer, store, options,
      [&result](const MathDiagnostic& d) { result.diagnostics.push_back(d); }, known);

  store.pushMacroScope();
  try {
    while (true) {
      TexToken token = expander.takeExpandedToken();
      if (token.isEof())
        break;
      // Tokens collected here survive a later abort, so the result then holds the expansion up to
      // that point plus the error.
      result.tokens.push_back(std::move(token));
    }
  } catch (const MathParseAbort& abort) {
    result.diagnostics.push_back(
        MathDiagnostic{abort.code, abort.message, abort.span, Severity::error});
  }
  store.popMacroScope();
  return result;
}

namespace {

std::string jsonString(std::u16string_view text) {
  std::string out = "\"";
  for (const char c : toUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string formatFormulaExpansion(const FormulaExpansion& expansion) {
  std::string out;
  for (const TexToken& token : expansion.tokens) {
    out += toUtf8(tokenKindName(token.kind));
    out += ' ';
    out += jsonString(token.text);
    out += ' ' + std::to_string(token.span.start) + ' ' + std::to_string(token.span.end) + '\n';
  }
  for (const MathDiagnostic& diagnostic : expansion.diagnostics) {
    out += toUtf8(toString(diagnostic));
    out += '\n';
  }
  return out;
}

}  // namespace karvex
