// TrueType outlines (glyf, loca, gvar) and font variations (fvar, avar) on small fonts built
// here, and a few glyphs of DejaVu Sans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "math/render/font/font_variations.h"
#include "math/render/font/glyf_table.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"
#include "math/render/font/tests/font_builder.h"

namespace karvex {
namespace {

using test::Bytes;
using test::ByteWriter;

struct Point {
  int x, y;
  bool on = true;
};

// A simple glyph with word coordinates and no repeats.
Bytes simpleGlyph(const std::vector<std::vector<Point>>& contours) {
  ByteWriter w;
  w.i16(static_cast<int>(contours.size())).i16(0).i16(0).i16(0).i16(0);
  int end = -1;
  for (const auto& contour : contours) {
    end += static_cast<int>(contour.size());
    w.u16(end);
  }
  w.u16(0);
  for (const auto& contour : contours)
    for (const Point& p : contour)
      w.u8(p.on ? 1 : 0);
  int last = 0;
  for (const auto& contour : contours)
    for (const Point& p : contour)
      w.i16(p.x - last), last = p.x;
  last = 0;
  for (const auto& contour : contours)
    for (const Point& p : contour)
      w.i16(p.y - last), last = p.y;
  return w.bytes;
}

struct Component {
  int glyph;
  int dx = 0, dy = 0;
  std::optional<double> scale = std::nullopt;
};

Bytes compositeGlyph(const std::vector<Component>& components) {
  ByteWriter w;
  w.i16(-1).i16(0).i16(0).i16(0).i16(0);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Component& c = components[i];
    std::uint32_t flags = 0x0001 | 0x0002;  // word arguments, offsets
    if (c.scale)
      flags |= 0x0008;
    if (i + 1 < components.size())
      flags |= 0x0020;
    w.u16(flags).u16(c.glyph).i16(c.dx).i16(c.dy);
    if (c.scale)
      w.i16(static_cast<int>(*c.scale * 16384));
  }
  return w.bytes;
}

Bytes headWithLongLoca() {
  Bytes head = test::headTable(1000);
  head[51] = 1;
  return head;
}

// A TrueType font over the glyphs (long loca), each with advance 500 and bearing 0; extra
// tables are added as given.
std::shared_ptr<OpenTypeFont> trueTypeFont(const std::vector<Bytes>& glyphs,
                                           std::vector<std::pair<std::string, Bytes>> extra = {},
                                           std::vector<double> coordinates = {}) {
  ByteWriter loca, glyf, hmtx;
  for (const Bytes& g : glyphs) {
    loca.u32(static_cast<std::uint32_t>(glyf.size()));
    glyf.raw(g);
    while (glyf.size() % 4)
      glyf.u8(0);
    hmtx.u16(500).i16(0);
  }
  loca.u32(static_cast<std::uint32_t>(glyf.size()));
  const auto n = static_cast<std::uint32_t>(glyphs.size());
  std::vector<std::pair<std::string, Bytes>> tables = {
      {"head", headWithLongLoca()}, {"hhea", test::hheaTable(n)}, {"hmtx", hmtx.bytes},
      {"maxp", test::maxpTable(n)}, {"loca", loca.bytes},         {"glyf", glyf.bytes}};
  tables.insert(tables.end(), extra.begin(), extra.end());
  auto base = loadOpenTypeFont(test::buildSfnt(tables, 0x00010000));
  if (coordinates.empty())
    return base;
  // Keep the base alive with the instance: tests only need the varied reader.
  auto instance = std::make_shared<OpenTypeFont>(base->sharedReader(), base->tableMap(), base.get(),
                                                 coordinates);
  static std::vector<std::shared_ptr<OpenTypeFont>> keep;
  keep.push_back(base);
  return instance;
}

std::string outlineText(const GlyphOutline& outline) {
  std::string text;
  for (const PathSegment& s : outline.segments)
    text += (text.empty() ? "" : " ") + pathSegmentText(s);
  return text;
}

const std::vector<Point> kSquare = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};

