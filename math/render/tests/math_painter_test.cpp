/*
 * Checks the painting of formulas from the bottom up: snapping of thin lines, joining of glyph
 * runs in a recorded picture, merging of assembly pieces, mirrored and slanted items, the
 * paragraph cache, and the choice between outlines and the loaded font. Many tests paint into a
 * RecordedPicture and compare the kinds of its operations, which shows the route taken without
 * looking at pixels; the others paint into an image and measure its ink. A glyph takes the font
 * route only once its face has loaded, so tests that expect glyph runs wait for the default face
 * first.
 */
#include "math/render/math_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "math/render/font/font_rebuild.h"
#include "math/render/font/math_font_face.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// Copied into strings so that the kinds are compared by their characters and gtest can print them.
std::vector<std::string> kindsOf(const RecordedPicture& picture) {
  return {picture.kinds().begin(), picture.kinds().end()};
}

long countOf(const RecordedPicture& picture, const std::string& kind) {
  const auto kinds = kindsOf(picture);
  return std::count(kinds.begin(), kinds.end(), kind);
}

// Here x is in em, as the transform test below shows, and the item sits on the baseline. Joinable
// alone does not merge it: its neighbour must have the same source too.
std::shared_ptr<GlyphItem> glyphItem(std::uint32_t glyph, double x, const ItemSource& source,
                                     bool joinable) {
  auto item = std::make_shared<GlyphItem>();
  item->face = &defaultMathFontFace();
  item->glyph = glyph;
  item->x = x;
  item->joinable = joinable;
  item->source = source;
  return item;
}

// The span and the node id both follow from start, so equal starts give equal sources and
// different starts differ in both.
ItemSource sourceAt(int start) {
  ItemSource source;
  source.span = {start, start + 1};
  source.nodeId = LazyNodeId(u"sym@" + QString::number(start).toStdU16String() + u":0");
  return source;
}

TEST(PixelSnapping, TheSpanRule) {
  // Ratio 2: 0.15 logical pixels (0.3 device) become one device pixel on the grid.
  const PixelSpan thin = snapSpan(10.3, 0.15, 2);
  // 0.15 * 2 = 0.3 device pixels are raised to 1, which is 0.5 logical pixels; the start must then
  // fall on a whole device pixel.
  EXPECT_DOUBLE_EQ(thin.length, 0.5);
  EXPECT_DOUBLE_EQ(thin.start * 2, std::round(thin.start * 2));
  // The centre was 10.3 + 0.15 / 2 = 10.375, and snapping may move it by half a device pixel at
  // most, 0.25 at ratio 2.
  EXPECT_NEAR(thin.start + thin.length / 2, 10.375, 0.25);
  // Four device pixels or more, ratio 0, or no length: unchanged.
  const PixelSpan wide = snapSpan(10.3, 2.1, 2);
  EXPECT_DOUBLE_EQ(wide.start, 10.3);
  EXPECT_DOUBLE_EQ(wide.length, 2.1);
  const PixelSpan off = snapSpan(10.3, 0.15, 0);
  EXPECT_DOUBLE_EQ(off.start, 10.3);
  EXPECT_DOUBLE_EQ(off.length, 0.15);
  EXPECT_DOUBLE_EQ(snapSpan(1.25, 0, 2).length, 0);
  // 1.3 * 2 = 2.6 rounds to 3, which is 1.5 logical pixels, and 2.8 * 2 = 5.6 rounds to 6, which
  // is 3.
  EXPECT_EQ(snapToDevicePixels(QPointF(1.3, 2.8), 2), QPointF(1.5, 3));
  EXPECT_EQ(snapToDevicePixels(QPointF(1.3, 2.8), 0), QPointF(1.3, 2.8));
}

