/*
 * Renders the illustration painters into off-screen images and checks chosen pixels, along with
 * poses, colour tables and repaint decisions. Most tests set a painter's fields, pass it to draw()
 * and compare single pixels through near(), which leaves room for antialiasing. Figure probes add
 * the painter's own body offset, so they follow the body as it moves. Rounded boxes are compared
 * with a reference drawing and also sent to a counting paint device, which tells filled paths from
 * strokes. The command-line painter is run with argument lists and judged by its exit code,
 * messages and output. At the end one sheet of painter states is saved for the light and the dark
 * theme.
 */
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/brand_views.h"
#include "app/ui/illustrations/brand_mark_painters.h"
#include "app/ui/illustrations/illustration_painters.h"
#include "app/ui/illustrations/paint_tool.h"
#include "app/ui/kit_paint.h"
#include "app/ui/tests/paint_probe.h"

namespace lumora {
namespace {

// The image starts fully transparent, so alpha 0 in a test means that nothing was drawn there. No
// render hints are set here: smooth edges depend on what the painter sets itself.
QImage draw(const IllustrationPainter& painter, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

// Each channel within `tolerance`.
bool near(QRgb a, QRgb b, int tolerance = 6) {
  // The channel getters return int, so a difference can be negative before abs(). Alpha is
  // compared too, so a transparent pixel does not pass for an opaque one of the same colour.
  return std::abs(qAlpha(a) - qAlpha(b)) <= tolerance && std::abs(qRed(a) - qRed(b)) <= tolerance &&
         std::abs(qGreen(a) - qGreen(b)) <= tolerance && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString hex(QRgb c) {
  return QString::asprintf("%08X", c);
}

// The outline of a rounded rectangle is a filled ring that shows what a pen of its width
// inside the rectangle drew, up to antialiasing, without a stroke.
TEST(FillRoundedTest, OutlineIsAFilledRingLikeAStrokeInside) {
  struct Case {
    QRectF rect;
    double radius;
    QRgb fill;
    QRgb border;
    double width;
  };
  // The cases vary what could go wrong: an opaque fill, a box on half pixels with a translucent
  // fill, a border without a fill, and a border of 3 that is nearly as wide as its radius of 4.
  for (const Case c : {Case{QRectF(0, 0, 120, 60), 8, 0xFFFFFFFF, 0xFFE2E8F0, 1},
                       Case{QRectF(0.5, 0.5, 99, 47), 16, 0x22F97316, 0xFFF97316, 1.5},
                       Case{QRectF(0, 0, 80, 40), 12, 0x00000000, 0x8010B981, 2},
                       Case{QRectF(0, 0, 30, 30), 4, 0xFF1E293B, 0xFF6366F1, 3}}) {
    // The 4 extra pixels to the right and below would show paint that spills out of the box.
    // Fractions are cut off: 99.5 + 4 becomes 103.
    const QSize size(c.rect.right() + 4, c.rect.bottom() + 4);
    // On white, as on a page: nearly transparent edge pixels compare by what they show.
    QImage got(size, QImage::Format_ARGB32);
    got.fill(Qt::white);
    {
      QPainter p(&got);
      kit::fillRounded(p, c.rect, c.radius, QColor::fromRgba(c.fill), QColor::fromRgba(c.border),
                       c.width);
    }
    QImage want(size, QImage::Format_ARGB32);
    want.fill(Qt::white);
    {
      QPainter p(&want);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(c.fill));
      p.drawRoundedRect(c.rect, c.radius, c.radius);
      p.setPen(QPen(QColor::fromRgba(c.border), c.width));
      p.setBrush(Qt::NoBrush);
      // A pen is centred on its path, so the path moves in by half the width to keep the stroke
      // inside the box. The radius shrinks by the same amount: width 3 and radius 4 give an inset
      // of 1.5 and a path radius of 2.5. A border wider than twice the radius would make it
      // negative, hence the lower limit of 0.
      const double h = c.width / 2;
      const double r = std::max(0.0, c.radius - h);
      p.drawRoundedRect(c.rect.adjusted(h, h, -h, -h), r, r);
    }
    int off = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        // The wide tolerance absorbs the different antialiasing of a filled ring and a stroke. A
        // border that is shifted or missing would still exceed it with these colours.
        if (!near(got.pixel(x, y), want.pixel(x, y), 40)) {
          ++off;
        }
      }
    }
    EXPECT_EQ(off, 0) << "radius " << c.radius << " width " << c.width;
    // The same call goes to the counting device because pixels cannot show how the ring was made.
    // Asking for at least one path keeps a function that draws nothing from passing the stroke
    // check.
    const auto counts = test::countPaint(size, [&](QPainter& p) {
      kit::fillRounded(p, c.rect, c.radius, QColor::fromRgba(c.fill), QColor::fromRgba(c.border),
                       c.width);
    });
    EXPECT_EQ(counts.strokes, 0) << "radius " << c.radius << " width " << c.width;
    EXPECT_GE(counts.paths, 1);
  }
}

// The colours the probes below expect for an open eye and for the mouth.
constexpr QRgb kBlue = 0xFF547BFF;
constexpr QRgb kSky = 0xFF38BDF8;

// Builds the figure from plain values. With the defaults it is silent and moves normally.
CompanionAvatarPainter companion(YennaExpression e, YennaAction a, double t, bool speaking = false,
                                 bool reduced = false) {
  CompanionAvatarPainter p;
  p.expression = e;
  p.action = a;
  p.t = t;
  p.speaking = speaking;
  p.reducedMotion = reduced;
  return p;
}

TEST(CompanionAvatarPainterTest, BlinksOnlyInsideTheOpenInterval) {
  // The upper part of the left eye: blue while open, the dark face screen while closed.
  struct Case {
    double t;
    bool open;
  };
  // Both ends of the interval count as open: 0.92 and 0.95 show the eye, while 0.9201 and 0.9499
  // do not.
  for (const Case c : {Case{0.92, true}, Case{0.9201, false}, Case{0.935, false},
                       Case{0.9499, false}, Case{0.95, true}, Case{0.5, true}}) {
    const CompanionAvatarPainter p = companion(YennaExpression::neutral, YennaAction::none, c.t);
    const QImage image = draw(p, QSize(320, 290));
    // At 320 by 290 the probe coordinates are taken as the figure's own. The body bobs with time,
    // so its offset is added to the row; without it the probe could miss the eye.
    const QRgb upper = image.pixel(139, int(110 + p.bodyOffset()));
    EXPECT_EQ(near(upper, kBlue), c.open) << "t " << c.t << " " << hex(upper).toStdString();
    EXPECT_EQ(p.blinking(), !c.open) << c.t;
  }
  // Curious and reduced-motion figures never blink.
  EXPECT_FALSE(companion(YennaExpression::inquisitive, YennaAction::none, 0.935).blinking());
  EXPECT_FALSE(
      companion(YennaExpression::neutral, YennaAction::none, 0.935, false, true).blinking());
}

TEST(CompanionAvatarPainterTest, SleepySinksWithDimClosedEyesAndStillTalks) {
  const CompanionAvatarPainter sleepy = companion(YennaExpression::sleepy, YennaAction::none, 0);
  // A positive offset moves the body down, so 8 means sunk by 8 units.
  EXPECT_DOUBLE_EQ(sleepy.bodyOffset(), 8);
  const QImage image = draw(sleepy, QSize(320, 290));
  // Closed bar at 119..124, moved down 8: neither open blue nor full-opacity blue.
  const QRgb bar = image.pixel(139, 129);
  EXPECT_FALSE(near(bar, kBlue)) << hex(bar).toStdString();
  // The bar still has to look blue. Together with the check above, this leaves a dimmed blue and
  // rules out plain dark face.
  EXPECT_GT(qBlue(bar), qRed(bar) + 60) << hex(bar).toStdString();
  // Row 118 is the row 110 from the blink test, moved down by 8.
  EXPECT_FALSE(near(image.pixel(139, 118), kBlue));  // no open eye
  // A happy expression is never sleepy.
  EXPECT_DOUBLE_EQ(companion(YennaExpression::happy, YennaAction::none, 0).bodyOffset(), 0);

  // The speaking mouth, 3 + 5 |sin(10 pi t)| high about y 146 (+ 8 + bob).
  const QImage closed =
      draw(companion(YennaExpression::sleepy, YennaAction::none, 0, true), QSize(320, 290));
  const QImage wide =
      draw(companion(YennaExpression::sleepy, YennaAction::none, 0.05, true), QSize(320, 290));
  // At t 0 the sine is 0 and the mouth is 3 high about row 154, so it ends near 155.5 and row 157
  // is clear. At t 0.05 the sine is 1 and the height 8, which reaches 158 before the bob and
  // covers row 157.
  EXPECT_TRUE(near(closed.pixel(160, 154), kSky));
  EXPECT_FALSE(near(closed.pixel(160, 157), kSky));
  EXPECT_TRUE(near(wide.pixel(160, 157), kSky));
}

TEST(CompanionAvatarPainterTest, CuriousShowsAFlatMouthOnlyWithoutSpeech) {
  // The flat line runs from x 150 to 170 with round caps; the speaking mouth from 151 to 169.
  const QImage quiet =
      draw(companion(YennaExpression::inquisitive, YennaAction::none, 0.935), QSize(320, 290));
  const QImage talking = draw(
      companion(YennaExpression::inquisitive, YennaAction::none, 0.935, true), QSize(320, 290));
  const CompanionAvatarPainter p =
      companion(YennaExpression::inquisitive, YennaAction::none, 0.935);
  // The body offset need not be whole, so the mouth's row is rounded to the nearest pixel.
  const int y = int(std::lround(146 + p.bodyOffset()));
  // Column 149 is covered by the flat line's round cap but lies outside the speaking mouth, which
  // starts at 151. It therefore tells the two mouths apart, with a loose tolerance for the soft
  // edge of the cap.
  EXPECT_TRUE(near(quiet.pixel(149, y), kSky, 40)) << hex(quiet.pixel(149, y)).toStdString();
  EXPECT_FALSE(near(talking.pixel(149, y), kSky, 40));
  EXPECT_TRUE(near(talking.pixel(160, y), kSky, 40));
  // Open eyes at the blink time.
  EXPECT_TRUE(near(quiet.pixel(137, int(116 + p.bodyOffset())), kBlue));
}

TEST(CompanionAvatarPainterTest, ReducedMotionDrawsOneStillPoseWithTheHop) {
  struct Case {
    YennaExpression expression;
    YennaAction action;
    bool speaking;
    double lift;  // how far the figure is drawn above rest
  };
  // The still pose keeps the hop as it is at 0.35 of its course: 12 * sin(63 degrees) is about
  // 10.69 units.
  const double hop = 12 * std::sin(0.35 * std::numbers::pi);
  for (const Case c : {Case{YennaExpression::neutral, YennaAction::none, true, 0},
                       Case{YennaExpression::happy, YennaAction::none, false, 0},
                       Case{YennaExpression::neutral, YennaAction::openTutor, false, hop},
                       Case{YennaExpression::inquisitive, YennaAction::celebrate, true, hop},
                       Case{YennaExpression::sleepy, YennaAction::rest, true, -8}}) {
    // Whole images are compared exactly, so any movement would fail. The times include 0.93, when
    // a moving neutral figure would blink, and the speaking cases would show a mouth that still
    // moves.
    const QImage first =
        draw(companion(c.expression, c.action, 0.1, c.speaking, true), QSize(160, 145));
    for (double t : {0.35, 0.6, 0.93, 1.0}) {
      EXPECT_EQ(draw(companion(c.expression, c.action, t, c.speaking, true), QSize(160, 145)),
                first)
          << toString(c.expression).toStdString() << " " << t;
    }
    // Offsets grow downwards while the table counts lift upwards, hence the minus sign. The
    // resting sleepy figure has a lift of -8 because it sinks.
    EXPECT_NEAR(-companion(c.expression, c.action, 0.8, c.speaking, true).bodyOffset(), c.lift,
                1e-9);
  }
}

TEST(CompanionAvatarPainterTest, CheerfulShowsArcsSmileAndTheHand) {
  // The palm's centre, at (0, 12) in the hand's frame, under reduced motion.
  const double angle = 0.27;
  // Turning (0, 12) by the angle gives (-12 sin, 12 cos), about (-3.2, 11.6). Added to the hand's
  // origin at (248, 142), the palm comes to about (244.8, 153.6).
  const QPointF palm(248 - 12 * std::sin(angle), 142 + 12 * std::cos(angle));
  struct Case {
    YennaExpression expression;
    YennaAction action;
    bool hand;
  };
  // The second case shows that an action can outweigh the expression: a sleepy figure that opens
  // the tutor raises its hand like a happy one.
  for (const Case c : {Case{YennaExpression::happy, YennaAction::none, true},
                       Case{YennaExpression::sleepy, YennaAction::openTutor, true},
                       Case{YennaExpression::neutral, YennaAction::none, false},
                       Case{YennaExpression::inquisitive, YennaAction::think, false}}) {
    const CompanionAvatarPainter p = companion(c.expression, c.action, 0.35, false, true);
    const QImage image = draw(p, QSize(320, 290));
    const QPoint at = (palm + QPointF(0, p.bodyOffset())).toPoint();
    // A high alpha is enough here, because the background is transparent and the probe is where
    // the palm would be.
    EXPECT_EQ(qAlpha(image.pixel(at)) > 200, c.hand) << toString(c.expression).toStdString();
    EXPECT_EQ(p.cheerful(), c.hand);
    // Arc eyes leave the middle of the eye dark; open eyes fill it.
    EXPECT_EQ(near(image.pixel(139, int(128 + p.bodyOffset())), kBlue), !c.hand && !p.sleepy());
  }
}

TEST(CompanionAvatarPainterTest, RepaintsOnEveryFieldAndOnNaN) {
  const CompanionAvatarPainter base = companion(YennaExpression::neutral, YennaAction::none, 0.25);
  EXPECT_FALSE(base.shouldRepaint(base));
  CompanionAvatarPainter other = base;
  // NaN is unequal even to itself, so a painter holding one reports a change when compared with
  // itself. An unusable time then leads to one repaint too many and not to a stale picture.
  other.t = std::nan("");
  EXPECT_TRUE(other.shouldRepaint(other));
  EXPECT_TRUE(base.shouldRepaint(other));
  other = base;
  other.action = YennaAction::rest;
  EXPECT_TRUE(base.shouldRepaint(other));
  // A painter of another type counts as different, whatever its fields hold.
  EXPECT_TRUE(base.shouldRepaint(YennaGlyphPainter{}));
  BrandMarkPainter mark;
  mark.tilt = std::nan("");
  EXPECT_TRUE(mark.shouldRepaint(mark));
}

TEST(YennaGlyphPainterTest, ColoursFollowTheTheme) {
  struct Case {
    bool dark;
    QRgb head, leftEye;
  };
  for (const Case c : {Case{true, 0xFFF7F8FB, 0xFF547BFF}, Case{false, 0xFF0B1221, 0xFF3B82F6}}) {
    YennaGlyphPainter p;
    p.dark = c.dark;
    // The width is twice the height, so the glyph is stretched sideways. The probes double x and
    // leave y alone, which would fail if the painter kept a uniform scale.
    const QImage image = draw(p, QSize(128, 64));  // per-axis scale: 2 by 1
    EXPECT_TRUE(near(image.pixel(2 * 20, 54), c.head)) << c.dark;
    EXPECT_TRUE(near(image.pixel(2 * 25, 38), c.leftEye)) << c.dark;
    // Column 8 at this height lies outside the glyph, so it must stay transparent in both themes.
    EXPECT_EQ(qAlpha(image.pixel(2 * 4, 30)), 0);
  }
}

TEST(NudgeTailPainterTest, ApexPointsToTheEndSide) {
  struct Case {
    bool pointsToEnd;
    QPoint probe;
    bool inside;
  };
  // At 70 by 140 the tail is (0, 0), (70, 70), (0, 139), or its mirror.
  for (const Case c :
       {Case{true, {65, 70}, true}, Case{true, {65, 20}, false}, Case{false, {5, 70}, true},
        Case{false, {5, 20}, false}, Case{false, {65, 20}, true}}) {
    // The upper edge runs from (0, 0) to (70, 70), so at x 65 the tail begins at y 65: row 70 is
    // inside and row 20 is outside. In the mirrored tail x 65 is close to the wide side, where the
    // edge is at y 5, and row 20 is inside.
    NudgeTailPainter p;
    p.fill = 0xFF112233;
    p.border = 0xFFAABBCC;
    p.pointsToEnd = c.pointsToEnd;
    const QImage image = draw(p, QSize(70, 140));
    // Fill and border are both opaque, so either one gives full alpha and the test depends on the
    // shape alone.
    EXPECT_EQ(qAlpha(image.pixel(c.probe)) == 255, c.inside)
        << c.pointsToEnd << " " << c.probe.x() << "," << c.probe.y();
  }
  // The slanted edges carry the border; the side against the bubble does not.
  NudgeTailPainter p;
  p.fill = 0xFF112233;
  p.border = 0xFFAABBCC;
  const QImage image = draw(p, QSize(70, 140));
  // The point (35, 35) lies on the upper slanted edge, where the border mixes with its
  // surroundings, so the tolerance is wide. Column 0 is the side against the bubble and has to
  // show the plain fill.
  EXPECT_TRUE(near(image.pixel(35, 35), 0xFFAABBCC, 60));
  EXPECT_TRUE(near(image.pixel(0, 70), 0xFF112233));
}

TEST(DotGridPainterTest, DotsEvery28InsideTheEdgesAndTwoBrackets) {
  DotGridPainter dots;
  dots.dot = 0xFFFF0000;
  struct Case {
    QSize size;
    QPoint probe;
    bool dot;
  };
  // Dots sit at multiples of 28 that are greater than 0 and smaller than the size. At 56 wide the
  // position 56 is the edge itself and gets no dot, not even a part of one at 55. At 57 wide it is
  // inside. The pair (84, 70) lies halfway between the rows 56 and 84.
  for (const Case c : {Case{{56, 56}, {28, 28}, true}, Case{{56, 56}, {55, 28}, false},
                       Case{{56, 56}, {28, 55}, false}, Case{{56, 56}, {0, 0}, false},
                       Case{{56, 56}, {0, 28}, false}, Case{{57, 57}, {56, 28}, true},
                       Case{{120, 90}, {84, 84}, true}, Case{{120, 90}, {84, 70}, false}}) {
    const QImage image = draw(dots, c.size);
    EXPECT_EQ(qAlpha(image.pixel(c.probe)) > 0, c.dot)
        << c.size.width() << " " << c.probe.x() << "," << c.probe.y();
  }
  DotGridPainter brackets;
  brackets.corner = 0xFF00FF00;
  const QImage image = draw(brackets, QSize(200, 100));
  // The brackets are inset by 24, with their corners at (24, 24) and, in a 200 by 100 area, at
  // (176, 76). Each corner is probed once on its horizontal arm and once on its vertical arm.
  for (const QPoint p : {QPoint(32, 24), QPoint(24, 32), QPoint(168, 75), QPoint(176, 68)}) {
    EXPECT_GT(qGreen(image.pixel(p)), 100) << p.x() << "," << p.y();
  }
  // This point is on the line of the top arm but past its end, so a full frame would fail here.
  EXPECT_EQ(qAlpha(image.pixel(45, 24)), 0);
}

TEST(BrandMarkColorsTest, FollowKindAndSurface) {
  using K = TaviskoBrandKind;
  using S = TaviskoSurfaceMode;
  struct Case {
    K kind;
    S surface;
    BrandMarkColors colors;
  };
  // From light to dark the second and third colours of the lumora mark change places. On the brand
  // surface lumora keeps its dark colours, while tavisko turns white with different opacities. In
  // mono both kinds share one set.
  const Case cases[] = {
      {K::lumora, S::light, {0xFF0B1221, 0xFFB85D00, 0xFFF59E0B, 0xFF0B1221, 0xFFB85D00}},
      {K::tavisko, S::light, {0xFF0B1221, 0xFF1B4DFF, 0xFF112D8A, 0xFF0B1221, 0xFF1B4DFF}},
      {K::lumora, S::dark, {0xFFFFFFFF, 0xFFF59E0B, 0xFFB85D00, 0xFFFFFFFF, 0xFFF59E0B}},
      {K::tavisko, S::dark, {0xFFFFFFFF, 0xFF547BFF, 0xFF1B4DFF, 0xFFFFFFFF, 0xFF547BFF}},
      {K::lumora, S::brand, {0xFFFFFFFF, 0xFFF59E0B, 0xFFB85D00, 0xFFFFFFFF, 0xFFF59E0B}},
      {K::tavisko, S::brand, {0xFFFFFFFF, 0xFFFFFFFF, 0xADFFFFFF, 0xFFFFFFFF, 0xE0FFFFFF}},
      {K::lumora, S::mono, {0xFF0B1221, 0xFF0B1221, 0xFF334155, 0xFF0B1221, 0xFF0B1221}},
      {K::tavisko, S::mono, {0xFF0B1221, 0xFF0B1221, 0xFF334155, 0xFF0B1221, 0xFF0B1221}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrandMarkColors::of(c.kind, c.surface), c.colors)
        << toString(c.kind).toStdString() << " " << toString(c.surface).toStdString();
  }
}

TEST(BrandMarkPainterTest, DrawsEachPieceInItsColourAndTiltsOnlyAbove0) {
  struct Case {
    TaviskoBrandKind kind;
    double tilt;
    QPoint probe;
    int colour;  // 1 to 3, 0 for nothing
  };
  using K = TaviskoBrandKind;
  // The point (54, 55) reveals the tilt: it is covered at 0, stays covered at -1, so a negative
  // tilt is ignored, and is empty at 1. The tavisko mark still covers (50, 52) at a tilt of 3.
  const Case cases[] = {
      {K::lumora, 0, {12, 30}, 1},  {K::lumora, 0, {50, 44}, 2},  {K::lumora, 0, {44, 50}, 3},
      {K::lumora, 0, {30, 30}, 0},  {K::lumora, 0, {54, 55}, 3},  {K::lumora, -1, {54, 55}, 3},
      {K::lumora, 1, {54, 55}, 0},  {K::lumora, 1, {52, 51}, 2},  {K::tavisko, 0, {12, 12}, 1},
      {K::tavisko, 0, {23, 40}, 1}, {K::tavisko, 0, {50, 12}, 2}, {K::tavisko, 0, {50, 52}, 3},
      {K::tavisko, 0, {12, 40}, 0}, {K::tavisko, 3, {50, 52}, 3},
  };
  for (const Case& c : cases) {
    BrandMarkPainter p;
    p.kind = c.kind;
    // Pure red, green and blue cannot be mistaken for one another. The last two colours stay
    // transparent because the probes look at the first three.
    p.colors = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0, 0};
    p.tilt = c.tilt;
    const QRgb got = draw(p, QSize(64, 64)).pixel(c.probe);
    const QRgb want[] = {0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Index 0 means that nothing is drawn, so it is checked by alpha alone and its entry in the
    // colour array is just a placeholder.
    EXPECT_TRUE(c.colour == 0 ? qAlpha(got) == 0 : near(got, want[c.colour]))
        << toString(c.kind).toStdString() << " tilt " << c.tilt << " at " << c.probe.x() << ","
        << c.probe.y() << " got " << hex(got).toStdString();
  }
  // A non-square area draws in its top-left square.
  BrandMarkPainter p;
  p.colors = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0, 0};
  // The square has the side of the shorter edge, 128, which doubles the 64 grid: (24, 60) is the
  // point (12, 30) from the table. Column 130 is just past the square and would be covered if the
  // mark were stretched or centred.
  const QImage wide = draw(p, QSize(256, 128));
  EXPECT_TRUE(near(wide.pixel(24, 60), 0xFFFF0000));
  EXPECT_EQ(qAlpha(wide.pixel(200, 60)), 0);
  EXPECT_EQ(qAlpha(wide.pixel(130, 60)), 0);
}

