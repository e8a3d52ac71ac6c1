// Math symbols no font covers, each drawn by a routine of its own from the current style:
// strokes in the current em k, in mu (k / 18) and in the style's axis height a and rule
// thickness t. Paths are written y up from the baseline and flipped for the display list.
#include <cmath>
#include <numbers>

#include "math/layout/drawn_shapes.h"
#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"
#include "math/layout/substitute_shapes.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

namespace {

constexpr double kPi = std::numbers::pi;
// Start of the private code points that drawSymbol draws itself; it switches on the offset from
// this base, so the cases there stay small numbers.
constexpr char32_t kPua = 0xF0000;

// A path written y up.
struct UpPath {
  std::vector<PathSegment> s;
  void M(double x, double y) { s.push_back(PathMoveTo{x, y}); }
  void L(double x, double y) { s.push_back(PathLineTo{x, y}); }
  void C(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    s.push_back(PathCubicTo{c1x, c1y, c2x, c2y, x, y});
  }
  void Z() { s.push_back(PathClose{}); }
  // Leaving horizontally, arriving vertically.
  void arcH(double px, double py, double qx, double qy) {
    // Only the curve is appended, with no move or line before it, so (px, py) must already be the
    // current point. Callers end the preceding segment exactly there, as in L(7 * mu, yt) followed
    // by arcH(7 * mu, yt, ...).
    s.push_back(quarterArc(true, px, py, qx, qy));
  }
  // Leaving vertically, arriving horizontally.
  void arcV(double px, double py, double qx, double qy) {
    s.push_back(quarterArc(false, px, py, qx, qy));
  }
  void circle(double cx, double cy, double r) {
    const std::vector<PathSegment> c = circlePath(cx, cy, r);
    s.insert(s.end(), c.begin(), c.end());
  }
};

// What the routines share for one symbol: where it goes and the measures of its style, read once
// at construction. It holds references only, so it must not outlive the typesetter, node and
// style; drawSymbol keeps it on its own stack for one call.
struct Pen {
  MathTypesetter& ts;
  const SymbolNode& node;
  const LayoutStyle& style;
  double k;   // current em
  double mu;  // k / 18
  double a;   // axis height
  double t;   // fraction rule thickness

  Pen(MathTypesetter& typesetter, const SymbolNode& n, const LayoutStyle& st)
      : ts(typesetter),
        node(n),
        style(st),
        k(styleEm(st)),
        mu(styleEm(st) / 18),
        a(mathConstant(st, "axisHeight")),
        t(mathConstant(st, "fractionRuleThickness")) {}

  bool display() const { return style.style == MathStyle::display; }

