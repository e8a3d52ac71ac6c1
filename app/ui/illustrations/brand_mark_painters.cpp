/*
 * Draws the two static marks on a 64-unit grid and the loading animation on a 120-unit one, from
 * fixed polygons scaled to the target. For the animation, pose() turns the cycle position into
 * offsets, angles and opacities by way of the keyframe tables, and paint() draws that pose with
 * the same frame and corner piece as the static mark. Nothing is carried from frame to frame, so
 * any position can be painted on its own. The painter's state is saved and restored around each
 * picture.
 */
#include "app/ui/illustrations/brand_mark_painters.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>

#include <array>
#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/motion.h"

namespace lumora {

using illustration::argb;
using illustration::Keyframe;
using illustration::keyframeValue;

namespace {

// Colours as 0xAARRGGBB. BrandMarkColors::of() picks from them by surface: `first` leads on light
// ones and `third` on dark ones.
struct Triple {
  QRgb first, second, third;
};

constexpr Triple kProduct{0xFFB85D00, 0xFF8C4400, 0xFFF59E0B};
constexpr Triple kMaker{0xFF1B4DFF, 0xFF112D8A, 0xFF547BFF};
constexpr QRgb kInkDark = 0xFF0B1221;
constexpr QRgb kWhite = 0xFFFFFFFF;

// The product mark: a square ring opened at its lower-right corner, and the corner piece of
// two quadrilaterals that fills the opening.
const QPolygonF& productFrame() {
  // Ten points, clockwise from the top left, for a ring 10 units thick. The slanted cuts run
  // parallel to the corner piece's edges, 3 units away measured vertically: (56, 39) here against
  // (56, 42) there. Moving one means moving the other.
  static const QPolygonF frame({{8, 8},
                                {56, 8},
                                {56, 39},
                                {46, 29},
                                {46, 18},
                                {18, 18},
                                {18, 46},
                                {29, 46},
                                {39, 56},
                                {8, 56}});
  return frame;
}
const QPolygonF& cornerPieceA() {
  static const QPolygonF a({{32, 32}, {39, 25}, {56, 42}, {56, 56}});
  return a;
}
const QPolygonF& cornerPieceB() {
  // The mirror image of cornerPieceA() about the diagonal from (32, 32) to (56, 56), the edge the
  // two share.
  static const QPolygonF b({{32, 32}, {25, 39}, {42, 56}, {56, 56}});
  return b;
}

// The maker's block letter: a "T" whose stem turns into a foot towards the chevron.
const QPolygonF& makerLetter() {
  static const QPolygonF letter({{7, 8},
                                 {39, 8},
                                 {39, 19},
                                 {29, 19},
                                 {29, 43},
                                 {31.5, 45.5},
                                 {39, 45.5},
                                 {39, 56},
                                 {27, 56},
                                 {21.5, 53.5},
                                 {18, 48},
                                 {18, 19},
                                 {7, 19}});
  return letter;
}

void fillPolygon(QPainter& p, const QPolygonF& polygon, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(polygon);
}

// Moves the corner piece by (dx, dy) and turns it by `degrees` about the corner (56, 56).
void drawCornerPiece(QPainter& p, double dx, double dy, double degrees, const QColor& a,
                     const QColor& b) {
  p.save();
  // The transform set last acts on the points first: the piece turns about its corner and then
  // moves, so (dx, dy) is not rotated and the corner lands at exactly (56 + dx, 56 + dy).
  p.translate(dx, dy);
  p.translate(56, 56);
  p.rotate(degrees);
  p.translate(-56, -56);
  fillPolygon(p, cornerPieceA(), a);
  fillPolygon(p, cornerPieceB(), b);
  p.restore();
}

void scaleToSquare(QPainter& p, QSizeF size, double grid) {
  // The shorter side sets the scale: 300 by 200 on a grid of 64 gives 3.125.
  const double side = std::min(size.width(), size.height());
  p.scale(side / grid, side / grid);
}

// The first `fraction` of a polyline's length.
QPolygonF polylineHead(const QPolygonF& line, double fraction) {
  // The line must have at least one point. For the check mark the segments are 7.07 and 16.65
  // long, 23.72 in all; a fraction of 0.5 leaves 11.86, which takes the first segment whole and
  // 4.79 of the second, ending near (29.2, 30.4).
  double total = 0;
  for (int i = 1; i < line.size(); ++i) {
    total += QLineF(line[i - 1], line[i]).length();
  }
  double left = total * std::clamp(fraction, 0.0, 1.0);
  QPolygonF out{line.front()};
  for (int i = 1; i < line.size() && left > 0; ++i) {
    const QLineF seg(line[i - 1], line[i]);
    if (seg.length() <= left) {
      out.append(line[i]);
      left -= seg.length();
    } else {
      // The segment is longer than `left`, which is positive, so the division is sound.
      out.append(seg.pointAt(left / seg.length()));
      left = 0;
    }
  }
  return out;
}

double easeInOut(double t) {
  return curves::kEaseInOutCubic.transform(t);
}

double easeOut(double t) {
  return curves::kEaseOut.transform(t);
}

// Stops must ascend, because keyframeValue() takes the first segment that ends after v. The bubble
// tables end on the value they start with, so the cycle repeats without a jump.
constexpr Keyframe kARotation[] = {{0, -4}, {0.35, 5}, {0.7, -2}, {1, -4}};
constexpr Keyframe kAOffset[] = {{0, 0}, {0.35, -7}, {0.7, 2}, {1, 0}};
constexpr Keyframe kBOffset[] = {{0, -2}, {0.45, 4}, {0.72, -8}, {1, -2}};
constexpr Keyframe kBScale[] = {{0, 1}, {0.45, 0.95}, {0.72, 1.08}, {1, 1}};
constexpr Keyframe kCRotation[] = {{0, 4}, {0.5, -5}, {1, 4}};
constexpr Keyframe kCOffset[] = {{0, 2}, {0.5, -7}, {1, 2}};
// Bubble C runs this part of the cycle ahead of its table, about a quarter of a second in 2.2.
constexpr double kCLead = 0.113;
// The middle stop is the knee of the check mark: its first leg is 7.07 of 23.72 units, close to
// 0.3.
constexpr Keyframe kCheckFraction[] = {{0.14, 0}, {0.3, 0.3}, {0.54, 1}};
constexpr Keyframe kCheckFade[] = {{0.88, 1}, {1, 0}};
constexpr double kCheckStart = 0.14;
constexpr Keyframe kSparkleScale[] = {{0.5, 0.3}, {0.6, 1.15}, {0.76, 1.35}};
constexpr Keyframe kSparkleOpacity[] = {{0.5, 0}, {0.6, 1}, {0.76, 0}};
// Together with kCornerDy this makes the piece's corner the pen of the check mark. At 0.14 it
// stands at (56 - 35, 56 - 27) = (21, 29), at 0.3 at (26, 34) and at 0.54 at (37, 21.5), the three
// points of the line drawn in paint(). The times match kCheckFraction too, so a change to the path
// or to either timing needs the others changed.
constexpr Keyframe kCornerDx[] = {{0, 0},      {0.14, -35}, {0.3, -30},
                                  {0.54, -19}, {0.62, -17}, {0.76, 0}};
constexpr Keyframe kCornerDy[] = {{0, 0},        {0.14, -27},   {0.3, -22},
                                  {0.54, -34.5}, {0.62, -36.5}, {0.76, 0}};
constexpr Keyframe kCornerAngle[] = {{0, 0},    {0.14, -8}, {0.3, -3},
                                     {0.54, 6}, {0.62, 9},  {0.76, 0}};

}  // namespace

BrandMarkColors BrandMarkColors::of(TaviskoBrandKind kind, TaviskoSurfaceMode surface) {
  const bool maker = kind == TaviskoBrandKind::tavisko;
  const Triple& t = maker ? kMaker : kProduct;
  switch (surface) {
    case TaviskoSurfaceMode::mono:
      // Both kinds share these colours.
      return {kInkDark, kInkDark, 0xFF334155, kInkDark, kInkDark};
    case TaviskoSurfaceMode::light:
      return {kInkDark, t.first, maker ? t.second : t.third, kInkDark, t.first};
    case TaviskoSurfaceMode::brand:
      if (maker) {
        return {kWhite, kWhite, 0xADFFFFFF, kWhite, 0xE0FFFFFF};
      }
      // The product's mark on a brand surface takes the dark surface's colours.
      break;
    case TaviskoSurfaceMode::dark:
      break;
  }
  // For the product the two accents are swapped against the light surface: c2 is `third` and c3 is
  // `first`.
  return {kWhite, t.third, t.first, kWhite, t.third};
}

void BrandMarkPainter::paint(QPainter& p, QSizeF size) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  scaleToSquare(p, size, 64);
  if (kind == TaviskoBrandKind::lumora) {
    fillPolygon(p, productFrame(), argb(colors.c1));
    // A negative tilt, or one that is not a number, leaves the piece at rest. A tilt of 1 moves it
    // by (-2, -2) and turns it 2.5 degrees anticlockwise.
    const double k = tilt > 0 ? tilt : 0.0;
    drawCornerPiece(p, -2 * k, -2 * k, -2.5 * k, argb(colors.c2), argb(colors.c3));
  } else {
    fillPolygon(p, makerLetter(), argb(colors.c1));
    // The chevron is two parallelograms mirrored about y = 32, where they share an edge.
    fillPolygon(p, QPolygonF({{46.5, 8}, {57.5, 8}, {45.5, 32}, {34.5, 32}}), argb(colors.c2));
    fillPolygon(p, QPolygonF({{34.5, 32}, {45.5, 32}, {57.5, 56}, {46.5, 56}}), argb(colors.c3));
  }
  p.restore();
}

