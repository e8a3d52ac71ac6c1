// Physics matrices: matrix quantities, the named bracket forms and the body generators.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "math/packages/physics_families.h"

namespace karvex {

namespace {

// std::to_string yields only ASCII characters, so widening each char gives the right UTF-16 text.
std::u16string decimal(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Filled by position in addPhysicsMatrices, so the field order matters. The environment is a bare
// name for "\begin", while the other four are commands with their backslash.
struct MatrixNames {
  std::u16string environment;
  std::u16string paren;
  std::u16string group;
  std::u16string bracket;
  std::u16string bar;
};

// The first argument present, in the order braces, brackets, parentheses, bars, becomes the
// matrix. Those after it were already read by the spec, so they are put back as text in their own
// delimiters: "\mqty[a](b)" gives "\mathord{\bmqty{a}(b)}".
Pieces matrixQuantity(const MatrixNames& names, const MacroArguments& a) {
  const auto& braced = argumentGroup(a, 1);
  const auto& bracket = argumentGroup(a, 2);
  const auto& paren = argumentGroup(a, 3);
  const auto& bar = argumentGroup(a, 4);
  Pieces out{tex(u"\\mathord{")};
  // Dereferences the group without a test, so it may be called only in a branch that has found the
  // group present.
  const auto named = [&](const std::u16string& name, const std::optional<TokenGroup>& g) {
    out.push_back(tex(name));
    out.push_back(tex(u"{"));
    out.emplace_back(*g);
    out.push_back(tex(u"}"));
  };
  if (braced) {
    out.push_back(tex(u"\\begin{" + names.environment + u"}"));
    out.emplace_back(*braced);
    out.push_back(tex(u"\\end{" + names.environment + u"}"));
    appendWrapped(out, bracket, u"[", u"]");
    appendWrapped(out, paren, u"(", u")");
    appendWrapped(out, bar, u"|", u"|");
  } else if (bracket) {
    named(names.bracket, bracket);
    appendWrapped(out, paren, u"(", u")");
    appendWrapped(out, bar, u"|", u"|");
  } else if (paren) {
    // The star matters only for parentheses, where it picks the other round form: "\mqty*(a)"
    // gives "\Pmqty{a}".
    named(argumentFlag(a, 0) ? names.group : names.paren, paren);
    appendWrapped(out, bar, u"|", u"|");
  } else if (bar) {
    named(names.bar, bar);
  } else {
    out.push_back(tex(u"()"));
  }
  out.push_back(tex(u"}"));
  return out;
}

MacroPtr matrixQuantityMacro(MatrixNames names) {
  return makeSpecMacro(u"s g o d() d||", [names](MacroExpander&, const MacroArguments& a) {
    return matrixQuantity(names, a);
  });
}

std::u16string groupText(const MacroArguments& a, std::size_t index) {
  const auto& g = argumentGroup(a, index);
  return g ? argumentText(g->tokens) : std::u16string();
}

// An absent argument counts as 1, just as an unreadable one does in matrixDimension. A caller that
// needs another default must test for the group itself.
int dimensionAt(const MacroArguments& a, std::size_t index) {
  const auto& g = argumentGroup(a, index);
  return g ? matrixDimension(*g) : 1;
}

Pieces elementMatrix(const MacroArguments& a) {
  const bool star = argumentFlag(a, 0);
  const std::u16string entry = groupText(a, 1);
  const int rows = dimensionAt(a, 2);
  const int columns = dimensionAt(a, 3);
  return {tex(matrixBody(rows, columns, [&](int i, int j) {
    if (!star)
      return entry;
    // An index is left out along a dimension of size 1. "\xmat*{a}{2}{2}" has "a_{12}" in its top
    // right cell, while "\xmat*{a}{1}{3}" is "a_{1}&a_{2}&a_{3}".
    return entry + u"_{" + (rows < 2 ? u"" : decimal(i)) + (columns < 2 ? u"" : decimal(j)) + u"}";
  }))};
}

Pieces diagonalMatrix(bool anti, const MacroArguments& a) {
  const std::u16string filler = groupText(a, 0);
  const std::vector<std::u16string> entries = splitTopLevelCommas(groupText(a, 1));
  const int n = static_cast<int>(entries.size());
  // A single entry is returned as it stands, without the "\mqty" that larger lists put around each
  // one.
  if (n == 1)
    return {tex(entries.front())};
  return {tex(matrixBody(n, n, [&](int i, int j) {
    // Entries are taken by row in both directions. With n = 3 the anti-diagonal cells are (1,3),
    // (2,2) and (3,1), so the first entry lands top right. The "\mqty" around an entry lets it
    // hold rows and columns of its own as a block.
    const bool onDiagonal = anti ? i + j == n + 1 : i == j;
    return onDiagonal ? u"\\mqty{" + entries[i - 1] + u"}" : filler;
  }))};
}

// Matches the key exactly, so the caller trims it first. The pointer refers to a function-local
// static and stays valid after the return; an unknown key gives null, which "\pmat" turns into
// empty text.
const std::u16string* pauliBody(const std::u16string& key) {
  static const std::u16string identity = u"1&0\\\\0&1";
  static const std::u16string x = u"0&1\\\\1&0";
  static const std::u16string y = u"0&-i\\\\i&0";
  static const std::u16string z = u"1&0\\\\0&-1";
  if (key == u"0")
    return &identity;
  if (key == u"1" || key == u"x")
    return &x;
  if (key == u"2" || key == u"y")
    return &y;
  if (key == u"3" || key == u"z")
    return &z;
  return nullptr;
}

}  // namespace

// Separators go before each row and cell but the first, so nothing trails: 2 by 2 gives "c&c\\c&c"
// for a constant cell "c". No environment is added; the result is a body to be placed inside one.
// A size below 1 in the row count gives an empty string.
std::u16string matrixBody(int rows, int columns,
                          const std::function<std::u16string(int, int)>& cell) {
  std::u16string out;
  for (int i = 1; i <= rows; ++i) {
    if (i > 1)
      out += u"\\\\";
    for (int j = 1; j <= columns; ++j) {
      if (j > 1)
        out += u'&';
      out += cell(i, j);
    }
  }
  return out;
}

int matrixDimension(const TokenGroup& group) {
  const std::u16string text = trimWhite(argumentText(group.tokens));
  // Capping after every digit keeps the next step, at most about 16 times this value, well inside
  // 64 bits, however long the literal is.
  constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
  std::size_t i = 0;
  bool negative = false;
  std::int64_t value = 0;
  bool digits = false;
  // "0x" alone is too short for this branch and falls to the decimal one, where the "x" makes it
  // 1. A sign is not accepted before the prefix, so "-0x10" is 1 as well.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (i = 2; i < text.size(); ++i) {
      const char16_t c = text[i];
      int d = -1;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      // One bad character rejects the whole literal instead of keeping the digits before it; the
      // decimal branch does the same, so "3a" is 1 and not 3.
      if (d < 0)
        return 1;
      value = std::min(kCap, value * 16 + d);
      digits = true;
    }
  } else {
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
      negative = text[i] == u'-';
      ++i;
    }
    for (; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c < u'0' || c > u'9')
        return 1;
      value = std::min(kCap, value * 10 + (c - u'0'));
      digits = true;
    }
  }
  // Catches empty text and a lone sign, which pass through the loop without an error.
  if (!digits)
    return 1;
  if (negative)
    value = -value;
  // "0x200" is read as 512 and becomes 256; "0" and "-5" both become 1. This bounds a generated
  // body to 256 by 256 cells.
  return static_cast<int>(std::clamp<std::int64_t>(value, 1, 256));
}