  // Box S(w): the stroked path's own extent.
  MathBox stroked(const UpPath& p, double w, std::optional<double> stroke = std::nullopt) const {
    // The path goes in unflipped, since strokedPathBox takes segments y up and works out height
    // and depth from the points. Without a stroke width it uses its default of 1.2t.
    return strokedPathBox(ts, node, p.s, style, w, stroke);
  }
  // The common part of both item kinds: it flips the path and sets colour and source, but neither
  // fill nor stroke width. Those come from strokedItem or filledItem.
  std::shared_ptr<PathItem> item(const UpPath& p) const {
    auto out = std::make_shared<PathItem>();
    out->color = style.color;
    out->source = sourceOfNode(ts, node);
    out->commands = std::make_shared<const std::vector<PathSegment>>(flipPathVertically(p.s));
    return out;
  }
  std::shared_ptr<PathItem> strokedItem(const UpPath& p, double width) const {
    auto out = item(p);
    out->strokeWidth = width;
    return out;
  }
  std::shared_ptr<PathItem> filledItem(const UpPath& p) const {
    auto out = item(p);
    out->fill = true;
    return out;
  }
  // A box of the given size with one item.
  static MathBox boxed(ItemPtr single, double w, double h, double d) {
    // The size is taken as given and never measured from the path, so a routine that changes its
    // drawing must also change the numbers it passes here.
    MathBox box;
    box.width = w;
    box.height = h;
    box.depth = d;
    box.items = makeItemList({std::move(single)});
    return box;
  }
  // Strokes 1.2t wide in a box of the given size.
  MathBox strokedBox(const UpPath& p, double w, double h, double d) const {
    // Unlike strokedPathBox, strokedPathItem wants display coordinates, so the flip happens here.
    // Leaving it out would turn the symbol upside down about the baseline.
    return boxed(strokedPathItem(ts, node, flipPathVertically(p.s), style), w, h, d);
  }
};

// The width must be the full box width, side margins included, so that the mirrored path stays
// inside the same box.
UpPath mirrored(const UpPath& p, double width) {
  return {mirrorPathHorizontally(p.s, width)};
}

// The right-hand forms are the left-hand ones mirrored in the 0.46k wide box: the outer bar at
// 0.08k goes to 0.46k - 0.08k = 0.38k and the inner one at 0.2k to 0.26k. The cross line yb starts
// at the outer bar and runs past the inner one, at the top for a ceiling and at the bottom for a
// floor.
MathBox drawDoubleCeilFloor(const Pen& pen, bool ceiling, bool left) {
  const double k = pen.k;
  const double x1 = (left ? 0.08 : 0.38) * k;
  const double x2 = (left ? 0.2 : 0.26) * k;
  const double x3 = (left ? 0.38 : 0.08) * k;
  const double yb = ceiling ? 0.75 * k : -0.25 * k;
  UpPath p;
  p.M(x1, 0.75 * k);
  p.L(x1, -0.25 * k);
  p.M(x2, 0.75 * k);
  p.L(x2, -0.25 * k);
  p.M(x1, yb);
  p.L(x3, yb);
  return pen.strokedBox(p, 0.46 * k, 0.75 * k, 0.25 * k);
}

// The frame is centred on the axis, so its bottom is at a - r and the depth is r - a. With a =
// 0.25k the height is 0.57k and the depth 0.07k; the width is 2 × 0.38k = 0.76k.
MathBox drawCircledLogic(const Pen& pen, bool vee, bool circle) {
  const double r = 0.32 * pen.k;
  const double cx = 0.06 * pen.k + r;
  const double a = pen.a;
  UpPath p;
  if (circle) {
    p.circle(cx, a, r);
  } else {
    p.M(cx - r, a + r);
    p.L(cx + r, a + r);
    p.L(cx + r, a - r);
    p.L(cx - r, a - r);
    p.Z();
  }
  const double u = 0.62 * r;
  // The sign alone turns the wedge over: a vee starts above the axis and has its point below, the
  // other form the reverse.
  const double side = vee ? u : -u;
  p.M(cx - 0.55 * r, a + side);
  p.L(cx, a - side);
  p.L(cx + 0.55 * r, a + side);
  return pen.strokedBox(p, 2 * cx, a + r, r - a);
}

// Three spokes 120 degrees apart meet on the axis. The cosine is subtracted, so theta 0 sends the
// first spoke left, pi sends it right and -pi/2 sends it straight down, which gives an upright Y.
// The box is that of the full circle of radius m, whichever way the spokes point.
MathBox drawYShape(const Pen& pen, double theta) {
  const double m = 0.32 * pen.k;
  const double cx = 0.06 * pen.k + m;
  UpPath p;
  for (double phi : {theta, theta + 2 * kPi / 3, theta - 2 * kPi / 3}) {
    p.M(cx, pen.a);
    p.L(cx - m * std::cos(phi), pen.a + m * std::sin(phi));
  }
  return pen.strokedBox(p, 2 * cx, pen.a + m, m - pen.a);
}

// An arrow 0.9k long at angle theta, with its middle on the axis and in the middle of the box.
// Angles past 90 degrees point left and negative ones point down.
MathBox drawSteepArrow(const Pen& pen, double theta) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double r = 0.9 * pen.k;
  // The absolute values keep the box size positive for each direction. At 3pi/8 the cosine is
  // about 0.383, so the width is 0.344k + 0.2k = 0.544k, the 0.2k leaving room for the barbs.
  const double w = std::abs(c) * r + 0.2 * pen.k;
  const double mx = w / 2;
  const double my = pen.a;
  const double tipX = mx + c * r / 2;
  const double tipY = my + s * r / 2;
  UpPath p;
  p.M(mx - c * r / 2, my - s * r / 2);
  p.L(tipX, tipY);
  // The barbs start from the reversed direction, theta + pi, and open 0.45 radians to either side
  // of the shaft.
  const double minus = theta + kPi - 0.45;
  const double plus = theta + kPi + 0.45;
  p.M(tipX + 0.18 * pen.k * std::cos(minus), tipY + 0.18 * pen.k * std::sin(minus));
  p.L(tipX, tipY);
  p.L(tipX + 0.18 * pen.k * std::cos(plus), tipY + 0.18 * pen.k * std::sin(plus));
  return pen.strokedBox(p, w, pen.a + std::abs(s) * r / 2, std::abs(s) * r / 2 - pen.a);
}

MathBox drawOctagon(const Pen& pen) {
  const double r = 0.35 * pen.k;
  const double cx = 0.05 * pen.k + r;
  UpPath p;
  // Nine points for eight corners: the last repeats the first and so closes the outline without a
  // Z. The pi/8 offset puts flat sides, not corners, at the top, bottom, left and right.
  for (int j = 0; j <= 8; ++j) {
    const double phi = j * kPi / 4 + kPi / 8;
    const double x = cx + r * std::cos(phi);
    const double y = pen.a - r * std::sin(phi);
    if (j == 0) {
      p.M(x, y);
    } else {
      p.L(x, y);
    }
  }
  return pen.strokedBox(p, 2 * cx, pen.a + r, r - pen.a);
}

