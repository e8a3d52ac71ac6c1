/*
 * Draws one frame of a slide in layers: a drifting glow with dots, the previous scene while it
 * fades, then the current scene. A frame follows from the painter's fields and the size alone, so
 * the host animates by changing the fields and painting again. Each scene is drawn in fixed design
 * units around the origin, and paintScene places and scales it. The phase drives the periodic
 * motion through sines, while the progress drives the entrance. Fading is applied to each colour
 * separately, not to the finished scene as a whole.
 */
#include "app/ui/illustrations/whats_new_slide_painter.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/ui/app_fonts.h"
#include "app/ui/illustrations/blurred_shadow.h"

namespace lumora {

namespace {

using illustration::drawBlurredRoundedRect;
using illustration::drawLabel;
using illustration::TextAnchor;

constexpr double kCardSigma = 12;
constexpr double kPhotoSigma = 10;

// The colours of one scene drawn at share d of their strength.
struct Tint {
  double d;
  // The colour with its alpha replaced by d.
  QColor operator()(QRgb rgb) const { return at(rgb, 1); }
  // The colour with its alpha replaced by share x d.
  QColor at(QRgb rgb, double share) const {
    // fromRgb ignores the alpha byte, so the leading FF of the scene colours has no effect. A
    // share of 0.32 at d 0.5 gives alpha 0.16.
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(std::clamp(share * d, 0.0, 1.0));
    return c;
  }
};

QRectF box(double left, double top, double right, double bottom) {
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& color) {
  // Skips building a path for a fill that would not show.
  if (color.alpha() == 0) {
    return;
  }
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, color);
}

// The card's shadow, `drop` units down, then its fill.
void card(QPainter& p, const QRectF& r, double radius, double drop, double sigma,
          const QColor& shadow, const QColor& fill) {
  drawBlurredRoundedRect(p, r.translated(0, drop), radius, sigma, shadow);
  fillRounded(p, r, radius, fill);
}

// This scene's own motion comes from P alone; progress affects it only through the tint and the
// rise applied by paintScene.
void essayInput(QPainter& p, double P, double progress, const Tint& c) {
  card(p, box(-76, -66, 52, 58), 16, 8, kCardSigma, c.at(0xFF000000, 0.32), c.at(0xFFFFFFFF, 0.96));
  fillRounded(p, box(-64, -54, -20, -46), 4, c(0xFF6366F1));
  fillRounded(p, box(-64, -41, 22, -36), 2.5, c(0xFFCBD5E1));

  // Typing: three lines fill in turn; the caret follows the line being typed.
  const double m = P * 0.48 - std::floor(P * 0.48);
  constexpr std::array<double, 3> lengths{94, 82, 68};
  QPointF caret(-64, -20);
  for (int j = 0; j < 3; ++j) {
    const double y = 16.0 * j - 22;
    fillRounded(p, QRectF(-64, y, lengths[j], 6), 3, c(0xFFE2E8F0));
    // m runs from 0 to 1 about every 2.1 seconds. Line j starts at 0.25 j and takes 0.35, so
    // neighbours overlap and the last line is full from 0.85 on. At m = 0.3 the first line is at
    // 0.997 and the second at 0.37, about 30 of its 82 units.
    const double t = WhatsNewSlidePainter::ease((m - 0.25 * j) / 0.35);
    if (t > 0.02) {
      // The minimum of 6 is twice the corner radius, so a line that has just begun is a round dot.
      const double typed = std::max(6.0, lengths[j] * t);
      fillRounded(p, QRectF(-64, y, typed, 6), 3, c(j == 0 ? 0xFF4F46E5 : 0xFF818CF8));
      // A finished line gives up the caret, and a later line overrides an earlier one. The last
      // line keeps it, or it would jump back to its initial position for the rest of the cycle.
      if (t < 0.99 || j == 2) {
        caret = QPointF(-64 + typed, y + 3);
      }
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(c(0xFF0EA5E9));
  p.drawEllipse(caret, 4.2, 4.2);

  // The photographed page, turned a little, with a scan beam sweeping it.
  p.save();
  p.translate(42, 26 + 2.5 * std::cos(2 * P));
  // QPainter rotates in degrees: 0.06 radians is about 3.4 degrees.
  p.rotate(0.06 * 180 / std::numbers::pi);
  card(p, box(-38, -32, 38, 36), 12, 6, kPhotoSigma, c.at(0xFF000000, 0.38), c(0xFF0F172A));
  fillRounded(p, box(-33, -27, 33, 31), 9, c(0xFF1E293B));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c(0xFFE0F2FE), 2.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (int k = 0; k < 3; ++k) {
    const double y = 13.0 * k - 12;
    QPainterPath stroke(QPointF(-22, y));
    stroke.cubicTo(QPointF(-10, y - 4), QPointF(2, y + 4), QPointF(18 - 4.0 * k, y));
    p.drawPath(stroke);
  }
  p.setPen(QPen(c(0xFF38BDF8), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPointF corner :
       {QPointF(-29, -23), QPointF(29, -23), QPointF(-29, 27), QPointF(29, 27)}) {
    // Both arms point inwards: from (-29, -23) they run to (-21, -23) and (-29, -15).
    const double dx = corner.x() < 0 ? 8 : -8;
    const double dy = corner.y() < 0 ? 8 : -8;
    p.drawLine(corner, corner + QPointF(dx, 0));
    p.drawLine(corner, corner + QPointF(0, dy));
  }
  // The top edge moves between -19.5 and 20.5, so the 3-unit beam stays inside the page, which
  // spans -27 to 31.
  const double beamTop = 40 * (0.5 + 0.5 * std::sin(2.4 * P)) - 19.5;
  QLinearGradient beam(QPointF(-27, 0), QPointF(27, 0));
  beam.setColorAt(0, c.at(0xFF38BDF8, 0));
  beam.setColorAt(0.5, c.at(0xFF38BDF8, 0.92));
  beam.setColorAt(1, c.at(0xFF38BDF8, 0));
  p.fillRect(QRectF(-27, beamTop, 54, 3), beam);
  p.restore();
  Q_UNUSED(progress);
}

void rubricGrading(QPainter& p, double P, double progress, const Tint& c) {
  const QRectF r = box(-84, -74, 84, 74);
  card(p, r, 18, 6, kCardSigma, c.at(0xFF000000, 0.34), c.at(0xFF1E293B, 0.82));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c.at(0xFF94A3B8, 0.28), 1.2));
  p.drawRoundedRect(r, 18, 18);

  // The score ring.
  const QPointF centre(0, -34);
  const double R = 26 + 0.375 * std::sin(1.9 * P);
  const QRectF ring(centre.x() - R, centre.y() - R, 2 * R, 2 * R);
  p.setPen(QPen(c.at(0xFFFFFFFF, 0.14), 6.5));
  p.drawEllipse(ring);
  // With progress at 1 the arc covers 0.87 to 0.95 of the circle. The label in the middle is fixed
  // text and does not follow it.
  const double sweep = (0.91 + 0.04 * std::sin(1.4 * P)) * progress;
  if (sweep > 0) {
    QLinearGradient arc(ring.topLeft(), ring.topRight());
    arc.setColorAt(0, c(0xFF34D399));
    arc.setColorAt(1, c(0xFF38BDF8));
    QPainterPath path;
    path.arcMoveTo(ring, 90);
    // Qt measures angles counterclockwise from three o'clock, so the arc starts at the top and the
    // negative sweep runs clockwise: 0.91 becomes -327.6 degrees.
    path.arcTo(ring, 90, -360 * sweep);
    p.setPen(QPen(QBrush(arc), 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
  drawLabel(p, centre, QStringLiteral("92%"), fonts::kPlusJakarta, 13.5, 800, c(0xFFFFFFFF));

  // The rubric rows.
  struct Row {
    const char16_t* label;
    double score;
    QRgb color;
  };
  constexpr std::array<Row, 3> rows{Row{u"Concept", 0.94, 0xFF34D399},
                                    Row{u"Steps", 0.86, 0xFF38BDF8},
                                    Row{u"Clarity", 0.9, 0xFF818CF8}};
  for (int j = 0; j < 3; ++j) {
    const Row& row = rows[std::size_t(j)];
    drawLabel(p, QPointF(-70, 22.0 * j + 12), QString::fromUtf16(row.label), fonts::kPlusJakarta,
              9.5, 700, c(0xFFE2E8F0), TextAnchor::start);
    const double y = 22.0 * j + 8;
    fillRounded(p, QRectF(-22, y, 92, 8), 4, c.at(0xFFFFFFFF, 0.14));
    // The rows start 0.12 apart and take 0.7 each, so the last is full at 0.94, before the
    // entrance ends. A scene that is fading out is drawn with progress 1 and has full bars.
    const double grown = WhatsNewSlidePainter::ease((progress - 0.12 * j) / 0.7);
    const double share =
        std::clamp((row.score + 0.03 * std::sin(1.1 * j + 2 * P)) * grown, 0.0, 1.0);
    // At least 8 units, twice the radius, so a bar near zero keeps its round ends.
    fillRounded(p, QRectF(-22, y, std::max(8.0, 92 * share), 8), 4, c(row.color));
  }
}

void modelAnswer(QPainter& p, double P, double progress, const Tint& c) {
  card(p, box(-82, -68, 82, 70), 18, 8, kCardSigma, c.at(0xFF000000, 0.34), c.at(0xFFFFFFFF, 0.97));

  // The bookmark ribbon bobs on the card's edge.
  p.save();
  p.translate(48, 2.2 * std::sin(2.2 * P) - 70);
  QPainterPath ribbon;
  // The lower edge is notched: the middle point is at 24, the outer ones at 32.
  ribbon.addPolygon(QPolygonF({{-10, 0}, {10, 0}, {10, 32}, {0, 24}, {-10, 32}}));
  ribbon.closeSubpath();
  p.fillPath(ribbon, c(0xFFF59E0B));
  p.restore();

  fillRounded(p, box(-66, -52, 8, -32), 10, c.at(0xFF10B981, 0.14));
  drawLabel(p, QPointF(-29, -42), QStringLiteral("MODEL KEY"), fonts::kPlusJakarta, 9.2, 800,
            c(0xFF047857));

  constexpr std::array<double, 4> lengths{128, 114, 122, 88};
  for (int j = 0; j < 4; ++j) {
    // The same stagger as the rubric bars: the fourth line starts at 0.3 and is full at 0.95.
    const double grown = WhatsNewSlidePainter::ease((progress - 0.1 * j) / 0.65);
    const double length = std::max(10.0, lengths[std::size_t(j)] * grown);
    const bool accent = j == 1 || j == 2;
    // The two accent lines pulse between shares 0.24 and 0.44. The term 0.7 j makes the second
    // trail the first by a third of a second.
    const QColor color =
        accent ? c.at(0xFF6366F1, 0.24 + 0.2 * (0.5 + 0.5 * std::sin(2.1 * P - 0.7 * j)))
               : c(0xFFCBD5E1);
    fillRounded(p, QRectF(-66, 17.0 * j - 20, length, 7.5), 3.75, color);
  }

  // Swings between 0.7 and 1, and is used for both badge and text so that they pulse together.
  const double k = std::clamp(0.85 + 0.15 * std::sin(2.5 * P), 0.0, 1.0);
  fillRounded(p, box(-66, 42, 28, 60), 9, c.at(0xFFFEF3C7, k));
  drawLabel(p, QPointF(-19, 51), QStringLiteral("SAVED TO REVIEW"), fonts::kPlusJakarta, 8.6, 800,
            c.at(0xFFB45309, k));
}

}  // namespace

double WhatsNewSlidePainter::ease(double x) {
  if (!(x > 0)) {
    return 0;  // also for a value that is not a number
  }
  // Fast at first, then settling: 0.5 gives 0.875. Values above 1 stay at 1.
  const double u = 1 - std::min(x, 1.0);
  return 1 - u * u * u;
}

double WhatsNewSlidePainter::previousOpacity() const {
  // Without a different previous scene there is nothing to fade. The negated comparison also
  // treats a transition that is not a number as finished.
  if (!previous || *previous == kind || !(transition < 1)) {
    return 0;
  }
  const double rest = 1 - ease(transition);
  // Cuts the long faint tail of the curve so that an almost invisible scene is not painted:
  // transition 0.5 gives 0.125, but 0.8 would give 0.008 and becomes 0.
  return rest > 0.01 ? rest : 0;
}

void WhatsNewSlidePainter::paintBackdrop(QPainter& p, QSizeF size, WhatsNewSlideKind kind,
                                         double P) {
  const double w = size.width(), h = size.height();
  const QPointF centre(w / 2 + 0.04 * w * std::sin(0.55 * P),
                       0.48 * h + 0.04 * h * std::cos(0.45 * P));
  // The floor keeps the gradient's radius above zero in a tiny area.
  const double r = std::max(12.0, std::min(0.46 * w, 0.46 * h));
  QRadialGradient glow(centre, r);
  const QRgb tint = kind == WhatsNewSlideKind::essayInput      ? 0x3D38BDF8
                    : kind == WhatsNewSlideKind::rubricGrading ? 0x3834D399
                                                               : 0x38FBBF24;
  // These constants carry their alpha in the top byte, hence fromRgba. The last stop is fully
  // transparent and continues beyond the radius, so filling the whole area leaves no visible edge.
  glow.setColorAt(0, QColor::fromRgba(tint));
  glow.setColorAt(0.55, QColor::fromRgba(0x246366F1));
  glow.setColorAt(1, QColor::fromRgba(0x000F172A));
  p.fillRect(QRectF(0, 0, w, h), glow);

  p.setPen(Qt::NoPen);
  // The positions come from sines of the index, not from random numbers, so each dot keeps its
  // place between frames and drifts by at most 4 units around it. The places lie between 8 and 92
  // percent of each side.
  for (int j = 0; j < 12; ++j) {
    const double u = 1.37 * j;
    const double x =
        (0.08 + 0.84 * (0.5 + 0.5 * std::sin(3.1 * u))) * w + 4 * std::sin(0.6 * P + u);
    const double y =
        (0.08 + 0.84 * (0.5 + 0.5 * std::cos(2.3 * u))) * h + 4 * std::cos(0.5 * P + u);
    QColor dot = QColor::fromRgb(0xFFE0E7FF);
    dot.setAlphaF(0.25 + 0.35 * (0.5 + 0.5 * std::sin(u + 1.4 * P)));
    p.setBrush(dot);
    const double radius = j % 3 == 0 ? 1.8 : 1.1;
    p.drawEllipse(QPointF(x, y), radius, radius);
  }
}

void WhatsNewSlidePainter::paintScene(QPainter& p, QSizeF size, WhatsNewSlideKind kind, double P,
                                      double progress, double opacity) {
  // The current scene comes in with opacity 1 and its eased entrance as progress, the fading one
  // with progress 1 and a falling opacity; the product serves both.
  const Tint tint{opacity * progress};
  if (tint.d <= 0) {
    return;
  }
  const double w = size.width(), h = size.height();
  // The smaller ratio keeps the proportions: 440 by 185 gives min(2, 1) = 1.
  const double s = std::min(w / kSceneWidth, h / kSceneHeight);
  QPointF anchor;
  double rise = 14;
  switch (kind) {
    case WhatsNewSlideKind::essayInput:
      anchor = QPointF(0.48 * w, 0.5 * h + 3.5 * std::sin(1.7 * P));
      break;
    case WhatsNewSlideKind::rubricGrading:
      anchor = QPointF(w / 2, h / 2);
      rise = 12;
      break;
    case WhatsNewSlideKind::modelAnswer:
      anchor = QPointF(w / 2, h / 2 + 3 * std::sin(1.6 * P));
      break;
  }
  p.save();
  // Moved before scaling, so the anchor and the rise are in units of the area. At progress 0.5 a
  // rise of 14 leaves the scene 7 units low.
  p.translate(anchor.x(), anchor.y() + (1 - progress) * rise);
  p.scale(s, s);
  switch (kind) {
    case WhatsNewSlideKind::essayInput:
      essayInput(p, P, progress, tint);
      break;
    case WhatsNewSlideKind::rubricGrading:
      rubricGrading(p, P, progress, tint);
      break;
    case WhatsNewSlideKind::modelAnswer:
      modelAnswer(p, P, progress, tint);
      break;
  }
  p.restore();
}

void WhatsNewSlidePainter::paint(QPainter& p, QSizeF size) const {
  // Written as negations so that a size that is not a number is refused too.
  if (!(size.width() > 0) || !(size.height() > 0)) {
    return;
  }
  const double P = std::isfinite(phase) ? phase : 0;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  paintBackdrop(p, size, kind, P);
  // Drawn before the current scene, which therefore covers it as it appears.
  if (const double fading = previousOpacity(); fading > 0) {
    paintScene(p, size, *previous, P, 1, fading);
  }
  paintScene(p, size, kind, P, ease(entrance), 1);
  p.restore();
}

bool WhatsNewSlidePainter::shouldRepaint(const IllustrationPainter& other) const {
  // A painter of another type gives a null pointer and so always asks for a repaint. A new field
  // that affects the picture must be compared here as well.
  const auto* o = dynamic_cast<const WhatsNewSlidePainter*>(&other);
  return !o || o->kind != kind || o->previous != previous ||
         illustration::changed(o->transition, transition) ||
         illustration::changed(o->phase, phase) || illustration::changed(o->entrance, entrance);
}

}  // namespace lumora
