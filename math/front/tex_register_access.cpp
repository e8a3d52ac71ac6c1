/*
 * Turns tokens into register references and reads the values assigned to them. An assignment goes
 * from the reference to an optional "=", then to a reader chosen by the register's kind, then into
 * the store. The scanner and the expander share one token stream, so each step begins where the
 * last one stopped.
 */
#include "math/front/tex_register_access.h"

namespace karvex {

namespace {

bool isNumberedRegisterCommand(const std::u16string& name) {
  return name == u"\\count" || name == u"\\dimen" || name == u"\\skip" || name == u"\\muskip" ||
         name == u"\\toks";
}

}  // namespace

// The token must be the one the scanner would deliver next, since taking it from the stream is how
// the reference is consumed.
std::optional<TexRegister> scanRegisterReference(TexNumberScanner& scanner, const TexToken& token) {
  if (!token.isControlSequence())
    return std::nullopt;
  MacroExpander& expander = scanner.expander();
  if (isNumberedRegisterCommand(token.text)) {
    const TexToken command = scanner.takeExpandedToken();
    // A missing number counts as 0, so the reference becomes "count0" and not a failure.
    const std::int64_t n = scanner.scanInteger().value_or(0);
    return registerByNumber(command.text, n);
  }
  if (auto reg = expander.store().findRegister(token.text)) {
    scanner.takeExpandedToken();
    return reg;
  }
  return std::nullopt;
}

std::optional<TexQuantity> scanQuantityOfKind(TexNumberScanner& scanner, RegisterKind kind) {
  switch (kind) {
    case RegisterKind::dimen:
      if (auto d = scanner.scanDimension())
        return *d;
      return std::nullopt;
    case RegisterKind::skip:
      if (auto g = scanner.scanGlue(false))
        return *g;
      return std::nullopt;
    case RegisterKind::muskip:
      if (auto g = scanner.scanGlue(true))
        return *g;
      return std::nullopt;
    // Token-list registers also land here and read an integer; scanRegisterValue handles them
    // before calling.
    default:
      if (auto n = scanner.scanInteger())
        return *n;
      return std::nullopt;
  }
}

std::optional<TexQuantity> scanRegisterValue(TexNumberScanner& scanner, const TexRegister& reg) {
  MacroExpander& expander = scanner.expander();
  scanner.skipExpandedSpaces();
  const TexToken& next = scanner.peekExpandedToken();
  // An "=" marked noExpand is literal text and stays in place as part of the value.
  if (next.isChar(u"=") && !next.noExpand) {
    scanner.takeExpandedToken();
    scanner.skipExpandedSpaces();
  }
  if (reg.kind != RegisterKind::toks)
    return scanQuantityOfKind(scanner, reg.kind);
  const TexToken t = scanner.peekExpandedToken();
  // \toks1=\toks2 copies the other register's tokens; anything that is no register is read as a
  // macro argument.
  if (t.isControlSequence()) {
    if (auto source = scanRegisterReference(scanner, t))
      return expander.store().registerValue(*source);
  }
  return expander.readMacroArgument().tokens;
}

void assignRegister(MacroExpander& expander, const TexRegister& reg, bool global) {
  // Leaves before reading anything, so neither the input nor the pending \afterassignment tokens
  // are touched.
  if (reg.kind == RegisterKind::chardef || reg.kind == RegisterKind::mathchardef)
    return;
  TexNumberScanner scanner(expander);
  if (auto value = scanRegisterValue(scanner, reg))
    expander.store().setRegisterValue(reg, std::move(*value), global);
  // Runs even when no value could be read and the register kept its old one.
  expander.runAfterAssignment();
}

}  // namespace karvex
