/*
 * Runs TeX conditionals while macros are being expanded. A conditional reads its operands from the
 * expander; then enterConditional either leaves the following branch in the input and counts it in
 * openConditionals, or skips raw tokens up to the matching \else or \fi. An \else, \or or \fi met
 * later in the running text closes that count again. Skipping has to recognise nested conditionals
 * without running them, so each kind is told by the type of routine its primitive holds. The \ifx
 * family compares what tokens mean, through a small Meaning record built for each operand.
 */
#include "math/front/tex_conditionals.h"

#include <cmath>
#include <variant>

#include "math/front/tex_control_sequences.h"
#include "math/front/tex_document_primitives.h"
#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register_arithmetic.h"

namespace karvex {

namespace {

struct ConditionalRoutine {
  ConditionalTest test;
  TokenList operator()(MacroExpander& expander, const TexToken& token) const {
    enterConditional(expander, test(expander, token));
    return {};
  }
};

struct FiRoutine {
  TokenList operator()(MacroExpander& expander, const TexToken& token) const {
    // A reference to the expander's own counter, so the decrement below closes the innermost open
    // branch.
    int& open = expander.openConditionals();
    if (open > 0) {
      --open;
    } else {
      expander.reportDiagnostic(
          MathDiagnostic{u"extraFi", u"Extra " + token.text, token.span, Severity::warning});
    }
    return {};
  }
};

// Running into \else or \or means the branch that was taken has ended, so the rest is dropped up
// to the matching \fi. Both behave alike here; isOr only lets roleOf tell them apart during a
// skip.
struct ElseRoutine {
  bool isOr;
  TokenList operator()(MacroExpander& expander, const TexToken& token) const {
    int& open = expander.openConditionals();
    if (open > 0) {
      // The skip below consumes the matching \fi itself, so FiRoutine will not run for it and the
      // count must drop here.
      --open;
      skipConditionalText(expander);
    } else {
      expander.reportDiagnostic(
          MathDiagnostic{u"extraElse", u"Extra " + token.text, token.span, Severity::warning});
    }
    return {};
  }
};

// k is the number of \or still to pass. For \ifcase 2 a\or b\or c\fi, the first skip stops at an
// \or with k now 1, the second with k now 0, and c is left to be read. A missing number counts as
// 0 and takes the first branch.
struct CaseRoutine {
  TokenList operator()(MacroExpander& expander, const TexToken& /*token*/) const {
    TexNumberScanner scanner(expander);
    std::int64_t k = scanner.scanInteger().value_or(0);
    // A negative number never counts down to zero, so it passes every \or and can only take the
    // \else branch.
    if (k < 0)
      k = -1;
    while (k != 0) {
      const SkipStop stop = skipConditionalText(expander, true, true);
      if (k > 0)
        --k;
      if (stop == SkipStop::orBranch)
        continue;
      // \else takes any number too large for the cases: with 5 and a single \or, k is 3 on
      // arriving here and the loop ends anyway.
      if (stop == SkipStop::elseBranch)
        break;
      // The skip met \fi or the end of input, so no branch is open and the count stays as it was.
      return {};
    }
    ++expander.openConditionals();
    return {};
  }
};

enum class Role { none, conditional, fi, elseBranch, orBranch, ifcase };

Role roleOf(const MacroDefinition* definition) {
  const auto* primitive = dynamic_cast<const PrimitiveMacro*>(definition);
  if (!primitive)
    return Role::none;
  const PrimitiveMacro::Handler& h = primitive->handler;
  if (h.target<ConditionalRoutine>())
    return Role::conditional;
  if (h.target<FiRoutine>())
    return Role::fi;
  if (const auto* e = h.target<ElseRoutine>())
    return e->isOr ? Role::orBranch : Role::elseBranch;
  if (h.target<CaseRoutine>())
    return Role::ifcase;
  return Role::none;
}

// What a token means to \ifx.
struct Meaning {
  // The tag decides which fields count: kind and text for character and let, text alone for
  // noexpand, reg and cs, and the definition for object.
  enum Tag { absent, character, noexpand, reg, cs, let, object } tag = absent;
  TokenKind kind = TokenKind::character;
  std::u16string text;
  MacroPtr definition;
};

Meaning meaningOf(MacroExpander& expander, const TexToken& token) {
  Meaning m;
  // The tilde is a character token that can carry a macro definition, so it goes on to the lookup
  // like a control sequence.
  if (!token.isControlSequence() && !token.isChar(u"~")) {
    m.tag = Meaning::character;
    m.kind = token.kind;
    m.text = token.text;
    return m;
  }
  // Checked before the lookup, so a token barred from expansion is compared by its name and not by
  // its definition.
  if (token.noExpand) {
    m.tag = Meaning::noexpand;
    m.text = token.text;
    return m;
  }
  // A name without a macro definition: a register, a command of the parser, or nothing.
  const auto meaningOfUndefined = [&](const std::u16string& name) {
    if (auto reg = expander.store().findRegister(name)) {
      m.tag = Meaning::reg;
      m.text = reg->name;
    } else if (expander.isKnownCommand(name)) {
      m.tag = Meaning::cs;
      m.text = name;
    }
    return m;
  };
  MacroPtr definition = expander.store().lookupMacro(token.text);
  if (!definition)
    return meaningOfUndefined(token.text);
  if (const auto* text = dynamic_cast<const TextMacro*>(definition.get())) {
    // A macro standing for a character reports that character, so \ifx finds it equal to the plain
    // character token.
    if (text->letCharacter) {
      m.tag = Meaning::character;
      m.kind = text->letCharacter->kind;
      m.text = text->letCharacter->text;
      return m;
    }
  }
  if (const auto* let = dynamic_cast<const LetMacro*>(definition.get())) {
    // Let to a control sequence without a macro definition: it means what that one means.
    if (let->token.isControlSequence() && !let->token.noExpand &&
        !expander.store().lookupMacro(let->token.text))
      return meaningOfUndefined(let->token.text);
    // Reached when the target is not a control sequence, is barred from expansion, or has a macro
    // definition. The target token itself then serves as the meaning.
    m.tag = Meaning::let;
    m.kind = let->token.kind;
    m.text = let->token.text;
    return m;
  }
  m.tag = Meaning::object;
  m.definition = std::move(definition);
  return m;
}

bool sameMeaning(const Meaning& a, const Meaning& b) {
  if (a.tag != b.tag)
    return false;
  switch (a.tag) {
    // Two names with no meaning at all are equal, whatever their spelling.
    case Meaning::absent:
      return true;
    case Meaning::character:
    case Meaning::let:
      return a.kind == b.kind && a.text == b.text;
    case Meaning::noexpand:
    case Meaning::reg:
    case Meaning::cs:
      return a.text == b.text;
    case Meaning::object:
      break;
  }
  // Identity settles names that share one definition, and it is the only way two primitives can
  // match. Text macros defined separately may still agree in parameter count, presence of an
  // optional default and body.
  if (a.definition == b.definition)
    return true;
  const auto* x = dynamic_cast<const TextMacro*>(a.definition.get());
  const auto* y = dynamic_cast<const TextMacro*>(b.definition.get());
  if (!x || !y || x->parameterCount != y->parameterCount ||
      x->optionalDefault.has_value() != y->optionalDefault.has_value())
    return false;
  const TokenList& bx = macroBodyTokens(*x);
  const TokenList& by = macroBodyTokens(*y);
  if (bx.size() != by.size())
    return false;
  for (std::size_t i = 0; i < bx.size(); ++i) {
    // Token equality ignores spans, so bodies written at different places in the source can match.
    if (!(bx[i] == by[i]))
      return false;
  }
  return true;
}

bool testTrue(MacroExpander&, const TexToken&) {
  return true;
}

bool testFalse(MacroExpander&, const TexToken&) {
  return false;
}

// The operands and the relation are read in separate statements because each read moves the input
// forward. A number that cannot be read counts as 0.
bool testNum(MacroExpander& expander, const TexToken& token) {
  TexNumberScanner scanner(expander);
  const std::int64_t a = scanner.scanInteger().value_or(0);
  const char16_t r = readRelation(expander, token);
  const std::int64_t b = scanner.scanInteger().value_or(0);
  return r == u'<' ? a < b : r == u'>' ? a > b : a == b;
}

bool testDim(MacroExpander& expander, const TexToken& token) {
  // Values closer than this count as equal, which absorbs floating-point rounding: 1 and 1.00001
  // differ by less than 0.0000153 and compare equal. The two strict relations need a larger gap.
  constexpr double kTolerance = 1.0 / 65536;
  TexNumberScanner scanner(expander);
  const double a = scanner.scanDimension().value_or(TexDimension{}).finiteTotal();
  const char16_t r = readRelation(expander, token);
  const double b = scanner.scanDimension().value_or(TexDimension{}).finiteTotal();
  if (r == u'<')
    return a < b - kTolerance;
  if (r == u'>')
    return a > b + kTolerance;
  return std::fabs(a - b) < kTolerance;
}

bool testOdd(MacroExpander& expander, const TexToken&) {
  TexNumberScanner scanner(expander);
  // The remainder keeps the sign in C++, -3 % 2 being -1, so the comparison is with 0 and not with
  // 1.
  return scanner.scanInteger().value_or(0) % 2 != 0;
}

bool testMathMode(MacroExpander& expander, const TexToken&) {
  return expander.mode() == Mode::math;
}

bool testTextMode(MacroExpander& expander, const TexToken&) {
  return expander.mode() == Mode::text;
}

bool testVoid(MacroExpander& expander, const TexToken&) {
  TexNumberScanner scanner(expander);
  // Read only to take the number out of the input; otherwise it would show up in the branch text.
  scanner.scanInteger();
  return true;
}

// Takes both operands raw, so macros are compared by their definitions and not by what they expand
// to.
bool testIfx(MacroExpander& expander, const TexToken&) {
  const TexToken a = expander.takeRawToken();
  const TexToken b = expander.takeRawToken();
  return sameTokenMeaning(expander, a, b);
}

// Operands are expanded first. Any two control sequences that remain count as equal; otherwise the
// texts must agree.
bool testIf(MacroExpander& expander, const TexToken&) {
  const TexToken a = expander.takeExpandedToken();
  const TexToken b = expander.takeExpandedToken();
  if (a.isControlSequence())
    return b.isControlSequence();
  if (b.isControlSequence())
    return false;
  return a.text == b.text;
}

bool testIfcat(MacroExpander& expander, const TexToken&) {
  const TexToken a = expander.takeExpandedToken();
  const TexToken b = expander.takeExpandedToken();
  return categoryCode(a) == categoryCode(b);
}

// A character always counts as defined, but the tilde is looked up by name because it may be a
// macro. The end of input counts as undefined.
bool testDefined(MacroExpander& expander, const TexToken&) {
  const TexToken t = expander.takeRawToken();
  if (t.isEof())
    return false;
  if (!t.isControlSequence() && !t.isChar(u"~"))
    return true;
  return isDefinedName(expander, t.text);
}

bool testCsname(MacroExpander& expander, const TexToken&) {
  const std::optional<std::u16string> name = readCsName(expander);
  return name && isDefinedName(expander, *name);
}

// Calls the test of the next conditional directly and enters the branch with the opposite result,
// so that conditional's own routine never runs. \ifcase has no such test and ends in the error
// below.
TokenList runUnless(MacroExpander& expander, const TexToken& /*token*/) {
  TexToken t = expander.takeRawToken();
  if (t.isControlSequence()) {
    const MacroPtr definition = expander.store().lookupMacro(t.text);
    if (ConditionalTest test = conditionalTestOf(definition.get())) {
      enterConditional(expander, !test(expander, t));
      return {};
    }
  }
  expander.reportDiagnostic(MathDiagnostic{
      u"invalidUnless", u"\\unless must be followed by a conditional", t.span, Severity::error});
  // The offending token goes back into the input, so it is still processed after the error.
  if (!t.isEof())
    expander.pushBackToken(std::move(t));
  return {};
}

// One object shared by the \iffalse table entry and the fallback in \newif, so \ifx can match them
// by identity.
MacroPtr falseConditional() {
  static const MacroPtr conditional = makeConditional(testFalse);
  return conditional;
}

// For \newif\iffoo, s is "foo": \iffoo starts out false, and \footrue and \foofalse get bodies
// that \let it to \iftrue or \iffalse.
TokenList runNewif(MacroExpander& expander, const TexToken& token) {
  const TexToken t = expander.takeRawToken();
  if (t.isEof())
    return {};
  if (!t.isControlSequence() || t.text.compare(0, 3, u"\\if") != 0) {
    expander.reportDiagnostic(MathDiagnostic{
        u"invalidDefinition", u"\\newif needs a name starting with \\if", t.span, Severity::error});
    return {};
  }
  MacroStore& store = expander.store();
  MacroPtr iffalse = store.lookupMacroUncached(u"\\iffalse");
  // If \iffalse has been redefined as something else, the built-in one is used. The new name must
  // hold a real conditional, or skipping would not count it as a nesting level.
  if (!conditionalTestOf(iffalse.get()))
    iffalse = falseConditional();
  const std::u16string s = t.text.substr(3);
  store.defineMacro(t.text, iffalse, true);
  store.defineMacro(u"\\" + s + u"true",
                    textMacroFromTokens(tokenizeAt(u"\\let" + t.text + u"\\iftrue", token.span), 0),
                    true);
  store.defineMacro(
      u"\\" + s + u"false",
      textMacroFromTokens(tokenizeAt(u"\\let" + t.text + u"\\iffalse", token.span), 0), true);
  return {};
}

}  // namespace

std::shared_ptr<PrimitiveMacro> makeConditional(ConditionalTest test) {
  return std::make_shared<PrimitiveMacro>(ConditionalRoutine{test});
}

// Gives null for a null definition, for a macro that is not primitive and for \ifcase, whose
// routine has a different type.
ConditionalTest conditionalTestOf(const MacroDefinition* definition) {
  const auto* primitive = dynamic_cast<const PrimitiveMacro*>(definition);
  if (!primitive)
    return nullptr;
  const auto* routine = primitive->handler.target<ConditionalRoutine>();
  return routine ? routine->test : nullptr;
}

// A true result leaves the text in place without skipping. A false one skips, and a branch is open
// afterwards only if the skip stopped at \else; stopping at \fi or the end leaves nothing to
// close.
void enterConditional(MacroExpander& expander, bool result) {
  if (!result && skipConditionalText(expander, true) != SkipStop::elseBranch)
    return;
  ++expander.openConditionals();
}

// Reads raw tokens, so nothing in the dropped text is run, and the token it stops at is consumed.
// Names are resolved through the store, so those made by \newif nest too. Skipping "\iftrue a\else
// b\fi\else c\fi" with stopAtElse passes the first \else at depth 1, returns to 0 at \fi and stops
// at the second \else.
SkipStop skipConditionalText(MacroExpander& expander, bool stopAtElse, bool stopAtOr) {
  int depth = 0;
  while (true) {
    const TexToken t = expander.takeRawToken();
    if (t.isEof()) {
      expander.setReachedEnd(true);
      return SkipStop::eof;
    }
    if (!t.isControlSequence() || t.noExpand)
      continue;
    const MacroPtr definition = expander.store().lookupMacro(t.text);
    switch (roleOf(definition.get())) {
      case Role::conditional:
      case Role::ifcase:
        ++depth;
        break;
      case Role::fi:
        // Tested before the decrement, so depth never falls below zero.
        if (depth == 0)
          return SkipStop::fi;
        --depth;
        break;
      case Role::elseBranch:
        if (depth == 0 && stopAtElse)
          return SkipStop::elseBranch;
        break;
      case Role::orBranch:
        if (depth == 0 && stopAtOr)
          return SkipStop::orBranch;
        break;
      case Role::none:
        break;
    }
  }
}

// Spaces before the relation are dropped, and macros are expanded in looking for it. Any other
// token stays in the input, to be read as the start of the second operand. At the end of input "="
// is returned without a diagnostic.
char16_t readRelation(MacroExpander& expander, const TexToken& command) {
  dropExpandedSpaces(expander);
  const TexToken& next = expander.peekExpandedToken();
  if (next.kind == TokenKind::character &&
      (next.text == u"<" || next.text == u"=" || next.text == u">")) {
    // Copied before the token is taken, because next refers to the expander's peeked token.
    const char16_t r = next.text[0];
    expander.takeExpandedToken();
    return r;
  }
  if (next.isEof())
    return u'=';
  expander.reportDiagnostic(MathDiagnostic{
      u"missingRelation", u"Missing = inserted for " + command.text, next.span, Severity::error});
  return u'=';
}

// Returns TeX category codes. Control sequences get 16, one past TeX's range of 0 to 15, so \ifcat
// finds them equal to each other and to no character.
int categoryCode(const TexToken& token) {
  if (token.isControlSequence())
    return 16;
  if (token.kind == TokenKind::space)
    return 10;
  // Must come before the switch: a brace or tilde barred from expansion then counts as an ordinary
  // character.
  if (token.noExpand)
    return 12;
  const std::u16string& s = token.text;
  // Length is in code units, so a surrogate pair or a letter with a combining mark is 12, never a
  // letter.
  if (s.size() != 1)
    return 12;
  switch (s[0]) {
    case u'{':
      return 1;
    case u'}':
      return 2;
    case u'$':
      return 3;
    case u'&':
      return 4;
    case u'#':
      return 6;
    case u'^':
      return 7;
    case u'_':
      return 8;
    case u'~':
      return 13;
    default:
      break;
  }
  const char16_t c = s[0];
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ? 11 : 12;
}

bool sameTokenMeaning(MacroExpander& expander, const TexToken& a, const TexToken& b) {
  return sameMeaning(meaningOf(expander, a), meaningOf(expander, b));
}

void addConditionalPrimitives(MacroMap& table) {
  const MacroPtr fi = std::make_shared<PrimitiveMacro>(FiRoutine{});
  table[u"\\fi"] = fi;
  // \repeat shares the \fi object, so it closes a conditional both when run and while text is
  // skipped.
  table[u"\\repeat"] = fi;
  table[u"\\else"] = std::make_shared<PrimitiveMacro>(ElseRoutine{false});
  table[u"\\or"] = std::make_shared<PrimitiveMacro>(ElseRoutine{true});
  table[u"\\ifcase"] = std::make_shared<PrimitiveMacro>(CaseRoutine{});
  table[u"\\iftrue"] = makeConditional(testTrue);
  table[u"\\iffalse"] = falseConditional();
  table[u"\\ifnum"] = makeConditional(testNum);
  table[u"\\ifdim"] = makeConditional(testDim);
  table[u"\\ifodd"] = makeConditional(testOdd);
  table[u"\\ifmmode"] = makeConditional(testMathMode);
  // Horizontal mode is taken to be text mode. The vertical and inner mode tests below are
  // constantly false.
  table[u"\\ifhmode"] = makeConditional(testTextMode);
  table[u"\\ifvmode"] = makeConditional(testFalse);
  table[u"\\ifinner"] = makeConditional(testFalse);
  table[u"\\ifvoid"] = makeConditional(testVoid);
  table[u"\\ifx"] = makeConditional(testIfx);
  table[u"\\if"] = makeConditional(testIf);
  table[u"\\ifcat"] = makeConditional(testIfcat);
  table[u"\\ifdefined"] = makeConditional(testDefined);
  table[u"\\ifcsname"] = makeConditional(testCsname);
  table[u"\\unless"] = std::make_shared<PrimitiveMacro>(runUnless);
  table[u"\\newif"] = makeCommandPrimitive(runNewif);
}

}  // namespace karvex
