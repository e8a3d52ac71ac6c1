/*
 * Handles the TeX commands that declare registers and set lengths. A handler typically takes its
 * target name from the expander, obtains a value through TexNumberScanner or a size estimate, and
 * stores it in the expander's MacroStore. The handlers return no tokens, so a command leaves
 * nothing behind in the expanded input. addLengthPrimitives binds them to their command names.
 * Registers are looked up by control sequence name, so a length has to be declared before it can
 * be set.
 */
#include "math/front/tex_lengths.h"

#include <algorithm>

#include "math/front/tex_definitions.h"
#include "math/front/tex_document_primitives.h"
#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register_access.h"
#include "math/front/tex_register_arithmetic.h"

namespace karvex {

namespace {

// Only \newlength warns about a name that is already a register, and the new declaration still
// goes ahead after the warning. The control sequence's own text serves as the register name, so no
// register number is allotted.
TokenList runNewRegister(MacroExpander& expander, const TexToken& t, RegisterKind kind) {
  const std::optional<TexToken> n = readMacroNameArgument(expander);
  if (!n)
    return {};
  MacroStore& store = expander.store();
  if (t.text == u"\\newlength" && store.findRegister(n->text)) {
    expander.reportDiagnostic(MathDiagnostic{u"redefinition", n->text + u" is already defined",
                                             n->span, Severity::warning});
  }
  aliasRegister(store, n->text, TexRegister{kind, n->text, std::nullopt});
  return {};
}

TokenList runRegisterDef(MacroExpander& expander, const TexToken& t) {
  // The name is taken raw, because expanding it would put an existing macro's body in place of the
  // name being defined.
  const TexToken n = expander.takeRawToken();
  if (!n.isControlSequence())
    return {};
  TexNumberScanner scanner(expander);
  scanner.skipExpandedSpaces();
  const TexToken& next = scanner.peekExpandedToken();
  // The equals sign is optional, and one marked noExpand does not count as it.
  if (next.isChar(u"=") && !next.noExpand)
    scanner.takeExpandedToken();
  const std::int64_t v = scanner.scanInteger().value_or(0);
  TexRegister reg;
  if (t.text == u"\\chardef" || t.text == u"\\mathchardef") {
    reg.kind = t.text == u"\\chardef" ? RegisterKind::chardef : RegisterKind::mathchardef;
    reg.name = u"const" + n.text;
    // A constant lives in the register's default value: \chardef\foo=65 gives the name "const\foo"
    // with default 65.
    reg.defaultValue = v;
  } else {
    // "\countdef" names "\count", and so on.
    reg = registerByNumber(t.text.substr(0, t.text.size() - 3), v);
  }
  aliasRegister(expander.store(), n.text, reg);
  expander.runAfterAssignment();
  return {};
}

// Both arguments are read before any check, so an undefined name still consumes its value and
// leaves no stray group in the input.
TokenList assignLength(MacroExpander& expander, const TexToken& t, bool add) {
  const std::optional<TexToken> n = readMacroNameArgument(expander);
  const TokenGroup g = expander.readMacroArgument();
  if (!n || expander.reachedEnd())
    return {};
  MacroStore& store = expander.store();
  const std::optional<TexRegister> r = store.findRegister(n->text);
  if (!r) {
    expander.reportDiagnostic(MathDiagnostic{
        u"undefinedLength", n->text + u" is not a length; define it with \\newlength", n->span,
        Severity::error});
    return {};
  }
  const SourceSpan s{t.span.start, std::max(t.span.end, g.end)};
  const RegisterKind kind = r->kind;
  // The end marker confines the scan to the group, so a value cannot run on into the text after
  // the closing brace. The register's kind picks the scanner: given "2pt plus 1fil", a skip keeps
  // the stretch, while a dimen stops after "2pt" and the rest is reported as left over.
  std::optional<TexQuantity> v =
      scanToEndMarker(expander, g.tokens, s, [kind](TexNumberScanner& scanner) {
        std::optional<TexQuantity> value;
        switch (kind) {
          case RegisterKind::dimen:
            if (auto d = scanner.scanDimension())
              value = *d;
            break;
          case RegisterKind::skip:
          case RegisterKind::muskip:
            if (auto glue = scanner.scanGlue(kind == RegisterKind::muskip))
              value = *glue;
            break;
          default:
            if (auto i = scanner.scanInteger())
              value = *i;
        }
        return value;
      });
  // Without a value the register keeps its content, and the after-assignment step is not run.
  if (!v)
    return {};
  if (add)
    v = addValues(store.registerValue(*r), *v, +1);
  store.setRegisterValue(*r, std::move(*v), false);
  expander.runAfterAssignment();
  return {};
}

// Unlike assignLength, this ignores an undefined name without a diagnostic.
TokenList runSetToSize(MacroExpander& expander, const TexToken& t) {
  const std::optional<TexToken> n = readMacroNameArgument(expander);
  const TokenGroup g = expander.readMacroArgument();
  if (!n)
    return {};
  const std::optional<TexRegister> r = expander.store().findRegister(n->text);
  if (!r || expander.reachedEnd())
    return {};
  const TexDimension d = estimateMaterialSize(g.tokens, t.text);
  // \newlength makes skip registers, so the estimate has to be wrapped as the natural part of a
  // glue to match the register's kind.
  if (r->kind == RegisterKind::skip) {
    TexGlue glue;
    glue.natural = d;
    expander.store().setRegisterValue(*r, glue, false);
  } else {
    expander.store().setRegisterValue(*r, d, false);
  }
  return {};
}

// Both the character number and the value are scanned so that neither remains in the input; the
// temporary count register only tells the scan what kind of value to read.
TokenList runCodeAssignment(MacroExpander& expander, const TexToken& /*t*/) {
  TexNumberScanner scanner(expander);
  scanner.scanInteger();
  scanRegisterValue(scanner, TexRegister{RegisterKind::count, u"", std::nullopt});
  return {};
}

}  // namespace

TexDimension estimateMaterialSize(const TokenList& tokens, const std::u16string& command) {
  TexDimension d;
  if (command == u"\\settoheight") {
    d.em = 0.7;
  } else if (command == u"\\settodepth") {
    d.em = 0.2;
  } else if (command == u"\\settototalheight") {
    d.em = 0.9;
  } else {
    // Braces, script marks, dollar signs and control sequences add no width: "x^2" counts two
    // tokens and gives 1.0 em, "a b" counts three and gives 1.5 em.
    int counted = 0;
    for (const TexToken& t : tokens) {
      if (t.kind == TokenKind::space) {
        ++counted;
      } else if (t.kind == TokenKind::character && t.text != u"{" && t.text != u"}" &&
                 t.text != u"^" && t.text != u"_" && t.text != u"$") {
        ++counted;
      }
    }
    d.em = 0.5 * counted;
  }
  return d;
}

void addLengthPrimitives(MacroMap& table) {
  const auto primitive = [&table](const char16_t* name, PrimitiveMacro::Handler h) {
    table[name] = makeCommandPrimitive(std::move(h));
  };
  static constexpr std::pair<const char16_t*, RegisterKind> kDeclarations[] = {
      {u"\\newcount", RegisterKind::count}, {u"\\newdimen", RegisterKind::dimen},
      {u"\\newskip", RegisterKind::skip},   {u"\\newmuskip", RegisterKind::muskip},
      {u"\\newtoks", RegisterKind::toks},   {u"\\newlength", RegisterKind::skip}};
  for (const auto& [name, kind] : kDeclarations) {
    // The copy is needed because a lambda cannot capture a structured binding before C++20.
    const RegisterKind k = kind;
    primitive(name, [k](MacroExpander& e, const TexToken& t) { return runNewRegister(e, t, k); });
  }
  for (const char16_t* name : {u"\\countdef", u"\\dimendef", u"\\skipdef", u"\\muskipdef",
                               u"\\toksdef", u"\\chardef", u"\\mathchardef"})
    primitive(name, runRegisterDef);
  primitive(u"\\setlength",
            [](MacroExpander& e, const TexToken& t) { return assignLength(e, t, false); });
  primitive(u"\\addtolength",
            [](MacroExpander& e, const TexToken& t) { return assignLength(e, t, true); });
  for (const char16_t* name :
       {u"\\settowidth", u"\\settoheight", u"\\settodepth", u"\\settototalheight"})
    primitive(name, runSetToSize);
  for (const char16_t* name :
       {u"\\catcode", u"\\mathcode", u"\\lccode", u"\\uccode", u"\\sfcode", u"\\delcode"})
    primitive(name, runCodeAssignment);
  // The operation goes with the primitive, so a name "\let" to it does the same.
  for (const char16_t* name : {u"\\advance", u"\\multiply", u"\\divide"}) {
    // Capturing the bare pointer is sound since it refers to a string literal, which outlives the
    // table.
    primitive(name, [name](MacroExpander& e, const TexToken& t) {
      TexToken command = t;
      command.text = name;
      runRegisterArithmetic(e, command, false);
      return TokenList{};
    });
  }
  // \stretch{2} becomes "0pt plus 2fill", which scanGlue reads as a stretch of 2 with order 2.
  table[u"\\stretch"] = initTextMacro(u"0pt plus #1fill", 1);
  table[u"\\@plus"] = initTextMacro(u"plus", 0);
  table[u"\\@minus"] = initTextMacro(u"minus", 0);
}

}  // namespace karvex