bool BrandMarkPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const BrandMarkPainter*>(&previous);
  // c4 and c5 are left out because paint() does not read them.
  return !o || o->kind != kind || o->colors.c1 != colors.c1 || o->colors.c2 != colors.c2 ||
         o->colors.c3 != colors.c3 || illustration::changed(o->tilt, tilt);
}

LoadingMarkPainter::Pose LoadingMarkPainter::pose() const {
  Pose pose;
  if (reducedMotion) {
    // The defaults of Pose: a complete check mark, level bubbles, no sparkle and the corner piece
    // in place, whatever the value.
    return pose;  // the rest pose
  }
  const double v = value;
  pose.a = {keyframeValue(kARotation, v, easeInOut), keyframeValue(kAOffset, v, easeInOut), 1};
  pose.b = {0, keyframeValue(kBOffset, v, illustration::linear),
            keyframeValue(kBScale, v, illustration::linear)};
  // Wraps into the next cycle: 0.95 becomes 1.063 and then 0.063.
  const double vc = std::fmod(v + kCLead, 1.0);
  pose.c = {keyframeValue(kCRotation, vc, easeInOut), keyframeValue(kCOffset, vc, easeInOut), 1};
  // kCheckFade is 1 from the start of the cycle, so the mark is hidden here until its stroke
  // begins.
  if (v < kCheckStart) {
    pose.checkFraction = 0;
    pose.checkOpacity = 0;
  } else {
    pose.checkFraction = keyframeValue(kCheckFraction, v, illustration::linear);
    pose.checkOpacity = keyframeValue(kCheckFade, v, illustration::linear);
  }
  // Outside [0.5, 0.76) the sparkle keeps its default opacity of 0, and paint() skips it.
  if (v >= kSparkleScale[0].at && v < std::end(kSparkleScale)[-1].at) {
    pose.sparkleScale = keyframeValue(kSparkleScale, v, easeOut);
    pose.sparkleOpacity = keyframeValue(kSparkleOpacity, v, easeOut);
  }
  pose.cornerDx = keyframeValue(kCornerDx, v, illustration::linear);
  pose.cornerDy = keyframeValue(kCornerDy, v, illustration::linear);
  pose.cornerAngle = keyframeValue(kCornerAngle, v, illustration::linear);
  return pose;
}