TEST(LoadingMarkPainterTest, PosesAtTheStartTheCheckAndRest) {
  // Bubble B spans 52..68 across and 9..25 at rest; at v 0 it is 2 units higher. Probes at
  // x 60 pass below and above its letter.
  // The check's corner (26, 34) of the mark lies at (53.25, 83.25) on the 120 grid.
  struct Case {
    double value;
    bool reduced;
    bool bubbleTop;     // (60, 8) covered
    bool bubbleBottom;  // (60, 24) covered
    bool check;
  };
  // At rest the bubble covers rows 9 to 25, so row 24 is inside and row 8 is not. Raised by 2 it
  // covers 7 to 23, and the answers swap. The two reduced cases use different values and expect
  // the same picture, because reduced motion shows the rest pose whatever the progress.
  for (const Case c : {Case{0, false, true, false, false}, Case{0.54, false, false, true, true},
                       Case{0.3, true, false, true, true}, Case{0, true, false, true, true}}) {
    LoadingMarkPainter p;
    p.value = c.value;
    p.reducedMotion = c.reduced;
    const QImage image = draw(p, QSize(120, 120));
    EXPECT_EQ(near(image.pixel(60, 8), 0xFFB85D00, 30), c.bubbleTop) << c.value << c.reduced;
    EXPECT_EQ(near(image.pixel(60, 24), 0xFFB85D00, 30), c.bubbleBottom) << c.value << c.reduced;
    EXPECT_EQ(near(image.pixel(53, 83), 0xFF057A55, 40), c.check)
        << c.value << c.reduced << " " << hex(image.pixel(53, 83)).toStdString();
  }
  LoadingMarkPainter start;
  EXPECT_DOUBLE_EQ(start.pose().b.yOffset, -2);
  EXPECT_DOUBLE_EQ(start.pose().b.scale, 1);
  EXPECT_EQ(start.pose().checkOpacity, 0);
  LoadingMarkPainter late;
  // Just before the end the check is almost gone but not quite, and at 0 it is exactly gone. The
  // loop can therefore start over without a visible jump.
  late.value = 1 - 1e-6;
  EXPECT_LT(late.pose().checkOpacity, 1e-3);
  EXPECT_GT(late.pose().checkOpacity, 0);
  // Bubble C leads bubble A, so the two never move in step.
  for (double v : {0.0, 0.2, 0.45, 0.7, 0.9}) {
    LoadingMarkPainter at;
    at.value = v;
    EXPECT_NE(at.pose().a.yOffset, at.pose().c.yOffset) << v;
  }
  // The dark ink colours the frame.
  LoadingMarkPainter dark;
  dark.dark = true;
  dark.reducedMotion = true;
  // The pixel (34, 80) lies on the frame, which is white with the dark ink. Reduced motion keeps
  // the pose fixed, so the probe does not depend on a time.
  EXPECT_TRUE(near(draw(dark, QSize(120, 120)).pixel(34, 80), 0xFFFFFFFF));
}

