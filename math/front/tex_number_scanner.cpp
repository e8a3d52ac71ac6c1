/*
 * Reads TeX integers, dimensions, glue and arithmetic expressions from the token stream of a
 * MacroExpander. The scan methods peek at the next expanded token and take it once it fits, so
 * whatever follows a value stays in the input. A quantity starts with its signs, then tries
 * scanInternalQuantity for registers and expressions, and then literal digits with a unit.
 * Expressions lead back into the same scanners through scanFactor, with DepthGuard limiting the
 * depth. Errors pass through reportScanError, which withholds them while the input may simply be
 * unfinished.
 */
#include "math/front/tex_number_scanner.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace karvex {

namespace {

// The largest TeX integer, 2^31 - 1; longer literals are clamped to it.
constexpr std::int64_t kMaxInteger = 2147483647;

// All keywords have two letters and differ, so at most one can match and their order does not
// affect the result. "mu" is absent because scanUnit handles it separately.
constexpr std::pair<std::u16string_view, LengthUnit> kUnitKeywords[] = {
    {u"pt", LengthUnit::pt}, {u"pc", LengthUnit::pc}, {u"in", LengthUnit::inch},
    {u"bp", LengthUnit::bp}, {u"cm", LengthUnit::cm}, {u"mm", LengthUnit::mm},
    {u"dd", LengthUnit::dd}, {u"cc", LengthUnit::cc}, {u"nd", LengthUnit::nd},
    {u"nc", LengthUnit::nc}, {u"sp", LengthUnit::sp}, {u"em", LengthUnit::em},
    {u"ex", LengthUnit::ex}, {u"px", LengthUnit::px}};

std::u16string decimal(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A literal single-code-unit character token.
bool isPlainChar(const TexToken& t) {
  return t.kind == TokenKind::character && !t.noExpand && t.text.size() == 1;
}

bool isPlainChar(const TexToken& t, char16_t c) {
  return isPlainChar(t) && t.text[0] == c;
}

// Returns -1 for a character that is no digit in this radix, which ends the number: in octal an 8
// stops the scan. Hexadecimal digits count only in upper case.
int digitValue(char16_t c, int radix) {
  if (c >= u'0' && c <= u'9') {
    const int v = c - u'0';
    return v < radix ? v : -1;
  }
  if (radix == 16 && c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

// The token must be exactly one code point, so a longer text never matches by its first letter.
// Only the token is lowered; the expected character must already be lower case.
bool matchesLower(const std::u16string& text, char16_t expected) {
  if (text.empty())
    return false;
  UChar32 c;
  std::size_t i = 0;
  U16_NEXT(text.data(), i, text.size(), c);
  if (i != text.size())
    return false;
  return u_tolower(c) == static_cast<UChar32>(expected);
}

}  // namespace

std::u16string toString(ExprKind kind) {
  // Indexed by the enumerator's value, so the names must stay in the order of ExprKind.
  static constexpr std::u16string_view kNames[] = {u"number", u"dimen", u"glue", u"mu"};
  return u"_ExprKind." + std::u16string(kNames[static_cast<int>(kind)]);
}

// Bounds the recursion of nested registers and parenthesised expressions.
class TexNumberScanner::DepthGuard {
 public:
  DepthGuard(TexNumberScanner& scanner, const TexToken& token) : scanner_(scanner) {
    if (++scanner_.depth_ > scanner_.expander_.maxNesting()) {
      // A constructor that throws gets no destructor call, so the count has to be taken back here.
      --scanner_.depth_;
      throw MathParseAbort(
          u"maxNesting",
          u"Nesting deeper than " + decimal(scanner_.expander_.maxNesting()) + u" levels",
          token.span);
    }
  }
  ~DepthGuard() { --scanner_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  TexNumberScanner& scanner_;
};

TexNumberScanner::TexNumberScanner(MacroExpander& expander, ErrorHandler errorHandler,
                                   bool boxDimensions)
    : expander_(expander), errorHandler_(std::move(errorHandler)), boxDimensions_(boxDimensions) {}

void TexNumberScanner::skipExpandedSpaces() {
  while (peekExpandedToken().kind == TokenKind::space)
    takeExpandedToken();
}

void TexNumberScanner::skipOptionalSpace() {
  if (peekExpandedToken().kind == TokenKind::space)
    takeExpandedToken();
}

bool TexNumberScanner::nextIsChar(char16_t c) {
  return isPlainChar(peekExpandedToken(), c);
}

// Each minus flips the sign and spaces may stand between signs, so "- -5" yields +1 and leaves the
// 5 for the caller.
int TexNumberScanner::scanSigns() {
  int sign = 1;
  while (true) {
    skipExpandedSpaces();
    if (nextIsChar(u'+')) {
      takeExpandedToken();
    } else if (nextIsChar(u'-')) {
      takeExpandedToken();
      sign = -sign;
    } else {
      return sign;
    }
  }
}

// Matches without regard to case, and either takes the whole word or pushes back the tokens
// matched so far. Leading spaces stay consumed even when the match fails.
bool TexNumberScanner::scanKeyword(std::u16string_view word) {
  skipExpandedSpaces();
  TokenList taken;
  for (const char16_t expected : word) {
    const TexToken& next = peekExpandedToken();
    // Input that ends inside a word, such as "p" where "pt" is tried, may be a keyword still being
    // written; the flag makes reportScanError withhold its report.
    if (next.isEof() && !taken.empty())
      keywordAtEnd_ = true;
    if (next.kind != TokenKind::character || next.noExpand || !matchesLower(next.text, expected)) {
      expander_.pushBackTokens(taken);
      return false;
    }
    taken.push_back(takeExpandedToken());
  }
  return true;
}

// Returns false and sets incomplete_ instead of reporting when the input may continue. Besides the
// end of the input, this covers a control sequence that ends exactly at the end of the source,
// since further letters could still change its name.
bool TexNumberScanner::reportScanError(const std::u16string& code, const std::u16string& message,
                                       SourceSpan span) {
  const TexToken& next = expander_.peekRawToken();
  const int sourceEnd = static_cast<int>(expander_.tokenizer().text().size());
  if (keywordAtEnd_ || next.isEof() || (next.isControlSequence() && next.span.end == sourceEnd)) {
    incomplete_ = true;
    return false;
  }
  deliverScanError(code, message, span);
  return true;
}

void TexNumberScanner::deliverScanError(const std::u16string& code, const std::u16string& message,
                                        SourceSpan span) {
  // A handler given to the constructor replaces the expander's diagnostics; an error goes to one
  // or the other.
  if (errorHandler_) {
    errorHandler_(code, message, span);
  } else {
    expander_.reportDiagnostic(MathDiagnostic{code, message, span, Severity::error});
  }
}

std::optional<std::int64_t> TexNumberScanner::scanInteger() {
  const int sign = scanSigns();
  // Copied, because taking tokens moves the input on, while the span is still needed for the error
  // report.
  const TexToken t = peekExpandedToken();
  if (t.kind == TokenKind::character && !t.noExpand) {
    int radix = 10;
    if (t.isChar(u"'")) {
      takeExpandedToken();
      radix = 8;
    } else if (t.isChar(u"\"")) {
      takeExpandedToken();
      radix = 16;
    } else if (t.isChar(u"`")) {
      takeExpandedToken();
      // The character after a backquote is taken raw, so that an active or defined name gives its
      // own code instead of its expansion: `A gives 65, and so does `\A.
      const TexToken c = expander_.takeRawToken();
      if (c.isEof())
        return std::nullopt;
      std::u16string_view ch = c.text;
      if (c.isControlSequence())
        ch.remove_prefix(1);
      skipOptionalSpace();
      // A control sequence with an empty name leaves no character after the backslash, so the
      // backslash's own code 92 stands.
      UChar32 code = 92;
      if (!ch.empty()) {
        std::size_t i = 0;
        U16_NEXT(ch.data(), i, ch.size(), code);
      }
      return sign * static_cast<std::int64_t>(code);
    }
    std::int64_t value = 0;
    bool any = false;
    while (true) {
      const TexToken& next = peekExpandedToken();
      if (!isPlainChar(next))
        break;
      const int digit = digitValue(next.text[0], radix);
      if (digit < 0)
        break;
      takeExpandedToken();
      any = true;
      // Clamping at every digit keeps the product within 64 bits however long the literal is. For
      // "1F in radix 16 the steps are 1, then 1 * 16 + 15 = 31.
      value = std::min(kMaxInteger, value * radix + digit);
    }
    if (any) {
      skipOptionalSpace();
      return sign * value;
    }
  } else if (auto q = scanInternalQuantity(t)) {
    return sign * quantityToScaledPoints(*q);
  }
  reportScanError(u"missingNumber", u"Missing number, treated as zero", t.span);
  return std::nullopt;
}

// Accepts a comma as well as a point, but only one separator: "1,5" gives 1.5, and "1.2.3" stops
// before the second point. A lone separator counts as zero, while none is returned only when
// nothing was taken.
std::optional<double> TexNumberScanner::scanDecimal() {
  std::string digits;
  bool separator = false;
  bool any = false;
  while (true) {
    const TexToken& next = peekExpandedToken();
    if (!isPlainChar(next))
      break;
    const char16_t c = next.text[0];
    if (c >= u'0' && c <= u'9') {
      digits += static_cast<char>(c);
    } else if ((c == u'.' || c == u',') && !separator) {
      separator = true;
      digits += '.';
    } else {
      break;
    }
    any = true;
    takeExpandedToken();
  }
  if (!any)
    return std::nullopt;
  if (digits.back() == '.')
    digits.pop_back();
  if (digits.empty())
    return 0.0;
  double value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec == std::errc::result_out_of_range)
    return std::numeric_limits<double>::infinity();
  return value;
}

// Quote and backquote forms are integers and go to scanInteger; other input is read as a decimal.
// The caller has already taken the signs, and t is the token peeked after them.
std::optional<double> TexNumberScanner::scanUnitNumber(const TexToken& t) {
  if (t.isChar(u"'") || t.isChar(u"\"") || t.isChar(u"`")) {
    if (!t.noExpand) {
      const bool backquote = t.isChar(u"`");
      if (auto n = scanInteger())
        return static_cast<double>(*n);
      // scanInteger reported it, except for a backquote at the end of the input.
      if (backquote)
        reportScanError(u"missingNumber", u"Missing number, treated as zero", t.span);
      return std::nullopt;
    }
  }
  if (auto d = scanDecimal())
    return d;
  reportScanError(u"missingNumber", u"Missing number, treated as zero", t.span);
  return std::nullopt;
}

TexDimension TexNumberScanner::scanUnit(const TexToken& t, bool mu, double x) {
  skipExpandedSpaces();
  {
    // Copied because scanInternalQuantity takes this token from the input and still reads its name
    // afterwards.
    const TexToken next = peekExpandedToken();
    // A register or expression can stand as the unit, so "2\foo" is twice the value of \foo.
    if (auto q = scanInternalQuantity(next))
      return scaleDimension(toDimension(*q), x);
  }
  if (!mu) {
    // "true" is accepted before a physical unit and has no effect on the result.
    scanKeyword(u"true");
    for (const auto& [name, unit] : kUnitKeywords) {
      if (scanKeyword(name)) {
        skipOptionalSpace();
        return dimensionFromLength(MathLength{x, unit});
      }
    }
  }
  TexDimension d;
  if (scanKeyword(u"mu")) {
    skipOptionalSpace();
    d.mu = x;
    return d;
  }
  // At the end of the input there is no useful token to point at, so the error falls back to the
  // start of the number. The value is still returned in the inserted unit.
  const TexToken& next = peekExpandedToken();
  const SourceSpan span = next.isEof() ? t.span : next.span;
  reportScanError(
      u"invalidSize",
      mu ? u"Illegal unit of measure (mu inserted)" : u"Illegal unit of measure (pt inserted)",
      span);
  if (mu) {
    d.mu = x;
  } else {
    d.pt = x;
  }
  return d;
}

// A dimension or glue register is complete by itself, glue giving up its stretch and shrink. Any
// other internal value, such as a count, acts as the number in front of a unit: with \count1
// holding 3, "\count1 pt" is 3pt.
std::optional<TexDimension> TexNumberScanner::scanDimension() {
  const int sign = scanSigns();
  const TexToken t = peekExpandedToken();
  std::optional<TexQuantity> q = scanInternalQuantity(t);
  if (!q) {
    const auto number = scanUnitNumber(t);
    if (!number)
      return std::nullopt;
    return scanUnit(t, false, sign * *number);
  }
  if (std::holds_alternative<TexDimension>(*q) || std::holds_alternative<TexGlue>(*q)) {
    return scaleDimension(toDimension(*q), sign);
  }
  return scanUnit(t, false, sign * static_cast<double>(quantityToScaledPoints(*q)));
}

// An internal glue is returned whole, with the signs applied, and no "plus" or "minus" is looked
// for after it. An internal dimension supplies just the natural part, so both keywords may follow.
std::optional<TexGlue> TexNumberScanner::scanGlue(bool mu) {
  const int sign = scanSigns();
  const TexToken t = peekExpandedToken();
  std::optional<TexQuantity> r = scanInternalQuantity(t);
  if (r) {
    if (const auto* g = std::get_if<TexGlue>(&*r))
      return scaleGlue(*g, sign);
  }
  TexGlue glue;
  if (r && std::holds_alternative<TexDimension>(*r)) {
    glue.natural = scaleDimension(std::get<TexDimension>(*r), sign);
  } else if (r) {
    glue.natural = scanUnit(t, mu, sign * static_cast<double>(quantityToScaledPoints(*r)));
  } else {
    const auto number = scanUnitNumber(t);
    if (!number)
      return std::nullopt;
    glue.natural = scanUnit(t, mu, sign * *number);
  }
  if (scanKeyword(u"plus"))
    std::tie(glue.stretch, glue.stretchOrder) = scanStretch(mu);
  if (scanKeyword(u"minus"))
    std::tie(glue.shrink, glue.shrinkOrder) = scanStretch(mu);
  return glue;
}

// Returns the amount and its order of infinity, 0 for finite and 1 to 3 for "fil", "fill" and
// "filll". Without a number the factor is 1.
std::pair<double, int> TexNumberScanner::scanStretch(bool mu) {
  const int sign = scanSigns();
  const TexToken t = peekExpandedToken();
  std::optional<TexQuantity> q = scanInternalQuantity(t);
  if (q && (std::holds_alternative<TexDimension>(*q) || std::holds_alternative<TexGlue>(*q))) {
    const TexDimension d = scaleDimension(toDimension(*q), sign);
    return {mu ? d.mu : d.finiteTotal(), 0};
  }
  double number = 1;
  if (q) {
    number = static_cast<double>(quantityToScaledPoints(*q));
  } else if (auto d = scanDecimal()) {
    number = *d;
  }
  if (scanKeyword(u"fil")) {
    int order = 1;
    // Each further "l" raises the order: "2fill" matches "fil" and then one "l", giving 2 with
    // order 2. A fourth "l" is left in the input.
    while (order < 3 && scanKeyword(u"l"))
      ++order;
    skipOptionalSpace();
    return {sign * number, order};
  }
  const TexDimension d = scanUnit(t, mu, sign * number);
  return {mu ? d.mu : d.finiteTotal(), 0};
}

// Returns none and takes nothing when t is no internal quantity, so callers can go on to literal
// digits. t must be the next token of the input and a copy of it, since its name is read after the
// token is taken.
std::optional<TexQuantity> TexNumberScanner::scanInternalQuantity(const TexToken& t) {
  if (!t.isControlSequence())
    return std::nullopt;
  const std::u16string& name = t.text;
  if (name == u"\\count" || name == u"\\dimen" || name == u"\\skip" || name == u"\\muskip" ||
      name == u"\\toks") {
    // A register number may itself be a register, as in \count\count1, so each level counts
    // towards the nesting limit. A missing number selects register 0.
    DepthGuard guard(*this, t);
    const TexToken command = expander_.takeRawToken();
    const std::int64_t n = scanInteger().value_or(0);
    return expander_.store().registerValue(registerByNumber(command.text, n));
  }
  if (name == u"\\numexpr" || name == u"\\dimexpr" || name == u"\\glueexpr" ||
      name == u"\\muexpr") {
    DepthGuard guard(*this, t);
    expander_.takeRawToken();
    const ExprKind kind = name == u"\\numexpr"    ? ExprKind::number
                          : name == u"\\dimexpr"  ? ExprKind::dimen
                          : name == u"\\glueexpr" ? ExprKind::glue
                                                  : ExprKind::mu;
    return scanExpression(kind);
  }
  // Each name sets a coefficient of 1 on a box dimension, left symbolic for later use; a nonzero
  // result also tells that a name matched. The check comes before the register lookup, so these
  // names win over registers while boxDimensions_ is set.
  if (boxDimensions_) {
    TexDimension d;
    if (name == u"\\height") {
      d.boxHeight = 1;
    } else if (name == u"\\depth") {
      d.boxDepth = 1;
    } else if (name == u"\\width") {
      d.boxWidth = 1;
    } else if (name == u"\\totalheight") {
      d.boxHeight = 1;
      d.boxDepth = 1;
    }
    if (!isZeroDimension(d)) {
      expander_.takeRawToken();
      return d;
    }
  }
  if (auto reg = expander_.store().findRegister(name)) {
    expander_.takeRawToken();
    return expander_.store().registerValue(*reg);
  }
  return std::nullopt;
}

TexQuantity TexNumberScanner::scanExpression(ExprKind kind) {
  // An inner expression keeps its own withheld division.
  std::optional<SourceSpan> outer = std::exchange(withheldOverflow_, std::nullopt);
  TexQuantity value = scanSum(kind);
  skipExpandedSpaces();
  const TexToken& next = peekExpandedToken();
  // A closing \relax belongs to the expression and is taken. It also proves that the expression is
  // finished, so a withheld division by zero can now be delivered, as in "\numexpr 1/0\relax" at
  // the end of the source.
  if (next.kind == TokenKind::controlWord && next.text == u"\\relax") {
    takeExpandedToken();
    if (withheldOverflow_)
      deliverScanError(u"arithmeticOverflow", u"Arithmetic overflow", *withheldOverflow_);
  }
  withheldOverflow_ = outer;
  return value;
}

// Sums run from left to right over terms, so 5-3-1 is 1, and * and / bind more tightly because
// scanTerm finishes them first.
TexQuantity TexNumberScanner::scanSum(ExprKind kind) {
  TexQuantity value = scanTerm(kind);
  while (true) {
    skipExpandedSpaces();
    int sign = 0;
    if (nextIsChar(u'+'))
      sign = 1;
    if (nextIsChar(u'-'))
      sign = -1;
    if (!sign)
      return value;
    takeExpandedToken();
    value = addValues(value, scanTerm(kind), sign);
  }
}

TexQuantity TexNumberScanner::scanTerm(ExprKind kind) {
  TexQuantity value = scanFactor(kind);
  while (true) {
    skipExpandedSpaces();
    const bool times = nextIsChar(u'*');
    if (!times && !nextIsChar(u'/'))
      return value;
    const TexToken op = takeExpandedToken();
    // The right operand is always scanned as a number, whatever the kind: 2pt*3 is valid, while
    // the unit in 2*3pt is not part of the factor.
    const std::int64_t n = quantityToScaledPoints(scanFactor(ExprKind::number));
    if (times) {
      if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // Integers are brought back to whole numbers after each step, so 10/3*3 gives 3 and then
        // 9. Dimensions and glue are scaled without this step.
        value = roundToInteger(static_cast<double>(*i) * static_cast<double>(n));
      } else {
        value = scaleValue(value, static_cast<double>(n));
      }
    } else if (n == 0) {
      // Division by zero leaves the value unchanged. If the report is withheld, the first such
      // operator is remembered for scanExpression.
      if (!reportScanError(u"arithmeticOverflow", u"Arithmetic overflow", op.span) &&
          !withheldOverflow_)
        withheldOverflow_ = op.span;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      value = roundToInteger(static_cast<double>(*i) / static_cast<double>(n));
    } else {
      value = scaleValue(value, 1.0 / static_cast<double>(n));
    }
  }
}

TexQuantity TexNumberScanner::scanFactor(ExprKind kind) {
  skipExpandedSpaces();
  const TexToken t = peekExpandedToken();
  if (isPlainChar(t, u'(')) {
    DepthGuard guard(*this, t);
    takeExpandedToken();
    TexQuantity value = scanSum(kind);
    skipExpandedSpaces();
    // A missing closing parenthesis is tolerated, and the token found there stays for the caller.
    if (nextIsChar(u')'))
      takeExpandedToken();
    return value;
  }
  // A leading minus negates just the next factor, so it works before a parenthesis too: -(2+3) is
  // -5. Recursing for every minus is why this branch needs its own guard.
  if (isPlainChar(t, u'-')) {
    DepthGuard guard(*this, t);
    takeExpandedToken();
    return scaleValue(scanFactor(kind), -1);
  }
  // A missing operand counts as zero of the expression's kind, which lets the rest of the
  // expression be scanned.
  switch (kind) {
    case ExprKind::number:
      return scanInteger().value_or(0);
    case ExprKind::dimen:
      return scanDimension().value_or(TexDimension{});
    case ExprKind::glue:
      return scanGlue(false).value_or(TexGlue{});
    case ExprKind::mu:
      break;
  }
  return scanGlue(true).value_or(TexGlue{});
}

}  // namespace karvex