TEST(TrueTypeOutlines, SimpleContours) {
  auto font = trueTypeFont({
      simpleGlyph({}),
      simpleGlyph({kSquare}),
      simpleGlyph({{{0, 0, false}, {0, 100, false}, {100, 100, false}, {100, 0, false}}}),
      simpleGlyph({{{0, 0}, {50, 100, false}, {100, 0}}, {{200, 0}}}),
  });
  EXPECT_TRUE(font->cachedGlyphOutline(0).segments.empty());
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(1)),
            "M0.0,0.0 L0.0,100.0 L100.0,100.0 L100.0,0.0 L0.0,0.0 Z");
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(2)),
            "M0.0,50.0 Q0.0,100.0 50.0,100.0 Q100.0,100.0 100.0,50.0 Q100.0,0.0 50.0,0.0 "
            "Q0.0,0.0 0.0,50.0 Z");
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(3)),
            "M0.0,0.0 Q50.0,100.0 100.0,0.0 L0.0,0.0 Z M200.0,0.0 L200.0,0.0 Z");
  EXPECT_TRUE(font->cachedGlyphOutline(4).segments.empty());  // beyond numGlyphs
}

TEST(TrueTypeOutlines, RepeatedFlagsAndShortCoordinates) {
  ByteWriter g;
  g.i16(1).i16(0).i16(0).i16(0).i16(0).u16(3).u16(0);
  // Flag 0x09 (on-curve, repeat) repeated 3 times: four on-curve points with word
  // coordinates; then one short x (+) and word values.
  g.u8(0x09).u8(3);
  g.i16(0).i16(0).i16(100).i16(0);
  g.i16(0).i16(100).i16(0).i16(-100);
  ByteWriter s;
  // Short x (bit 1) positive (bit 4) and short y (bit 2) negative; then "same" for both.
  s.i16(1).i16(0).i16(0).i16(0).i16(0).u16(1).u16(0);
  s.u8(0x01 | 0x02 | 0x10 | 0x04).u8(0x01 | 0x10 | 0x20);
  s.u8(40).u8(30);
  auto font = trueTypeFont({g.bytes, s.bytes});
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(0)),
            "M0.0,0.0 L0.0,100.0 L100.0,100.0 L100.0,0.0 L0.0,0.0 Z");
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(1)), "M40.0,-30.0 L40.0,-30.0 L40.0,-30.0 Z");
}

TEST(TrueTypeOutlines, CompositesTransformsCyclesAndDepth) {
  std::vector<Bytes> glyphs = {
      simpleGlyph({{{10, 10}}}), compositeGlyph({{0, 100, 0, 0.5}}),
      compositeGlyph({{2, 0, 0}, {0, 7, 0}}),  // names itself
  };
  // Glyph 3 nests ten levels down to glyph 0: 3 -> 4 -> ... -> 12 -> 0.
  for (int g = 3; g <= 12; ++g)
    glyphs.push_back(compositeGlyph({{g + 1 <= 12 ? g + 1 : 0, 1, 0}}));
  glyphs.push_back(compositeGlyph({{11, 0, 0}}));  // 13: 11 (depth 1) -> 12 -> 0 (depth 3)
  auto font = trueTypeFont(glyphs);
  // The offset is never scaled by the component's own scale.
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(1)), "M105.0,5.0 L105.0,5.0 Z");
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(2)), "M17.0,10.0 L17.0,10.0 Z");
  EXPECT_TRUE(font->cachedGlyphOutline(3).segments.empty());  // glyph 0 would be at depth 10
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(5)), "M18.0,10.0 L18.0,10.0 Z");  // depth 8
  EXPECT_TRUE(font->cachedGlyphOutline(4).segments.empty());  // depth 9 refused
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(13)), "M12.0,10.0 L12.0,10.0 Z");
  AffineTransform2D parent{2, 0, 0, 3, 5, 7};
  AffineTransform2D child{1, 0, 1, 1, 10, 0};
  const AffineTransform2D both = parent.composedWith(child);
  const auto [x, y] = child.map(1, 2);
  EXPECT_EQ(both.map(1, 2), parent.map(x, y));
}