TEST(PaintToolTest, DrawsEachPainterAndRejectsUnknownInput) {
  const QString dir = QDir::temp().filePath(QStringLiteral("lumora-paint-test"));
  QDir().mkpath(dir);
  const QString out = dir + QStringLiteral("/p.png");
  struct Case {
    QStringList args;
    int code;
  };
  // The expected codes are 0 for a written picture, 2 for arguments that are not understood and 1
  // for a file that cannot be written. The last is provoked by a folder that is not created. In
  // whats-new, "none" is allowed for the previous picture but not for the kind itself.
  const Case cases[] = {
      {{"brand-mark", "64x64", out, "kind=tavisko", "surface=dark", "tilt=0.5"}, 0},
      {{"loading-mark", "120x120", out, "value=0.54", "dark=1"}, 0},
      {{"companion", "320x290", out, "expression=sleepy", "action=openTutor", "speaking=1", "t=0.4",
        "reduced=1"},
       0},
      {{"yenna-glyph", "32x32", out, "dark=1"}, 0},
      {{"nudge-tail", "7x14", out, "fill=FF131C31", "border=0xFF23304A", "end=1"}, 0},
      {{"dot-grid", "300x200", out, "dot=0F0B1221", "corner=42B85D00"}, 0},
      {{"whats-new", "270x210", out, "kind=rubricGrading", "previous=essayInput", "transition=0.4",
        "phase=3.5", "entrance=0.2"},
       0},
      {{"whats-new", "480x142", out, "kind=modelAnswer", "previous=none"}, 0},
      {{"whats-new", "10x10", out, "previous=rubric"}, 2},
      {{"whats-new", "10x10", out, "kind=none"}, 2},
      {{"teapot", "10x10", out}, 2},
      {{"brand-mark", "10x10", out, "colour=1"}, 2},
      {{"brand-mark", "10x10", out, "kind=acme"}, 2},
      {{"loading-mark", "10x10", out, "value=fast"}, 2},
      {{"loading-mark", "10x10", out, "dark=yes"}, 2},
      {{"dot-grid", "10x10", out, "dot=red"}, 2},
      {{"dot-grid", "0x10", out}, 2},
      {{"dot-grid", "10by10", out}, 2},
      {{"dot-grid", "10x10"}, 2},
      {{"dot-grid", "10x10", dir + QStringLiteral("/missing/p.png")}, 1},
      {{}, 2},
  };
  for (const Case& c : cases) {
    QString outText, errText;
    QTextStream o(&outText), e(&errText);
    EXPECT_EQ(runPaintTool(c.args, o, e), c.code) << c.args.join(u' ').toStdString();
    // An error message has to appear exactly when the code is not 0, so a silent failure is caught
    // as well as noise after a success.
    EXPECT_EQ(errText.isEmpty(), c.code == 0) << errText.toStdString();
  }
  QString outText, errText;
  QTextStream o(&outText), e(&errText);
  ASSERT_EQ(runPaintTool({"companion", "160x145", out, "expression=happy"}, o, e), 0);
  // Reading the file back checks what was really written to disk: the requested size, an empty
  // corner and a solid body.
  const QImage image(out);
  EXPECT_EQ(image.size(), QSize(160, 145));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // transparent background
  EXPECT_GT(qAlpha(image.pixel(80, 60)), 200);

  // The word size grows with the mark: 16 * 0.4725 = 7.56 and 45 * 0.4725 = 21.2625. The maker
  // size stays at 10.5. The inset and the credit gap do not grow in proportion: the gap goes from
  // 2 to 3.20625, where 45/16 of it would be 5.625.
  ASSERT_EQ(runPaintTool({"lockup-metrics", "16"}, o, e), 0);
  ASSERT_EQ(runPaintTool({"lockup-metrics", "45"}, o, e), 0);
  o.flush();
  // The same stream also served the companion run above, so this exact match shows too that
  // drawing a picture prints nothing.
  EXPECT_EQ(outText, QStringLiteral("mark 16 gap 4 word 7.56 by 9 maker 10.5 inset 0.5 "
                                    "credit-gap 2 shift 0.621\n"
                                    "mark 45 gap 5 word 21.2625 by 9 maker 10.5 inset 0.531563 "
                                    "credit-gap 3.20625 shift 1.74656\n"));
  EXPECT_EQ(runPaintTool({"lockup-metrics", "-3"}, o, e), 2);
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// Every painter in its states on one sheet, for a person to look at.
void paintSheet(QPainter& p, const QSize& size, bool dark) {
  // Rows are laid out from the top with a running x and y. The height of each row is repeated in
  // the size that the test below computes, so the two have to change together.
  const AppTheme theme =
      buildAppTheme(dark ? Brightness::dark : Brightness::light, QLocale(QLocale::English));
  const AppPalette pal = paletteOfTheme(theme);
  p.fillRect(QRect(QPoint(0, 0), size), kit::rgba(pal.background));
  p.setRenderHint(QPainter::Antialiasing);
  const TextStyle caption = monoNumberStyle(pal.textSecondary, 11);
  // Draws one labelled tile. The painter's area is centred above a strip of 22 kept for the
  // caption: in a 112 by 112 box a 72 by 72 picture starts 20 from the left and 9 from the top. A
  // tile colour of 0 means the theme's own surface.
  const auto cell = [&](const QRectF& box, const QString& label, const IllustrationPainter& painter,
                        QSizeF at, QRgb tile = 0) {
    kit::fillRounded(p, box, 10, tile ? kit::rgba(tile) : kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
    // Painters draw from the origin, so the origin is moved for them. Restoring also undoes any
    // pen, brush or hint they leave behind, which would otherwise reach the caption and the next
    // tiles.
    p.save();
    p.translate(box.left() + (box.width() - at.width()) / 2,
                box.top() + (box.height() - 22 - at.height()) / 2);
    painter.paint(p, at);
    p.restore();
    kit::drawText(p, QRectF(box.left(), box.bottom() - 22, box.width(), 18), caption, label,
                  Qt::AlignCenter,
                  tile ? QColor(tile == 0xFFFFFFFF ? 0xFF525E75 : 0xFFE2E6F0) : QColor());
  };
  double y = 16;
  // Brand marks on their surfaces.
  double x = 16;
  for (const TaviskoBrandKind kind : {TaviskoBrandKind::lumora, TaviskoBrandKind::tavisko}) {
    // Two kinds on four surfaces make eight tiles, and the tilted mark fills the ninth column. The
    // brand tile's colour depends on the kind, so the mark is seen on its own backdrop.
    for (const auto& [surface, tile] : std::initializer_list<std::pair<TaviskoSurfaceMode, QRgb>>{
             {TaviskoSurfaceMode::brand,
              kind == TaviskoBrandKind::lumora ? 0xFF8C4400 : 0xFF1B4DFF},
             {TaviskoSurfaceMode::dark, 0xFF0B1221},
             {TaviskoSurfaceMode::light, 0xFFFFFFFF},
             {TaviskoSurfaceMode::mono, 0xFFFFFFFF}}) {
      BrandMarkPainter mark;
      mark.kind = kind;
      mark.colors = BrandMarkColors::of(kind, surface);
      // The cuts of 17 and 19 characters match the lengths of the enum type names, 16 and 18, plus
      // one separator. This leaves a short label, and renaming either type would need new numbers.
      cell(QRectF(x, y, 112, 112),
           toString(kind).mid(17) + QStringLiteral(" ") + toString(surface).mid(19), mark,
           QSizeF(72, 72), tile);
      x += 120;
    }
  }
  BrandMarkPainter tilted;
  tilted.colors = BrandMarkColors::of(TaviskoBrandKind::lumora,
                                      dark ? TaviskoSurfaceMode::dark : TaviskoSurfaceMode::light);
  tilted.tilt = 1.2;
  cell(QRectF(x, y, 112, 112), QStringLiteral("tilt 1.2"), tilted, QSizeF(72, 72));
  y += 128;
  x = 16;
  // The -1 is not a progress value but picks the reduced-motion pose, labelled "rest". The painter
  // then gets 0.78, which has no effect on the still pose.
  for (const double v : {0.0, 0.14, 0.3, 0.45, 0.54, 0.58, 0.66, 0.9, -1.0}) {
    LoadingMarkPainter loading;
    loading.value = v < 0 ? 0.78 : v;
    loading.reducedMotion = v < 0;
    loading.dark = dark;
    cell(QRectF(x, y, 112, 124), v < 0 ? QStringLiteral("rest") : QString::number(v), loading,
         QSizeF(96, 96));
    x += 120;
  }
  y += 140;
  x = 16;
  struct Pose {
    YennaExpression expression;
    YennaAction action;
    bool speaking;
    double t;
    const char* label;
  };
  // The times are picked to show each state at a telling moment: 0.935 falls inside the blink
  // interval, and 0.05 opens the speaking mouth to its widest.
  for (const Pose c :
       {Pose{YennaExpression::neutral, YennaAction::none, false, 0.25, "neutral"},
        Pose{YennaExpression::neutral, YennaAction::none, false, 0.935, "blink"},
        Pose{YennaExpression::happy, YennaAction::none, false, 0.2, "happy"},
        Pose{YennaExpression::inquisitive, YennaAction::none, false, 0.3, "curious"},
        Pose{YennaExpression::inquisitive, YennaAction::think, true, 0.05, "curious talk"},
        Pose{YennaExpression::sleepy, YennaAction::rest, false, 0.5, "sleepy"},
        Pose{YennaExpression::neutral, YennaAction::openTutor, false, 0.5, "open tutor"},
        Pose{YennaExpression::neutral, YennaAction::celebrate, false, 0.5, "celebrate"},
        Pose{YennaExpression::neutral, YennaAction::none, true, 0.05, "speaking"}}) {
    CompanionAvatarPainter figure = companion(c.expression, c.action, c.t, c.speaking);
    cell(QRectF(x, y, 112, 130), QString::fromLatin1(c.label), figure, QSizeF(106, 96));
    x += 120;
  }
  y += 146;
  x = 16;
  // Both glyphs appear on both sheets, the one matching the theme first. Each gets a contrasting
  // tile of its own in place of the theme's surface.
  for (const bool glyphDark : {dark, !dark}) {
    YennaGlyphPainter glyph;
    glyph.dark = glyphDark;
    cell(QRectF(x, y, 112, 112),
         glyphDark ? QStringLiteral("glyph dark") : QStringLiteral("glyph light"), glyph,
         QSizeF(64, 64), glyphDark ? 0xFF0B1221 : 0xFFFFFFFF);
    x += 120;
  }
  for (const bool end : {true, false}) {
    NudgeTailPainter tail;
    tail.fill = pal.surface;
    tail.border = pal.borderStrong;
    tail.pointsToEnd = end;
    // The size 21 by 42 keeps the one to two shape of the 70 by 140 tail in the pixel test.
    cell(QRectF(x, y, 112, 112), end ? QStringLiteral("tail ltr") : QStringLiteral("tail rtl"),
         tail, QSizeF(21, 42), pal.surfaceMuted);
    x += 120;
  }
  DotGridPainter grid;
  grid.dot = kit::withOpacity(pal.textPrimary, dark ? 0.08 : 0.06).rgba();
  grid.corner = kit::withOpacity(pal.accent, dark ? 0.34 : 0.26).rgba();
  // The panel takes what the row has left. After four tiles x is 496, so on a sheet 1096 wide it
  // is 1096 - 496 - 16 = 584 wide.
  const QRectF panel(x, y, size.width() - x - 16, 112);
  kit::fillRounded(p, panel, 10, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  p.save();
  p.translate(panel.topLeft());
  grid.paint(p, panel.size());
  p.restore();
}

TEST(PaintersScreenshotTest, EveryPainterInItsStates) {
  // The environment variable redirects the pictures, for instance to a folder that is kept.
  // Without it they go to the temporary directory.
  const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(dir);
  // The captions need the app's fonts, so these are registered before anything is drawn.
  registerAppFonts();
  for (const bool dark : {false, true}) {
    // The width holds nine columns of 120 after a margin of 16. The height adds up the row steps
    // of paintSheet(): 16 + 128 + 140 + 146 + 128 = 558. The last tiles are 112 high and end at
    // 542, which leaves 16 below them.
    const QSize size(16 + 9 * 120, 16 + 128 + 140 + 146 + 128);
    // A new image has undefined pixels. That is harmless here because paintSheet() first fills the
    // whole area with the background.
    QImage sheet(size, QImage::Format_ARGB32);
    QPainter p(&sheet);
    paintSheet(p, size, dark);
    // Painting is finished before the image is saved, so the file holds the complete sheet.
    p.end();
    const QString path = dir + QStringLiteral("/painters-%1.png")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace lumora
