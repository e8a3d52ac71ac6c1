// The argument-spec entries of the extra commands: nice and slanted fractions, commath
// derivatives, cramped laps, the sized bar, nuclides and tensors, boxes of a given width,
// aligned boxes, struts and the display helpers.
#include <array>
#include <charconv>
#include <cstdio>

#include "math/front/plain_numbers.h"
#include "math/packages/extra_commands.h"
#include "math/packages/sized_delimiters.h"
#include "math/parser/length_text.h"

namespace karvex {

namespace {

// Copies the view into its own string before making the piece, so callers can pass temporaries
// such as a literal joined to a symbol.
Piece tex(std::u16string_view s) {
  return Piece(std::u16string(s));
}

// Falls back to one shared empty group when the argument is absent, so builders can append the
// result without testing it first.
const TokenGroup& mandatory(const MacroArguments& a, std::size_t index) {
  static const TokenGroup empty;
  const std::optional<TokenGroup>& g = argumentGroup(a, index);
  return g ? *g : empty;
}

// An absent argument and a blank one both give an empty string; a caller that needs a default has
// to test the group itself, as moveEqLeftPieces does.
std::u16string textOf(const std::optional<TokenGroup>& group) {
  return group ? trimWhite(argumentText(group->tokens)) : std::u16string();
}

// The text must be exactly one UTF-16 unit, so an escaped brace spelled with its backslash does
// not count as a grouping brace.
bool isChar(const TexToken& t, char16_t c) {
  return t.kind == TokenKind::character && t.text.size() == 1 && t.text[0] == c;
}

// "{", group, "}" when the group holds tokens.
void appendOrder(Pieces& out, const std::optional<TokenGroup>& group, std::u16string_view open) {
  // An order given as {} is dropped like an absent one, which avoids printing an empty
  // superscript.
  if (!group || group->tokens.empty())
    return;
  out.push_back(tex(open));
  out.emplace_back(*group);
  out.push_back(tex(u"}"));
}

// Adapts a builder that needs no expander. The parameter is a plain function pointer, so a lambda
// passed here must not capture.
MacroPtr spec(std::u16string_view s, Pieces (*build)(const MacroArguments&)) {
  return makeSpecMacro(s, [build](MacroExpander&, const MacroArguments& a) { return build(a); });
}

// Simple commath derivatives: symbol S, style W.
MacroPtr simpleDerivative(std::u16string symbol, std::u16string style) {
  // Argument 0 is the order, 1 the function and 2 the variable: \pd[2]{f}{x} becomes
  // \frac{\partial ^{2}f}{\partial x^{2}}.
  return makeSpecMacro(u"o m m", [symbol, style](MacroExpander&, const MacroArguments& a) {
    const std::optional<TokenGroup>& order = argumentGroup(a, 0);
    Pieces out;
    // The extra brace confines the style switch to this derivative; the matching brace at the end
    // depends on the same test.
    if (!style.empty())
      out.push_back(tex(u"{" + style));
    out.push_back(tex(u"\\frac{" + symbol));
    appendWrapped(out, order, u"^{", u"}");
    out.emplace_back(mandatory(a, 1));
    out.push_back(tex(u"}{" + symbol));
    out.emplace_back(mandatory(a, 2));
    // In the denominator the order follows the variable, while in the numerator it follows the
    // symbol.
    appendWrapped(out, order, u"^{", u"}");
    out.push_back(tex(u"}"));
    if (!style.empty())
      out.push_back(tex(u"}"));
    return out;
  });
}

// Mixed partial derivatives with a total order and two variables with their orders.
MacroPtr mixedDerivative(std::u16string fraction, bool inner) {
  // Arguments run function, total order, then each variable with its order. \md{f}{3}{x}{2}{y}{1}
  // gives \partial^{3} f over \partial x^{2}\partial y^{1}; the total is taken as written and not
  // summed from the parts.
  return makeSpecMacro(u"m m m m m m", [fraction, inner](MacroExpander&, const MacroArguments& a) {
    Pieces out;
    // \mathinner gives the whole fraction the spacing of an inner atom; its closing brace is added
    // under the same flag.
    if (inner)
      out.push_back(tex(u"\\mathinner{"));
    out.push_back(tex(fraction + u"{\\partial"));
    appendOrder(out, argumentGroup(a, 1), u"^{");
    out.push_back(tex(u" "));
    out.emplace_back(mandatory(a, 0));
    out.push_back(tex(u"}{\\partial "));
    out.emplace_back(mandatory(a, 2));
    appendOrder(out, argumentGroup(a, 3), u"^{");
    out.push_back(tex(u"\\partial "));
    out.emplace_back(mandatory(a, 4));
    appendOrder(out, argumentGroup(a, 5), u"^{");
    out.push_back(tex(u"}"));
    if (inner)
      out.push_back(tex(u"}"));
    return out;
  });
}

MacroPtr crampedLap(std::u16string lap) {
  return makeSpecMacro(u"o m", [lap](MacroExpander&, const MacroArguments& a) {
    // The optional style is handed to \cramped rather than to the lap, as in
    // \mathclap{\cramped[\scriptstyle]{x}}.
    Pieces out{tex(lap + u"{\\cramped")};
    appendWrapped(out, argumentGroup(a, 0), u"[", u"]");
    out.push_back(tex(u"{"));
    out.emplace_back(mandatory(a, 1));
    out.push_back(tex(u"}}"));
    return out;
  });
}

Pieces unitfracPieces(const MacroArguments& a) {
  Pieces out;
  appendWrapped(out, argumentGroup(a, 0), u"", u"\\,");
  out.push_back(tex(u"\\nicefrac{\\mathrm{"));
  out.emplace_back(mandatory(a, 1));
  out.push_back(tex(u"}}{\\mathrm{"));
  out.emplace_back(mandatory(a, 2));
  out.push_back(tex(u"}}"));
  return out;
}

// \difsfrac{1}{2} becomes {}^{1}/{}_{2}; the empty groups give both scripts a base of their own.
// The optional argument is read by the spec but has no effect.
Pieces difsfracPieces(const MacroArguments& a) {
  Pieces out{tex(u"{}^{")};
  out.emplace_back(mandatory(a, 1));
  out.push_back(tex(u"}/{}_{"));
  out.emplace_back(mandatory(a, 2));
  out.push_back(tex(u"}"));
  return out;
}

Pieces columncolorPieces(const MacroArguments& a) {
  // The model and colour are passed on to \cellcolor. The two trailing optional arguments of the
  // spec are consumed without being used, so they do not show up as cell text.
  Pieces out{tex(u"\\cellcolor")};
  appendWrapped(out, argumentGroup(a, 0), u"[", u"]");
  out.push_back(tex(u"{"));
  out.emplace_back(mandatory(a, 1));
  out.push_back(tex(u"}"));
  return out;
}

// A size of -1 (automatic elsewhere) has no meaning for a lone bar and counts as none.
Pieces sVertPieces(const MacroArguments& a) {
  const std::optional<std::u16string> size = sizeCommandFor(argumentGroup(a, 0), 0);
  if (!size || size->empty())
    return {tex(u"\\mathinner{\\rvert}")};
  // The added r turns a size command into its closing form, for example \big into \bigr.
  return {tex(u"\\mathinner{" + *size + u"r\\rvert}")};
}

Pieces nuclidePieces(const MacroArguments& a) {
  // \prescript takes three arguments, so the braces are written even when a number is absent.
  // \nuclide[14][6]{C} becomes \prescript{14}{6}{\mathrm{C}}.
  Pieces out{tex(u"\\prescript{")};
  if (argumentGroup(a, 0))
    out.emplace_back(*argumentGroup(a, 0));
  out.push_back(tex(u"}{"));
  if (argumentGroup(a, 1))
    out.emplace_back(*argumentGroup(a, 1));
  out.push_back(tex(u"}{\\mathrm{"));
  out.emplace_back(mandatory(a, 2));
  out.push_back(tex(u"}}"));
  return out;
}

Pieces tensorPieces(const MacroArguments& a) {
  const std::optional<TokenGroup>& pre = argumentGroup(a, 1);
  Pieces out;
  // With the star the indices are passed through as written, so an upper and a lower one may stack
  // at the same position.
  if (argumentFlag(a, 0)) {
    if (pre) {
      // The empty group is the base of the leading scripts; without it they would attach to
      // whatever precedes the tensor.
      out.push_back(tex(u"{}"));
      out.emplace_back(*pre);
    }
    out.emplace_back(mandatory(a, 2));
    out.emplace_back(mandatory(a, 3));
    return out;
  }
  if (pre) {
    const Pieces staggered = staggerScripts(pre->tokens);
    out.insert(out.end(), staggered.begin(), staggered.end());
  }
  out.push_back(tex(u"{"));
  out.emplace_back(mandatory(a, 2));
  out.push_back(tex(u"}"));
  // Without the star, \tensor{T}{^a_b} becomes {T}{}^{a}{}_{b}, which sets b to the right of a.
  const Pieces indices = staggerScripts(mandatory(a, 3).tokens);
  out.insert(out.end(), indices.begin(), indices.end());
  return out;
}

Pieces indicesPieces(const MacroArguments& a) {
  // The star keeps the scripts as written; otherwise they are staggered as in \tensor.
  if (argumentFlag(a, 0))
    return {mandatory(a, 1)};
  return staggerScripts(mandatory(a, 1).tokens);
}

Pieces moveEqLeftPieces(const MacroArguments& a) {
  const std::optional<TokenGroup>& width = argumentGroup(a, 0);
  const std::u16string n = width ? textOf(width) : std::u16string(u"2");
  // The alignment point lands n em to the right of the line's start, and the negative kern then
  // moves back by the same amount, so later lines aligned at & appear indented.
  return {tex(u"\\kern" + n + u"em&\\kern-" + n + u"em")};
}

std::u16string twoDecimals(double value) {
  const std::string text = fixedDecimals(value, 2);
  // Widening char by char is enough here because the formatted number is plain ASCII.
  return std::u16string(text.begin(), text.end());
}

Pieces bigstrutPieces(const MacroArguments& a) {
  // The letter t extends just the height and b just the depth; any other text, or none, extends
  // both.
  const std::u16string where = textOf(argumentGroup(a, 0));
  const double height = 0.84 + (where == u"b" ? 0 : 0.2);
  const double depth = 0.36 + (where == u"t" ? 0 : 0.2);
  // The rule has zero width and starts below the baseline, so its total is height plus depth. For
  // t that is 1.04 + 0.36 = 1.4em, with no argument 1.04 + 0.56 = 1.6em.
  return {
      tex(u"\\rule[-" + twoDecimals(depth) + u"em]{0pt}{" + twoDecimals(height + depth) + u"em}")};
}

Pieces arrowBetweenLinesPieces(const MacroArguments& a) {
  // The star occupies index 0, which puts the optional arrow at index 1. The star itself does not
  // change the result.
  if (argumentGroup(a, 1))
    return {*argumentGroup(a, 1)};
  return {tex(u"\\Updownarrow")};
}

}  // namespace

// Argument 1 is the numerator, 2 an optional separator and 3 the denominator; argument 0 is read
// but not used. \sfrac{1}{2} becomes {}^{1} and {}_{2} around a slash, with negative kerns pulling
// them together inside one \mathord.
Pieces sfracPieces(const MacroArguments& a) {
  Pieces out{tex(u"\\mathord{{}^{")};
  out.emplace_back(mandatory(a, 1));
  out.push_back(tex(u"}\\mkern-2mu"));
  if (argumentGroup(a, 2))
    appendWrapped(out, argumentGroup(a, 2), u"{", u"}");
  else
    out.push_back(tex(u"/"));
  out.push_back(tex(u"\\mkern-1mu{}_{"));
  out.emplace_back(mandatory(a, 3));
  out.push_back(tex(u"}}"));
  return out;
}

Pieces nicefracPieces(const MacroArguments& a) {
  const std::optional<TokenGroup>& font = argumentGroup(a, 0);
  // A font command goes in front of a braced part, so \nicefrac[\mathrm]{a}{b} sets \mathrm{a}
  // over \mathrm{b}, and the slash stays outside the font.
  const auto part = [&](Pieces& out, std::size_t index) {
    if (font) {
      out.emplace_back(*font);
      out.push_back(tex(u"{"));
      out.emplace_back(mandatory(a, index));
      out.push_back(tex(u"}"));
    } else {
      out.emplace_back(mandatory(a, index));
    }
  };
  Pieces out{tex(u"\\mathord{{}^{")};
  part(out, 1);
  out.push_back(tex(u"}\\mkern-2mu/\\mkern-1mu{}_{"));
  part(out, 2);
  out.push_back(tex(u"}}"));
  return out;
}

std::u16string halfLengthText(const MathLength& length) {
  // Fixed notation can need over 300 characters for a very large or very small double, hence the
  // generous buffer; an exponent would not be valid in a TeX length.
  char buffer[400];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, length.value / 2, std::chars_format::fixed);
  std::u16string out;
  bool point = false;
  for (const char* p = buffer; p != r.ptr; ++p) {
    point = point || *p == '.';
    out.push_back(static_cast<char16_t>(*p));
  }
  // Whole numbers gain a decimal part: half of 4em is written 2.0em, half of 3em 1.5em.
  if (!point)
    out += u".0";
  return out + std::u16string(unitName(length.unit));
}

