// Physics bra-ket notation: bras, kets, inner and outer products, expectation values and
// matrix elements.
#include "math/packages/physics_families.h"

namespace karvex {

namespace {

// The indices follow the spec "s m t\ket s g". A directly following "\ket" is absorbed, so
// "\bra{a}\ket{b}" becomes one bracket with a shared bar instead of two separate ones.
Pieces bra(const MacroArguments& a) {
  const bool star = argumentFlag(a, 0);
  const auto& content = argumentGroup(a, 1);
  const bool ketFollows = argumentFlag(a, 2);
  const bool ketStar = argumentFlag(a, 3);
  const auto& ket = argumentGroup(a, 4);
  Pieces out;
  if (ketFollows) {
    // The star after "\ket" stops growth only when a group follows it. Without a group it is
    // ordinary input and is written again after the closing bracket.
    const bool noGrowth = star || (ketStar && ket);
    out = sizedBracketSequence(noGrowth, u"\\langle", {groupPieces(content), groupPieces(ket)},
                               {u"\\vert"}, u"\\rangle");
    if (!ket && ketStar)
      out.push_back(tex(u"*"));
    return out;
  }
  out = sizedBracketSequence(star, u"\\langle", {groupPieces(content)}, {}, u"\\rvert");
  // The spec reads a star and a group even when no "\ket" came, so both are put back behind the
  // bra; otherwise they would vanish from the formula.
  if (ketStar)
    out.push_back(tex(u"*"));
  append(out, ket);
  return out;
}

// Two parts around one separator; the first part twice when the second is absent.
MacroPtr productMacro(std::u16string open, std::u16string separator, std::u16string close) {
  return makeSpecMacro(u"s m g", [=](MacroExpander&, const MacroArguments& a) {
    // "\braket{a}" gives "\left\langle{a}\middle\vert{a}\right\rangle", and "\braket{a}{b}" puts b
    // in the second place.
    const Pieces first = groupPieces(argumentGroup(a, 1));
    const auto& second = argumentGroup(a, 2);
    return sizedBracketSequence(argumentFlag(a, 0), open,
                                {first, second ? groupPieces(second) : first}, {separator}, close);
  });
}

// Angle brackets that grow with the outer parts but not with the middle one.
Pieces growWithOuterParts(const std::optional<TokenGroup>& left,
                          const std::optional<TokenGroup>& middle,
                          const std::optional<TokenGroup>& right) {
  // The middle part is written twice. The "\vphantom" in front reserves its height on the line,
  // and the "\smash" inside hides that height from "\left" and "\right".
  Pieces out{tex(u"\\vphantom{")};
  append(out, middle);
  out.push_back(tex(u"}\\left\\langle{"));
  append(out, left);
  out.push_back(tex(u"}\\middle\\vert\\smash{"));
  append(out, middle);
  out.push_back(tex(u"}\\middle\\vert{"));
  append(out, right);
  out.push_back(tex(u"}\\right\\rangle"));
  return out;
}

// The indices follow "s s m g". Without a state group this is a plain mean value, "\ev{A}" giving
// A in angle brackets; with one, the state stands on both sides of the operator.
Pieces expectationValue(const MacroArguments& a) {
  const bool first = argumentFlag(a, 0);
  const bool second = argumentFlag(a, 1);
  const auto& op = argumentGroup(a, 2);
  const auto& state = argumentGroup(a, 3);
  if (!state)
    return sizedBracketSequence(first, u"\\langle", {groupPieces(op)}, {}, u"\\rangle");
  // One star keeps the brackets at normal size, two let them grow with all three parts, and none
  // lets them grow with the state only. The second flag is therefore negated when passed as
  // noGrowth.
  if (first) {
    return sizedBracketSequence(!second, u"\\langle",
                                {groupPieces(state), groupPieces(op), groupPieces(state)},
                                {u"\\vert", u"\\vert"}, u"\\rangle");
  }
  return growWithOuterParts(state, op, state);
}

// Uses the same star scheme as expectationValue, but all three groups are mandatory, so there is
// no short form to handle.
Pieces matrixElement(const MacroArguments& a) {
  const auto& left = argumentGroup(a, 2);
  const auto& op = argumentGroup(a, 3);
  const auto& right = argumentGroup(a, 4);
  if (argumentFlag(a, 0)) {
    return sizedBracketSequence(!argumentFlag(a, 1), u"\\langle",
                                {groupPieces(left), groupPieces(op), groupPieces(right)},
                                {u"\\vert", u"\\vert"}, u"\\rangle");
  }
  return growWithOuterParts(left, op, right);
}

}  // namespace

Pieces sizedBracketSequence(bool noGrowth, std::u16string_view open,
                            const std::vector<Pieces>& parts,
                            const std::vector<std::u16string>& separators,
                            std::u16string_view close) {
  Pieces out;
  // Without growth, every part is smashed so that the delimiters see no height, and this phantom
  // of all parts together gives the line its true height back. Dropping it would let tall content
  // run into neighbouring lines.
  if (noGrowth) {
    out.push_back(tex(u"\\vphantom{"));
    for (const Pieces& part : parts)
      append(out, part);
    out.push_back(tex(u"}"));
  }
  out.push_back(tex(u"\\left" + std::u16string(open)));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Separator i - 1 stands before part i, so n parts need n - 1 separators. Each one is prefixed
    // with "\middle" here and must begin with a delimiter.
    if (i > 0)
      out.push_back(tex(u"\\middle" + (i - 1 < separators.size() ? separators[i - 1] : u"")));
    out.push_back(tex(noGrowth ? u"\\smash{" : u"{"));
    append(out, parts[i]);
    out.push_back(tex(u"}"));
  }
  out.push_back(tex(u"\\right" + std::u16string(close)));
  return out;
}

