/*
 * Paints the companion figure, its small glyph, the tail of a bubble and a dotted background, each
 * from its painter's own fields. The figure and the glyph are stretched to the given size from a
 * fixed design space, while the tail and the grid work in the size's own units. For the figure, a
 * few predicates turn action and expression into one face, bodyOffset() moves everything above the
 * ground shadow, and paint() layers head, face and hand on top of that.
 */
#include "app/ui/illustrations/illustration_painters.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace lumora {

using illustration::argb;

namespace {

constexpr double kPi = std::numbers::pi;

void fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QBrush& brush) {
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawRoundedRect(r, radius, radius);
}

QPen roundPen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void strokeQuad(QPainter& p, QPointF from, QPointF control, QPointF to, const QPen& pen) {
  QPainterPath path(from);
  path.quadTo(control, to);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// The head's gradient: white at the head's top-left corner to 0xFFE7EBF3 on its bottom edge,
// 80 % of the way across.
QLinearGradient headGradient() {
  // The same rectangle as the head in paint(); the two must stay equal for the gradient to fit.
  // Its end point is (199.6, 220).
  const QRectF head(94, 64, 132, 156);
  QLinearGradient g(head.topLeft(), QPointF(head.left() + 0.8 * head.width(), head.bottom()));
  g.setColorAt(0, argb(0xFFFFFFFF));
  g.setColorAt(1, argb(0xFFE7EBF3));
  return g;
}

constexpr QRgb kHeadLine = 0xFFD5DCE8;
constexpr QRgb kSky = 0xFF38BDF8;
constexpr QRgb kBlue = 0xFF547BFF;

}  // namespace

bool CompanionAvatarPainter::cheerful() const {
  // Outranks the other moods: curious(), sleepy() and blinking() all give way to it, so the faces
  // in paint() exclude each other.
  return action == YennaAction::openTutor || expression == YennaExpression::happy;
}

bool CompanionAvatarPainter::curious() const {
  return expression == YennaExpression::inquisitive && !cheerful();
}

bool CompanionAvatarPainter::sleepy() const {
  return expression == YennaExpression::sleepy && !cheerful();
}

bool CompanionAvatarPainter::hopping() const {
  return action == YennaAction::openTutor || action == YennaAction::celebrate;
}

bool CompanionAvatarPainter::blinking() const {
  const double v = effectiveT();
  // Closes the eyes for 3 % of the cycle, and just for the plain face, as the other moods draw
  // eyes of their own.
  return !cheerful() && !sleepy() && !curious() && !reducedMotion && v > 0.92 && v < 0.95;
}

double CompanionAvatarPainter::bodyOffset() const {
  const double v = effectiveT();
  // Negative is up. Half a sine wave rises to -12 at v = 0.5 and is back at 0 at both ends, and
  // the bob is a full wave, so the cycle closes without a jump. At v = 0.25 the two give -8.5 + 3
  // = -5.5.
  const double hop = hopping() ? -12 * std::sin(kPi * v) : 0.0;
  const double bob = reducedMotion ? 0.0 : 3 * std::sin(2 * kPi * v);
  return (sleepy() ? 8.0 : 0.0) + hop + bob;
}

