// Physics vectors, vector operators, named operators and function names, quick text,
// differentials and derivatives.
#include <algorithm>
#include <memory>
#include <utility>

#include "math/packages/physics_families.h"

namespace karvex {

namespace {

// N' = "^{" N "}" when the power or order is present.
void appendPower(Pieces& out, const std::optional<TokenGroup>& power) {
  // Lets callers pass an optional argument straight through: an absent power leaves no empty
  // superscript behind.
  if (!power)
    return;
  out.push_back(tex(u"^{"));
  out.emplace_back(*power);
  out.push_back(tex(u"}"));
}

// Both openings must leave the same number of braces open, since one close string serves them.
// "\va" opens two in either form and closes with "}}".
MacroPtr vectorMacro(std::u16string plainOpen, std::u16string starOpen, std::u16string close) {
  return makeSpecMacro(u"s m", [=](MacroExpander&, const MacroArguments& a) {
    Pieces out{tex(argumentFlag(a, 0) ? starOpen : plainOpen)};
    append(out, argumentGroup(a, 1));
    out.push_back(tex(close));
    return out;
  });
}

// "g o d()" operators: a braced operand follows directly; brackets and parentheses go
// between delimiters, sized automatically when wrapped.
MacroPtr vectorOperatorMacro(std::u16string op, bool wrapped) {
  return makeSpecMacro(u"g o d()", [op, wrapped](MacroExpander&, const MacroArguments& a) {
    const auto& braced = argumentGroup(a, 0);
    const auto& bracket = argumentGroup(a, 1);
    const auto& paren = argumentGroup(a, 2);
    Pieces out;
    // A braced operand is placed after the operator with no delimiters drawn. Brackets or
    // parentheses behind it are not operands then and go back as text.
    if (braced) {
      out.push_back(tex(op));
      out.emplace_back(*braced);
      appendWrapped(out, bracket, u"[", u"]");
      appendWrapped(out, paren, u"(", u")");
    } else if (!bracket && !paren) {
      out.push_back(tex(op));
    } else {
      // The first of bracket and parenthesis between delimiters; a parenthesis after a
      // bracket is given back.
      const bool square = bracket.has_value();
      // One of the two is present here, because the branch above has handled the case where both
      // are missing.
      const TokenGroup& inner = square ? *bracket : *paren;
      if (wrapped) {
        out = operatorWithDelimiters(false, std::nullopt, square ? u"\\lbrack" : u"\\lparen",
                                     square ? u"\\rbrack" : u"\\rparen", op, {Piece(inner)});
      } else {
        // Writes the delimiters directly, so "\div(A)" gives
        // "\boldsymbol{\nabla}\vdot\left(A\right)".
        out = {tex(op), tex(square ? u"\\left[" : u"\\left("), Piece(inner),
               tex(square ? u"\\right]" : u"\\right)")};
      }
      // Only a bracket can leave a parenthesis over; when the parenthesis was the operand itself,
      // it must not be written twice.
      if (square)
        appendWrapped(out, paren, u"(", u")");
    }
    return out;
  });
}

// The first of braces, brackets and parentheses becomes the operand and keeps its own kind of
// delimiter, so braces are drawn, unlike in vectorOperatorMacro. Later arguments were consumed by
// the spec and are put back as text.
Pieces namedOperator(const std::u16string& op, const MacroArguments& a) {
  const auto& braced = argumentGroup(a, 0);
  const auto& bracket = argumentGroup(a, 1);
  const auto& paren = argumentGroup(a, 2);
  Pieces out;
  if (braced) {
    out = operatorWithDelimiters(false, std::nullopt, u"\\lbrace", u"\\rbrace", op,
                                 groupPieces(braced));
    appendWrapped(out, bracket, u"[", u"]");
    appendWrapped(out, paren, u"(", u")");
  } else if (bracket) {
    out = operatorWithDelimiters(false, std::nullopt, u"\\lbrack", u"\\rbrack", op,
                                 groupPieces(bracket));
    appendWrapped(out, paren, u"(", u")");
  } else if (paren) {
    out = operatorWithDelimiters(false, std::nullopt, u"\\lparen", u"\\rparen", op,
                                 groupPieces(paren));
  } else {
    out.push_back(tex(op));
  }
  return out;
}

Pieces shortFunction(const std::u16string& op, const MacroArguments& a) {
  const auto& power = argumentGroup(a, 0);
  const auto& paren = argumentGroup(a, 1);
  Pieces out{tex(op)};
  // The bracket is a power only when a parenthesis follows. "\sin[2](x)" puts the 2 above the
  // operator name, but "\sin[2]" alone shows "[2]" after it, since the bracket may be plain
  // content.
  if (paren) {
    appendPower(out, power);
    append(out, autoSizedParens(groupPieces(paren)));
  } else {
    appendWrapped(out, power, u"[", u"]");
  }
  return out;
}

// namedOperator and shortFunction read arguments by index, so each spec must keep its item order.
// The direct commands and the naming macros share these strings and so parse alike.
const std::u16string kNamedOperatorSpec = u"g o d()";
const std::u16string kShortFunctionSpec = u"o d()";

// "\opbraces" and "\trigbraces": the first argument names the operator, then a macro of
// the given spec is made for it and run at once on the input that follows.
MacroPtr operatorNamingMacro(const std::u16string& spec,
                             Pieces (*expand)(const std::u16string& op,
                                              const MacroArguments& args)) {
  // The spec is compiled once, when the macro is made, and every call shares the same item list.
  auto items = std::make_shared<const std::vector<SpecItem>>(compileArgumentSpec(spec));
  return std::make_shared<PrimitiveMacro>(
      [items, expand](MacroExpander& expander, const TexToken& command) {
        TokenGroup name = expander.readMacroArgument();
        // The input ended inside the name, so there is no operator to run. What was read is
        // returned as the result.
        if (name.unterminated)
          return piecesToTokens(command, name.end, {Piece(std::move(name))});
        const std::u16string op = argumentText(name.tokens);
        TexToken call = command;
        // The call now spans the name as well as the command, so positions derived from it cover
        // "\opbraces{...}" as a whole. The max keeps the span from shrinking.
        call.span.end = std::max(call.span.end, name.end);
        // The callback holds op by reference, so it may be used only while this call runs.
        // Arguments are read from the input after the name: "\opbraces{F}(x)" goes to
        // namedOperator with "F" as the operator.
        return runSpecMacro(
            expander, call, *items,
            [&op, expand](MacroExpander&, const MacroArguments& a) { return expand(op, a); });
      });
}

// "\qif" gives "\quad\text{if}\quad"; the star drops only the leading space, for use at the start
// of a line or cell.
MacroPtr quickTextMacro(std::u16string word) {
  return makeSpecMacro(u"s", [word](MacroExpander&, const MacroArguments& a) {
    Pieces out;
    if (!argumentFlag(a, 0))
      out.push_back(tex(u"\\quad"));
    out.push_back(tex(u"\\text{" + word + u"}\\quad"));
    return out;
  });
}

MacroPtr differentialMacro(std::u16string symbol) {
  return makeSpecMacro(u"o g d()", [symbol](MacroExpander&, const MacroArguments& a) {
    const auto& power = argumentGroup(a, 0);
    const auto& braced = argumentGroup(a, 1);
    const auto& paren = argumentGroup(a, 2);
    // The symbol and its power are built once, because all three forms below begin with them.
    Pieces d{tex(symbol)};
    appendPower(d, power);
    Pieces out;
    if (braced) {
      // "\mathinner" gives the differential its own spacing, which sets it off from the integrand
      // before it. "\dd[3]{x}" becomes "\mathinner{\mathrm{d}^{3}x}".
      out.push_back(tex(u"\\mathinner{"));
      append(out, d);
      out.emplace_back(*braced);
      out.push_back(tex(u"}"));
      appendWrapped(out, paren, u"(", u")");
    } else if (paren) {
      out.push_back(tex(u"\\mathinner{"));
      append(out, d);
      append(out, autoSizedParens(groupPieces(paren)));
      out.push_back(tex(u"}"));
    } else {
      // With no operand the symbol is only braced, which makes it an ordinary atom without that
      // extra space.
      out.push_back(tex(u"{"));
      append(out, d);
      out.push_back(tex(u"}"));
    }
    return out;
  });
}

// Both commands take a numerator and a denominator group, so callers write the same "{...}{...}"
// after either. The star selects the one-line form with a slash.
std::u16string fractionCommand(const MacroArguments& a) {
  return argumentFlag(a, 0) ? u"\\flatfrac" : u"\\frac";
}

MacroPtr derivativeMacro(std::u16string symbol) {
  return makeSpecMacro(u"s o m g d()", [symbol](MacroExpander&, const MacroArguments& a) {
    const auto& order = argumentGroup(a, 1);
    const auto& first = argumentGroup(a, 2);
    const auto& second = argumentGroup(a, 3);
    const auto& paren = argumentGroup(a, 4);
    Pieces out{tex(fractionCommand(a)), tex(u"{"), tex(symbol)};
    // Two groups are function and variable, and the order goes after the symbol above but after
    // the variable below: "\dv[2]{f}{x}" gives "\frac{\mathrm{d}^{2}f}{\mathrm{d}x^{2}}".
    if (second) {
      appendPower(out, order);
      append(out, first);
      out.push_back(tex(u"}{"));
      out.push_back(tex(symbol));
      out.emplace_back(*second);
      appendPower(out, order);
      out.push_back(tex(u"}"));
    } else {
      // A single group is the variable, not the function, so "\dv{x}" leaves the numerator with
      // just the symbol.
      appendPower(out, order);
      out.push_back(tex(u"}{"));
      out.push_back(tex(symbol));
      append(out, first);
      appendPower(out, order);
      out.push_back(tex(u"}"));
      // The operand follows the finished fraction, outside its braces, as in "\dv{x}(f)".
      if (paren)
        append(out, autoSizedParens(groupPieces(paren)));
    }
    return out;
  });
}

// The meaning of the first group depends on how many follow it: it is the function when a variable
// comes after it, and the variable itself when it stands alone. The indices belong to the spec "s
// o m g g d()".
Pieces partialDerivative(const MacroArguments& a) {
  const auto& order = argumentGroup(a, 1);
  const auto& function = argumentGroup(a, 2);
  const auto& first = argumentGroup(a, 3);
  const auto& second = argumentGroup(a, 4);
  const auto& paren = argumentGroup(a, 5);
  Pieces out{tex(fractionCommand(a)), tex(u"{"), tex(u"\\partial ")};
  if (first && second) {
    // Two variables make a mixed second derivative, so the power is fixed at 2, one for each
    // variable: "\pdv{f}{x}{y}" has "\partial x\partial y" below the line.
    out.push_back(tex(u"^2"));
    append(out, function);
    out.push_back(tex(u"}{"));
    out.push_back(tex(u"\\partial "));
    out.emplace_back(*first);
    out.push_back(tex(u"\\partial "));
    out.emplace_back(*second);
    out.push_back(tex(u"}"));
  } else if (first) {
    appendPower(out, order);
    append(out, function);
    out.push_back(tex(u"}{"));
    out.push_back(tex(u"\\partial "));
    out.emplace_back(*first);
    appendPower(out, order);
    out.push_back(tex(u"}"));
  } else {
    appendPower(out, order);
    out.push_back(tex(u"}{"));
    out.push_back(tex(u"\\partial "));
    // Here the local called function holds the variable, because it was the only group given; it
    // therefore goes into the denominator.
    append(out, function);
    appendPower(out, order);
    out.push_back(tex(u"}"));
    if (paren)
      append(out, autoSizedParens(groupPieces(paren)));
  }
  return out;
}

}  // namespace

// The operator texts use "\vdot" and "\cross", which are entries of this same table, so changing
// those symbols also changes "\div" and "\curl".
void addPhysicsVectors(OrderedMacroTable& table) {
  table.alias({u"\\vectorbold", u"\\vb"}, vectorMacro(u"\\mathbf{", u"\\boldsymbol{", u"}"));
  table.alias({u"\\vectorarrow", u"\\va"},
              vectorMacro(u"\\vec{\\mathbf{", u"\\vec{\\boldsymbol{", u"}}"));
  table.alias({u"\\vectorunit", u"\\vu"},
              vectorMacro(u"\\mathbf{\\hat{", u"\\boldsymbol{\\hat{", u"}}"));
  table.addText(u"\\vnabla", u"\\boldsymbol{\\nabla}");
  table.alias({u"\\dotproduct", u"\\vdot"}, initTextMacro(u"\\mathbin{\\boldsymbol{\\cdot}}"));
  table.alias({u"\\crossproduct", u"\\cross", u"\\cp"},
              initTextMacro(u"\\mathbin{\\boldsymbol{\\times}}"));
  table.alias({u"\\gradient", u"\\grad"}, vectorOperatorMacro(u"\\boldsymbol{\\nabla}", true));
  table.alias({u"\\divergence", u"\\div"},
              vectorOperatorMacro(u"\\boldsymbol{\\nabla}\\vdot", false));
  // "\div" is taken by the divergence, so the division sign it stands for in plain TeX needs a
  // name of its own.
  table.addText(u"\\divisionsymbol", u"\\mathbin{\u00F7}");
  table.add(u"\\curl", vectorOperatorMacro(u"\\boldsymbol{\\nabla}\\cross", false));
  table.add(u"\\laplacian", vectorOperatorMacro(u"\\nabla^2", true));
}

void addPhysicsOperators(OrderedMacroTable& table) {
  table.addText(u"\\trace", u"\\operatorname{tr}");
  table.addText(u"\\Trace", u"\\operatorname{Tr}");
  table.addText(u"\\rank", u"\\operatorname{rank}");
  table.addText(u"\\erf", u"\\operatorname{erf}");
  table.addText(u"\\Residue", u"\\operatorname{Res}");
  // Makes a macro with one optional braced operand. The operand is wrapped in "\mathord" and no
  // delimiters are drawn, in contrast to the part helper below.
  const auto principal = [](std::u16string symbol) {
    return makeSpecMacro(u"g", [symbol](MacroExpander&, const MacroArguments& a) {
      Pieces out{tex(symbol)};
      if (const auto& braced = argumentGroup(a, 0)) {
        out.push_back(tex(u"\\mathord{"));
        out.emplace_back(*braced);
        out.push_back(tex(u"}"));
      }
      return out;
    });
  };
  table.alias({u"\\principalvalue", u"\\pv"}, principal(u"\\mathcal{P}"));
  table.add(u"\\PV", principal(u"\\mathrm{P.V.}"));
  // These two give the Fraktur letters, since "\Re" and "\Im" below print upright operator names
  // instead.
  table.addText(u"\\real", u"\\mathord{\u211C}");
  table.addText(u"\\imaginary", u"\\mathord{\u2111}");
  const auto part = [](std::u16string op) {
    return makeSpecMacro(u"g", [op](MacroExpander&, const MacroArguments& a) {
      // Braces after "\Re" are drawn around the operand; with no group the name stands alone and
      // takes nothing from the input.
      if (const auto& braced = argumentGroup(a, 0))
        return operatorWithDelimiters(false, std::nullopt, u"\\lbrace", u"\\rbrace", op,
                                      groupPieces(braced));
      return Pieces{tex(op)};
    });
  };
  table.add(u"\\Re", part(u"\\operatorname{Re}"));
  table.add(u"\\Im", part(u"\\operatorname{Im}"));
  table.add(u"\\opbraces", operatorNamingMacro(kNamedOperatorSpec, namedOperator));
  table.add(u"\\trigbraces", operatorNamingMacro(kShortFunctionSpec, shortFunction));

  // The long names are fixed text and read no arguments, so "\sine[2](x)" leaves the bracket and
  // parenthesis to the surrounding formula, while "\sin" interprets them.
  static const std::pair<const char16_t*, const char16_t*> longNames[] = {
      {u"sine", u"sin"},           {u"cosine", u"cos"},       {u"tangent", u"tan"},
      {u"cosecant", u"csc"},       {u"secant", u"sec"},       {u"cotangent", u"cot"},
      {u"arcsine", u"arcsin"},     {u"arccosine", u"arccos"}, {u"arctangent", u"arctan"},
      {u"arccosecant", u"arccsc"}, {u"arcsecant", u"arcsec"}, {u"arccotangent", u"arccot"},
      {u"asine", u"asin"},         {u"acosine", u"acos"},     {u"atangent", u"atan"},
      {u"acosecant", u"acsc"},     {u"asecant", u"asec"},     {u"acotangent", u"acot"},
      {u"hypsine", u"sinh"},       {u"hypcosine", u"cosh"},   {u"hyptangent", u"tanh"},
      {u"hypcosecant", u"csch"},   {u"hypsecant", u"sech"},   {u"hypcotangent", u"coth"},
      {u"exponential", u"exp"},    {u"logarithm", u"log"},    {u"naturallogarithm", u"ln"},
  };
  for (const auto& [longName, shortName] : longNames) {
    table.addText(u"\\" + std::u16string(longName),
                  u"\\operatorname{" + std::u16string(shortName) + u"}");
  }
  // The starred operator name lets a subscript be set underneath in display style.
  table.addText(u"\\determinant", u"\\operatorname*{det}");
  table.addText(u"\\Probability", u"\\operatorname*{Pr}");

  // "\exp" is not in this list because it also accepts a braced operand; it is added with the
  // named operators below.
  static const char16_t* const shortNames[] = {
      u"sin",    u"cos",    u"tan",    u"csc",  u"sec",  u"cot",  u"arcsin", u"arccos", u"arctan",
      u"arccsc", u"arcsec", u"arccot", u"asin", u"acos", u"atan", u"acsc",   u"asec",   u"acot",
      u"sinh",   u"cosh",   u"tanh",   u"csch", u"sech", u"coth", u"log",    u"ln"};
  for (const char16_t* word : shortNames) {
    // The operator text is copied into the macro, since this string ends with the loop pass while
    // the macro lives on in the table.
    const std::u16string op = u"\\operatorname{" + std::u16string(word) + u"}";
    table.add(u"\\" + std::u16string(word),
              makeSpecMacro(kShortFunctionSpec, [op](MacroExpander&, const MacroArguments& a) {
                return shortFunction(op, a);
              }));
  }

  // Unlike the word lists above, these names carry their backslash already and are added without a
  // prefix.
  static const std::pair<const char16_t*, const char16_t*> namedOperators[] = {
      {u"\\exp", u"\\operatorname{exp}"}, {u"\\det", u"\\operatorname*{det}"},
      {u"\\Pr", u"\\operatorname*{Pr}"},  {u"\\tr", u"\\operatorname{tr}"},
      {u"\\Tr", u"\\operatorname{Tr}"},   {u"\\Res", u"\\operatorname{Res}"},
  };
  for (const auto& [name, opText] : namedOperators) {
    const std::u16string op(opText);
    table.add(name,
              makeSpecMacro(kNamedOperatorSpec, [op](MacroExpander&, const MacroArguments& a) {
                return namedOperator(op, a);
              }));
  }
}

void addPhysicsQuickText(OrderedMacroTable& table) {
  table.alias({u"\\qqtext", u"\\qq"},
              makeSpecMacro(u"s m", [](MacroExpander&, const MacroArguments& a) {
                Pieces out;
                // Follows the star rule of quickTextMacro, but the words come from the argument,
                // so they are inserted as a token group and not as fixed text.
                if (!argumentFlag(a, 0))
                  out.push_back(tex(u"\\quad"));
                out.push_back(tex(u"\\text{"));
                append(out, argumentGroup(a, 1));
                out.push_back(tex(u"}\\quad"));
                return out;
              }));
  table.alias({u"\\qcomma", u"\\qc"}, initTextMacro(u",\\quad"));
  static const char16_t* const words[] = {u"if",    u"then",  u"else",   u"otherwise", u"unless",
                                          u"given", u"using", u"assume", u"since",     u"let",
                                          u"for",   u"all",   u"even",   u"odd",       u"integer",
                                          u"and",   u"or",    u"as",     u"in"};
  // Each word becomes a command with a "q" in front, such as "\qif" or "\qotherwise".
  for (const char16_t* word : words)
    table.add(u"\\q" + std::u16string(word), quickTextMacro(word));
  // Stands outside the loop because its name cannot be formed from the text it prints.
  table.add(u"\\qcc", quickTextMacro(u"c.c."));
}

// The differential and derivative builders are each used twice and differ only in the symbol, so a
// change to "\dd" or "\dv" reaches "\var" or "\fdv" as well. Only the partial derivative has its
// own expansion.
void addPhysicsDerivatives(OrderedMacroTable& table) {
  table.addText(u"\\diffd", u"\\mathrm{d}");
  table.alias({u"\\differential", u"\\dd"}, differentialMacro(u"\\mathrm{d}"));
  table.alias({u"\\derivative", u"\\dv"}, derivativeMacro(u"\\mathrm{d}"));
  table.alias({u"\\partialderivative", u"\\pderivative", u"\\pdv"},
              makeSpecMacro(u"s o m g g d()", [](MacroExpander&, const MacroArguments& a) {
                return partialDerivative(a);
              }));
  table.alias({u"\\variation", u"\\var"}, differentialMacro(u"\\delta"));
  table.alias({u"\\functionalderivative", u"\\fderivative", u"\\fdv"}, derivativeMacro(u"\\delta"));
  // The dots after "\left" and "\right" are invisible delimiters. They are needed because
  // "\middle" is allowed only between such a pair, and they let the slash grow with the taller
  // side.
  table.add(u"\\flatfrac", initTextMacro(u"\\left.#1\\middle/#2\\right.", 2));
}

}  // namespace karvex
