/*
 * Reads definitions from the token stream and stores them as macros or register aliases.
 * defineByDef collects a parameter text and a body, while readLet and runFutureLet find a name and
 * a target and leave the copying to assignLet. runGlobalPrefix skips further prefixes and then
 * calls the same workers with the global flag set for \def, \edef and \let. Tokens are taken raw
 * throughout, so names and parameter texts are not expanded; only an \edef body is, with the
 * expander's inEdef flag raised for that time.
 */
#include "math/front/tex_definitions.h"

#include "math/front/tex_register_arithmetic.h"

namespace karvex {

namespace {

// "~" counts as a name because TeX treats it as an active character that can be defined.
bool isNameToken(const TexToken& t) {
  return t.isControlSequence() || t.isChar(u"~");
}

void reportExpectedName(MacroExpander& expander, const TexToken& command, const TexToken& at) {
  expander.reportDiagnostic(MathDiagnostic{u"invalidDefinition",
                                           u"Expected a control sequence after " + command.text,
                                           at.span, Severity::error});
}

// The parameter number a token stands for after "#", or 0.
int parameterNumber(const TexToken& t) {
  // Only a one-unit character token can be a parameter number: "3" gives 3, while "0", letters and
  // control sequences give 0.
  if (t.kind != TokenKind::character || t.text.size() != 1)
    return 0;
  const char16_t c = t.text[0];
  return c >= u'1' && c <= u'9' ? c - u'0' : 0;
}

}  // namespace

void defineByDef(MacroExpander& expander, const TexToken& command, bool global, bool expand) {
  const TexToken name = expander.takeRawToken();
  if (name.isEof())
    return;
  if (!isNameToken(name)) {
    reportExpectedName(expander, command, name);
    // Put back so that the token is read as ordinary input after the error.
    expander.pushBackToken(name);
    return;
  }
  // Entry 0 is the text before #1 and entry k the text after parameter k, so there is one entry
  // more than parameters. For #1.#2 the list is empty, ".", empty.
  std::vector<TokenList> delimiters(1);
  int count = 0;
  bool braceRule = false;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof())
      return;
    if (t.isChar(u"{"))
      break;
    if (!t.isChar(u"#")) {
      delimiters.back().push_back(std::move(t));
      continue;
    }
    TexToken next = expander.takeRawToken();
    if (next.isEof())
      return;
    // TeX's "#{" rule: the brace ends the parameter text and also becomes its last delimiter. It
    // is added to the end of the body below, since matching the delimiter uses up the brace in the
    // call.
    if (next.isChar(u"{")) {
      delimiters.back().push_back(next);
      braceRule = true;
      break;
    }
    // Numbers must rise by one from 1. A tenth parameter always fails, because parameterNumber
    // gives at most 9.
    if (parameterNumber(next) == count + 1) {
      ++count;
      delimiters.emplace_back();
      continue;
    }
    expander.reportDiagnostic(MathDiagnostic{
        u"invalidDefinition", u"Parameters of " + name.text + u" must be numbered 1, 2, \u2026",
        next.span, Severity::error});
    return;
  }
  // The loop has already taken the opening brace; readMacroArgument needs one in front to read the
  // body as a group.
  expander.pushBackToken(makeToken(TokenKind::character, u"{", command.span));
  TokenGroup group = expander.readMacroArgument();
  if (group.unterminated)
    return;
  TokenList body = std::move(group.tokens);
  if (braceRule)
    body.push_back(makeToken(TokenKind::character, u"{", command.span));
  if (expand) {
    // Restores the earlier value and not plain false, so an \edef met while another is being
    // expanded leaves the outer one's flag raised.
    struct Restore {
      MacroExpander& e;
      bool saved;
      ~Restore() { e.setInEdef(saved); }
    } restore{expander, expander.inEdef()};
    expander.setInEdef(true);
    body = expander.expandTokenList(body);
    for (TexToken& t : body) {
      if (t.noExpand && isNameToken(t))
        t.noExpand = false;
    }
  }
  bool anyDelimiter = false;
  for (const TokenList& d : delimiters)
    anyDelimiter = anyDelimiter || !d.empty();
  // Stays empty when no parameter has text around it, so textMacroFromTokens is told of delimiters
  // only if there are some.
  std::optional<std::vector<TokenList>> kept;
  if (anyDelimiter)
    kept = std::move(delimiters);
  expander.store().defineMacro(name.text, textMacroFromTokens(std::move(body), count, kept),
                               global);
  // Comes after the definition is stored, so an \afterassignment token meets the new meaning.
  expander.runAfterAssignment();
}

std::optional<TexToken> readMacroNameArgument(MacroExpander& expander) {
  expander.skipRawSpaces();
  const TexToken& next = expander.peekRawToken();
  if (isNameToken(next))
    return expander.takeRawToken();
  if (!next.isChar(u"{"))
    return std::nullopt;
  expander.takeRawToken();
  expander.skipRawSpaces();
  TexToken inner = expander.takeRawToken();
  expander.skipRawSpaces();
  if (expander.peekRawToken().isChar(u"}"))
    expander.takeRawToken();
  if (inner.isControlSequence())
    return inner;
  return std::nullopt;
}

