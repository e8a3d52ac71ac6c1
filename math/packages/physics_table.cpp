// The physics table as a whole, its bracket builders and the delimiter commands.
#include <array>

#include "math/packages/physics_families.h"

namespace karvex {

namespace {

// The four flag entries take four consecutive argument slots, in the order in which
// selectedSizeCommand tests them. After a leading star they are arguments 1 to 4, so the first
// real argument is number 5; without a star, as in \qty, they are 0 to 3. Adding or removing a
// size shifts the argument indices used below.
const std::u16string kSizeSpec = u"t\\big t\\Big t\\bigg t\\Bigg";

// Single-argument brackets: "s" + sizes + "m".
MacroPtr bracketMacro(std::u16string open, std::u16string close) {
  // The delimiters are captured by value because the macro outlives this call.
  return makeSpecMacro(u"s " + kSizeSpec + u" m",
                       [open, close](MacroExpander&, const MacroArguments& a) {
                         return sizedDelimiters(argumentFlag(a, 0), selectedSizeCommand(a, 1), open,
                                                close, groupPieces(argumentGroup(a, 5)));
                       });
}

// Two-argument brackets around "A,B".
MacroPtr pairBracketMacro(std::u16string open, std::u16string close) {
  return makeSpecMacro(
      u"s " + kSizeSpec + u" m m", [open, close](MacroExpander&, const MacroArguments& a) {
        // The comma goes between arguments 5 and 6 before any delimiter is added, so \comm{A}{B}
        // puts the single content A,B inside one pair of brackets.
        Pieces content = groupPieces(argumentGroup(a, 5));
        content.push_back(tex(u","));
        append(content, argumentGroup(a, 6));
        return sizedDelimiters(argumentFlag(a, 0), selectedSizeCommand(a, 1), open, close, content);
      });
}

// The first group present, in the order braces, square brackets, parentheses, bars, gets the sized
// delimiters. The spec has already consumed the later groups, so each branch passes them to
// appendWrapped with their own delimiters; otherwise \qty{a}(b) would lose the (b).
Pieces quantity(const MacroArguments& a) {
  const SizeCommand size = selectedSizeCommand(a, 0);
  const auto& braced = argumentGroup(a, 4);
  const auto& bracket = argumentGroup(a, 5);
  const auto& paren = argumentGroup(a, 6);
  const auto& bar = argumentGroup(a, 7);
  Pieces out;
  if (braced) {
    out = sizedDelimiters(false, size, u"\\lbrace", u"\\rbrace", groupPieces(braced));
    appendWrapped(out, bracket, u"[", u"]");
    appendWrapped(out, paren, u"(", u")");
    appendWrapped(out, bar, u"|", u"|");
  } else if (bracket) {
    out = sizedDelimiters(false, size, u"\\lbrack", u"\\rbrack", groupPieces(bracket));
    appendWrapped(out, paren, u"(", u")");
    appendWrapped(out, bar, u"|", u"|");
  } else if (paren) {
    out = sizedDelimiters(false, size, u"(", u")", groupPieces(paren));
    appendWrapped(out, bar, u"|", u"|");
  } else if (bar) {
    out = sizedDelimiters(false, size, u"\\lvert", u"\\rvert", groupPieces(bar));
  } else {
    // With no group at all the command still prints an empty pair of parentheses.
    out.push_back(tex(u"()"));
  }
  return out;
}

// The evaluation bar after a group opened by x.
Pieces evaluationBar(bool star, std::u16string_view x, const std::optional<TokenGroup>& g) {
  Pieces out;
  // The starred form smashes the group so that its height does not stretch the bar, and the
  // \vphantom in front gives that height back to the line. The group is therefore written twice.
  if (star) {
    out.push_back(tex(u"\\vphantom{"));
    append(out, g);
    out.push_back(tex(u"}"));
    out.push_back(tex(u"\\left" + std::u16string(x)));
    out.push_back(tex(u"\\smash{"));
    append(out, g);
    out.push_back(tex(u"}"));
  } else {
    out.push_back(tex(u"\\left" + std::u16string(x)));
    append(out, g);
  }
  // This \vphantom stands inside the \left...\right pair, so the bar is at least as tall as an
  // integral sign even after a short group.
  out.push_back(tex(u"\\vphantom{\\int}\\right\\rvert"));
  return out;
}

// Groups have the same kind of priority as in quantity. A braced group opens with ".", the
// invisible delimiter, while the other two show the opener they were read with. The spec reads
// those up to a bar, so leftovers go back as [...| or (...|.
Pieces evaluated(const MacroArguments& a) {
  const bool star = argumentFlag(a, 0);
  const auto& braced = argumentGroup(a, 1);
  const auto& bracket = argumentGroup(a, 2);
  const auto& paren = argumentGroup(a, 3);
  Pieces out;
  if (braced) {
    out = evaluationBar(star, u".", braced);
    appendWrapped(out, bracket, u"[", u"|");
    appendWrapped(out, paren, u"(", u"|");
  } else if (bracket) {
    out = evaluationBar(star, u"[", bracket);
    appendWrapped(out, paren, u"(", u"|");
  } else if (paren) {
    out = evaluationBar(star, u"(", paren);
  } else {
    out.push_back(tex(u"\\mathopen{}\\mathclose{\\left.\\vphantom{\\int}\\right\\rvert}"));
  }
  return out;
}

OrderedMacroTable buildPhysicsTable() {
  OrderedMacroTable table;
  addPhysicsDelimiters(table);
  addPhysicsVectors(table);
  addPhysicsOperators(table);
  addPhysicsQuickText(table);
  addPhysicsDerivatives(table);
  addPhysicsBraKet(table);
  addPhysicsMatrices(table);
  // The text is itself made of commands such as \vb, \pdv and \ket, so it depends on them being
  // defined where \homework is used.
  table.addText(u"\\homework",
                u"\\div{\\vb{E}}=\\frac{\\rho}{\\epsilon_0} \\qc \\div{\\vb{B}}=0 \\qc "
                u"\\curl{\\vb{E}}=-\\pdv{\\vb{B}}{t}\\qc \\curl{\\vb{B}}=\\mu_0\\vb{J}+"
                u"\\frac{1}{c^2}\\pdv{\\vb{E}}{t}\\qc H\\ket{\\Psi}=i\\hbar\\pdv{}{t}\\ket{\\Psi}, "
                u"\\qq{all else follows.}");
  return table;
}

}  // namespace

// The index is that of the first size flag: 1 after a star, 0 without one. If several flags are
// set, the smallest size wins. The name comes back without the l or r suffix, which the callers
// add, and nullopt makes them use \left and \right.
SizeCommand selectedSizeCommand(const MacroArguments& args, std::size_t index) {
  static const std::array<const char16_t*, 4> sizes = {u"\\big", u"\\Big", u"\\bigg", u"\\Bigg"};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (argumentFlag(args, index + k))
      return std::u16string(sizes[k]);
  }
  return std::nullopt;
}

