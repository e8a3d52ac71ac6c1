// Options of one formula parse, including the hard limits that bound the
// work spent on any input.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace karvex {

enum class Strict { ignore, warn, error };
enum class LatexExtension { mhchem, siunitx, physics };

std::u16string toString(Strict value);
std::u16string toString(LatexExtension value);
std::u16string_view extensionName(LatexExtension value);

// Settings of the physics command table.
struct PhysicsOptions {
  bool trig = true;
  bool italicDiff = false;
  bool arrowDel = false;

  friend bool operator==(const PhysicsOptions&, const PhysicsOptions&) = default;
};

struct MathParserOptions {
  Strict strict = Strict::warn;
  // User macros: control-sequence name (with backslash) to replacement text.
  std::map<std::u16string, std::u16string> macros;
  int maxExpand = 1000;
  int maxTokens = 500000;
  int maxNesting = 128;
  int maxNodes = 100000;
  double maxSize = std::numeric_limits<double>::infinity();  // in em
  bool allowIncomplete = true;
  std::set<LatexExtension> extensions = {LatexExtension::mhchem, LatexExtension::siunitx};
  PhysicsOptions physicsOptions;

  friend bool operator==(const MathParserOptions&, const MathParserOptions&) = default;
};

std::size_t hashValue(const PhysicsOptions& options);
std::size_t hashValue(const MathParserOptions& options);

}  // namespace karvex

template <>
struct std::hash<karvex::PhysicsOptions> {
  std::size_t operator()(const karvex::PhysicsOptions& o) const noexcept {
    return karvex::hashValue(o);
  }
};

template <>
struct std::hash<karvex::MathParserOptions> {
  std::size_t operator()(const karvex::MathParserOptions& o) const noexcept {
    return karvex::hashValue(o);
  }
};
