/*
 * Carries out \advance, \multiply and \divide and routes register commands that follow \global.
 * The target register is read first, then an optional "by", then the operand; the result is
 * checked for overflow, converted back to the register's kind and stored. A failed step leaves the
 * register as it was. The readers also recognise input that stops in mid-command, so that a
 * half-typed name draws no error.
 */
#include "math/front/tex_register_arithmetic.h"

#include <cmath>
#include <cstdlib>

#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register_access.h"

namespace karvex {

namespace {

// 2^31 - 1, applied to both signs, so -2147483648 counts as overflow too.
constexpr std::int64_t kMaxInteger = 2147483647;

bool isNumberedOrExpressionCommand(const std::u16string& name) {
  return name == u"\\count" || name == u"\\dimen" || name == u"\\skip" || name == u"\\muskip" ||
         name == u"\\toks" || name == u"\\numexpr" || name == u"\\dimexpr" ||
         name == u"\\glueexpr" || name == u"\\muexpr";
}

// Written as a negated "less than" so that NaN, for which every ordered comparison is false, also
// counts as overflow.
bool dimensionOverflows(const TexDimension& d) {
  return !(std::fabs(d.finiteTotal()) < 16384);
}

// The store should receive a value of the register's own kind, whatever alternative the
// calculation returned. Kinds outside glue and dimensions pass through unchanged.
TexQuantity convertToKind(TexQuantity value, RegisterKind kind) {
  switch (kind) {
    case RegisterKind::skip:
    case RegisterKind::muskip:
      return toGlue(value);
    case RegisterKind::dimen:
      return toDimension(value);
    default:
      return value;
  }
}

void reportOverflow(MacroExpander& expander, const TexToken& command) {
  expander.reportDiagnostic(
      MathDiagnostic{u"arithmeticOverflow", u"Arithmetic overflow", command.span, Severity::error});
}

}  // namespace

// The span of a control word excludes the blanks after it, so "\foo" at the end matches but "\foo
// " does not.
bool endsAtSourceEnd(MacroExpander& expander, const TexToken& token) {
  return token.kind == TokenKind::controlWord &&
         token.span.end >= static_cast<int>(expander.tokenizer().text().size());
}

bool isRegisterCommand(const MacroStore& store, const std::u16string& name) {
  if (name == u"\\advance" || name == u"\\multiply" || name == u"\\divide" || name == u"\\count" ||
      name == u"\\dimen" || name == u"\\skip" || name == u"\\muskip" || name == u"\\toks")
    return true;
  return store.findRegister(name).has_value();
}

// Looks at the raw token without expanding it. "\advance\cou" at the end of the source is
// unfinished; "\advance\count" is not, because the name is already a known command.
bool isUnfinishedOperand(MacroExpander& expander) {
  const TexToken& next = expander.peekRawToken();
  if (next.isEof())
    return true;
  if (!endsAtSourceEnd(expander, next))
    return false;
  return !expander.store().findRegister(next.text) && !isNumberedOrExpressionCommand(next.text);
}

void dropExpandedSpaces(MacroExpander& expander) {
  while (expander.peekExpandedToken().kind == TokenKind::space)
    expander.takeExpandedToken();
}

bool isArithmeticOverflow(const TexQuantity& value) {
  if (const auto* n = std::get_if<std::int64_t>(&value))
    return *n > kMaxInteger || *n < -kMaxInteger;
  if (const auto* d = std::get_if<TexDimension>(&value))
    return dimensionOverflows(*d);
  if (const auto* g = std::get_if<TexGlue>(&value))
    return dimensionOverflows(g->natural);
  return false;
}

void runRegisterArithmetic(MacroExpander& expander, const TexToken& command, bool global) {
  TexNumberScanner scanner(expander);
  expander.skipRawSpaces();
  // Stops before any token is taken, without a diagnostic and without running the \afterassignment
  // tokens.
  if (isUnfinishedOperand(expander))
    return;
  dropExpandedSpaces(expander);
  const TexToken target = expander.peekExpandedToken();
  const std::optional<TexRegister> reg = scanRegisterReference(scanner, target);
  if (!reg) {
    expander.reportDiagnostic(MathDiagnostic{
        u"invalidRegister",
        u"You can't use " + (target.isEof() ? std::u16string(u"the end") : target.text) +
            u" after " + command.text,
        target.span, Severity::error});
    return;
  }
  // The keyword is optional: the result is ignored, and on failure the input is unchanged for the
  // operand.
  scanner.scanKeyword(u"by");
  MacroStore& store = expander.store();
  const TexQuantity v = store.registerValue(*reg);
  std::optional<TexQuantity> result;
  if (command.text == u"\\advance") {
    // The operand has the register's own kind, so a skip is advanced by glue; the other two
    // commands take an integer for any register.
    if (auto operand = scanQuantityOfKind(scanner, reg->kind))
      result = addValues(v, *operand, +1);
  } else if (command.text == u"\\multiply") {
    if (auto n = scanner.scanInteger())
      result = scaleValue(v, static_cast<double>(*n));
  } else if (auto n = scanner.scanInteger()) {
    // Tested before either division below: an integer division by zero is undefined in C++, and
    // the reciprocal would be infinite.
    if (*n == 0) {
      reportOverflow(expander, command);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      result = *i / *n;  // truncates toward zero
    } else {
      // Dimensions and glue are scaled by the reciprocal: 10pt divided by 4 becomes 10 * 0.25 =
      // 2.5pt.
      result = scaleValue(v, 1.0 / static_cast<double>(*n));
    }
  }
  // Advancing a count of 2147483647 by 1 fits in 64 bits, so the sum can be formed first and
  // rejected here.
  if (result && isArithmeticOverflow(*result)) {
    reportOverflow(expander, command);
    result.reset();
  }
  // A token-list register keeps its contents; its operand has been read all the same.
  if (result && !std::holds_alternative<TokenList>(v))
    store.setRegisterValue(*reg, convertToKind(std::move(*result), reg->kind), global);
  expander.runAfterAssignment();
}

void runGlobalRegisterCommand(MacroExpander& expander, const TexToken& command) {
  if (command.text == u"\\advance" || command.text == u"\\multiply" ||
      command.text == u"\\divide") {
    runRegisterArithmetic(expander, command, true);
    return;
  }
  // The caller has already taken the command, so it goes back for the reference scan to consume
  // along with its number.
  expander.pushBackToken(command);
  TexNumberScanner scanner(expander);
  const TexToken next = expander.peekExpandedToken();
  if (auto reg = scanRegisterReference(scanner, next)) {
    assignRegister(expander, *reg, true);
  } else {
    // Takes a token off the stream so that the command pushed back above is not left there to be
    // met again.
    expander.takeRawToken();
  }
}

}  // namespace karvex
