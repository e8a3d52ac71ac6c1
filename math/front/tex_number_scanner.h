// Reads TeX integers, dimensions, glue and e-TeX expressions from the
// expanded token stream.
//
// The expression kind is named ExprKind here; its text form keeps the name
// "_ExprKind" ("_ExprKind.number", ...).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "math/front/macro_expander.h"
#include "math/front/tex_dimension.h"

namespace karvex {

enum class ExprKind { number, dimen, glue, mu };

std::u16string toString(ExprKind kind);

class TexNumberScanner {
 public:
  using ErrorHandler = std::function<void(const std::u16string& code, const std::u16string& message,
                                          SourceSpan span)>;

  explicit TexNumberScanner(MacroExpander& expander, ErrorHandler errorHandler = {},
                            bool boxDimensions = false);

  std::optional<std::int64_t> scanInteger();
  std::optional<TexDimension> scanDimension();
  std::optional<TexGlue> scanGlue(bool mu = false);
  TexQuantity scanExpression(ExprKind kind);
  // The quantity a register or expression token names, consuming it; nothing
  // consumed when the token names none.
  std::optional<TexQuantity> scanInternalQuantity(const TexToken& token);
  // Case-insensitive, letter by letter; the input is unchanged on failure.
  bool scanKeyword(std::u16string_view word);

  // The scan's look-ahead: it stops in front of a primitive command.
  const TexToken& peekExpandedToken() { return expander_.peekScanToken(); }
  TexToken takeExpandedToken() { return expander_.takeScanToken(); }
  void skipExpandedSpaces();
  void skipOptionalSpace();
  int scanSigns();

  MacroExpander& expander() { return expander_; }
  // A diagnostic was withheld because the input ended.
  bool incomplete() const { return incomplete_; }
  bool keywordAtEnd() const { return keywordAtEnd_; }

 private:
  class DepthGuard;

  // Withholds the diagnostic when the input may still be being typed; true when delivered.
  bool reportScanError(const std::u16string& code, const std::u16string& message, SourceSpan span);
  void deliverScanError(const std::u16string& code, const std::u16string& message, SourceSpan span);
  std::optional<double> scanDecimal();
  // The number before a unit when no register gave one; reports a missing number once.
  std::optional<double> scanUnitNumber(const TexToken& first);
  TexDimension scanUnit(const TexToken& first, bool mu, double x);
  std::pair<double, int> scanStretch(bool mu);
  TexQuantity scanSum(ExprKind kind);
  TexQuantity scanTerm(ExprKind kind);
  TexQuantity scanFactor(ExprKind kind);
  bool nextIsChar(char16_t c);

  MacroExpander& expander_;
  ErrorHandler errorHandler_;
  bool boxDimensions_;
  bool incomplete_ = false;
  bool keywordAtEnd_ = false;
  int depth_ = 0;
  // A division by zero withheld at the end of the input: the expression's "\relax" shows
  // that it is complete, and then it is reported.
  std::optional<SourceSpan> withheldOverflow_;
};

}  // namespace karvex