TEST(PaintLineItem, HorizontalLinesSnapTheirThicknessDiagonalOnesDoNot) {
  app();
  LineItem horizontal;
  horizontal.x2 = 1;
  horizontal.y1 = horizontal.y2 = 0.5;
  horizontal.thickness = 0.015;  // 0.15 px at 10 px per em
  RecordedPicture picture;
  MathCanvas canvas(picture);
  paintLineItem(canvas, QPointF(0, 0), horizontal, Qt::black, 2, 10);
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    picture.replay(painter);
  }
  // 0.5 logical pixels at ratio 2 would be one device pixel; at ratio 1 painting it still
  // covers part of one row.
  int inked = 0;
  // One column in the middle of the line is enough, since it counts the rows the line covers.
  for (int y = 0; y < 20; ++y)
    inked += qAlpha(image.pixel(5, y)) > 0;
  EXPECT_GE(inked, 1);
  EXPECT_LE(inked, 2);

  LineItem dashed = horizontal;
  dashed.dashed = true;
  dashed.thickness = 0.1;
  RecordedPicture dashes;
  MathCanvas dashCanvas(dashes);
  // Ratio 0 turns snapping off, so the dashes lie where the 10 px length and the 1 px thickness
  // alone put them.
  paintLineItem(dashCanvas, QPointF(0, 0), dashed, Qt::black, 0, 10);
  EXPECT_EQ(countOf(dashes, "line"), 2);  // at 0 and 8 px of 10
  LineItem zero = dashed;
  // A dashed line without length must leave the picture empty rather than record one dash at its
  // start.
  zero.x2 = 0;
  RecordedPicture none;
  MathCanvas noneCanvas(none);
  paintLineItem(noneCanvas, QPointF(0, 0), zero, Qt::black, 0, 10);
  EXPECT_EQ(none.size(), 0u);
}

