/*
 * Joins two spans by the smaller start and the larger end, and writes a span as text such as "[0,
 * 4)".
 */
#include "math/front/source_span.h"

#include <algorithm>

namespace karvex {

SourceSpan mergeSourceSpans(const SourceSpan& a, const SourceSpan& b) {
  return SourceSpan{std::min(a.start, b.start), std::max(a.end, b.end)};
}

namespace {
std::u16string decimal(long long v) {
  // Digits and the minus sign are ASCII, so each char widens unchanged.
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}
}  // namespace

std::u16string toString(const SourceSpan& span) {
  std::u16string out(1, u'[');
  out += decimal(span.start);
  out += u", ";
  out += decimal(span.end);
  out += u')';
  return out;
}

}  // namespace karvex
