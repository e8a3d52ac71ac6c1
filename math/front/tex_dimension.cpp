/*
 * Converts, scales, adds and hashes the quantities a register can hold. Nothing here keeps state:
 * toDimension and toGlue lift a value to the richer form, and scaleValue and addValues look at
 * which alternative the variant holds and pass the work to the dimension or glue helpers. A plain
 * integer lifted this way counts as scaled points, 65536 to the point. Subtraction is addition
 * with a sign of -1, applied to the second operand.
 */
#include "math/front/tex_dimension.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace karvex {

double unitToPoints(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::pt:
      return 1;
    case LengthUnit::mm:
      return 72.27 / 25.4;
    case LengthUnit::cm:
      return 7227.0 / 254;
    case LengthUnit::inch:
      return 72.27;
    case LengthUnit::bp:
    case LengthUnit::px:
      return 72.27 / 72;
    case LengthUnit::pc:
      return 12;
    case LengthUnit::dd:
      return 1238.0 / 1157;
    // Twelve dd, since 12 × 1238 = 14856; nc is twelve nd in the same way, 12 × 685 / 642 reduced
    // to 1370 / 107.
    case LengthUnit::cc:
      return 14856.0 / 1157;
    case LengthUnit::nd:
      return 685.0 / 642;
    case LengthUnit::nc:
      return 1370.0 / 107;
    case LengthUnit::sp:
      return 1.0 / 65536;
    case LengthUnit::em:
    case LengthUnit::ex:
    case LengthUnit::mu:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::optional<LengthUnit> lengthUnitByName(std::u16string_view name) {
  for (int i = 0; i < kLengthUnitCount; ++i) {
    const auto unit = static_cast<LengthUnit>(i);
    if (unitName(unit) == name)
      return unit;
  }
  return std::nullopt;
}

std::u16string toString(const TexDimension& dimension) {
  // Holds the longest finite double in this format: 309 integer digits, a sign, a point and five
  // decimals make 316 characters.
  char buffer[400];
  const double x = dimension.finiteTotal();
  // NaN fails the comparison with 0 and so prints as the positive limit.
  if (!std::isfinite(x))
    return x < 0 ? u"-16383.99999pt" : u"16383.99999pt";
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 5);
  std::string s(buffer, r.ptr);
  // Cuts 12.50000 to 12.5 and 12.00000 to 12., which then gets one zero back; the point stops the
  // loop.
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s += '0';
  // A tiny negative such as -0.000001 rounds to -0.00000 and would keep its sign.
  if (s == "-0.0")
    s = "0.0";
  s += "pt";
  return std::u16string(s.begin(), s.end());
}

TexDimension dimensionFromLength(const MathLength& length) {
  TexDimension d;
  d.sourceLength = length;
  switch (length.unit) {
    case LengthUnit::em:
      d.em = length.value;
      break;
    case LengthUnit::ex:
      d.ex = length.value;
      break;
    case LengthUnit::mu:
      d.mu = length.value;
      break;
    default:
      d.pt = length.value * unitToPoints(length.unit);
      break;
  }
  return d;
}

std::int64_t roundToInteger(double value) {
  if (std::isnan(value))
    return 0;
  const double r = std::round(value);  // halves away from zero
  // Just under 2^63 (about 9.223e18), because casting a double outside the integer range is
  // undefined.
  constexpr double kMax = 9.2e18;
  if (r >= kMax)
    return static_cast<std::int64_t>(kMax);
  if (r <= -kMax)
    return -static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(r);
}

std::int64_t quantityToScaledPoints(const TexQuantity& q) {
  if (const auto* n = std::get_if<std::int64_t>(&q))
    return *n;
  if (const auto* d = std::get_if<TexDimension>(&q))
    return roundToInteger(d->finiteTotal() * 65536);
  if (const auto* g = std::get_if<TexGlue>(&q)) {
    return roundToInteger(g->natural.finiteTotal() * 65536);
  }
  return 0;
}

TexDimension toDimension(const TexQuantity& q) {
  if (const auto* n = std::get_if<std::int64_t>(&q)) {
    TexDimension d;
    d.pt = static_cast<double>(*n) / 65536;
    return d;
  }
  if (const auto* d = std::get_if<TexDimension>(&q))
    return *d;
  if (const auto* g = std::get_if<TexGlue>(&q))
    return g->natural;
  return TexDimension{};
}

TexGlue toGlue(const TexQuantity& q) {
  if (const auto* g = std::get_if<TexGlue>(&q))
    return *g;
  if (std::holds_alternative<TexDimension>(q) || std::holds_alternative<std::int64_t>(q)) {
    TexGlue g;
    g.natural = toDimension(q);
    return g;
  }
  return TexGlue{};
}