// Four periods of 0.3k each, side by side along the axis. The plain form makes one arch per
// period, the looped form one loop.
MathBox drawWave(const Pen& pen, bool looped) {
  const double w = 1.2 * pen.k;
  const double period = w / 4;
  const double amplitude = 0.12 * pen.k;
  const double a = pen.a;
  UpPath p;
  p.M(0, a);
  for (int i = 0; i < 4; ++i) {
    const double x0 = i * period;
    if (!looped) {
      const double sigma = i % 2 == 0 ? 1 : -1;
      // A cubic with both control points at the same height reaches only 3/4 of it, so 1.3 ×
      // amplitude gives a peak of 0.975 × amplitude, just inside the box. Sigma alternates the
      // arches above and below the axis.
      const double y = a + sigma * 1.3 * amplitude;
      p.C(x0 + period / 3, y, x0 + 2 * period / 3, y, x0 + period, a);
    } else {
      const double v = period / (2 * kPi);
      // The loop radius must exceed v: x then runs backwards around the start of each period, and
      // that makes the curve cross itself. With a factor of 1 or less the loops would vanish.
      const double loop = 2.2 * v;
      for (int m = 1; m <= 24; ++m) {
        const double phi = 2 * kPi * m / 24;
        p.L(x0 + v * phi - loop * std::sin(phi), a + (1 - std::cos(phi)) * loop);
      }
    }
  }
  // The looped curve rises by 2 × loop = 4.4v, which is the 4.4 × period / 2pi here. The depth is
  // negative when the amplitude is less than the axis height: with a = 0.25k it is 0.12k - 0.25k =
  // -0.13k, so the box ends above the baseline.
  const double height = looped ? a + 4.4 * period / (2 * kPi) : a + amplitude;
  return pen.strokedBox(p, w, height, amplitude - a);
}

// Drawn open to the right, with two quarter arcs meeting at the left end m on the axis; the other
// direction is this path mirrored in its box.
MathBox drawInPlus(const Pen& pen, bool mirror) {
  const double mu = pen.mu;
  const double w = 12 * mu;
  const double m = 1.5 * mu;
  const double r = w - m;
  const double g = 0.592625 * pen.k / 2;
  const double yt = pen.a + g;
  const double yb = pen.a - g;
  UpPath p;
  p.M(r, yt);
  p.L(7 * mu, yt);
  p.arcH(7 * mu, yt, m, pen.a);
  p.arcV(m, pen.a, 7 * mu, yb);
  p.L(r, yb);
  p.M(m, pen.a);
  p.L(r, pen.a);
  // The crossing bar stands 47% of the way from the open end to the curve: 10.5mu - 0.47 × 9mu =
  // 6.27mu. It stops 0.12k short of both arms so as not to touch them.
  const double xp = r + 0.47 * (m - r);
  p.M(xp, yt - 0.12 * pen.k);
  p.L(xp, yb + 0.12 * pen.k);
  return pen.stroked(mirror ? mirrored(p, w) : p, w);
}

// An arch with a plus inside, in two uses. The small one stands on the baseline with the usual
// 1.2t stroke; the large one grows with display style, takes a heavier stroke of 0.065k and is
// centred on the axis.
MathBox drawNPlus(const Pen& pen, bool large) {
  const double mu = pen.mu;
  const double k = pen.k;
  const double w = large ? (pen.display() ? 20 : 15) * mu : 12 * mu;
  const double h = large ? (pen.display() ? 1.4 : 1.0) * k : 0.5552 * k;
  const double stroke = large ? 0.065 * k : 1.2 * pen.t;
  // Room between the box edge and the plus, made of the side margin mu and twice a stroke
  // allowance, so the plus does not touch the arch's legs.
  const double inset = large ? 2 * stroke + mu : 2 * 0.04 * k + mu;
  UpPath p;
  p.M(mu, 0);
  p.L(mu, 2 * h / 3);
  p.arcV(mu, 2 * h / 3, w / 2, h);
  p.arcH(w / 2, h, w - mu, 2 * h / 3);
  p.L(w - mu, 0);
  const double yp = 0.47 * h;
  // Half the length of the horizontal bar, used again for the vertical one so that both arms of
  // the plus are equal. In the small form the inset is about 0.136k of a 0.667k width, so q is
  // about 0.198k.
  const double q = (w - 2 * inset) / 2;
  p.M(inset, yp);
  p.L(w - inset, yp);
  p.M(w / 2, yp - q);
  p.L(w / 2, yp + q);
  const MathBox box = pen.stroked(p, w, stroke);
  return large ? centerOnAxis(box, pen.style) : box;
}

MathBox drawSetPlusEq(const Pen& pen, bool mirror) {
  const double mu = pen.mu;
  const double w = 14 * mu;
  const double d = 1.5 * mu;
  const double r = w - d;
  const double g = 0.592625 * pen.k;
  const double l = 0.2155 * pen.k;
  // Places the bowl and the line below it as one group on the axis: the top is at a + (g + l) / 2
  // and the line, at yb - l, is at a - (g + l) / 2. Centring the bowl alone would let the line
  // hang too low.
  const double yt = pen.a + (g + l) / 2;
  const double yb = yt - g;
  const double ym = (yt + yb) / 2;
  UpPath p;
  p.M(r, yt);
  p.L(w / 2, yt);
  p.arcH(w / 2, yt, d, ym);
  p.arcV(d, ym, w / 2, yb);
  p.L(r, yb);
  const double xp = r + 0.4 * (d - r);
  // Half the plus, sized so that it ends 0.12k from the bowl's upper and lower arms.
  const double q = (g - 0.24 * pen.k) / 2;
  p.M(xp, ym + q);
  p.L(xp, ym - q);
  p.M(xp - q, ym);
  p.L(xp + q, ym);
  p.M(d, yb - l);
  p.L(r, yb - l);
  return pen.stroked(mirror ? mirrored(p, w) : p, w);
}

