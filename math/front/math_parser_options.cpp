/*
 * Gives the parser options their text names and their hash values. The hash of the full options
 * folds in that of the physics options, and both read the same fields that the defaulted equality
 * compares, so equal options hash alike.
 */
#include "math/front/math_parser_options.h"

#include <functional>
#include <string_view>

#include "math/front/source_span.h"

namespace karvex {

std::u16string toString(Strict value) {
  // Each switch breaks on its last case and returns after the switch, so every path yields a name,
  // even for a value outside the enumerators.
  switch (value) {
    case Strict::ignore:
      return u"Strict.ignore";
    case Strict::warn:
      return u"Strict.warn";
    case Strict::error:
      break;
  }
  return u"Strict.error";
}

std::u16string_view extensionName(LatexExtension value) {
  switch (value) {
    case LatexExtension::mhchem:
      return u"mhchem";
    case LatexExtension::siunitx:
      return u"siunitx";
    case LatexExtension::physics:
      break;
  }
  return u"physics";
}

std::u16string toString(LatexExtension value) {
  return u"LatexExtension." + std::u16string(extensionName(value));
}

std::size_t hashValue(const PhysicsOptions& o) {
  std::size_t h = std::hash<bool>()(o.trig);
  h = hashCombine(h, std::hash<bool>()(o.italicDiff));
  return hashCombine(h, std::hash<bool>()(o.arrowDel));
}

// Defaulted equality picks up a new field by itself, but this list doesn't; a field left out here
// only adds collisions.
std::size_t hashValue(const MathParserOptions& o) {
  std::hash<std::u16string> text;
  std::size_t h = std::hash<int>()(static_cast<int>(o.strict));
  // The map iterates in key order, so the order of insertion can't change the hash.
  for (const auto& [name, body] : o.macros)
    h = hashCombine(hashCombine(h, text(name)), text(body));
  h = hashCombine(h, std::hash<int>()(o.maxExpand));
  h = hashCombine(h, std::hash<int>()(o.maxTokens));
  h = hashCombine(h, std::hash<int>()(o.maxNesting));
  h = hashCombine(h, std::hash<int>()(o.maxNodes));
  h = hashCombine(h, std::hash<double>()(o.maxSize));
  h = hashCombine(h, std::hash<bool>()(o.allowIncomplete));
  for (LatexExtension e : o.extensions)
    h = hashCombine(h, std::hash<int>()(static_cast<int>(e)));
  return hashCombine(h, hashValue(o.physicsOptions));
}

}  // namespace karvex
