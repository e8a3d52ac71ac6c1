// The one failure that unwinds a parse: a hard limit was exceeded.
#pragma once

#include <exception>
#include <string>

#include "math/front/source_span.h"

namespace karvex {

// code is one of "maxExpand", "maxTokens", "maxNesting", "maxNodes".
struct MathParseAbort : std::exception {
  MathParseAbort(std::u16string c, std::u16string m, SourceSpan s)
      : code(std::move(c)), message(std::move(m)), span(s) {}
  const char* what() const noexcept override { return "math parse aborted at a hard limit"; }

  std::u16string code;
  std::u16string message;
  SourceSpan span;
};

}  // namespace karvex