void addPhysicsBraKet(OrderedMacroTable& table) {
  table.add(u"\\bra", makeSpecMacro(u"s m t\\ket s g", [](MacroExpander&, const MacroArguments& a) {
              return bra(a);
            }));
  table.add(u"\\ket", makeSpecMacro(u"s m", [](MacroExpander&, const MacroArguments& a) {
              return sizedBracketSequence(argumentFlag(a, 0), u"\\lvert",
                                          {groupPieces(argumentGroup(a, 1))}, {}, u"\\rangle");
            }));
  table.alias({u"\\innerproduct", u"\\braket", u"\\ip"},
              productMacro(u"\\langle", u"\\vert", u"\\rangle"));
  // The separator already receives one "\middle" in front, so it becomes
  // "\middle\rangle\!\middle\langle": two growing brackets drawn together by a negative thin
  // space.
  table.alias({u"\\outerproduct", u"\\dyad", u"\\op", u"\\ketbra"},
              productMacro(u"\\lvert", u"\\rangle\\!\\middle\\langle", u"\\rvert"));
  table.alias({u"\\expectationvalue", u"\\expval", u"\\ev"},
              makeSpecMacro(u"s s m g", [](MacroExpander&, const MacroArguments& a) {
                return expectationValue(a);
              }));
  // Delegates to "\expval" with the state 0, so "\vev{A}" comes out as A between two zero states
  // and follows the unstarred sizing rule.
  table.add(u"\\vev", makeSpecMacro(u"m", [](MacroExpander&, const MacroArguments& a) {
              Pieces out{tex(u"\\expval{")};
              append(out, argumentGroup(a, 0));
              out.push_back(tex(u"}{0}"));
              return out;
            }));
  table.alias({u"\\matrixelement", u"\\matrixel", u"\\mel"},
              makeSpecMacro(u"s s m m m", [](MacroExpander&, const MacroArguments& a) {
                return matrixElement(a);
              }));
}

}  // namespace karvex
