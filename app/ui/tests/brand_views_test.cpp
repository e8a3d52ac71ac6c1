/*
 * Checks the brand lockup, the loading splash and the skeleton block by reading back their state
 * and the pixels they paint. A ReducedMotion object at the top of a test settles whether motion is
 * allowed before a widget is built, and MotionWatch::setReduced switches it while the widget
 * lives. Hover comes from events sent straight to the widget, and animations are either moved to a
 * chosen point or awaited with a time limit, so results don't hang on exact timing.
 */
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_theme.h"
#include "app/ui/brand_views.h"
#include "app/ui/indicators.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

// sendEvent delivers before it returns, so a test can read the hover state on the next line; it
// doesn't take ownership, which is why an event on the stack will do.
void hoverEnter(QWidget& w) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&w, &enter);
}

void hoverLeave(QWidget& w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&w, &leave);
}

TEST(BrandLockupMetricsTest, RoundsHalfAwayThenRaisesToTheMinimums) {
  struct Case {
    double height, gap, by, maker, inset, creditGap;
  };
  // The gaps fit a tenth of the height, rounded: 45 gives 4.5 and so 5, where rounding half to
  // even would give 4, and 16 gives 1.6, raised to the minimum of 4.
  for (const Case c :
       {Case{16, 4, 9, 10.5, 0.5, 2}, Case{36, 4, 9, 10.5, 0.5, 2.565},
        Case{45, 5, 9, 10.5, 0.5315625, 3.20625}, Case{55, 6, 8.86875, 11.1375, 0.6496875, 3.91875},
        Case{64, 6, 10.32, 12.96, 0.756, 4.56}}) {
    const BrandLockupMetrics m = BrandLockupMetrics::of(c.height);
    EXPECT_EQ(m.markSide, c.height);
    EXPECT_EQ(m.gap, c.gap) << c.height;
    // The row for 55 holds the unraised 0.215 * 0.75 * 55 = 8.86875, so the minimum of 9 is
    // applied here; the other columns already include theirs.
    EXPECT_NEAR(m.bySize, std::max(9.0, c.by), 1e-9) << c.height;
    EXPECT_NEAR(m.makerSize, c.maker, 1e-9) << c.height;
    EXPECT_NEAR(m.creditInset, c.inset, 1e-9) << c.height;
    EXPECT_NEAR(m.creditGap, c.creditGap, 1e-9) << c.height;
    EXPECT_NEAR(m.wordSize, 0.63 * 0.75 * c.height, 1e-9);
    EXPECT_NEAR(m.textShift, 0.45 * 0.115 * 0.75 * c.height, 1e-9);
  }
}

// Where the mark's frame lies in a lockup grabbed at its natural size.
QRgb framePixel(const QImage& image, double height) {
  // The mark is centred in the image's height, so half of the spare height lies above it. For a
  // mark of 36 in an image just as tall, the sampled pixel is (6, 16), cut down from 6.75 and
  // 16.875.
  const double top = (image.height() / image.devicePixelRatio() - height) / 2;
  return image.pixel(int(height * 12 / 64), int(top + height * 30 / 64));
}

TEST(BrandLockupTest, ReadsLeftToRightAlsoInArabicAsOneElement) {
  // With motion reduced the entrance is over as soon as the host is shown, so the grab below
  // catches the finished picture.
  ReducedMotion still(true);
  for (const bool arabic : {false, true}) {
    QWidget host;
    setAppTheme(&host, buildAppTheme(Brightness::light,
                                     QLocale(arabic ? QLocale::Arabic : QLocale::English)));
    auto* lockup = new BrandLockup(36, true, LumoraLockupLayout::horizontal, &host);
    EXPECT_EQ(lockup->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
    lockup->resize(lockup->sizeHint());
    host.show();
    const QImage image = lockup->grab().toImage();
    // The mark at the left, in the light surface's ink; text to its right.
    EXPECT_EQ(framePixel(image, 36), 0xFF0B1221u) << arabic;
    bool textRight = false;
    for (int x = 36 + 4; x < image.width() && !textRight; ++x) {
      for (int y = 0; y < image.height(); ++y) {
        textRight = textRight || qAlpha(image.pixel(x, y)) > 0;
      }
    }
    EXPECT_TRUE(textRight) << arabic;
    EXPECT_EQ(lockup->accessibleName(), QStringLiteral("Lumora by Tavisko"));
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(lockup);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->childCount(), 0);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Lumora by Tavisko"));
  }
}

TEST(BrandLockupTest, DarkThemeUsesTheDarkSurfaceColours) {
  QWidget host;
  setAppTheme(&host, buildAppTheme(Brightness::dark, QLocale(QLocale::English)));
  BrandLockup* lockup = new CompactBrandLockup(34, &host);
  EXPECT_EQ(lockup->colors(),
            BrandMarkColors::of(TaviskoBrandKind::lumora, TaviskoSurfaceMode::dark));
  EXPECT_EQ(lockup->colors().c5, 0xFFF59E0Bu);
  EXPECT_EQ(lockup->entranceValue(), 1.0);  // no entrance
}

