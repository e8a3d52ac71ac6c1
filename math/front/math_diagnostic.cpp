/*
 * Builds the text of severities and diagnostics. Both forms take the severity word from
 * severityName, which reads any value other than error as a warning.
 */
#include "math/front/math_diagnostic.h"

namespace karvex {

std::u16string_view severityName(Severity severity) {
  return severity == Severity::error ? u"error" : u"warning";
}

std::u16string toString(Severity severity) {
  return u"Severity." + std::u16string(severityName(severity));
}

std::u16string toString(const MathDiagnostic& diagnostic) {
  std::u16string out(severityName(diagnostic.severity));
  out += u" ";
  out += diagnostic.code;
  out += u" at ";
  out += toString(diagnostic.span);
  out += u": ";
  out += diagnostic.message;
  return out;
}

}  // namespace karvex
