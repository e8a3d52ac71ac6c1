/*
 * Checks the slide painter by drawing frames into images and comparing them pixel for pixel. The
 * helpers build a painter from its inputs and render it over a fixed ground colour, so equal
 * inputs must give equal images and a plain filled image stands for nothing drawn. The tests cover
 * the cross-fade between two scenes, areas and inputs that are not usable numbers, the reuse of
 * blurred shadows through a process-wide counter, and the decision to repaint.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/ui/app_fonts.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/illustrations/whats_new_slide_painter.h"

namespace lumora {
namespace {

constexpr QSize kWide(270, 210);

// Every image starts from the same opaque colour, whose blue channel 0x2A is the reference for the
// shadow measurements further down.
QImage slideImage(QSize size, const std::function<void(QPainter&)>& paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(0xFF0F172A);
  QPainter p(&image);
  paint(p);
  return image;
}

QImage slideImage(const WhatsNewSlidePainter& painter, QSize size = kWide) {
  return slideImage(size, [&](QPainter& p) { painter.paint(p, QSizeF(size)); });
}

// The phase has a fixed default so that animated parts stand still and two renderings can be
// compared exactly.
WhatsNewSlidePainter slide(WhatsNewSlideKind kind, std::optional<WhatsNewSlideKind> previous,
                           double transition, double entrance, double phase = 2.5) {
  WhatsNewSlidePainter p;
  p.kind = kind;
  p.previous = previous;
  p.transition = transition;
  p.entrance = entrance;
  p.phase = phase;
  return p;
}

TEST(WhatsNewSlidePainterTest, CrossFadeShowsThePreviousSceneOnlyWhileItFades) {
  registerAppFonts();
  using K = WhatsNewSlideKind;
  const double phase = 2.5;
  // Just after a change: the backdrop of the new kind and the old scene at full strength.
  const QImage oldSceneOnly = slideImage(kWide, [&](QPainter& p) {
    // The two static functions are called directly here, so this painter gets its hints by hand; a
    // different smoothing would change edge pixels and break the exact comparison.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    WhatsNewSlidePainter::paintBackdrop(p, QSizeF(kWide), K::rubricGrading, phase);
    WhatsNewSlidePainter::paintScene(p, QSizeF(kWide), K::essayInput, phase, 1, 1);
  });
  EXPECT_EQ(slideImage(slide(K::rubricGrading, K::essayInput, 0, 0)), oldSceneOnly);

  struct Case {
    const char* name;
    std::optional<K> previous;
    double transition;
    double entrance;
    bool previousDrawn;
  };
  // All rows share the kind and entrance of the reference image below, so a difference in pixels
  // can come only from the previous scene.
  const Case cases[] = {
      {"faded out", K::essayInput, 1, 0.6, false},
      {"same kind", K::rubricGrading, 0, 0.6, false},
      {"opacity at most 0.01", K::essayInput, 0.8, 0.6, false},
      {"mid fade", K::essayInput, 0.5, 0.6, true},
      {"no previous", std::nullopt, 0, 0.6, false},
  };
  const QImage alone = slideImage(slide(K::rubricGrading, std::nullopt, 1, 0.6));
  for (const Case& c : cases) {
    const WhatsNewSlidePainter p = slide(K::rubricGrading, c.previous, c.transition, c.entrance);
    // The reported opacity and the drawn pixels are checked separately, so that neither can change
    // without the other.
    EXPECT_EQ(p.previousOpacity() > 0, c.previousDrawn) << c.name;
    EXPECT_EQ(slideImage(p) != alone, c.previousDrawn) << c.name;
  }
  // Half way through, 0.125 remains, which agrees with the cube of the remaining part, 0.5 * 0.5 *
  // 0.5. On that curve the 0.8 row above leaves 0.2 cubed, or 0.008, just under the 0.01 limit.
  EXPECT_NEAR(slide(K::rubricGrading, K::essayInput, 0.5, 0).previousOpacity(), 0.125, 1e-12);
}

TEST(WhatsNewSlidePainterTest, AreaWithoutWidthOrHeightDrawsNothing) {
  const WhatsNewSlidePainter p =
      slide(WhatsNewSlideKind::modelAnswer, WhatsNewSlideKind::essayInput, 0.3, 0.3);
  const QImage blank = slideImage(QSize(40, 40), [](QPainter&) {});
  // NaN is listed because every ordered comparison with it is false: a bare test for width <= 0
  // would let it through.
  for (const QSizeF size : {QSizeF(0, 40), QSizeF(40, 0), QSizeF(-5, 40), QSizeF(40, -1),
                            QSizeF(std::numeric_limits<double>::quiet_NaN(), 40)}) {
    EXPECT_EQ(slideImage(QSize(40, 40), [&](QPainter& painter) { p.paint(painter, size); }), blank)
        << size.width() << "x" << size.height();
  }
  // Inputs that are not numbers draw a frame rather than fail.
  WhatsNewSlidePainter odd = p;
  // The size stays valid here, so the frame must differ from the bare ground even though the
  // phase, entrance and transition are all unusable.
  odd.phase = std::numeric_limits<double>::infinity();
  odd.entrance = std::numeric_limits<double>::quiet_NaN();
  odd.transition = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(slideImage(odd), slideImage(kWide, [](QPainter&) {}));
}

TEST(WhatsNewSlidePainterTest, ShadowsAreBlurredOncePerSizeAndReusedAcrossFrames) {
  registerAppFonts();
  // The cache and its counter outlive a single test. Emptying the cache forces the first frame to
  // blur afresh, and counting from a saved value ignores earlier renderings.
  illustration::clearBlurredShapeCache();
  const std::size_t before = illustration::blurredShapeRenders();
  const QImage first =
      slideImage(slide(WhatsNewSlideKind::rubricGrading, WhatsNewSlideKind::essayInput, 0.3, 0.3));
  const std::size_t perFrame = illustration::blurredShapeRenders() - before;
  // The rubric card and, fading out, the page and the photo card.
  EXPECT_EQ(perFrame, 3u);
  // The cached shadow draws the same picture as the one just rendered.
  EXPECT_EQ(
      slideImage(slide(WhatsNewSlideKind::rubricGrading, WhatsNewSlideKind::essayInput, 0.3, 0.3)),
      first);
  // Transition and entrance run from 0 to 5/6 while the phase moves too, so the shadows change in
  // strength and not in shape; the counter must stand still.
  for (int frame = 0; frame < 6; ++frame) {
    slideImage(slide(WhatsNewSlideKind::rubricGrading, WhatsNewSlideKind::essayInput, frame / 6.0,
                     frame / 6.0, frame * 0.7));
  }
  EXPECT_EQ(illustration::blurredShapeRenders() - before, perFrame) << "tinting needs no blur";
  // No previous scene is drawn, so only the rubric card casts a shadow, and its new size adds
  // exactly one rendering.
  slideImage(slide(WhatsNewSlideKind::rubricGrading, std::nullopt, 1, 1), QSize(480, 142));
  EXPECT_EQ(illustration::blurredShapeRenders() - before, perFrame + 1) << "a new size";

  // Below the card the shadow fades out gradually instead of ending at an edge.
  const QImage shadowed = slideImage(QSize(200, 200), [](QPainter& p) {
    illustration::drawBlurredRoundedRect(p, QRectF(50, 50, 100, 100), 16, 12, QColor(0, 0, 0, 255));
  });
  // Measures how far the black shadow has lowered the blue channel in the middle column: 0 is
  // untouched ground and 0x2A is full black. The rectangle ends at y = 150, so 165 and 180 lie 15
  // and 30 pixels below its edge.
  const auto darkness = [&](int y) { return 0x2A - qBlue(shadowed.pixel(100, y)); };
  EXPECT_GT(darkness(150), darkness(165));
  EXPECT_GT(darkness(165), darkness(180));
  EXPECT_GT(darkness(165), 0);
  EXPECT_GT(darkness(100), darkness(150));
}

TEST(WhatsNewSlidePainterTest, RepaintsWhenAnyInputChanges) {
  // Each change touches one field of a fresh copy, so a field left out of the comparison fails by
  // itself. The NaN entrance must count as a change too, which a test built on less-than or
  // greater-than would miss.
  const WhatsNewSlidePainter base =
      slide(WhatsNewSlideKind::essayInput, std::nullopt, 1, 1, WhatsNewSlidePainter::kStillPhase);
  EXPECT_FALSE(base.shouldRepaint(base));
  const std::function<void(WhatsNewSlidePainter&)> changes[] = {
      [](WhatsNewSlidePainter& p) { p.kind = WhatsNewSlideKind::modelAnswer; },
      [](WhatsNewSlidePainter& p) { p.previous = WhatsNewSlideKind::modelAnswer; },
      [](WhatsNewSlidePainter& p) { p.transition = 0.5; },
      [](WhatsNewSlidePainter& p) { p.phase = 1.25; },
      [](WhatsNewSlidePainter& p) { p.entrance = std::numeric_limits<double>::quiet_NaN(); },
  };
  for (const auto& change : changes) {
    WhatsNewSlidePainter next = base;
    change(next);
    EXPECT_TRUE(next.shouldRepaint(base));
  }
}

}  // namespace
}  // namespace lumora