Pieces mathmakeboxPieces(const MacroArguments& a) {
  const TokenGroup& content = mandatory(a, 2);
  const std::optional<TokenGroup>& widthGroup = argumentGroup(a, 0);
  const std::optional<MathLength> width =
      widthGroup ? parseLengthText(textOf(widthGroup)) : std::nullopt;
  // With no width, or one that does not parse, the content is returned unboxed and the position is
  // ignored.
  if (!width)
    return {content};
  const std::u16string position =
      argumentGroup(a, 1) ? textOf(argumentGroup(a, 1)) : std::u16string(u"c");
  const std::u16string w = toString(*width);
  // The lap makes the content take no width, so the \hspace alone sets the size of the box.
  if (position == u"l")
    return {tex(u"\\mathrlap{"), content, tex(u"}\\hspace{" + w + u"}")};
  if (position == u"r")
    return {tex(u"\\hspace{" + w + u"}\\mathllap{"), content, tex(u"}")};
  // Any position other than l or r is centred: a width of 3em puts 1.5em on both sides of a
  // zero-width \mathclap.
  const std::u16string h = halfLengthText(*width);
  return {tex(u"\\hspace{" + h + u"}\\mathclap{"), content, tex(u"}\\hspace{" + h + u"}")};
}

// Splits the body at its first top-level & and draws one box across both halves. For a&=b the
// visible box is a zero-width \mathrlap around a=b, and phantoms of the halves then reserve its
// width on either side of the alignment point.
Pieces aboxedPieces(const MacroArguments& a) {
  const TokenGroup& body = mandatory(a, 0);
  int depth = 0;
  // The token count serves as the marker for no split found.
  std::size_t split = body.tokens.size();
  for (std::size_t i = 0; i < body.tokens.size(); ++i) {
    const TexToken& t = body.tokens[i];
    if (isChar(t, u'{')) {
      ++depth;
    } else if (isChar(t, u'}')) {
      --depth;
    } else if (depth == 0 && isChar(t, u'&')) {
      split = i;
      break;
    }
  }
  if (split == body.tokens.size())
    return {tex(u"\\boxed{"), body, tex(u"}")};
  const TokenList before(body.tokens.begin(), body.tokens.begin() + static_cast<long>(split));
  // Skips the & itself, since it must not appear inside \boxed.
  const TokenList after(body.tokens.begin() + static_cast<long>(split) + 1, body.tokens.end());
  // The two 6.12mu kerns are equal and opposite, so change them together. The {} before the right
  // half gives a leading relation something on its left, which keeps its spacing in the phantom.
  return {tex(u"\\mathrlap{\\boxed{"),
          before,
          after,
          tex(u"}}\\hphantom{\\boxed{"),
          before,
          tex(u"}}\\mkern-6.12mu&\\hphantom{{}"),
          after,
          tex(u"}\\mkern6.12mu")};
}