TEST(BrandLockupTest, HoverTiltsThroughTheOvershootAndRunsBackFromWhereItStood) {
  ReducedMotion moving(false);
  BrandLockup lockup(36, false);
  lockup.resize(lockup.sizeHint());
  lockup.show();
  hoverEnter(lockup);
  EXPECT_TRUE(lockup.hoverAnimation()->running());
  EXPECT_EQ(lockup.hoverAnimation()->currentDurationMs(), 220);
  EXPECT_EQ(lockup.hoverValue(), 0.0);
  // Half-way forward, the pointer leaves: back from 0.5 in half of 340 ms.
  lockup.hoverAnimation()->jumpTo(0.5);
  EXPECT_GT(lockup.tilt(), 1.0);  // the curve's output passes 1 and is not clamped
  hoverLeave(lockup);
  EXPECT_TRUE(lockup.hoverAnimation()->running());
  EXPECT_EQ(lockup.hoverAnimation()->currentDurationMs(), 170);
  EXPECT_EQ(lockup.hoverAnimation()->target(), 0.0);
  // The way back starts from the current value, not from 1; the tolerance leaves room for a first
  // step of the animation.
  EXPECT_NEAR(lockup.hoverValue(), 0.5, 0.05);
}

TEST(BrandLockupTest, ReducedMotionNeitherTiltsNorEnters) {
  ReducedMotion still(true);
  BrandLockup lockup(36, true);
  lockup.resize(lockup.sizeHint());
  // The entrance waits at 0 for the first show, which under reduced motion takes it straight to 1.
  EXPECT_EQ(lockup.entranceValue(), 0.0);
  lockup.show();
  EXPECT_TRUE(lockup.entranceStarted());
  EXPECT_EQ(lockup.entranceValue(), 1.0);
  hoverEnter(lockup);
  EXPECT_FALSE(lockup.hoverAnimation()->running());
  EXPECT_EQ(lockup.tilt(), 0.0);
}

TEST(BrandLockupTest, TheEntrancePlaysOncePerView) {
  ReducedMotion moving(false);
  BrandLockup lockup(36, true);
  lockup.resize(lockup.sizeHint());
  lockup.show();
  EXPECT_TRUE(lockup.entranceStarted());
  EXPECT_LT(lockup.entranceValue(), 1.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lockup.entranceValue() == 1.0; }, 5000));
  lockup.hide();
  lockup.show();
  // A replay on the second show would put the value below 1 here.
  EXPECT_EQ(lockup.entranceValue(), 1.0);
}

TEST(LoadingSplashTest, LoopsAndStandsStillAtTheRestPoseUnderReducedMotion) {
  ReducedMotion moving(false);
  QWidget host;
  setAppTheme(&host, buildAppTheme(Brightness::dark, QLocale(QLocale::English)));
  auto* splash = new LoadingSplash(96, std::nullopt, &host);
  host.show();
  EXPECT_TRUE(splash->running());
  EXPECT_TRUE(splash->painter().dark);  // the theme decides without a flag
  EXPECT_FALSE(splash->painter().reducedMotion);
  EXPECT_EQ(splash->accessibleName(), QStringLiteral("Lumora loading"));
  MotionWatch::setReduced(true);
  EXPECT_FALSE(splash->running());
  EXPECT_EQ(splash->value(), 0.78);
  EXPECT_TRUE(splash->painter().reducedMotion);
  MotionWatch::setReduced(false);
  EXPECT_TRUE(splash->running());
  LoadingSplash light(64, false);
  EXPECT_FALSE(light.painter().dark);
}

TEST(SkeletonBlockTest, SweepsAHighlightFromLeftToRightOncePerPeriod) {
  ReducedMotion moving(false);
  QWidget host;
  setAppTheme(&host, buildAppTheme(Brightness::light, QLocale(QLocale::English)));
  auto* block = new SkeletonBlock(200.0, 40.0, CornerRadii(8), &host);
  EXPECT_EQ(block->sizeHint(), QSize(200, 40));
  host.resize(300, 100);
  host.show();
  EXPECT_TRUE(block->animating());
  const AppPalette pal = appPaletteOf(block);
  // At t the highlight stands at alignment 3t - 1.5, i.e. x = (3t - 0.5) / 2 of the width.
  struct Case {
    double t;
    int x;
    QRgb colour;
  };
  // Traced for the width of 200: t = 0.75 puts the highlight at 0.875 of it, x = 175, while t = 0
  // and t = 1 put it at -50 and 250, outside the block, so the base colour shows at both ends of
  // the period.
  for (const Case c : {Case{0.5, 100, pal.skeletonHighlight}, Case{0.5, 10, pal.skeletonBase},
                       Case{0.0, 190, pal.skeletonBase}, Case{0.75, 175, pal.skeletonHighlight},
                       Case{1.0, 10, pal.skeletonBase}}) {
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    block->paintFrame(p, c.t);
    p.end();
    // Row 20 is the middle of the 40, clear of the corners of radius 8. The channel differences
    // may add up to 6, since a sampled gradient need not hit its stop colour exactly.
    const QRgb got = image.pixel(c.x, 20);
    EXPECT_LE(std::abs(qRed(got) - qRed(c.colour)) + std::abs(qGreen(got) - qGreen(c.colour)) +
                  std::abs(qBlue(got) - qBlue(c.colour)),
              6)
        << c.t << " at " << c.x;
  }
  MotionWatch::setReduced(true);
  EXPECT_FALSE(block->animating());
  SkeletonBlock free(std::nullopt, 12.0);
  EXPECT_EQ(free.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

}  // namespace
}  // namespace lumora