// Glyph runs join only right after a run of the same font and colour, and the picture
// replays, again and again, what drawing the runs themselves gives.
TEST(RecordedPicture, RunsJoinOnlyNextToEachOtherAndReplayAsDrawn) {
  app();
  ASSERT_TRUE(waitForDefaultFace());
  auto fonts = textFontSetFor({});
  MathFontFace& face = defaultMathFontFace();
  // Glyphs are asked for by their code point in the glyph access range, so this is glyph 30 and
  // the next one glyph 31.
  const auto a =
      glyphParagraph(fonts->glyphParagraphs(), face, kGlyphAccessBase + 30, Qt::black, 20);
  const auto b =
      glyphParagraph(fonts->glyphParagraphs(), face, kGlyphAccessBase + 31, Qt::black, 20);
  ASSERT_TRUE(a && b);
  const QRectF bar(0, 24, 4, 2);
  RecordedPicture picture;
  picture.addGlyphRun(QPointF(2, 20), a->run, Qt::black);
  picture.addGlyphRun(QPointF(14, 20), b->run, Qt::black);  // joins the first
  picture.add("fillRect", [bar](QPainter& p) { p.fillRect(bar, Qt::black); });
  picture.addGlyphRun(QPointF(26, 20), a->run, Qt::black);  // after another operation
  picture.addGlyphRun(QPointF(38, 20), b->run, Qt::red);    // another colour
  picture.add("nothing", {});                               // no operation, not kept
  const QLineF rule(50, 28, 70, 28);
  picture.add("line", [rule](QPainter& p) {  // sets a pen of its own
    p.setPen(QPen(Qt::blue, 2));
    p.drawLine(rule);
  });
  picture.addGlyphRun(QPointF(50, 20), a->run, Qt::red);  // the run's colour again
  // Seven real operations leave six entries, because only the second run had a run of its font and
  // colour right before it.
  EXPECT_EQ(kindsOf(picture), (std::vector<std::string>{"glyphRun", "fillRect", "glyphRun",
                                                        "glyphRun", "line", "glyphRun"}));

  const auto blank = [] {
    QImage image(72, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
  };
  QImage drawn = blank();
  {
    // The reference is drawn by hand in the same order. Its pen is set back to red after the blue
    // rule, so the images agree only if the replay also restores the run's colour after an
    // operation that changed the pen.
    QPainter p(&drawn);
    p.setPen(Qt::black);
    p.drawGlyphRun(QPointF(2, 20), a->run);
    p.drawGlyphRun(QPointF(14, 20), b->run);
    p.fillRect(bar, Qt::black);
    p.drawGlyphRun(QPointF(26, 20), a->run);
    p.setPen(Qt::red);
    p.drawGlyphRun(QPointF(38, 20), b->run);
    p.setPen(QPen(Qt::blue, 2));
    p.drawLine(rule);
    p.setPen(Qt::red);
    p.drawGlyphRun(QPointF(50, 20), a->run);
  }
  // A second round shows that replaying neither uses up nor alters the picture.
  for (int round = 0; round < 2; ++round) {
    QImage replayed = blank();
    {
      QPainter p(&replayed);
      picture.replay(p);
    }
    EXPECT_EQ(replayed, drawn) << "replay " << round;
  }
}

TEST(PaintDisplayItems, JoinableNeighboursMergeAndBoldStrokesOutlines) {
  app();
  // With the font loaded, an outline below can only be due to merging or to bold, not to a face
  // that is still loading.
  ASSERT_TRUE(waitForDefaultFace());
  const ItemSource shared = sourceAt(0);
  auto fonts = textFontSetFor({});
  PaintSettings settings;
  settings.fontSize = 20;

  // Two pieces of one assembly: one merged outline even with the font loaded.
  RecordedPicture merged;
  MathCanvas mergedCanvas(merged);
  // At 20 px per em the second piece starts 0.5 * 20 = 10 px after the first.
  paintDisplayItems(fonts.get(), mergedCanvas, QPointF(0, 20),
                    {glyphItem(30, 0, shared, true), glyphItem(31, 0.5, shared, true)}, settings);
  EXPECT_EQ(kindsOf(merged), std::vector<std::string>{"fillPath"});

  // The pieces of two assemblies next to each other (nested radicals): each assembly united
  // apart from the other, one fill each.
  RecordedPicture two;
  MathCanvas twoCanvas(two);
  const ItemSource other = sourceAt(5);
  paintDisplayItems(fonts.get(), twoCanvas, QPointF(0, 20),
                    {glyphItem(30, 0, shared, true), glyphItem(31, 0.5, shared, true),
                     glyphItem(30, 1, other, true), glyphItem(31, 1.5, other, true)},
                    settings);
  EXPECT_EQ(kindsOf(two), (std::vector<std::string>{"fillPath", "fillPath"}));

  // Joinable without such a neighbour (another source): through the font.
  RecordedPicture apart;
  MathCanvas apartCanvas(apart);
  paintDisplayItems(fonts.get(), apartCanvas, QPointF(0, 20),
                    {glyphItem(30, 0, shared, true), glyphItem(31, 0.5, sourceAt(1), true)},
                    settings);
  EXPECT_EQ(kindsOf(apart), std::vector<std::string>{"glyphRun"});  // one run of both

  // Bold: every glyph item as outlines, filled and stroked; a path item's glyph still goes
  // through the font.
  auto path = std::make_shared<PathItem>();
  // The transform scales font units by 0.001 to em, turns the y axis over and moves the glyph 1 em
  // to the right.
  path->outline =
      GlyphOutlineRef{&defaultMathFontFace(), 30, ItemTransform{0.001, 0, 0, -0.001, 1, 0}};
  path->fill = true;
  // A width above zero is what switches the glyph items to bold outlines.
  settings.outlineWidth = 0.025;
  RecordedPicture bold;
  MathCanvas boldCanvas(bold);
  paintDisplayItems(
      fonts.get(), boldCanvas, QPointF(0, 20),
      {glyphItem(30, 0, sourceAt(0), false), glyphItem(31, 0.5, sourceAt(1), false), path},
      settings);
  // Both glyph items share one fill and one stroke although their sources differ, so in bold the
  // source does not split them.
  EXPECT_EQ(kindsOf(bold), (std::vector<std::string>{"fillPath", "strokePath", "glyphRun"}));
}

TEST(PaintDisplayItems, MirroredGlyphsFlipWithinTheirAdvance) {
  app();
  const auto item = glyphItem(30, 1, sourceAt(0), false);
  // At 20 px per em a font unit is 0.02 px, and tx is the origin's 5 plus 1 em * 20 = 25. The y
  // scale is negative because font outlines point up while the canvas points down.
  const ItemTransform plain = glyphItemTransform(*item, QPointF(5, 7), 20);
  EXPECT_DOUBLE_EQ(plain.a, 0.02);
  EXPECT_DOUBLE_EQ(plain.d, -0.02);
  EXPECT_DOUBLE_EQ(plain.tx, 25);
  EXPECT_DOUBLE_EQ(plain.ty, 7);
  item->mirrored = true;
  const ItemTransform mirrored = glyphItemTransform(*item, QPointF(5, 7), 20);
  EXPECT_DOUBLE_EQ(mirrored.a, -0.02);
  // Mirrored, the glyph starts at the far end of its advance and runs back to 25, so it fills the
  // same place on the line.
  EXPECT_DOUBLE_EQ(mirrored.tx, 25 + glyphItemAdvance(*item) * 20);
}

// The horizontal ink centre of the rows above and below the middle.
std::pair<double, double> inkCentres(const QImage& image) {
  // Each half sums x weighted by alpha, so dividing by the sum of the alphas gives the mean
  // position of its ink.
  double top = 0, topWeight = 0, bottom = 0, bottomWeight = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double a = qAlpha(image.pixel(x, y));
      if (y < image.height() / 2) {
        top += a * x;
        topWeight += a;
      } else {
        bottom += a * x;
        bottomWeight += a;
      }
    }
  // The lower limit of 1 keeps a half without ink from dividing by zero; its centre then comes out
  // as 0.
  return {top / std::max(1.0, topWeight), bottom / std::max(1.0, bottomWeight)};
}