// Gives every ^ and _ a fresh empty base, so successive scripts advance to the right instead of
// stacking. Other tokens are passed on singly.
Pieces staggerScripts(const TokenList& tokens) {
  Pieces out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const TexToken& t = tokens[i];
    if (!isChar(t, u'^') && !isChar(t, u'_')) {
      // Spaces between scripts are dropped.
      if (t.kind != TokenKind::space)
        out.emplace_back(TokenList{t});
      ++i;
      continue;
    }
    const std::u16string script = t.text;
    ++i;
    TokenList argument;
    if (i < tokens.size() && isChar(tokens[i], u'{')) {
      int depth = 0;
      for (; i < tokens.size(); ++i) {
        // The outer braces are collected too, so ^{ab} comes out as {}^{{ab}}; the extra group is
        // harmless.
        argument.push_back(tokens[i]);
        if (isChar(tokens[i], u'{'))
          ++depth;
        else if (isChar(tokens[i], u'}') && --depth == 0)
          break;
      }
      // The break leaves i on the closing brace, which must be stepped over; if the braces never
      // balance, i is already at the end.
      if (i < tokens.size())
        ++i;
    } else if (i < tokens.size()) {
      argument.push_back(tokens[i++]);
    }
    // A ^ or _ at the very end of the list gets an empty argument and so an empty script.
    out.push_back(tex(u"{}" + script + u"{"));
    out.emplace_back(std::move(argument));
    out.push_back(tex(u"}"));
  }
  return out;
}