TEST(TrueTypeOutlines, MalformedGlyphsFailCleanly) {
  ByteWriter decreasing;  // contour ends 5, 3: the first contour would end past the points
  decreasing.i16(2).i16(0).i16(0).i16(0).i16(0).u16(5).u16(3).u16(0);
  decreasing.u8(0x09).u8(3).raw(Bytes(16, 0));
  ByteWriter skipped;  // ends 1, 1, 2: the middle contour ends before it starts
  skipped.i16(3).i16(0).i16(0).i16(0).i16(0).u16(1).u16(1).u16(2).u16(0);
  skipped.u8(0x31).u8(0x31).u8(0x31);
  ByteWriter truncatedFlags;  // 40 points but the data ends inside the flags
  truncatedFlags.i16(1).i16(0).i16(0).i16(0).i16(0).u16(39).u16(0).u8(0x09).u8(2);
  ByteWriter truncatedCoordinates;
  truncatedCoordinates.i16(1).i16(0).i16(0).i16(0).i16(0).u16(3).u16(0).u8(0x09).u8(3).i16(5);
  auto font = trueTypeFont(
      {decreasing.bytes, skipped.bytes, truncatedFlags.bytes, truncatedCoordinates.bytes});
  for (int g : {0, 2, 3}) {
    EXPECT_THROW(font->cachedGlyphOutline(g), FontFormatException) << g;
  }
  EXPECT_EQ(outlineText(font->cachedGlyphOutline(1)),
            "M0.0,0.0 L0.0,0.0 L0.0,0.0 Z M0.0,0.0 L0.0,0.0 Z");
}

TEST(GlyphVariations, PackedDataScalarsAndInference) {
  ByteWriter w;
  w.u8(0x81).u8(0x40).i16(5);            // deltas: two zeros, then one word
  w.u8(3).u8(0x02).u8(1).u8(2).u8(250);  // points: 3 numbers, bytes 1, +2, +250
  w.u8(0x80 | 0x01).u8(0x05);            // count 0x105 (two bytes) ...
  const FontByteReader r(w.bytes);
  std::int64_t end = 0;
  EXPECT_EQ(readPackedDeltas(r, 0, 3, &end), (std::vector<double>{0, 0, 5}));
  EXPECT_EQ(end, 4);
  const PackedPoints points = readPackedPointNumbers(r, 4);
  EXPECT_EQ(points.points, (std::vector<std::int64_t>{1, 3, 253}));
  EXPECT_EQ(points.end, 9);
  EXPECT_THROW(readPackedPointNumbers(r, 9), FontFormatException);  // runs past the data
  ByteWriter zero;
  zero.u8(0);
  EXPECT_EQ(readPackedPointNumbers(FontByteReader(zero.bytes), 0).points, std::nullopt);

  EXPECT_DOUBLE_EQ(tupleScalar({0.5}, {1}, {}, {}), 0.5);
  EXPECT_DOUBLE_EQ(tupleScalar({0.35}, {0.5}, {0.2}, {0.8}), 0.5);
  EXPECT_DOUBLE_EQ(tupleScalar({-0.5}, {1}, {}, {}), 0);
  EXPECT_DOUBLE_EQ(tupleScalar({0.5, 0}, {1, 1}, {}, {}), 0);

  // Touched points at x 0 and 100 (deltas 10, 20); the others of the contour are inferred.
  std::vector<double> deltas = {10, 0, 20, 0, 0};
  interpolateUntouchedPoints(deltas, {0, 50, 100, 150, -20}, {true, false, true, false, false},
                             {4});
  EXPECT_EQ(deltas, (std::vector<double>{10, 15, 20, 20, 10}));
  std::vector<double> one = {0, 7, 0};
  interpolateUntouchedPoints(one, {0, 1, 2}, {false, true, false}, {2});
  EXPECT_EQ(one, (std::vector<double>{7, 7, 7}));
}