void readLet(MacroExpander& expander, const TexToken& command, bool global) {
  const TexToken name = expander.takeRawToken();
  if (name.isEof())
    return;
  if (!isNameToken(name)) {
    reportExpectedName(expander, command, name);
    expander.pushBackToken(name);
    return;
  }
  TexToken target = expander.takeRawToken();
  // Skips at most one space before the equals sign and one after it. A second space is itself the
  // target, which is how a name can be made to mean a space.
  if (target.kind == TokenKind::space)
    target = expander.takeRawToken();
  if (target.isChar(u"=") && !target.noExpand) {
    target = expander.takeRawToken();
    if (target.kind == TokenKind::space)
      target = expander.takeRawToken();
  }
  assignLet(expander, name, target, global);
}

void aliasRegister(MacroStore& store, const std::u16string& name, const TexRegister& reg) {
  store.setStoreValue(u"b" + name, reg, true);
  // The macro entry is cleared because assignLet looks for a macro before it looks for a register;
  // an old macro would hide the alias.
  store.defineMacro(name, nullptr, true);
}

void assignLet(MacroExpander& expander, const TexToken& name, const TexToken& target, bool global) {
  if (target.isEof())
    return;
  MacroStore& store = expander.store();
  MacroPtr definition;
  // Copies the meaning held now: if the target is defined anew later, the name keeps the old
  // macro.
  if (isNameToken(target))
    definition = store.lookupMacro(target.text);
  if (!definition && target.isControlSequence()) {
    if (auto reg = store.findRegister(target.text)) {
      aliasRegister(store, name.text, *reg);
      return;
    }
  }
  if (!definition) {
    // A plain character gets a token macro. A control sequence with neither macro nor register, or
    // a token marked not expandable, is kept in a LetMacro.
    if (!target.isControlSequence() && !target.noExpand) {
      definition = makeTokenMacro(target);
    } else {
      definition = std::make_shared<LetMacro>(target);
    }
  }
  store.defineMacro(name.text, std::move(definition), global);
  expander.runAfterAssignment();
}

TokenList runFutureLet(MacroExpander& expander, const TexToken& /*command*/) {
  const TexToken name = expander.takeRawToken();
  TexToken first = expander.takeRawToken();
  // Only peeked, so it stays in the input: \futurelet\a XY makes \a mean Y, and X is returned to
  // be read before Y.
  const TexToken second = expander.peekRawToken();
  if (!name.isEof())
    assignLet(expander, name, second, false);
  if (first.isEof())
    return {};
  return {std::move(first)};
}

TokenList runGlobalPrefix(MacroExpander& expander, const TexToken& /*command*/) {
  // Prefixes repeat without recursion.
  while (true) {
    expander.skipRawSpaces();
    const TexToken t = expander.takeRawToken();
    if (t.isEof())
      return {};
    if (endsAtSourceEnd(expander, t))
      return {};
    const std::u16string& text = t.text;
    if (t.isControlSequence() && !t.noExpand) {
      // \global makes \def equal to \gdef, and below it \edef equal to \xdef.
      if (text == u"\\def" || text == u"\\gdef") {
        defineByDef(expander, t, true, false);
        return {};
      }
      if (text == u"\\edef" || text == u"\\xdef") {
        defineByDef(expander, t, true, true);
        return {};
      }
      if (text == u"\\let") {
        readLet(expander, t, true);
        return {};
      }
      if (text == u"\\global" || text == u"\\long" || text == u"\\outer" || text == u"\\protected")
        continue;
      if (text == u"\\futurelet")
        return runFutureLet(expander, t);
      if (isRegisterCommand(expander.store(), text)) {
        runGlobalRegisterCommand(expander, t);
        return {};
      }
    }
    // An expandable token that is not a text macro is put back without an error and then acts as
    // it would alone. Text macros and tokens that cannot be expanded are reported, and put back
    // too.
    if (expander.isExpandableToken(t) &&
        !dynamic_cast<const TextMacro*>(expander.store().lookupMacro(text).get())) {
      expander.pushBackToken(t);
      return {};
    }
    expander.reportDiagnostic(MathDiagnostic{u"invalidGlobal",
                                             u"\\global must be followed by \\def, \\edef or \\let",
                                             t.span, Severity::error});
    expander.pushBackToken(t);
    return {};
  }
}

TokenList runShow(MacroExpander& expander, const TexToken& /*command*/) {
  expander.skipRawSpaces();
  if (!expander.peekRawToken().isEof())
    expander.takeRawToken();
  return {};
}

TokenList runMessage(MacroExpander& expander, const TexToken& /*command*/) {
  // Read only to remove the argument from the input; its text is not used.
  expander.readMacroArgument();
  return {};
}

}  // namespace karvex