MathBox drawMerge(const Pen& pen) {
  const double mu = pen.mu;
  const double f = 1.1 * mu;
  const double g = 16 * mu - f;
  // The first peak runs from f = 1.1mu to l = 10.07mu, and the second is the same peak moved right
  // by delta = 4.83mu, which makes it end at g = 14.9mu. It starts at 5.93mu, before the first one
  // ends, so the two cross.
  const double l = f + 0.65 * (g - f);
  const double m = (f + l) / 2;
  const double h = 0.694 * pen.k;
  const double delta = g - l;
  UpPath p;
  p.M(f, 0);
  p.L(m, h);
  p.L(l, 0);
  p.M(f + delta, 0);
  p.L(m + delta, h);
  p.L(g, 0);
  return pen.stroked(p, 16 * mu);
}

MathBox drawMoo(const Pen& pen) {
  const double mu = pen.mu;
  const double a = pen.a;
  const double w = 14 * mu;
  const double c = w / 2;
  const double q = 2 * mu;
  // The left branch has its lowest point here, at 2mu + 0.4 × 5mu = 4mu; m2 = 10mu is its mirror
  // image about the stem at 7mu. A change to one branch must be repeated in the other.
  const double m = q + 0.4 * (c - q);
  const double m2 = w - m;
  const double r = w - q;
  const double y3 = 0.3 * a;
  UpPath p;
  p.M(c, 2 * a);
  p.L(c, a);
  // The first control point lies straight below the branching point and the second level with the
  // end, so the curve leaves the stem vertically and touches the baseline horizontally. The next
  // curve continues that direction without a corner.
  p.C(c, 0.45 * a, m + 0.55 * (c - m), 0, m, 0);
  p.C(m - 0.55 * (m - q), 0, q, 0.55 * y3, q, y3);
  p.M(c, a);
  p.C(c, 0.45 * a, m2 - 0.55 * (m2 - c), 0, m2, 0);
  p.C(m2 + 0.55 * (r - m2), 0, r, 0.55 * y3, r, y3);
  p.M(q, a);
  p.L(r, a);
  return pen.stroked(p, w);
}

// Two mirrored curves run from the lower corners to a common apex. The flags are independent: vee
// turns the finished path over, and atApex puts one head at the apex instead of one at each foot.
MathBox drawCurlyArrow(const Pen& pen, bool vee, bool atApex) {
  const double k = pen.k;
  const double w = 12 * pen.mu;
  const double c = w / 2;
  const double l = 0.6 * c;
  const double yb = -0.194 * k;
  const double yt = 0.694 * k;
  const double y1 = yt - 0.625 * k;
  const double wy = yb + 0.6 * (y1 - yb);
  const double y2 = y1 + 0.3 * (yt - y1);
  UpPath p;
  p.M(0, yb);
  // The second control point is straight below the apex, so both curves arrive vertically. That is
  // why the head there can use the fixed direction (0, 1).
  p.C(l, wy, c, y2, c, yt);
  p.M(w, yb);
  p.C(w - l, wy, c, y2, c, yt);
  const auto openArrowhead = [&](double x, double y, double dx, double dy) {
    // (dx, dy) is the direction the arrow travels at its tip. Adding pi points back along it, and
    // the barbs, 0.2k long, open 0.6 radians to either side; only the direction counts, not the
    // length.
    const double psi = std::atan2(dy, dx) + kPi;
    p.M(x + 0.2 * k * std::cos(psi + 0.6), y + 0.2 * k * std::sin(psi + 0.6));
    p.L(x, y);
    p.L(x + 0.2 * k * std::cos(psi - 0.6), y + 0.2 * k * std::sin(psi - 0.6));
  };
  if (atApex) {
    openArrowhead(c, yt, 0, 1);
  } else {
    // The direction at each foot runs from the curve's nearest control point to its end, which is
    // the tangent there, so the heads line up with the curves.
    openArrowhead(0, yb, -l, yb - wy);
    openArrowhead(w, yb, l, yb - wy);
  }
  if (vee) {
    const std::vector<PathSegment> up = flipPathVertically(p.s);
    // The flip negates y and the shift adds 0.5k, so y becomes 0.5k - y: the apex goes from 0.694k
    // to -0.194k and the feet the other way. The vertical extent stays the same, and the result
    // still counts as y up.
    p.s = transformOutline(ItemTransform{1, 0, 0, 1, 0, 0.5 * k}, up);
  }
  return pen.stroked(p, w);
}