// The baseline is at y = 95 and the image is split at y = 60, so at 100 px per em the split lies
// 35 px above the baseline, within a tall letter.
QImage paintRun(const TextRunItem& run) {
  auto fonts = textFontSetFor({});
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  MathCanvas canvas(painter);
  PaintSettings settings;
  settings.fontSize = 100;
  paintDisplayItems(fonts.get(), canvas, QPointF(30, 95), {std::make_shared<TextRunItem>(run)},
                    settings);
  return image;
}

TEST(PaintDisplayItems, SlantedAndMirroredTextRuns) {
  app();
  TextRunItem run;
  // The letter is little more than an upright stem, so its upper and lower ink centres agree until
  // something slants it.
  run.text = u"l";
  run.width = 0.28;
  const auto upright = inkCentres(paintRun(run));
  EXPECT_NEAR(upright.first, upright.second, 1.0);
  run.font.slanted = true;
  const auto slanted = inkCentres(paintRun(run));
  EXPECT_GT(slanted.first, slanted.second + 3);  // leans right about the baseline
  // The run is still slanted, so mirroring must turn the lean round rather than remove it.
  run.mirrored = true;
  const auto mirrored = inkCentres(paintRun(run));
  EXPECT_LT(mirrored.first, mirrored.second - 3);  // then mirrored about the run's centre
}

TEST(PaintDisplayItems, GlyphsSwitchFromOutlinesToTheLoadedFontAlike) {
  const auto built = buildFormula(u"\\int_0^1\\sqrt{x^2+y^2}\\,dx=\\frac{a}{b}", 40);
  static const auto face = freshDefaultFace();  // unloaded until the loop runs
  MathRenderBox& box = *built->box;
  // The formula is moved to a face of its own, because another test may have loaded the default
  // face already and the outline route would then never be seen.
  box.setTypesetResult(onFace(built->leaf.typesetResult, *face));
  box.layout(MathConstraints{});
  const QSize size(static_cast<int>(std::ceil(box.size().width())),
                   static_cast<int>(std::ceil(box.size().height())));
  const auto paint = [&] {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    box.paint(painter, QPointF(0, 0));
    return image;
  };
  // Must come before the wait below: once the event loop has run, the font is loaded and the
  // outlines are gone.
  const QImage outlines = paint();
  const auto registration = mathFontRegistrationOf(*face);
  ASSERT_FALSE(registration->loaded);
  ASSERT_TRUE(waitFor(registration->loadDone));
  ASSERT_TRUE(registration->loaded);
  const QImage font = paint();
  // One recording for each route: the finished load has to make the stored picture stale, or the
  // second paint would replay the outlines.
  EXPECT_EQ(box.pictureRecordCount(), 2);
  outlines.save(screenshotPath(QStringLiteral("karvex_route_outlines")));
  font.save(screenshotPath(QStringLiteral("karvex_route_font")));
  double diff = 0, ink = 0, fontInk = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // Summed over all pixels, so a shifted or missing glyph shows up here even where the total
      // ink stays about the same.
      diff += std::abs(qGray(outlines.pixel(x, y)) - qGray(font.pixel(x, y)));
      ink += 255 - qGray(outlines.pixel(x, y));
      fontInk += 255 - qGray(font.pixel(x, y));
    }
  EXPECT_GT(ink, 0);
  EXPECT_NEAR(fontInk, ink, ink * 0.08);  // the rasterisers antialias a little differently
  // The differences are measured against the ink and not the image area, so white space around the
  // formula does not loosen the limit.
  EXPECT_LT(diff, ink * 0.15);
}