void CompanionAvatarPainter::paint(QPainter& p, QSizeF size) const {
  const double v = effectiveT();
  const bool moving = !reducedMotion;
  // A periodic term: zero under reduced motion.
  auto wave = [moving](double x) { return moving ? std::sin(x) : 0.0; };

  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // Width and height scale separately, so a size of other proportions stretches the figure.
  p.scale(size.width() / kDesignWidth, size.height() / kDesignHeight);

  // Ground shadow, which stays put.
  p.setPen(Qt::NoPen);
  p.setBrush(argb(0xFF0B1221, 0.14));
  p.drawEllipse(QRectF(QPointF(106, 246), QPointF(214, 266)));

  p.translate(0, bodyOffset());
  // Taken before the head tilts: the hand uses it to place its gradient, and so does not follow
  // the tilt.
  const QTransform body = p.transform();

  // Head tilt about (160, 145).
  p.save();
  double tilt = 0;  // radians
  if (curious()) {
    // Swings between -2 and -4 degrees, and stays at -3 under reduced motion.
    tilt = -(3 + wave(2 * kPi * v)) * kPi / 180;
  } else if (action == YennaAction::openTutor && moving) {
    // At most 0.08 radians, about 4.6 degrees, halfway through the cycle.
    tilt = 0.08 * std::sin(kPi * v);
  }
  if (tilt != 0) {
    p.translate(160, 145);
    p.rotate(tilt * 180 / kPi);
    p.translate(-160, -145);
  }

  // Antenna.
  {
    p.save();
    // One radian ahead of the body's bob, so the antenna moves against the head instead of with
    // it.
    p.translate(0, 2 * wave(1 + 2 * kPi * v));
    QPolygonF diamond({{160, 20}, {173, 36}, {160, 52}, {147, 36}});
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFF1B4DFF));
    p.drawPolygon(diamond);
    p.setBrush(argb(kSky, 0.5));
    p.drawPolygon(diamond);
    p.restore();
  }

  // Head.
  const QRectF head(94, 64, 132, 156);
  fillRoundedRect(p, head, 56, headGradient());
  p.setPen(QPen(argb(kHeadLine), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(head, 56, 56);

  // Face screen with its highlight.
  const QRectF face(QPointF(104, 84), QPointF(216, 160));
  QLinearGradient screen(face.topLeft(), face.bottomLeft());
  screen.setColorAt(0, argb(0xFF172442));
  screen.setColorAt(1, argb(0xFF0B1221));
  fillRoundedRect(p, face, 34, screen);
  // fillRoundedRect() has left the painter without a pen, so the highlight gets no outline.
  p.setBrush(argb(0xFFFFFFFF, 0.08));
  p.drawEllipse(QRectF(QPointF(122, 89.5), QPointF(182, 100.5)));

  // Eyes and mouth.
  if (cheerful()) {
    // A quadratic curve goes halfway to its control point: these arcs peak at y = 112.5, not 102.
    strokeQuad(p, {125, 123}, {139, 102}, {153, 123}, roundPen(argb(kSky), 7.8));
    strokeQuad(p, {167, 123}, {181, 102}, {195, 123}, roundPen(argb(kBlue), 7.8));
    strokeQuad(p, {146, 141}, {160, 149}, {174, 141}, roundPen(argb(kSky), 3.8));
  } else if (!sleepy() && !blinking()) {
    if (curious()) {
      fillRoundedRect(p, QRectF(124, 104, 27, 30), 13.5, argb(kBlue));
      fillRoundedRect(p, QRectF(166, 100, 28, 35), 14, argb(kSky));
      // While speaking, the moving mouth below takes the place of this flat line.
      if (!speaking) {
        p.setPen(roundPen(argb(kSky), 3.8));
        p.drawLine(QPointF(150, 146), QPointF(170, 146));
      }
    } else {
      fillRoundedRect(p, QRectF(125, 103, 28, 36), 14, argb(kBlue));
      fillRoundedRect(p, QRectF(167, 103, 28, 36), 14, argb(kSky));
    }
  } else {
    // Sleep and a blink share the closed eyes; sleep dims them.
    const double opacity = sleepy() ? 0.48 : 1.0;
    fillRoundedRect(p, QRectF(125, 119, 28, 5), 2.5, argb(kBlue, opacity));
    fillRoundedRect(p, QRectF(167, 119, 28, 5), 2.5, argb(kSky, opacity));
  }
  if (speaking && !cheerful()) {
    // The mouth opens from 3 to 8 units ten times a cycle, centred on y = 146. The cheerful face
    // keeps its smile instead.
    const double h = moving ? 3 + 5 * std::abs(std::sin(10 * kPi * v)) : 4.0;
    fillRoundedRect(p, QRectF(151, 146 - h / 2, 18, h), 4, argb(kSky));
  }
  p.restore();  // head tilt

  // The waving hand.
  if (cheerful()) {
    // A whole number of waves per cycle, so the hand ends where it began.
    const double k = action == YennaAction::openTutor ? 3 : 1;
    const double s = wave(2 * kPi * v * k);
    const bool fist = action == YennaAction::celebrate;
    p.save();
    p.translate(244, 156);
    p.translate(4, 3 * s - 14);
    // Swings between about 4 and 27 degrees.
    p.rotate((0.27 + 0.2 * s) * 180 / kPi);
    const QPen outline(argb(kHeadLine), 1.5);
    // Every part takes the head's gradient as it lies on the head.
    auto part = [&](const QRectF& r, double radius) {
      QBrush brush(headGradient());
      // A brush is mapped through the painter's transform as well. Multiplying by its inverse
      // cancels the hand's own moves and leaves `body`, so the gradient stays fixed to the figure.
      // The transform is read at each call because the thumb is drawn under a further rotation.
      brush.setTransform(body * p.transform().inverted());
      p.setPen(outline);
      p.setBrush(brush);
      p.drawRoundedRect(r, radius, radius);
    };
    {
      p.save();
      p.rotate(-0.4 * 180 / kPi);
      if (fist) {
        part(QRectF(-17, -12, 8, 22), 4);
      } else {
        part(QRectF(-22, 1, 12, 7), 3.5);
      }
      p.restore();
    }
    const double heights[3] = {19, 22, 19};
    const double lefts[3] = {-11, -3, 5};
    for (int i = 0; i < 3; ++i) {
      const double h = fist ? 9 : heights[i];
      // Each finger ends at y = 3 whatever its height, 3 units inside the palm, which is drawn
      // after them and covers their ends.
      part(QRectF(lefts[i], 3 - h, 7, h), 3.5);
    }
    part(QRectF(-12, 0, 24, 24), 11);
    p.restore();
  }
  p.restore();
}

bool CompanionAvatarPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const CompanionAvatarPainter*>(&previous);
  return !o || o->expression != expression || o->action != action || o->speaking != speaking ||
         illustration::changed(o->t, t) || o->reducedMotion != reducedMotion;
}