// A gvar table of one axis for glyphs whose variation data are given (empty for none).
Bytes gvarTable(const std::vector<Bytes>& glyphData) {
  ByteWriter w;
  const auto count = static_cast<std::uint32_t>(glyphData.size());
  const std::uint32_t arrayAt = 20 + 4 * (count + 1);
  w.u16(1).u16(0).u16(1).u16(0).u32(arrayAt).u16(count).u16(1).u32(arrayAt);
  std::uint32_t at = 0;
  for (const Bytes& d : glyphData) {
    w.u32(at);
    at += static_cast<std::uint32_t>(d.size());
  }
  w.u32(at);
  for (const Bytes& d : glyphData)
    w.raw(d);
  return w.bytes;
}

// Glyph variation data: one tuple with an embedded peak of 1 and private points.
Bytes oneTuple(const Bytes& pointsAndDeltas) {
  ByteWriter w;
  w.u16(1).u16(10);  // one tuple; serialized data after its header
  w.u16(static_cast<std::uint32_t>(pointsAndDeltas.size())).u16(0x8000 | 0x2000).i16(16384);
  w.raw(pointsAndDeltas);
  return w.bytes;
}

TEST(GlyphVariations, VariedOutlinesAndAdvances) {
  // Glyph 0: the square; points 0 and 2 move by x +10 and +20, so 1 and 3 are inferred
  // (point 1 at x 0 takes 10, point 3 at x 100 takes 20); y deltas 0.
  ByteWriter square;
  square.u8(2).u8(0x01).u8(0).u8(2);       // points 0, 2
  square.u8(0x01).u8(10).u8(20).u8(0x81);  // x deltas 10, 20; y: two zeros
  // Glyph 1: all points (shared "all" list), phantom point 1 (the advance) +60 at peak.
  ByteWriter all;
  all.u8(0);                                       // all points
  all.u8(0x81).u8(0x00).u8(60).u8(0x81).u8(0x84);  // x: 0, 0, 60, 0, 0; y: zeros
  ByteWriter composite;
  composite.u8(0);
  composite.u8(0x00).u8(25).u8(0x83).u8(0x84);  // component offset x +25
  const Bytes fvar = [] {
    ByteWriter f;
    f.u16(1).u16(0).u16(16).u16(2).u16(1).u16(20).u16(0).u16(8);
    f.tag("wght").u32(100 << 16).u32(400 << 16).u32(900 << 16).u16(0).u16(256);
    return f.bytes;
  }();
  std::vector<Bytes> glyphs = {simpleGlyph({kSquare}), simpleGlyph({{{5, 0}}}),
                               compositeGlyph({{0, 0, 0}})};
  std::vector<std::pair<std::string, Bytes>> extra = {
      {"gvar", gvarTable({oneTuple(square.bytes), oneTuple(all.bytes), oneTuple(composite.bytes)})},
      {"fvar", fvar}};
  auto half = trueTypeFont(glyphs, extra, {0.5});
  EXPECT_EQ(outlineText(half->cachedGlyphOutline(0)),
            "M5.0,0.0 L5.0,100.0 L110.0,100.0 L110.0,0.0 L5.0,0.0 Z");
  EXPECT_EQ(half->fontGlyphAdvance(1), 530);
  EXPECT_EQ(half->fontGlyphAdvance(0), 500);
  EXPECT_EQ(outlineText(half->cachedGlyphOutline(2)),
            "M17.5,0.0 L17.5,100.0 L122.5,100.0 L122.5,0.0 L17.5,0.0 Z");
  auto plain = trueTypeFont(glyphs, extra);
  EXPECT_EQ(plain->fontGlyphAdvance(1), 500);
  EXPECT_EQ(outlineText(plain->cachedGlyphOutline(0)),
            "M0.0,0.0 L0.0,100.0 L100.0,100.0 L100.0,0.0 L0.0,0.0 Z");
}