// An argument's position in the spec, with the star counted, is the index its builder uses.
// Changing a spec without its builder would shift the arguments.
void addArgumentRoutines(OrderedMacroTable& t) {
  t.add(u"\\bigstrut", spec(u"o", bigstrutPieces));
  t.add(u"\\ArrowBetweenLines", spec(u"s o", arrowBetweenLinesPieces));
  t.add(u"\\Aboxed", spec(u"m", aboxedPieces));
  t.add(u"\\crampedclap", crampedLap(u"\\mathclap"));
  t.add(u"\\crampedllap", crampedLap(u"\\mathllap"));
  t.add(u"\\crampedrlap", crampedLap(u"\\mathrlap"));
  // Both arguments are read and dropped, so the result is an ordinary \mathstrut.
  t.add(u"\\xmathstrut",
        spec(u"o m", [](const MacroArguments&) { return Pieces{tex(u"\\mathstrut")}; }));
  t.add(u"\\MoveEqLeft", spec(u"o", moveEqLeftPieces));
  t.add(u"\\mathmakebox", spec(u"o o m", mathmakeboxPieces));
  t.add(u"\\indices", spec(u"s m", indicesPieces));
  t.add(u"\\tensor", spec(u"s o m m", tensorPieces));
  t.add(u"\\nuclide", spec(u"o o m", nuclidePieces));
  t.add(u"\\od", simpleDerivative(u"\\mathrm{d}", u""));
  t.add(u"\\pd", simpleDerivative(u"\\partial ", u""));
  // The d and t variants differ from \od and \pd only in the style they force.
  t.add(u"\\dod", simpleDerivative(u"\\mathrm{d}", u"\\displaystyle"));
  t.add(u"\\dpd", simpleDerivative(u"\\partial ", u"\\displaystyle"));
  t.add(u"\\tod", simpleDerivative(u"\\mathrm{d}", u"\\textstyle"));
  t.add(u"\\tpd", simpleDerivative(u"\\partial ", u"\\textstyle"));
  t.add(u"\\md", mixedDerivative(u"\\frac", false));
  t.add(u"\\tmd", mixedDerivative(u"\\tfrac", true));
  t.add(u"\\dmd", mixedDerivative(u"\\dfrac", true));
  t.add(u"\\sVert", spec(u"O{0}", sVertPieces));
  t.add(u"\\unitfrac", spec(u"o m m", unitfracPieces));
  t.add(u"\\difsfrac", spec(u"o m m", difsfracPieces));
  t.add(u"\\columncolor", spec(u"o m o o", columncolorPieces));
}

}  // namespace karvex