void LoadingMarkPainter::paint(QPainter& p, QSizeF size) const {
  const QColor ink = argb(dark ? 0xFFFFFFFF : 0xFF0B1221);
  const QColor bubbleFill = argb(dark ? 0xFF131C31 : 0xFFFFFFFF);
  const QRgb check = dark ? 0xFF10B981 : 0xFF057A55;
  const Pose pose = this->pose();

  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  scaleToSquare(p, size, 120);

  // The square is centred on the origin, so the bubble turns and scales about its own middle, and
  // yOffset moves it in grid units whatever its scale.
  auto bubble = [&](QPointF anchor, const Bubble& b, const QString& letter, bool filled) {
    p.save();
    p.translate(anchor.x(), anchor.y() + b.yOffset);
    p.rotate(b.rotation);
    p.scale(b.scale, b.scale);
    const QRectF square(-8, -8, 16, 16);
    if (filled) {
      p.setPen(Qt::NoPen);
      p.setBrush(argb(0xFFB85D00));
      p.drawRoundedRect(square, 4, 4);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(bubbleFill);
      p.drawRoundedRect(square, 4, 4);
      p.setPen(QPen(ink, 1.5));
      p.setBrush(Qt::NoBrush);
      // The pen is centred on its path, so an inset of half its 1.5 width keeps the outline inside
      // the square; the radius shrinks by the same 0.75.
      p.drawRoundedRect(square.adjusted(0.75, 0.75, -0.75, -0.75), 3.25, 3.25);
    }
    illustration::drawLabel(p, QPointF(0, 0.5), letter, fonts::kPlexMono, 9, 700,
                            filled ? argb(0xFFFFFFFF) : ink);
    p.restore();
  };
  bubble({35.5, 20}, pose.a, QStringLiteral("A"), false);
  bubble({60, 17}, pose.b, QStringLiteral("B"), true);
  bubble({84.5, 20}, pose.c, QStringLiteral("C"), false);

  // From here on coordinates are those of the 64-unit mark. Its frame, 8 to 56, lands at 33 to 87
  // across and 54 to 108 down.
  p.translate(24, 45);
  p.scale(1.125, 1.125);
  fillPolygon(p, productFrame(), ink);
  // A stroke that has barely begun would show its round caps as a dot.
  if (pose.checkFraction > 0.01 && pose.checkOpacity > 0.01) {
    QPen pen(argb(check, pose.checkOpacity), 3.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(polylineHead(QPolygonF({{21, 29}, {26, 34}, {37, 21.5}}), pose.checkFraction));
  }
  if (pose.sparkleOpacity > 0.01) {
    p.save();
    // Scales the three dots about (38, 21), so they spread outwards as they grow.
    p.translate(38, 21);
    p.scale(pose.sparkleScale, pose.sparkleScale);
    p.translate(-38, -21);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFFF59E0B, pose.sparkleOpacity));
    p.drawEllipse(QPointF(40.5, 20.5), 1.4, 1.4);
    p.setBrush(argb(check, pose.sparkleOpacity));
    p.drawEllipse(QPointF(35.5, 19.5), 1.15, 1.15);
    p.setBrush(argb(0xFFB85D00, pose.sparkleOpacity));
    p.drawEllipse(QPointF(42, 25), 1.15, 1.15);
    p.restore();
  }
  // Drawn last, so that the piece passes over the check mark it writes.
  drawCornerPiece(p, pose.cornerDx, pose.cornerDy, pose.cornerAngle, argb(0xFFB85D00),
                  argb(0xFFF59E0B));
  p.restore();
}

bool LoadingMarkPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const LoadingMarkPainter*>(&previous);
  return !o || illustration::changed(o->value, value) || o->dark != dark ||
         o->reducedMotion != reducedMotion;
}

}  // namespace lumora