// A star takes precedence over an explicit size. The opening brace after the left delimiter is
// closed in the piece that follows the content, so these pushes belong together in each branch.
Pieces sizedDelimiters(bool star, const SizeCommand& size, std::u16string_view open,
                       std::u16string_view close, const Pieces& content) {
  const std::u16string o(open);
  const std::u16string c(close);
  Pieces out;
  if (star) {
    // \smash keeps tall content from stretching the delimiters, and the \vphantom after the right
    // one restores the lost height for the surrounding line. The content appears twice in the
    // output.
    out.push_back(tex(u"\\left" + o + u"\\smash{"));
    append(out, content);
    out.push_back(tex(u"}\\right" + c + u"\\vphantom{"));
    append(out, content);
    out.push_back(tex(u"}"));
  } else if (!size) {
    out.push_back(tex(u"\\left" + o + u"{"));
    append(out, content);
    out.push_back(tex(u"}\\right" + c));
  } else {
    // With size \big and parentheses this gives \bigl({ before the content and }\bigr) after it.
    out.push_back(tex(*size + u"l" + o + u"{"));
    append(out, content);
    out.push_back(tex(u"}" + *size + u"r" + c));
  }
  return out;
}

// TeX puts a thin space between an operator and a \left...\right group. The empty \mathopen{}
// followed by \mathclose{...} suppresses it, so the delimiter sits close to op.
Pieces operatorWithDelimiters(bool star, const SizeCommand& size, std::u16string_view open,
                              std::u16string_view close, std::u16string_view op,
                              const Pieces& content) {
  const std::u16string o(open);
  const std::u16string c(close);
  Pieces out{tex(op)};
  if (star) {
    out.push_back(tex(u"\\mathopen{}\\mathclose{\\left" + o + u"\\smash{"));
    append(out, content);
    out.push_back(tex(u"}\\right" + c + u"}\\vphantom{"));
    append(out, content);
    out.push_back(tex(u"}"));
  } else if (!size) {
    out.push_back(tex(u"\\mathopen{}\\mathclose{\\left" + o + u"{"));
    append(out, content);
    out.push_back(tex(u"}\\right" + c + u"}"));
  } else {
    out.push_back(tex(u"\\mathopen{}\\mathclose{" + *size + u"l" + o + u"{"));
    append(out, content);
    out.push_back(tex(u"}}" + *size + u"r" + c));
  }
  return out;
}

