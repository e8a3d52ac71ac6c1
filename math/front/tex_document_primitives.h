// Document-level commands rewritten during expansion (column types, boxes,
// font selection, font sizes, math versions, \xspace), and token helpers
// shared by the primitives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "math/front/macro_expander.h"
#include "math/front/tex_number_scanner.h"

namespace karvex {

// tokenizeText of the text, every token carrying the span.
TokenList tokenizeAt(std::u16string_view text, SourceSpan span);
// Each token's text; a space as one blank and one blank after every control word.
std::u16string tokensToText(const TokenList& tokens);
// The control word "\@endscan", never expanded.
TexToken endScanMarker(SourceSpan span);
bool mentionsBoxDimension(const TexToken& token);
// A glue's natural size in points; none when no glue was read.
std::optional<double> scanGluePoints(TexNumberScanner& scanner);

// Pushes the tokens and an end marker, runs the scan on a fresh scanner,
// then drops everything up to the marker; tokens other than spaces left
// before it are reported as "invalidSize" at the span.
void scanTokensToEndMarker(MacroExpander& expander, const TokenList& tokens, SourceSpan span,
                           const std::function<void(TexNumberScanner&)>& scan);

// The same, returning the scan's value (possibly none, also after a report).
template <typename Scan>
auto scanToEndMarker(MacroExpander& expander, const TokenList& tokens, SourceSpan span, Scan scan) {
  decltype(scan(std::declval<TexNumberScanner&>())) value;
  scanTokensToEndMarker(expander, tokens, span, [&](TexNumberScanner& s) { value = scan(s); });
  return value;
}

// The trimmed text of the tokens' texts joined.
std::u16string trimmedTokenText(const TokenList& tokens);
std::u16string trimWhiteSpace(std::u16string_view text);
// An optional sign, then decimal digits or 0x and hexadecimal digits.
std::optional<std::int64_t> parseWholeInteger(std::u16string_view text);

TokenList runNewColumnType(MacroExpander& expander, const TexToken& command);
TokenList runParbox(MacroExpander& expander, const TexToken& command);
TokenList runMakebox(MacroExpander& expander, const TexToken& command, std::u16string_view box);
TokenList runMathVersion(MacroExpander& expander, const TexToken& command);
enum class FontPart { family, series, shape };
TokenList fontDeclarationFor(MacroExpander& expander, const TexToken& command, FontPart part);
TokenList runUseFont(MacroExpander& expander, const TexToken& command);
TokenList runFontSize(MacroExpander& expander, const TexToken& command);
TokenList runXspace(MacroExpander& expander, const TexToken& command);

}  // namespace karvex