void YennaGlyphPainter::paint(QPainter& p, QSizeF size) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size.width() / 64, size.height() / 64);
  p.setPen(Qt::NoPen);
  p.setBrush(argb(dark ? 0xFF547BFF : 0xFF1B4DFF));
  p.drawPolygon(QPolygonF({{32, 5}, {37.5, 11}, {32, 17}, {26.5, 11}}));
  // Body, screen and eyes are laid over one another, so their order matters.
  fillRoundedRect(p, QRectF(8, 19, 48, 38), 16, argb(dark ? 0xFFF7F8FB : 0xFF0B1221));
  fillRoundedRect(p, QRectF(12.5, 24.5, 39, 27), 12, argb(dark ? 0xFF0B1221 : 0xFF131C31));
  fillRoundedRect(p, QRectF(19.6, 31.5, 10.8, 13.2), 5.4, argb(dark ? 0xFF547BFF : 0xFF3B82F6));
  fillRoundedRect(p, QRectF(33.6, 31.5, 10.8, 13.2), 5.4, argb(dark ? 0xFF38BDF8 : 0xFF60A5FA));
  p.restore();
}

bool YennaGlyphPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const YennaGlyphPainter*>(&previous);
  return !o || o->dark != dark;
}

void NudgeTailPainter::paint(QPainter& p, QSizeF size) const {
  const double w = size.width();
  const double h = size.height();
  // The base lies against the bubble and the apex halfway down the far side. Pointing to the end,
  // a size of 10 by 20 gives (0, 0), (10, 10) and (0, 19).
  const QPointF a = pointsToEnd ? QPointF(0, 0) : QPointF(w, 0);
  const QPointF apex = pointsToEnd ? QPointF(w, h / 2) : QPointF(0, h / 2);
  const QPointF b = pointsToEnd ? QPointF(0, h - 1) : QPointF(w, h - 1);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(argb(fill));
  p.drawPolygon(QPolygonF({a, apex, b}));
  // Only the two slanted edges: the side against the bubble shows no line.
  QPen pen(argb(border), 1.5);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({a, apex, b}));
  p.restore();
}

bool NudgeTailPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const NudgeTailPainter*>(&previous);
  return !o || o->fill != fill || o->border != border || o->pointsToEnd != pointsToEnd;
}

void DotGridPainter::paint(QPainter& p, QSizeF size) const {
  const double w = size.width();
  const double h = size.height();
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(argb(dot));
  // Starting one step in and stopping short of the far edge keeps dot centres off the border; a
  // side of kStep or less gets no dots.
  for (double y = kStep; y < h; y += kStep) {
    for (double x = kStep; x < w; x += kStep) {
      p.drawEllipse(QPointF(x, y), 1, 1);
    }
  }
  QPen pen(argb(corner), 1.25);
  // Flat caps end the brackets exactly at their points, so each arm is 16 units long.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({{40, 24}, {24, 24}, {24, 40}}));
  // Measured from the far edges, so this bracket follows the size while the first stays at the top
  // left.
  p.drawPolyline(QPolygonF({{w - 40, h - 24}, {w - 24, h - 24}, {w - 24, h - 40}}));
  p.restore();
}

bool DotGridPainter::shouldRepaint(const IllustrationPainter& previous) const {
  const auto* o = dynamic_cast<const DotGridPainter*>(&previous);
  return !o || o->dot != dot || o->corner != corner;
}

}  // namespace lumora