Bytes fvarWithAxes(const std::vector<FontAxis>& axes, int instanceName) {
  ByteWriter f;
  const auto count = static_cast<std::uint32_t>(axes.size());
  f.u16(1).u16(0).u16(16).u16(2).u16(count).u16(20).u16(1).u16(4 + 4 * count);
  for (const FontAxis& a : axes) {
    f.tag(a.tag)
        .u32(static_cast<std::uint32_t>(a.minimum * 65536))
        .u32(static_cast<std::uint32_t>(a.defaultValue * 65536))
        .u32(static_cast<std::uint32_t>(a.maximum * 65536))
        .u16(0)
        .u16(256);
  }
  f.u16(instanceName).u16(0);
  for (const FontAxis& a : axes)
    f.u32(static_cast<std::uint32_t>(a.maximum * 65536));
  return f.bytes;
}

TEST(FontVariations, AxesInstancesAndText) {
  const std::vector<FontAxis> axes = {{"wght", 100, 400, 900}, {"wdth", 50, 100, 100}};
  auto font = loadOpenTypeFont(test::buildSfnt({{"fvar", fvarWithAxes(axes, 300)}}));
  const auto read = fontAxes(*font);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].text(), "FontAxis(wght, 100.0\u2026400.0\u2026900.0)");
  const FontVariationInfo* info = fontVariationInfo(*font);
  ASSERT_EQ(info->namedInstances.size(), 1u);
  EXPECT_EQ(info->namedInstances[0].text(), "NamedInstance(none, {wght: 900.0, wdth: 100.0})");
  EXPECT_TRUE(info->avarSegmentMaps.empty());
  EXPECT_EQ(currentAxisValues(*font), (AxisValues{{"wght", 400}, {"wdth", 100}}));

  // Clamped to the axis, normalised on each side of the default.
  EXPECT_EQ(normaliseCoordinates(*info, {{"wght", 2000}, {"wdth", 75}}),
            (std::vector<double>{1, -0.5}));
  EXPECT_EQ(normaliseCoordinates(*info, {{"wght", 250}}), (std::vector<double>{-0.5, 0}));
  // At the defaults the font is its own instance; elsewhere instances are cached per key.
  EXPECT_EQ(fontInstance(*font, {{"wght", 400}}).get(), font.get());
  auto bold = fontInstance(*font, {{"wght", 900}});
  EXPECT_NE(bold.get(), font.get());
  EXPECT_EQ(bold->baseFont(), font.get());
  EXPECT_EQ(fontInstance(*bold, {{"wght", 1200}}).get(), bold.get());
  EXPECT_EQ(currentAxisValues(*bold), (AxisValues{{"wght", 900}, {"wdth", 100}}));
  EXPECT_EQ(bold->normalisedCoordinates(), (std::vector<double>{1, 0}));
  auto noAxes = loadOpenTypeFont(test::buildSfnt({{"maxp", test::maxpTable(1)}}));
  EXPECT_TRUE(fontAxes(*noAxes).empty());
  EXPECT_EQ(fontInstance(*noAxes, {{"wght", 900}}).get(), noAxes.get());
}

TEST(FontVariations, FacesAtInstances) {
  // Glyph 1's advance grows by 60 at full weight (its second phantom point moves).
  ByteWriter advance;
  advance.u8(0).u8(0x81).u8(0x00).u8(60).u8(0x81).u8(0x84);
  ByteWriter math;
  math.u32(0x00010000).u16(0).u16(0).u16(0);
  auto font = trueTypeFont({simpleGlyph({kSquare}), simpleGlyph({{{5, 0}}})},
                           {{"gvar", gvarTable({{}, oneTuple(advance.bytes)})},
                            {"fvar", fvarWithAxes({{"wght", 100, 400, 900}}, 2)},
                            {"MATH", math.bytes}});
  auto face = mathFaceFromFont(font);
  EXPECT_EQ(&withVariationSettings(*face), face.get());
  EXPECT_EQ(&withVariationSettings(*face, {{"wght", 400}}), face.get());
  MathFontFace& bold = withVariationSettings(*face, {{"wght", 900}});
  ASSERT_NE(&bold, face.get());
  EXPECT_EQ(bold.parent(), face.get());
  EXPECT_EQ(&withVariationSettings(bold, {{"wght", 1000}}), &bold);  // clamped: same instance
  EXPECT_DOUBLE_EQ(bold.cachedGlyphMetrics(1).advance, 0.56);
  EXPECT_DOUBLE_EQ(face->cachedGlyphMetrics(1).advance, 0.5);
  MathFontFace& medium = withVariationSettings(bold, {{"wght", 650}});
  EXPECT_EQ(medium.parent(), face.get());
  EXPECT_DOUBLE_EQ(medium.cachedGlyphMetrics(1).advance, 0.53);
  EXPECT_EQ(currentAxisValues(medium), (AxisValues{{"wght", 650}}));
  EXPECT_EQ(currentAxisValues(*face), (AxisValues{{"wght", 400}}));
}