TexDimension scaleDimension(const TexDimension& d, double f) {
  TexDimension r = d;
  r.pt *= f;
  r.em *= f;
  r.ex *= f;
  r.mu *= f;
  r.boxHeight *= f;
  r.boxDepth *= f;
  r.boxWidth *= f;
  if (r.sourceLength)
    r.sourceLength->value *= f;
  return r;
}

TexGlue scaleGlue(const TexGlue& g, double f) {
  TexGlue r = g;
  r.natural = scaleDimension(g.natural, f);
  r.stretch *= f;
  r.shrink *= f;
  return r;
}

// An integer stays an integer, rounded: 3 scaled by 0.5 gives 2. A token list passes through
// toDimension and is treated as a zero dimension.
TexQuantity scaleValue(const TexQuantity& q, double f) {
  if (const auto* n = std::get_if<std::int64_t>(&q)) {
    return roundToInteger(static_cast<double>(*n) * f);
  }
  if (const auto* g = std::get_if<TexGlue>(&q))
    return scaleGlue(*g, f);
  return scaleDimension(toDimension(q), f);
}

bool isZeroDimension(const TexDimension& d) {
  return d.finiteTotal() == 0 && d.boxHeight == 0 && d.boxDepth == 0 && d.boxWidth == 0;
}

// With one operand zero the other comes back whole, source length included; a true sum carries no
// source length, as it was not written as one number and unit.
TexDimension addDimensions(const TexDimension& a, const TexDimension& b) {
  if (isZeroDimension(b))
    return a;
  if (isZeroDimension(a))
    return b;
  TexDimension r;
  r.pt = a.pt + b.pt;
  r.em = a.em + b.em;
  r.ex = a.ex + b.ex;
  r.mu = a.mu + b.mu;
  r.boxHeight = a.boxHeight + b.boxHeight;
  r.boxDepth = a.boxDepth + b.boxDepth;
  r.boxWidth = a.boxWidth + b.boxWidth;
  return r;
}

namespace {
// The higher order wins outright and the lower amount is dropped: 3 of order 0 plus 1 of order 1
// leaves 1 of order 1. Equal orders add up.
void addStretch(double& amount, int& order, double otherAmount, int otherOrder) {
  if (order == otherOrder) {
    amount += otherAmount;
  } else if (otherOrder > order) {
    amount = otherAmount;
    order = otherOrder;
  }
}
}  // namespace

TexGlue addGlue(const TexGlue& a, const TexGlue& b) {
  TexGlue r = a;
  r.natural = addDimensions(a.natural, b.natural);
  addStretch(r.stretch, r.stretchOrder, b.stretch, b.stretchOrder);
  addStretch(r.shrink, r.shrinkOrder, b.shrink, b.shrinkOrder);
  return r;
}

TexQuantity addValues(const TexQuantity& a, const TexQuantity& b, int sign) {
  const auto* ai = std::get_if<std::int64_t>(&a);
  const auto* bi = std::get_if<std::int64_t>(&b);
  if (ai && bi) {
    // Saturating, so that runaway sums cannot overflow.
    const double sum = static_cast<double>(*ai) + sign * static_cast<double>(*bi);
    // The double only picks the path. Below 9.0e18 the integer sum fits and is taken exactly,
    // which a double cannot promise beyond 2^53.
    if (std::fabs(sum) < 9.0e18)
      return *ai + sign * *bi;
    return roundToInteger(sum);
  }
  if (std::holds_alternative<TexGlue>(a))
    return addGlue(std::get<TexGlue>(a), scaleGlue(toGlue(b), sign));
  if (!std::holds_alternative<TexGlue>(b)) {
    return addDimensions(toDimension(a), scaleDimension(toDimension(b), sign));
  }
  return addGlue(toGlue(a), scaleGlue(std::get<TexGlue>(b), sign));
}

// Leaves out the source length, as operator== does, so that equal dimensions hash alike.
std::size_t hashValue(const TexDimension& d) {
  std::hash<double> h;
  std::size_t seed = h(d.pt);
  for (double part : {d.em, d.ex, d.mu, d.boxHeight, d.boxDepth, d.boxWidth}) {
    seed = hashCombine(seed, h(part));
  }
  return seed;
}

std::size_t hashValue(const TexGlue& g) {
  std::hash<double> h;
  std::size_t seed = hashValue(g.natural);
  seed = hashCombine(seed, h(g.stretch));
  seed = hashCombine(seed, h(g.shrink));
  seed = hashCombine(seed, std::hash<int>()(g.stretchOrder));
  return hashCombine(seed, std::hash<int>()(g.shrinkOrder));
}

}  // namespace karvex