MathBox drawLeftRightArrowEq(const Pen& pen) {
  const double mu = pen.mu;
  const double x0 = 0.75 * mu;
  const double x1 = 14 * mu - 0.75 * mu;
  const double l = 0.2155 * pen.k / 2;
  const double ya = pen.a + l;
  const double yb = pen.a - l;
  const double r = 3 * mu;
  // The barbs go back 3mu and out by about as much, close to 45 degrees. The lower ones end at a -
  // 0.059k, still above the single line at a - 0.108k.
  const double h = 0.16656 * pen.k;
  UpPath p;
  p.M(x0, ya);
  p.L(x1, ya);
  p.M(x1 - r, ya + h);
  p.L(x1, ya);
  p.L(x1 - r, ya - h);
  p.M(x0 + r, ya + h);
  p.L(x0, ya);
  p.L(x0 + r, ya - h);
  p.M(mu, yb);
  p.L(13 * mu, yb);
  return pen.stroked(p, 14 * mu);
}

MathBox drawBigParallel(const Pen& pen) {
  const double mu = pen.mu;
  const double h = (pen.display() ? 1.4 : 1.0) * pen.k;
  const double w = (pen.display() ? 10 : 8) * mu;
  UpPath p;
  p.M(mu, 0);
  p.L(mu, h);
  p.M(w - mu, 0);
  p.L(w - mu, h);
  // The bars are drawn up from the baseline and moved onto the axis afterwards, with the same
  // stroke and heights as the large form of drawNPlus.
  return centerOnAxis(pen.stroked(p, w, 0.065 * pen.k), pen.style);
}

// A filled outline that goes up the left side, over the crown and down the right, where each point
// mirrors one on the left about c. At the waist (m, o) the control points r and e lie straight
// below and above, so the side runs through without a kink.
MathBox drawBell(const Pen& pen) {
  const double mu = pen.mu;
  const double a = pen.a;
  const double w = 1.7 * a + mu;
  const double c = w / 2;
  const double top = 1.9 * a;
  const double ya = 0.06 * pen.k + 1.5 * mu;
  const double m = mu + (c - mu) / 3;
  const double m2 = w - m;
  const double xr = w - mu;
  const double o = (ya + top) / 2;
  const double r = (o + ya) / 2;
  const double e = o + 0.55 * (top - o);
  UpPath p;
  p.M(mu, 1.5 * mu);
  p.L(mu, ya);
  p.C(mu + 0.8 * (m - mu), ya, m, r, m, o);
  p.C(m, e, c - 0.6 * (c - m), top, c, top);
  p.C(c + 0.6 * (m2 - c), top, m2, e, m2, o);
  p.C(m2, r, xr - 0.8 * (xr - m2), ya, xr, ya);
  p.L(xr, 1.5 * mu);
  p.Z();
  // The disc rests on the baseline, and its top at 1.6mu reaches just past the rim at 1.5mu, so no
  // gap shows between them.
  p.circle(c, 0.8 * mu, 0.8 * mu);
  return Pen::boxed(pen.filledItem(p), w, top, 0);
}

MathBox drawHalfCircle(const Pen& pen, bool bulgeLeft) {
  const double mu = pen.mu;
  const double f = 6 * mu;
  const double c = 7 * mu;
  // The flat side is at 7mu and the radius is 6mu, so the bulge ends at 1mu or 13mu, within the
  // 14mu box. The two arcs lead back to the starting point, so no Z is needed.
  const double xe = bulgeLeft ? mu : 13 * mu;
  UpPath p;
  p.M(c, pen.a + f);
  p.L(c, pen.a - f);
  p.arcH(c, pen.a - f, xe, pen.a);
  p.arcV(xe, pen.a, c, pen.a + f);
  return pen.stroked(p, 14 * mu, 0.8 * pen.t);
}

MathBox drawHexStar(const Pen& pen, bool upright) {
  const double a = pen.a;
  const double r = 2.3 * a / std::sqrt(6.0);
  const double w = (upright ? 2.3 : 2.65) * a + 2 * pen.mu;
  UpPath p;
  for (int i = 0; i < 3; ++i) {
    // Three full diameters 60 degrees apart give six points. The upright form starts at 90 degrees
    // and so has a vertical stroke; the other has a horizontal one and gets the wider box.
    const double phi = (upright ? kPi / 2 : 0) + i * kPi / 3;
    p.M(w / 2 - r * std::cos(phi), a - r * std::sin(phi));
    p.L(w / 2 + r * std::cos(phi), a + r * std::sin(phi));
  }
  return pen.stroked(p, w, 0.8 * pen.t);
}

MathBox drawVhf(const Pen& pen) {
  const double mu = pen.mu;
  const double a = pen.a;
  const double g = a + 0.04 * pen.k;
  UpPath p;
  // Three copies of one sine period, g / 3 apart and centred on the axis, each drawn as 32
  // straight pieces across the 12mu between the margins.
  for (double delta : {-g / 3, 0.0, g / 3}) {
    for (int m = 0; m <= 32; ++m) {
      const double x = mu + 12 * mu * m / 32;
      const double y = a + delta + 0.45 * a * std::sin(2 * kPi * m / 32);
      if (m == 0) {
        p.M(x, y);
      } else {
        p.L(x, y);
      }
    }
  }
  return pen.stroked(p, 14 * mu);
}

