/*
 * Describes TeX registers and supplies those that exist from the start. A register is a kind, a
 * name without its backslash and perhaps a default value; numbered registers get a name made from
 * command and number, so both sorts can be stored by name alone. The built-in table is filled
 * once, on first use, from lists of dimensions, glue, math glue and counts. Its keys keep the
 * backslash, as they are matched against control-sequence text, while the register names inside
 * drop it.
 */
#include "math/front/tex_register.h"

namespace karvex {

std::u16string toString(RegisterKind kind) {
  // Indexed by the enumerator's value, so the order must follow RegisterKind: skip is 2 and gives
  // "RegisterKind.skip". A new kind needs its name at the same position.
  static constexpr std::u16string_view kNames[] = {u"count", u"dimen",   u"skip",       u"muskip",
                                                   u"toks",  u"chardef", u"mathchardef"};
  return u"RegisterKind." + std::u16string(kNames[static_cast<int>(kind)]);
}

TexQuantity zeroValue(RegisterKind kind) {
  switch (kind) {
    case RegisterKind::dimen:
      return TexDimension{};
    case RegisterKind::skip:
    case RegisterKind::muskip:
      return TexGlue{};
    case RegisterKind::toks:
      return TokenList{};
    default:
      // Counts and both character-constant kinds hold integers. The explicit 64-bit type selects
      // the integer alternative of TexQuantity, which later std::get_if calls look for.
      return std::int64_t{0};
  }
}

// For "\count" and 7 the result has kind count and name "count7". Equal command and number give an
// equal name, which is what makes separate references reach the same value. No default is set
// here, so an unassigned register falls back to zeroValue.
TexRegister registerByNumber(std::u16string_view command, std::int64_t number) {
  TexRegister r;
  if (command == u"\\count") {
    r.kind = RegisterKind::count;
  } else if (command == u"\\dimen") {
    r.kind = RegisterKind::dimen;
  } else if (command == u"\\skip") {
    r.kind = RegisterKind::skip;
  } else if (command == u"\\muskip") {
    r.kind = RegisterKind::muskip;
  } else {
    r.kind = RegisterKind::toks;
  }
  const std::string digits = std::to_string(number);
  // The empty case is tested first because substr(1) on an empty view throws.
  r.name = std::u16string(command.empty() ? command : command.substr(1));
  r.name.append(digits.begin(), digits.end());
  return r;
}

namespace {

TexDimension points(double pt) {
  TexDimension d;
  d.pt = pt;
  return d;
}

// Plain glue in points. The stretch order says whether the stretch is finite (0) or of an infinite
// order; the shrink is left at its default order.
TexGlue glue(double natural, double stretch = 0, int stretchOrder = 0, double shrink = 0) {
  TexGlue g;
  g.natural = points(natural);
  g.stretch = stretch;
  g.stretchOrder = stretchOrder;
  g.shrink = shrink;
  return g;
}

// Differs from glue() in filling the mu part of the natural size and leaving its pt part at the
// default.
TexGlue muGlue(double natural, double stretch = 0, double shrink = 0) {
  TexGlue g;
  g.natural.mu = natural;
  g.stretch = stretch;
  g.shrink = shrink;
  return g;
}

}  // namespace

const std::unordered_map<std::u16string, TexRegister>& builtinRegisterTable() {
  static const auto table = [] {
    std::unordered_map<std::u16string, TexRegister> t;
    // Stores under the full name but cuts the first character for the register itself: "\jot" is
    // the key, "jot" the name. Each name passed in must therefore begin with a backslash.
    auto add = [&t](std::u16string name, RegisterKind kind, TexQuantity value) {
      t[name] = TexRegister{kind, name.substr(1), std::move(value)};
    };
    // Sizes in points. \maxdimen lies just under the 16384 bound of the arithmetic overflow check,
    // so the value itself passes, while advancing a register that holds it by 1pt is rejected.
    const std::pair<const char16_t*, double> dimensions[] = {{u"\\arraycolsep", 5},
                                                             {u"\\tabcolsep", 6},
                                                             {u"\\arrayrulewidth", 0.4},
                                                             {u"\\doublerulesep", 2},
                                                             {u"\\jot", 3},
                                                             {u"\\fboxsep", 3},
                                                             {u"\\fboxrule", 0.4},
                                                             {u"\\textwidth", 345},
                                                             {u"\\linewidth", 345},
                                                             {u"\\columnwidth", 345},
                                                             {u"\\hsize", 345},
                                                             {u"\\textheight", 550},
                                                             {u"\\vsize", 550},
                                                             {u"\\parindent", 15},
                                                             {u"\\nulldelimiterspace", 1.2},
                                                             {u"\\scriptspace", 0.5},
                                                             {u"\\mathsurround", 0},
                                                             {u"\\delimitershortfall", 5},
                                                             {u"\\maxdimen", 16383.99998},
                                                             {u"\\z@", 0},
                                                             {u"\\p@", 1},
                                                             {u"\\unitlength", 1},
                                                             {u"\\paperwidth", 614.295},
                                                             {u"\\paperheight", 794.96999}};
    for (const auto& [name, value] : dimensions)
      add(name, RegisterKind::dimen, points(value));

    add(u"\\parskip", RegisterKind::skip, glue(0, 1));
    add(u"\\baselineskip", RegisterKind::skip, glue(12));
    add(u"\\lineskip", RegisterKind::skip, glue(1));
    // The arguments run natural, stretch, order, shrink: this is 3pt plus 1pt minus 1pt, and the 0
    // keeps the stretch finite.
    add(u"\\smallskipamount", RegisterKind::skip, glue(3, 1, 0, 1));
    add(u"\\medskipamount", RegisterKind::skip, glue(6, 2, 0, 2));
    add(u"\\bigskipamount", RegisterKind::skip, glue(12, 4, 0, 4));
    // Order 2 makes the 1 an infinite "fill" stretch instead of one point.
    add(u"\\fill", RegisterKind::skip, glue(0, 1, 2));
    add(u"\\z@skip", RegisterKind::skip, glue(0));

    add(u"\\thinmuskip", RegisterKind::muskip, muGlue(3));
    // 4mu plus 2mu minus 4mu; muGlue takes no order, so its third argument is already the shrink.
    add(u"\\medmuskip", RegisterKind::muskip, muGlue(4, 2, 4));
    add(u"\\thickmuskip", RegisterKind::muskip, muGlue(5, 5));

    // The pair type spells out std::int64_t so that each value enters TexQuantity as an integer.
    // \year, \month and \day start from fixed values and do not follow the system clock.
    const std::pair<const char16_t*, std::int64_t> counts[] = {{u"\\fam", -1},
                                                               {u"\\@ne", 1},
                                                               {u"\\tw@", 2},
                                                               {u"\\thr@@", 3},
                                                               {u"\\sixt@@n", 16},
                                                               {u"\\@m", 1000},
                                                               {u"\\@M", 10000},
                                                               {u"\\@MM", 20000},
                                                               {u"\\m@ne", -1},
                                                               {u"\\tolerance", 200},
                                                               {u"\\pretolerance", 100},
                                                               {u"\\binoppenalty", 700},
                                                               {u"\\relpenalty", 500},
                                                               {u"\\year", 2026},
                                                               {u"\\month", 1},
                                                               {u"\\day", 1}};
    for (const auto& [name, value] : counts)
      add(name, RegisterKind::count, value);

    // LaTeX counters are ordinary count registers under a "\c@" prefix, so "equation" is found as
    // "\c@equation" and named "c@equation". The page counter starts at 1, the others at 0.
    for (const char16_t* counter :
         {u"equation", u"part", u"chapter", u"section", u"subsection", u"subsubsection",
          u"paragraph", u"subparagraph", u"page", u"figure", u"table", u"footnote", u"mpfootnote",
          u"enumi", u"enumii", u"enumiii", u"enumiv"}) {
      const std::u16string name = std::u16string(u"\\c@") + counter;
      add(name, RegisterKind::count, std::int64_t{name == u"\\c@page" ? 1 : 0});
    }
    return t;
  }();
  return table;
}

}  // namespace karvex