TEST(FontVariations, AvarMaps) {
  // Equal from-coordinates give the lower pair's to-coordinate.
  const std::vector<AvarSegment> map = {
      {-16384, -16384}, {0, 0}, {8192, 4096}, {8192, 12000}, {16384, 16384}};
  EXPECT_EQ(applyAvarSegmentMap(map, 4096), 2048);
  EXPECT_EQ(applyAvarSegmentMap(map, 8192), 8192 - 8192 + 4096);
  EXPECT_EQ(applyAvarSegmentMap(map, 12288), 14192);
  EXPECT_EQ(applyAvarSegmentMap(map, -20000), -20000);
  EXPECT_EQ(applyAvarSegmentMap({{0, 100}}, 50), 150);
  EXPECT_EQ(applyAvarSegmentMap({}, 77), 77);
  const std::vector<AvarSegment> flat = {
      {-16384, -16384}, {4096, 1000}, {4096, 9000}, {16384, 16384}};
  EXPECT_EQ(applyAvarSegmentMap(flat, 4095), 999);
  EXPECT_EQ(applyAvarSegmentMap(flat, 4096), 1000);

  // avar 2 on one axis: segment map 0 -> 0, 1 -> 0.5 (so the user maximum maps to 0.5);
  // then the axis index map sends axis 0 to item (0, 0), whose delta adds 4096 at peak 0.5.
  ByteWriter avar;
  avar.u16(2).u16(0).u16(0).u16(1);
  avar.u16(3).i16(-16384).i16(-16384).i16(0).i16(0).i16(16384).i16(8192);
  const std::uint32_t mapAt = static_cast<std::uint32_t>(avar.size() + 8);
  avar.u32(mapAt).u32(mapAt + 6);
  avar.u8(0).u8(0x10).u16(1).u16(0x0000);  // format 0, 2-byte entries, 1 inner bit: (0, 0)
  ByteWriter store;
  store.u16(1).u32(12).u16(1).u32(22);
  store.u16(1).u16(1).i16(0).i16(8192).i16(16384);
  store.u16(1).u16(1).u16(1).u16(0).i16(4096);
  avar.raw(store.bytes);
  const std::vector<FontAxis> axes = {{"wght", 100, 400, 900}};
  auto font =
      loadOpenTypeFont(test::buildSfnt({{"fvar", fvarWithAxes(axes, 2)}, {"avar", avar.bytes}}));
  const FontVariationInfo* info = fontVariationInfo(*font);
  ASSERT_TRUE(info->avarVariationStore && info->avarAxisIndexMap);
  EXPECT_EQ(normaliseCoordinates(*info, {{"wght", 900}}), (std::vector<double>{0.75}));
  EXPECT_EQ(normaliseCoordinates(*info, {{"wght", 650}}), (std::vector<double>{0.25 + 0.125}));

  // An avar whose axis count differs from fvar's is ignored.
  ByteWriter wrong;
  wrong.u16(1).u16(0).u16(0).u16(2).u16(0).u16(0);
  auto ignored =
      loadOpenTypeFont(test::buildSfnt({{"fvar", fvarWithAxes(axes, 2)}, {"avar", wrong.bytes}}));
  EXPECT_TRUE(fontVariationInfo(*ignored)->avarSegmentMaps.empty());
  // A truncated avar fails and leaves nothing behind.
  ByteWriter truncated;
  truncated.u16(1).u16(0).u16(0).u16(1).u16(40);
  auto broken = loadOpenTypeFont(
      test::buildSfnt({{"fvar", fvarWithAxes(axes, 2)}, {"avar", truncated.bytes}}));
  EXPECT_THROW(fontVariationInfo(*broken), FontFormatException);
  EXPECT_THROW(fontVariationInfo(*broken), FontFormatException);
}