// Four corner triangles and a central diamond, all filled, separated by bands of even width. The
// bands are left empty, not drawn.
MathBox drawAtariBox(const Pen& pen) {
  const double h = 0.694 * pen.k;
  const double w = 0.7333333333333333 * h;
  const double l = w / 2;
  const double m = h / 2;
  // Moves each slanted edge by 0.075w at right angles to itself, away from the line joining the
  // midpoints of two box sides. Dividing by m and by l keeps the slope. The triangles shrink to
  // one side and the diamond to the other, so each band is 0.15w wide, about 0.076k.
  const double o = 0.075 * w * std::sqrt(l * l + m * m);
  const double px = l - o / m;
  const double qy = m - o / l;
  UpPath p;
  const struct {
    double x0, y0, sx, sy;
  } corners[] = {{0, 0, 1, 1}, {w, 0, -1, 1}, {w, h, -1, -1}, {0, h, 1, -1}};
  // The signs point from each corner into the box. They also reverse the drawing direction at
  // every other corner, which does not matter here because the triangles do not overlap.
  for (const auto& c : corners) {
    p.M(c.x0, c.y0);
    p.L(c.x0 + c.sx * px, c.y0);
    p.L(c.x0, c.y0 + c.sy * qy);
    p.Z();
  }
  p.M(l - px, m);
  p.L(l, m - qy);
  p.L(l + px, m);
  p.L(l, m + qy);
  p.Z();
  return Pen::boxed(pen.filledItem(p), w, h, 0);
}

MathBox drawAplStar(const Pen& pen) {
  const double mu = pen.mu;
  // The upward spoke ends at 2r = a + 6mu, while the two lowest end at about 0.19r, just above the
  // baseline.
  const double r = (pen.a + 6 * mu) / 2;
  UpPath p;
  for (int j = 0; j < 5; ++j) {
    const double phi = 2 * kPi * j / 5 + kPi / 2;
    p.M(7 * mu, r);
    p.L(7 * mu + r * std::cos(phi), r + r * std::sin(phi));
  }
  return pen.stroked(p, 14 * mu, 0.8 * pen.t);
}

// Here e is the stroke width, and starting at e / 2 keeps the left edge of the stroke at x = 0.
// The straight part runs right to the box edge without a margin, and mirroring moves that open end
// to x = 0.
MathBox drawBraceEnd(const Pen& pen, bool right, bool up) {
  const double e = 0.08 * pen.k;
  const double f = 0.2 * pen.k;
  const double yc = up ? f : -f;
  UpPath p;
  p.M(e / 2, yc);
  p.arcV(e / 2, yc, f + e / 2, 0);
  p.L(0.45 * pen.k, 0);
  return pen.stroked(right ? mirrored(p, 0.45 * pen.k) : p, 0.45 * pen.k, e);
}

MathBox drawHook(const Pen& pen, bool right) {
  const double w = 0.3 * pen.k;
  const double b = 0.11 * pen.k;
  const double a = pen.a;
  UpPath p;
  p.M(w, a);
  p.L(b, a);
  // Two quarter arcs of radius b form a half circle that turns the line back above the axis,
  // ending 2b = 0.22k higher at 0.6w. The other end stays on the box edge, in the mirrored form
  // too.
  p.arcH(b, a, 0, a + b);
  p.arcV(0, a + b, b, a + 2 * b);
  p.L(0.6 * w, a + 2 * b);
  return pen.stroked(right ? mirrored(p, w) : p, w);
}

MathBox drawDoubleBackslash(const Pen& pen) {
  const double k = pen.k;
  const double f = 0.08 * k;
  const double g = 0.4 * k;
  const double l = 0.22 * k;
  UpPath p;
  p.M(f, 0.75 * k);
  p.L(f + g, -0.25 * k);
  p.M(f + l, 0.75 * k);
  p.L(f + l + g, -0.25 * k);
  return pen.strokedBox(p, 2 * f + g + l, 0.75 * k, 0.25 * k);
}