// The pieces of a stretched arrow overlap; their joins must not paint darker than the shaft.
TEST(PaintDisplayItems, AnAssemblysJoinsPaintLikeTheRestOfIt) {
  app();
  ASSERT_TRUE(waitForDefaultFace());
  const auto built = buildFormula(u"\\xrightarrow{abcdefghijkl}", 40);
  MathRenderBox& box = *built->box;
  box.layout(MathConstraints{});
  QImage image(static_cast<int>(std::ceil(box.size().width())),
               static_cast<int>(std::ceil(box.size().height())),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    // Antialiasing is what makes the joins visible: an edge row half covered has alpha near 128,
    // and painting it twice would give about 191.
    painter.setRenderHint(QPainter::Antialiasing);
    box.paint(painter, QPointF(0, 0));
  }
  // The shaft's rows: the lowest rows with ink at the left end.
  const int x0 = 2;
  const int x1 = image.width() * 3 / 4;  // short of the head
  int rows = 0;
  // Goes up from the bottom, skips rows that are blank at the left end and stops after two inked
  // ones, so the label above the arrow is not reached.
  for (int y = image.height() - 1; y >= 0 && rows < 2; --y) {
    if (qAlpha(image.pixel(x0, y)) == 0) {
      continue;
    }
    ++rows;
    int low = 255, high = 0;
    for (int x = x0; x < x1; ++x) {
      low = std::min(low, qAlpha(image.pixel(x, y)));
      high = std::max(high, qAlpha(image.pixel(x, y)));
    }
    // Along the shaft the alpha may vary by no more than 8 of 255; a doubled edge would differ by
    // far more.
    EXPECT_LE(high - low, 8) << "row " << y;
  }
  // Without an inked row the loop would check nothing and the test would pass for no reason.
  EXPECT_GT(rows, 0);
}

TEST(GlyphParagraphCache, ReleasesTheLeastRecentlyDrawnBeyond2048) {
  GlyphParagraphCache cache;
  // Nothing is drawn from these entries, so a null face will do and the code point alone tells the
  // keys apart.
  const auto key = [](std::uint32_t cp) {
    return GlyphParagraphCache::Key{nullptr, cp, 20, 0xFF000000u};
  };
  for (std::uint32_t cp = 0; cp < 2048; ++cp)
    cache.insert(key(cp), std::make_shared<GlyphParagraph>());
  EXPECT_TRUE(cache.find(key(0)));  // now the most recent
  // The 2049th entry pushes one out. Key 0 was inserted first but has just been looked up, so key
  // 1 is now the oldest and has to go.
  cache.insert(key(5000), std::make_shared<GlyphParagraph>());
  EXPECT_EQ(cache.size(), 2048u);
  EXPECT_TRUE(cache.contains(key(0)));
  EXPECT_FALSE(cache.contains(key(1)));
}

TEST(GlyphRoute, RefusesGlyphsAndTransformsItCannotDraw) {
  app();
  ASSERT_TRUE(waitForDefaultFace());
  auto fonts = textFontSetFor({});
  RecordedPicture picture;
  MathCanvas canvas(picture);
  MathFontFace& face = defaultMathFontFace();
  const ItemTransform unit{0.02, 0, 0, -0.02, 0, 0};
  // Refused are glyph 0, the index one past the last glyph, and a transform that scales everything
  // to nothing. A false result tells the caller that nothing was drawn.
  EXPECT_FALSE(paintGlyphThroughFont(fonts->glyphParagraphs(), canvas, face, 0, unit, Qt::black));
  EXPECT_FALSE(
      paintGlyphThroughFont(fonts->glyphParagraphs(), canvas, face, 4802, unit, Qt::black));
  EXPECT_FALSE(paintGlyphThroughFont(fonts->glyphParagraphs(), canvas, face, 30,
                                     ItemTransform{0, 0, 0, 0, 0, 0}, Qt::black));
  EXPECT_TRUE(paintGlyphThroughFont(fonts->glyphParagraphs(), canvas, face, 30, unit, Qt::black));
  // Only the accepted call left an entry, so the refusals recorded nothing.
  EXPECT_EQ(kindsOf(picture), std::vector<std::string>{"glyphRun"});
}

}  // namespace
}  // namespace karvex