// The order of these calls is the order of the names in the table, so moving an entry changes that
// listing. The bracket forms are commands of their own because matrixQuantity writes their names
// into its output.
void addPhysicsMatrices(OrderedMacroTable& table) {
  table.alias({u"\\matrixquantity", u"\\mqty"},
              matrixQuantityMacro({u"matrix", u"\\pmqty", u"\\Pmqty", u"\\bmqty", u"\\vmqty"}));
  table.alias(
      {u"\\smallmatrixquantity", u"\\smqty"},
      matrixQuantityMacro({u"smallmatrix", u"\\spmqty", u"\\sPmqty", u"\\sbmqty", u"\\svmqty"}));
  table.addText(u"\\pmqty", u"\\begin{pmatrix}#1\\end{pmatrix}");
  table.addText(u"\\Pmqty", u"\\left\\lgroup\\begin{matrix}#1\\end{matrix}\\right\\rgroup");
  table.addText(u"\\bmqty", u"\\begin{bmatrix}#1\\end{bmatrix}");
  table.addText(u"\\vmqty", u"\\begin{vmatrix}#1\\end{vmatrix}");
  table.alias({u"\\matrixdeterminant", u"\\mdet"}, initTextMacro(u"\\vmqty{#1}"));
  // The small forms get their delimiters from "\pqty", "\bqty" and "\vqty", so a change to those
  // commands shows here too.
  table.addText(u"\\spmqty", u"\\pqty{\\begin{smallmatrix}#1\\end{smallmatrix}}");
  table.addText(u"\\sPmqty",
                u"\\left\\lgroup\\begin{smallmatrix}#1\\end{smallmatrix}\\right\\rgroup");
  table.addText(u"\\sbmqty", u"\\bqty{\\begin{smallmatrix}#1\\end{smallmatrix}}");
  table.addText(u"\\svmqty", u"\\vqty{\\begin{smallmatrix}#1\\end{smallmatrix}}");
  table.alias({u"\\smallmatrixdeterminant", u"\\smdet"}, initTextMacro(u"\\svmqty{#1}"));
  table.alias({u"\\identitymatrix", u"\\imat"},
              makeSpecMacro(u"m", [](MacroExpander&, const MacroArguments& a) {
                const int n = dimensionAt(a, 0);
                return Pieces{tex(matrixBody(
                    n, n, [](int i, int j) { return std::u16string(i == j ? u"1" : u"0"); }))};
              }));
  table.alias({u"\\xmatrix", u"\\xmat"},
              makeSpecMacro(u"s m m m", [](MacroExpander&, const MacroArguments& a) {
                return elementMatrix(a);
              }));
  table.alias({u"\\zeromatrix", u"\\zmat"},
              makeSpecMacro(u"m g", [](MacroExpander&, const MacroArguments& a) {
                const int rows = dimensionAt(a, 0);
                // A single size makes a square matrix. The group is tested first because
                // dimensionAt would report 1 column for a missing argument.
                const int columns = argumentGroup(a, 1) ? dimensionAt(a, 1) : rows;
                return Pieces{
                    tex(matrixBody(rows, columns, [](int, int) { return std::u16string(u"0"); }))};
              }));
  table.addText(u"\\paulixmatrix", u"0&1\\\\1&0");
  table.addText(u"\\pauliymatrix", u"0&-i\\\\i&0");
  table.addText(u"\\paulizmatrix", u"1&0\\\\0&-1");
  table.alias({u"\\paulimatrix", u"\\pmat"},
              makeSpecMacro(u"m", [](MacroExpander&, const MacroArguments& a) {
                const std::u16string* body = pauliBody(trimWhite(groupText(a, 0)));
                return Pieces{tex(body ? *body : std::u16string())};
              }));
  // The "O{}" item makes the filler default to nothing, so off-diagonal cells stay blank.
  // "\dmat[0]{a,b}" gives "\mqty{a}&0\\0&\mqty{b}".
  table.alias({u"\\diagonalmatrix", u"\\dmat"},
              makeSpecMacro(u"O{} m", [](MacroExpander&, const MacroArguments& a) {
                return diagonalMatrix(false, a);
              }));
  table.alias({u"\\antidiagonalmatrix", u"\\admat"},
              makeSpecMacro(u"O{} m", [](MacroExpander&, const MacroArguments& a) {
                return diagonalMatrix(true, a);
              }));
}

}  // namespace karvex