std::optional<MathBox> drawCircledS(const Pen& pen) {
  MathFontFace& face = pen.ts.face();
  // Glyph 0 means that the current face has no S. Nothing is drawn then, and the missing box is
  // passed on to drawSymbol's caller.
  const std::uint32_t glyph = faceGlyphId(face, U'S');
  if (glyph == 0)
    return std::nullopt;
  const GlyphMetrics& m = face.cachedGlyphMetrics(glyph);
  const double k = pen.k;
  const double u = face.unitsPerEm();
  const double r = 0.45 * k;
  const double w = 2 * r + pen.t + 0.1 * k;
  // The middle of a full-size S, so the circle is centred on the capitals of the surrounding text
  // and not on the axis.
  const double yc = m.height * k / 2;
  UpPath circle;
  circle.circle(w / 2, yc, r);
  // The outline is in font units with y up, hence the division by u and the negative y scale. The
  // shift centres the letter at 70% size, 0.35 being half of 0.7. With height 0.7 and depth 0, yc
  // is 0.35k and the letter's baseline is 0.35k - 0.245k = 0.105k above the text's.
  const ItemTransform letter{0.7 * k / u,
                             0,
                             0,
                             -0.7 * k / u,
                             w / 2 - 0.35 * m.advance * k,
                             -yc + 0.35 * (m.height - m.depth) * k};
  MathBox box;
  box.width = w;
  box.height = yc + r + pen.t / 2;
  box.depth = r - yc + pen.t / 2;
  box.items = makeItemList(
      {pen.strokedItem(circle, pen.t),
       glyphOutlineItem({&face, glyph, letter}, sourceOfNode(pen.ts, pen.node), pen.style.color)});
  return box;
}

MathBox drawEarth(const Pen& pen) {
  const double k = pen.k;
  const double s = 1.5 * pen.t;
  const double r = 0.2 * k;
  const double w = 2 * r + s + 0.1 * k;
  const double c = w / 2;
  // Half the stroke is added so that the lower edge of the ring, not its centre line, rests on the
  // baseline.
  const double yc = r + s / 2;
  UpPath p;
  p.circle(c, yc, r);
  p.M(c, yc + r);
  p.L(c, yc + r + 0.4 * k);
  // The stem is 0.4k = 2r long and starts at yc + r, so yc + 2r is its middle. Changing r or the
  // stem length alone would move the crossbar off it.
  p.M(c - 0.14 * k, yc + 2 * r);
  p.L(c + 0.14 * k, yc + 2 * r);
  return Pen::boxed(pen.strokedItem(p, s), w, 2 * r + s + 0.4 * k, 0);
}

MathBox drawDavidStar(const Pen& pen) {
  const double r = 0.38 * pen.k;
  const double cx = 0.06 * pen.k + r;
  UpPath p;
  // The first triangle has its point at the top, the second at the bottom. Each is closed on its
  // own, so their edges cross as separate outlines.
  for (double phi0 : {-kPi / 2, kPi / 2}) {
    for (int i = 0; i < 3; ++i) {
      const double phi = phi0 + i * 2 * kPi / 3;
      const double x = cx + r * std::cos(phi);
      const double y = pen.a - r * std::sin(phi);
      if (i == 0) {
        p.M(x, y);
      } else {
        p.L(x, y);
      }
    }
    p.Z();
  }
  return pen.strokedBox(p, 2 * cx, pen.a + r, r - pen.a);
}

MathBox drawBarWithStroke(const Pen& pen) {
  const double k = pen.k;
  UpPath p;
  p.M(0.25 * k, 0.75 * k);
  p.L(0.25 * k, -0.25 * k);
  p.M(0.11 * k, pen.a);
  p.L(0.39 * k, pen.a);
  return pen.strokedBox(p, 0.5 * k, 0.75 * k, 0.25 * k);
}

MathBox drawFullNote(const Pen& pen) {
  const double k = pen.k;
  const double cx = 0.05 * k + 0.26 * k;
  const double cy = 0.17 * k;
  // Thirteen points for four cubic quarters: indices 0, 3, 6, 9 and 12 are on the ellipse and the
  // others are control points. The last point repeats the first, and the list is turned by rho
  // about the centre.
  const auto ellipse = [&](double rx, double ry, double rho) {
    constexpr double kappa = 0.5523;
    const PlanePoint raw[13] = {{rx, 0},  {rx, kappa * ry},   {kappa * rx, ry},
                                {0, ry},  {-kappa * rx, ry},  {-rx, kappa * ry},
                                {-rx, 0}, {-rx, -kappa * ry}, {-kappa * rx, -ry},
                                {0, -ry}, {kappa * rx, -ry},  {rx, -kappa * ry},
                                {rx, 0}};
    std::vector<PlanePoint> out;
    for (const PlanePoint& q : raw) {
      out.push_back({cx + q.x * std::cos(rho) - q.y * std::sin(rho),
                     cy + q.x * std::sin(rho) + q.y * std::cos(rho)});
    }
    return out;
  };
  UpPath p;
  const auto curves = [&](const std::vector<PlanePoint>& q, const int(&order)[13]) {
    p.M(q[order[0]].x, q[order[0]].y);
    for (int i = 1; i < 13; i += 3) {
      p.C(q[order[i]].x, q[order[i]].y, q[order[i + 1]].x, q[order[i + 1]].y, q[order[i + 2]].x,
          q[order[i + 2]].y);
    }
    p.Z();
  };
  static constexpr int kForwards[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Reads the same points in reverse, keeping the pattern of two control points and an end point.
  // The tilted inner ellipse thus winds against the outer one, and a nonzero-winding fill leaves
  // it empty as a hole.
  static constexpr int kBackwards[13] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  curves(ellipse(0.26 * k, 0.17 * k, 0), kForwards);
  curves(ellipse(0.11 * k, 0.15 * k, 0.6), kBackwards);
  return Pen::boxed(pen.filledItem(p), 0.62 * k, 0.34 * k, 0);
}

}  // namespace

