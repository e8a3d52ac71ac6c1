// Problems found while reading a formula.
#pragma once

#include <string>

#include "math/front/source_span.h"

namespace karvex {

enum class Severity { error, warning };

// "Severity.error" / "Severity.warning"
std::u16string toString(Severity severity);
std::u16string_view severityName(Severity severity);

// Diagnostics compare by identity: two reports of the same problem are
// still two reports, so there is deliberately no operator==.
struct MathDiagnostic {
  std::u16string code;     // camelCase, e.g. "undefinedControlSequence"
  std::u16string message;  // English sentence
  SourceSpan span;
  Severity severity = Severity::error;
};

// "<severity> <code> at [start, end): <message>"
std::u16string toString(const MathDiagnostic& diagnostic);

}  // namespace karvex