Pieces autoSizedParens(const Pieces& content) {
  Pieces out{tex(u"\\mathopen{}\\mathclose{\\left(")};
  append(out, content);
  out.push_back(tex(u"\\right)}"));
  return out;
}

void addPhysicsDelimiters(OrderedMacroTable& table) {
  table.addText(u"\\varE", u"\\mathcal{E}");
  table.addText(u"\\ordersymbol", u"\\mathcal{O}");
  // The order of the spec fixes the indices in quantity: sizes 0 to 3, then braces 4, square
  // brackets 5, parentheses 6 and bars 7.
  table.alias({u"\\quantity", u"\\qty"},
              makeSpecMacro(kSizeSpec + u" g o d() d||",
                            [](MacroExpander&, const MacroArguments& a) { return quantity(a); }));
  table.add(u"\\pqty", bracketMacro(u"(", u")"));
  table.add(u"\\bqty", bracketMacro(u"\\lbrack", u"\\rbrack"));
  table.add(u"\\Bqty", bracketMacro(u"\\lbrace", u"\\rbrace"));
  table.alias({u"\\vqty", u"\\absolutevalue", u"\\abs"}, bracketMacro(u"\\lvert", u"\\rvert"));
  table.add(u"\\norm", bracketMacro(u"\\lVert", u"\\rVert"));
  table.add(u"\\order",
            makeSpecMacro(u"s " + kSizeSpec + u" m", [](MacroExpander&, const MacroArguments& a) {
              return operatorWithDelimiters(argumentFlag(a, 0), selectedSizeCommand(a, 1), u"(",
                                            u")", u"\\mathcal{O}",
                                            groupPieces(argumentGroup(a, 5)));
            }));
  table.add(u"\\braces", makeSpecMacro(u"s " + kSizeSpec + u" m m m", [](MacroExpander&,
                                                                         const MacroArguments& a) {
              // \braces takes its delimiters from arguments 5 and 6. They are turned back into
              // source text because sizedDelimiters glues them straight onto \left or the sized
              // command; an absent group gives an empty string.
              const auto textOf = [&](std::size_t i) {
                const auto& g = argumentGroup(a, i);
                return g ? argumentText(g->tokens) : std::u16string();
              };
              return sizedDelimiters(argumentFlag(a, 0), selectedSizeCommand(a, 1), textOf(5),
                                     textOf(6), groupPieces(argumentGroup(a, 7)));
            }));
  table.alias({u"\\evaluated", u"\\eval"},
              makeSpecMacro(u"s g d[| d(|",
                            [](MacroExpander&, const MacroArguments& a) { return evaluated(a); }));
  // The Poisson bracket and the anticommutator print the same {A,B}, so their names share one
  // macro object.
  const MacroPtr braces = pairBracketMacro(u"\\lbrace", u"\\rbrace");
  table.alias({u"\\poissonbracket", u"\\pb"}, braces);
  table.alias({u"\\commutator", u"\\comm"}, pairBracketMacro(u"\\lbrack", u"\\rbrack"));
  table.alias({u"\\anticommutator", u"\\acommutator", u"\\acomm"}, braces);
}

const OrderedMacroTable& physicsMacroTable() {
  // The table is built on the first call and shared by reference afterwards.
  static const OrderedMacroTable table = buildPhysicsTable();
  return table;
}

const MacroTablePtr& physicsMacros(const PhysicsOptions& /*options*/) {
  // Registration happens once, and later calls get the same table whatever options they pass.
  static const MacroTablePtr table = registerPackageMacros(physicsMacroTable().map);
  return table;
}

}  // namespace karvex