// Dispatches in stages: turned letters, which need no Pen, then symbols with fixed code points,
// then the private range. Whatever is left goes to drawnShapeBox, and the result is empty if the
// chosen routine gives no box.
std::optional<MathBox> drawSymbol(MathTypesetter& ts, const SymbolNode& node, char32_t c,
                                  const LayoutStyle& style) {
  if (c == 0x2132)
    return turnedGlyphBox(ts, U'F', style, node, false);
  if (c == 0x2141)
    return turnedGlyphBox(ts, 0x1D5A6, style, node, true);
  const Pen pen(ts, node, style);
  switch (c) {
    case 0x244A:
      return drawDoubleBackslash(pen);
    case 0x24C8:
      return drawCircledS(pen);
    case 0x2641:
      return drawEarth(pen);
    case 0x2721:
      return drawDavidStar(pen);
    case 0x27CA:
      return drawBarWithStroke(pen);
    case 0x27CE:
      return drawCircledLogic(pen, false, false);
    case 0x27CF:
      return drawCircledLogic(pen, true, false);
    case 0x1D15D:
      return drawFullNote(pen);
    default:
      break;
  }
  // Offset 0, offsets 0x27 and 0x28 and everything outside the range belong to the cached unit
  // shapes. The test must come before the subtraction below, which would wrap around for a code
  // point under kPua. A new symbol drawn here needs both a case below and an offset that this test
  // lets through.
  if (c <= kPua || c > kPua + 0x2E || c == kPua + 0x27 || c == kPua + 0x28)
    return drawnShapeBox(ts, c, style, node);
  switch (c - kPua) {
    case 0x01:
      return drawDoubleCeilFloor(pen, true, true);
    case 0x02:
      return drawDoubleCeilFloor(pen, true, false);
    case 0x03:
      return drawDoubleCeilFloor(pen, false, true);
    case 0x04:
      return drawDoubleCeilFloor(pen, false, false);
    case 0x05:
      return drawCircledLogic(pen, true, true);
    case 0x06:
      return drawCircledLogic(pen, false, true);
    case 0x07:
      // The three angles turn one spoke left, right and down in that order; the other two follow
      // from it.
      return drawYShape(pen, 0);
    case 0x08:
      return drawYShape(pen, kPi);
    case 0x09:
      return drawYShape(pen, -kPi / 2);
    case 0x0A:
      // Angles of 67.5 and 112.5 degrees, up to the right and up to the left; the two negative
      // ones below are the same arrows pointing down.
      return drawSteepArrow(pen, 3 * kPi / 8);
    case 0x0B:
      return drawSteepArrow(pen, 5 * kPi / 8);
    case 0x0C:
      return drawSteepArrow(pen, -3 * kPi / 8);
    case 0x0D:
      return drawSteepArrow(pen, -5 * kPi / 8);
    case 0x0E:
      return drawOctagon(pen);
    case 0x0F:
      return drawWave(pen, false);
    case 0x10:
      return drawWave(pen, true);
    case 0x11:
      return drawInPlus(pen, false);
    case 0x12:
      return drawInPlus(pen, true);
    case 0x13:
      return drawNPlus(pen, false);
    case 0x14:
      return drawSetPlusEq(pen, false);
    case 0x15:
      return drawSetPlusEq(pen, true);
    case 0x16:
      return drawMerge(pen);
    case 0x17:
      return drawMoo(pen);
    case 0x18:
      return drawCurlyArrow(pen, false, true);
    case 0x19:
      return drawCurlyArrow(pen, false, false);
    case 0x1A:
      return drawCurlyArrow(pen, true, false);
    case 0x1B:
      return drawCurlyArrow(pen, true, true);
    case 0x1C:
      return drawLeftRightArrowEq(pen);
    case 0x1D:
      return drawNPlus(pen, true);
    case 0x1E:
      return drawBigParallel(pen);
    case 0x1F:
      return drawBell(pen);
    case 0x20:
      return drawHalfCircle(pen, true);
    case 0x21:
      return drawHalfCircle(pen, false);
    case 0x22:
      return drawHexStar(pen, false);
    case 0x23:
      return drawHexStar(pen, true);
    case 0x24:
      return drawVhf(pen);
    case 0x25:
      return drawAtariBox(pen);
    case 0x26:
      return drawAplStar(pen);
    case 0x29:
      return drawBraceEnd(pen, false, false);
    case 0x2A:
      return drawBraceEnd(pen, true, false);
    case 0x2B:
      return drawBraceEnd(pen, false, true);
    case 0x2C:
      return drawBraceEnd(pen, true, true);
    case 0x2D:
      return drawHook(pen, false);
    case 0x2E:
      return drawHook(pen, true);
    default:
      break;
  }
  return drawnShapeBox(ts, c, style, node);
}

}  // namespace karvex