TEST(FontVariations, DeltaSetIndexMapFormatOneAndLongDeltas) {
  ByteWriter map;
  map.u8(1).u8(0x23).u32(2).u24(0x000009).u24(0x000031);  // 3-byte entries, 4 inner bits
  const FontByteReader r(map.bytes);
  EXPECT_EQ(deltaSetIndex(r, 0, 0), 0x00000009u);
  EXPECT_EQ(deltaSetIndex(r, 0, 5), 0x00030001u);
  // Long word deltas: 4-byte words and 2-byte short deltas.
  ByteWriter store;
  store.u16(1).u32(12).u16(1).u32(12 + 4 + 12);
  store.u16(1).u16(2).i16(0).i16(16384).i16(16384).i16(0).i16(8192).i16(16384);
  store.u16(1).u16(0x8000 | 1).u16(2).u16(0).u16(1).u32(100000).i16(-300);
  auto owned = std::make_shared<Bytes>(store.bytes);
  ItemVariationStore varied(std::make_shared<FontByteReader>(*owned, owned), 0, {0.5});
  EXPECT_DOUBLE_EQ(varied.itemVariationDelta(0), 0.5 * 100000 + 1.0 * -300);
}

TEST(TrueTypeOutlines, DejaVuSans) {
  const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  ASSERT_TRUE(std::filesystem::exists(path)) << "scripts/setup installs fonts-dejavu-core";
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto font = loadOpenTypeFont(std::move(bytes));
  const FontByteReader& r = font->reader();
  // Where a glyph's data start; its header holds the contour count and the bounding box.
  auto glyphAt = [&](std::uint32_t glyph) -> std::int64_t {
    const std::int64_t loca = font->fontTableOffset("loca");
    return font->fontTableOffset("glyf") + (font->indexToLocFormat() == 1
                                                ? r.readFontUint32(loca + 4 * glyph)
                                                : 2 * r.readFontUint16(loca + 2 * glyph));
  };
  auto storedBox = [&](std::uint32_t glyph) {
    const std::int64_t at = glyphAt(glyph);
    return GlyphBounds{double(r.readFontInt16(at + 2)), double(r.readFontInt16(at + 4)),
                       double(r.readFontInt16(at + 6)), double(r.readFontInt16(at + 8))};
  };
  struct Case {
    char32_t c;
    int contours;
    bool composite;
  };
  const Case cases[] = {{U'l', 1, false}, {U'o', 2, false}, {U'B', 3, false}, {U'8', 3, false},
                        {U'é', 3, true},  {U'Ä', 4, true},  {U'ç', 2, true}};
  for (const Case& c : cases) {
    const std::uint32_t glyph = font->fontGlyphId(c.c);
    ASSERT_NE(glyph, 0u);
    const GlyphOutline& outline = font->cachedGlyphOutline(glyph);
    int closes = 0;
    for (const PathSegment& s : outline.segments)
      closes += std::holds_alternative<PathClose>(s);
    EXPECT_EQ(closes, c.contours) << static_cast<int>(c.c);
    EXPECT_EQ(outlineBounds(outline), storedBox(glyph)) << static_cast<int>(c.c);
    EXPECT_EQ(r.readFontInt16(glyphAt(glyph)) < 0, c.composite) << static_cast<int>(c.c);
  }
  // Without variations the advance is the hmtx one.
  const std::uint32_t o = font->fontGlyphId(U'o');
  EXPECT_EQ(font->fontGlyphAdvance(o), font->hmtxAdvance(o));
}

}  // namespace
}  // namespace karvex
