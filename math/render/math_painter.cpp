/*
 * Paints display items, whose coordinates are multiplied by the font size, onto a canvas that
 * either draws at once or records for later replay. Glyphs go through the rebuilt raw font once it
 * is loaded and are otherwise filled as cached outlines, gathered in batches. MathRenderBox::paint
 * draws directly for vector output and class colours; else it replays a recorded picture, made
 * again when its key changes. Selection lies below the formula, focus ring and tags above it. The
 * outline cache is shared by the whole process without a lock, so painting belongs on one thread.
 */
#include "math/render/math_painter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_render_box.h"

namespace karvex {

namespace {

QColor colorOf(const DisplayItem& item, const QColor& fallback) {
  return item.color ? QColor::fromRgba(item.color->argb) : fallback;
}

QTransform toQTransform(const ItemTransform& t) {
  // Both use x' = a*x + c*y + tx and y' = b*x + d*y + ty, so the members pass over in the same
  // order.
  return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Outline paths per font, dropped with the font.
struct OutlineTable {
  // Weak, so the cache does not keep a font alive; glyphOutlinePath drops the table once this has
  // expired.
  std::weak_ptr<OpenTypeFont> font;
  std::unordered_map<std::uint32_t, QPainterPath> paths;
};

std::map<const OpenTypeFont*, OutlineTable>& outlineTables() {
  // Allocated and never destroyed, so it stays usable while other statics are torn down at exit.
  static auto* tables = new std::map<const OpenTypeFont*, OutlineTable>;
  return *tables;
}

}  // namespace

// ---- Canvas ----

void RecordedPicture::addGlyphRun(QPointF position, const QGlyphRun& run, const QColor& color) {
  // A run that directly follows another of the same colour and font is merged into it, so replay
  // draws a row of glyphs with one call. Anything else becomes a new operation.
  QRawFont font = run.rawFont();
  if (lastIsRun_) {
    GlyphRunOp& last = runs_.back();
    if (last.color == color && lastFont_ == font) {
      // Appended to the picture's lists: growing the run itself, or lists of its own, would
      // copy or allocate for each glyph added.
      if (!last.grown) {
        last.grown = true;
        // Offsets, not pointers, since the lists move in memory as they grow. A grown run stays
        // contiguous because only the last run of the picture can grow, so its counts are simply
        // the distance to the lists' ends.
        last.firstGlyph = glyphs_.size();
        last.firstPosition = positions_.size();
        const QList<quint32> glyphs = last.run.glyphIndexes();
        const QList<QPointF> positions = last.run.positions();
        glyphs_.insert(glyphs_.end(), glyphs.begin(), glyphs.end());
        positions_.insert(positions_.end(), positions.begin(), positions.end());
      }
      // Merged positions are relative to the first run's: with that run at x = 10 and this one at
      // 17, a glyph at 0 is stored as 7.
      const QPointF shift = position - last.position;
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();  // const: read without a copy
      glyphs_.insert(glyphs_.end(), glyphs.begin(), glyphs.end());
      for (const QPointF& p : positions)
        positions_.push_back(p + shift);
      last.glyphCount = glyphs_.size() - last.firstGlyph;
      last.positionCount = positions_.size() - last.firstPosition;
      return;
    }
  }
  runs_.push_back(GlyphRunOp{run, position, color});
  lastFont_ = std::move(font);
  kinds_.push_back("glyphRun");
  // An empty function marks the place of a run: replay takes the next entry of runs_ there, which
  // keeps runs in order among the other operations.
  ops_.emplace_back();
  lastIsRun_ = true;
}

void RecordedPicture::replay(QPainter& painter) const {
  std::size_t next = 0;
  // The colour of the pen the last run set, while no other operation has set one since.
  std::optional<QColor> pen;
  QGlyphRun joined;
  for (const auto& op : ops_) {
    if (op) {
      op(painter);
      // The operation may have set a pen of its own or restored an older one, so the next run must
      // set its colour again.
      pen.reset();
      continue;
    }
    const GlyphRunOp& run = runs_[next++];
    if (pen != run.color) {
      painter.setPen(run.color);
      pen = run.color;
    }
    if (!run.grown) {
      painter.drawGlyphRun(run.position, run.run);
      continue;
    }
    // The first run's font and flags with all the glyphs, read from the picture's lists where
    // they are; one run made for all the grown ones, without lists of its own.
    joined.setRawFont(run.run.rawFont());
    joined.setFlags(run.run.flags());
    joined.setBoundingRect(run.run.boundingRect());
    // setRawData copies nothing: the lists must stay unchanged until the draw call below. The
    // smaller count keeps Qt from reading beyond either range.
    joined.setRawData(glyphs_.data() + run.firstGlyph, positions_.data() + run.firstPosition,
                      static_cast<int>(std::min(run.glyphCount, run.positionCount)));
    painter.drawGlyphRun(run.position, joined);
  }
}

MathCanvas::MathCanvas(QPainter& painter, bool glyphRunsAsPaths)
    : painter_(&painter), glyphRunsAsPaths_(glyphRunsAsPaths) {}

MathCanvas::MathCanvas(RecordedPicture& picture) : picture_(&picture) {}

// With a painter the operation runs now; otherwise it is stored and run at replay, after the
// caller's arguments are gone. That is why the lambdas passed in capture by value.
template <typename F>
void MathCanvas::run(const char* kind, F&& op) {
  if (painter_)
    op(*painter_);
  else
    picture_->add(kind, std::forward<F>(op));
}

void MathCanvas::save() {
  run("save", [](QPainter& p) { p.save(); });
}
void MathCanvas::restore() {
  run("restore", [](QPainter& p) { p.restore(); });
}
void MathCanvas::translate(QPointF by) {
  run("translate", [by](QPainter& p) { p.translate(by); });
}
void MathCanvas::scale(double sx, double sy) {
  run("scale", [sx, sy](QPainter& p) { p.scale(sx, sy); });
}
void MathCanvas::shear(double sh, double sv) {
  run("shear", [sh, sv](QPainter& p) { p.shear(sh, sv); });
}
void MathCanvas::transform(const QTransform& t) {
  // The true combines with the current transform. Replacing it would drop the enclosing
  // translations, such as the origin set before a replay.
  run("transform", [t](QPainter& p) { p.setWorldTransform(t, true); });
}
void MathCanvas::fillPath(const QPainterPath& path, const QColor& color) {
  run("fillPath", [path, color](QPainter& p) { p.fillPath(path, color); });
}
void MathCanvas::strokePath(const QPainterPath& path, const QPen& pen) {
  run("strokePath", [path, pen](QPainter& p) { p.strokePath(path, pen); });
}
void MathCanvas::fillRect(const QRectF& rect, const QColor& color) {
  run("fillRect", [rect, color](QPainter& p) { p.fillRect(rect, color); });
}
void MathCanvas::strokeRect(const QRectF& rect, const QPen& pen) {
  run("strokeRect", [rect, pen](QPainter& p) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
  });
}
void MathCanvas::strokeRoundedRect(const QRectF& rect, double radius, const QPen& pen) {
  run("strokeRoundedRect", [rect, radius, pen](QPainter& p) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, radius, radius);
  });
}
void MathCanvas::drawLine(const QLineF& line, const QPen& pen) {
  run("line", [line, pen](QPainter& p) {
    p.setPen(pen);
    p.drawLine(line);
  });
}
void MathCanvas::clipRect(const QRectF& rect) {
  // Intersecting means a nested clip can narrow the region around it but not widen it.
  run("clipRect", [rect](QPainter& p) { p.setClipRect(rect, Qt::IntersectClip); });
}

void MathCanvas::drawGlyphRun(QPointF position, const QGlyphRun& glyphRun, const QColor& color) {
  // Set by MathRenderBox::paint for vector output: the run is written as one filled path, so the
  // output does not depend on the raw font's glyph ids.
  if (glyphRunsAsPaths_) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QRawFont font = glyphRun.rawFont();
    const auto glyphs = glyphRun.glyphIndexes();
    const auto positions = glyphRun.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
      path.addPath(font.pathForGlyph(glyphs[i]).translated(position + positions[i]));
    fillPath(path, color);
    return;
  }
  if (picture_) {
    picture_->addGlyphRun(position, glyphRun, color);
    return;
  }
  painter_->setPen(color);
  painter_->drawGlyphRun(position, glyphRun);
}

// ---- Snapping ----

QPointF snapToDevicePixels(QPointF offset, double r) {
  // Written as a negation so that NaN, too, returns the offset as it is. At ratio 2 an offset of
  // 10.3 becomes round(20.6) / 2 = 10.5.
  if (!(r > 0))
    return offset;
  return {std::round(offset.x() * r) / r, std::round(offset.y() * r) / r};
}

PixelSpan snapSpan(double c, double length, double r) {
  // Spans of four device pixels or more are left alone, as are empty ones and bad ratios.
  if (!(r > 0) || !(length * r > 0) || length * r >= 4)
    return {c, length};
  // Thin spans get a whole number of device pixels, at least one, placed near their old centre.
  // For c = 10.2, length 0.4 and ratio 2: 0.8 rounds to n = 1, the start is round(20.8 - 0.5) / 2
  // = 10 and the length 0.5.
  const double n = std::max(1.0, std::round(length * r));
  return {std::round((c + length / 2) * r - n / 2) / r, n / r};
}

// ---- Glyphs ----

ItemTransform glyphItemTransform(const GlyphItem& item, QPointF origin, double s) {
  // Font units, y up, become pixels, y down. With size 1, font size 20 and 1000 units per em, k is
  // 0.02, so 500 units span 10 pixels.
  const double k = item.size * s / item.face->unitsPerEm();
  ItemTransform m{k, 0, 0, -k, origin.x() + item.x * s, origin.y() + item.y * s};
  if (item.mirrored) {
    // Flipping about x = 0 would throw the glyph to the left of its place; moving it by its
    // advance brings it back. With an advance of 10 pixels, its left edge lands at 10 and its
    // right edge at 0.
    m.a = -k;
    m.tx += glyphItemAdvance(item) * s;
  }
  return m;
}

bool isJoinedAssemblyNeighbour(const std::vector<ItemPtr>& items, std::ptrdiff_t i,
                               const GlyphItem& current) {
  // Callers pass the index before or after an item unchecked, so -1 and the list's size arrive
  // here and mean no neighbour.
  if (i < 0 || i >= static_cast<std::ptrdiff_t>(items.size()))
    return false;
  const DisplayItem& other = *items[static_cast<std::size_t>(i)];
  if (other.kind() != ItemKind::glyph)
    return false;
  const auto& glyph = static_cast<const GlyphItem&>(other);
  // The very same source: the pieces of one assembly are made with one.
  const ItemSource& a = glyph.source;
  const ItemSource& b = current.source;
  // A glyph without a node identity matches nothing; two such glyphs would otherwise compare equal
  // here and be taken for pieces of one assembly.
  return glyph.joinable && a.nodeId.identity() && a.nodeId.identity() == b.nodeId.identity() &&
         a.span == b.span && a.classes == b.classes && a.group == b.group && a.link == b.link;
}

QPainterPath buildGlyphPath(const std::vector<PathSegment>& segments) {
  QPainterPath path;
  // Contours that overlap in the same direction stay solid under the winding rule, where odd-even
  // would leave a hole.
  path.setFillRule(Qt::WindingFill);
  for (const PathSegment& segment : segments) {
    if (const auto* m = std::get_if<PathMoveTo>(&segment))
      path.moveTo(m->x, m->y);
    else if (const auto* l = std::get_if<PathLineTo>(&segment))
      path.lineTo(l->x, l->y);
    else if (const auto* q = std::get_if<PathQuadTo>(&segment))
      path.quadTo(q->cx, q->cy, q->x, q->y);
    else if (const auto* c = std::get_if<PathCubicTo>(&segment))
      path.cubicTo(c->c1x, c->c1y, c->c2x, c->c2y, c->x, c->y);
    else if (std::holds_alternative<PathClose>(segment))
      path.closeSubpath();
  }
  return path;
}

PathSegment scalePathSegment(const PathSegment& segment, double f) {
  if (const auto* m = std::get_if<PathMoveTo>(&segment))
    return PathMoveTo{m->x * f, m->y * f};
  if (const auto* l = std::get_if<PathLineTo>(&segment))
    return PathLineTo{l->x * f, l->y * f};
  if (const auto* q = std::get_if<PathQuadTo>(&segment))
    return PathQuadTo{q->cx * f, q->cy * f, q->x * f, q->y * f};
  if (const auto* c = std::get_if<PathCubicTo>(&segment))
    return PathCubicTo{c->c1x * f, c->c1y * f, c->c2x * f, c->c2y * f, c->x * f, c->y * f};
  return segment;
}

// The path is in font units, so one entry serves all sizes. The reference survives later
// insertions into the table, but not the sweep that follows the font's end.
const QPainterPath& glyphOutlinePath(MathFontFace& face, std::uint32_t glyph) {
  auto& tables = outlineTables();
  // The sweep has to come before the lookup: tables are keyed by address, and a new font may sit
  // where a dead one was. Without it the new font would be drawn with the old outlines.
  for (auto it = tables.begin(); it != tables.end();)
    it = it->second.font.expired() ? tables.erase(it) : std::next(it);
  OutlineTable& table = tables[&face.font()];
  table.font = face.sharedFont();
  const auto found = table.paths.find(glyph);
  if (found != table.paths.end())
    return found->second;
  return table.paths.emplace(glyph, buildGlyphPath(face.font().cachedGlyphOutline(glyph).segments))
      .first->second;
}

std::shared_ptr<const GlyphParagraph> glyphParagraph(GlyphParagraphCache& cache, MathFontFace& face,
                                                     std::uint32_t codePoint, const QColor& color,
                                                     double pixelSize) {
  // The code point is kGlyphAccessBase plus the glyph id. Size and colour belong to the key, so a
  // change of either makes another entry.
  const GlyphParagraphCache::Key key{&face, codePoint, pixelSize, color.rgba()};
  if (auto hit = cache.find(key))
    return hit;
  // The first request for a face starts its load. The null returned until then is not cached, so
  // later paints ask again.
  const auto registration = mathFontRegistrationOf(face);
  if (!registration->loaded)
    return nullptr;
  const QRawFont font = cache.fontAt(&face, registration->rawFont, pixelSize);
  auto paragraph = std::make_shared<GlyphParagraph>();
  paragraph->run.setRawFont(font);
  // The raw font takes glyph ids, so the base comes off again: kGlyphAccessBase + 37 gives glyph
  // 37.
  paragraph->run.setGlyphIndexes({codePoint - kGlyphAccessBase});
  paragraph->run.setPositions({QPointF(0, 0)});
  cache.insert(key, paragraph);
  return paragraph;
}

namespace {

// paintGlyphThroughFont with the face's registration at hand.
bool paintGlyphThroughRegistration(GlyphParagraphCache& cache, MathCanvas& canvas,
                                   MathFontFace& face, const MathFontRegistration& registration,
                                   std::uint32_t glyph, const ItemTransform& m,
                                   const QColor& color);

// The registration of the face one paint met last, looked up once per face in a row.
class LastRegistration {
 public:
  const MathFontRegistration& of(MathFontFace& face) {
    // One instance serves one paintDisplayItems call. The registration is kept by pointer and its
    // loaded flag read per glyph, so keeping it hides no change.
    if (&face != face_) {
      registration_ = mathFontRegistrationOf(face);
      face_ = &face;
    }
    return *registration_;
  }

 private:
  MathFontFace* face_ = nullptr;
  std::shared_ptr<MathFontRegistration> registration_;
};

}  // namespace

bool paintGlyphThroughFont(GlyphParagraphCache& cache, MathCanvas& canvas, MathFontFace& face,
                           std::uint32_t glyph, const ItemTransform& m, const QColor& color) {
  return paintGlyphThroughRegistration(cache, canvas, face, *mathFontRegistrationOf(face), glyph, m,
                                       color);
}

namespace {

bool paintGlyphThroughRegistration(GlyphParagraphCache& cache, MathCanvas& canvas,
                                   MathFontFace& face, const MathFontRegistration& registration,
                                   std::uint32_t glyph, const ItemTransform& m,
                                   const QColor& color) {
  // False means that nothing has been drawn, and the caller must fall back to the outline.
  if (!registration.loaded || !registration.drawsGlyph(glyph))
    return false;
  const double upem = face.unitsPerEm();
  // The pixel size comes from the transform's area scale: 0.02 by -0.02 has the root 0.02, times
  // 1000 units is 20 pixels. A collapsed transform gives 0 and NaN fails the comparison; both fall
  // back to outlines.
  const double px = std::sqrt(std::abs(m.a * m.d - m.b * m.c)) * upem;
  if (!(px > 0) || std::isinf(px))
    return false;
  const auto paragraph = glyphParagraph(cache, face, kGlyphAccessBase + glyph, color, px);
  if (!paragraph)
    return false;
  // With 1000 units at 20 pixels, u is 50. Followed by an item scale of 0.02 and -0.02 this gives
  // 1 and 1, a plain shift, which needs no transform and lets neighbouring runs merge in a
  // recording. A mirrored glyph gives -1 for r.a and takes the other branch. The tolerance absorbs
  // rounding in the root and divisions.
  const double u = upem / px;
  // Run pixels (y down, baseline at 0) to font units, then the item's transform.
  const ItemTransform n{u, 0, 0, -u, 0, 0};
  const ItemTransform r = composeTransforms(n, m);
  if (std::abs(r.a - 1) < 1e-9 && std::abs(r.d - 1) < 1e-9 && std::abs(r.b) < 1e-9 &&
      std::abs(r.c) < 1e-9) {
    canvas.drawGlyphRun(QPointF(r.tx, r.ty), paragraph->run, color);
  } else {
    canvas.save();
    canvas.transform(toQTransform(r));
    canvas.drawGlyphRun(QPointF(0, 0), paragraph->run, color);
    canvas.restore();
  }
  return true;
}

}  // namespace

// ---- Items ----

void paintLineItem(MathCanvas& canvas, QPointF origin, const LineItem& line, const QColor& color,
                   double r, double s) {
  QPointF p1(line.x1 * s + origin.x(), line.y1 * s + origin.y());
  QPointF p2(line.x2 * s + origin.x(), line.y2 * s + origin.y());
  const double t = line.thickness * s;
  double width = t;
  // Exactly horizontal or vertical lines are snapped across their thickness, others keep their
  // width. The pen is centred on the line, so the line moves to the span's middle: y = 10.4,
  // thickness 0.4 and ratio 1 give the span 10 to 11 and y = 10.5.
  if (p1.y() == p2.y()) {
    const PixelSpan span = snapSpan(p1.y() - t / 2, t, r);
    width = span.length;
    p1.setY(span.start + span.length / 2);
    p2.setY(p1.y());
  } else if (p1.x() == p2.x()) {
    const PixelSpan span = snapSpan(p1.x() - t / 2, t, r);
    width = span.length;
    p1.setX(span.start + span.length / 2);
    p2.setX(p1.x());
  }
  QPen pen(color, width, Qt::SolidLine, Qt::FlatCap);
  if (!line.dashed) {
    canvas.drawLine(QLineF(p1, p2), pen);
    return;
  }
  const QPointF delta = p2 - p1;
  const double length = std::hypot(delta.x(), delta.y());
  // The loop below steps by 8 * t, so a thickness of zero would never reach the end; a zero length
  // would divide by zero.
  if (length == 0 || !(t > 0))
    return;
  const QPointF u = delta / length;
  // Dashes and gaps are four thicknesses long and the last dash is cut at the end: thickness 1 and
  // length 18 give 0-4, 8-12 and 16-18.
  for (double pos = 0; pos < length; pos += 8 * t)
    canvas.drawLine(QLineF(p1 + u * pos, p1 + u * std::min(pos + 4 * t, length)), pen);
}

namespace {

// The union of a path's outlines. Curves are flattened in the union, so it is taken at 16
// times the size, where the flattening stays well under a pixel.
QPainterPath unitedOutlines(const QPainterPath& path) {
  constexpr double kUp = 16;
  const QPainterPath united = QTransform::fromScale(kUp, kUp).map(path).simplified();
  return QTransform::fromScale(1 / kUp, 1 / kUp).map(united);  // odd-even, as simplified gives
}

struct GlyphBatch {
  MathCanvas& canvas;
  double strokeWidth;  // pixels; 0 for none
  QPainterPath path;
  int glyphs = 0;
  bool pieces = false;
  bool pending = false;
  const MathFontFace* face = nullptr;
  QRgb color = 0;
  bool mirrored = false;

  // `piece`: one of the pieces of an assembly, which are batched apart from other glyphs and
  // from the pieces of other assemblies (`firstPiece` starts one).
  void add(const GlyphItem& item, const QColor& c, const ItemTransform& m, bool piece,
           bool firstPiece) {
    // Outlines that agree in all of these share one fill. Mirrored glyphs are kept apart because
    // their contours run the other way round, and under the winding rule an overlap with an
    // unmirrored one would cancel out.
    if (!pending || firstPiece || face != item.face || color != c.rgba() ||
        mirrored != item.mirrored || pieces != piece) {
      flush();
      pending = true;
      pieces = piece;
      face = item.face;
      color = c.rgba();
      mirrored = item.mirrored;
      path = QPainterPath();
      path.setFillRule(Qt::WindingFill);
    }
    path.addPath(toQTransform(m).map(glyphOutlinePath(*item.face, item.glyph)));
    ++glyphs;
  }
  void flush() {
    if (!pending)
      return;
    const QColor c = QColor::fromRgba(color);
    // The pieces of an assembly overlap: antialiased coverage of overlapping outlines adds
    // up, so their joins would show darker than the rest. Their union is painted instead.
    const QPainterPath shape = pieces && glyphs > 1 ? unitedOutlines(path) : path;
    canvas.fillPath(shape, c);
    if (strokeWidth > 0) {
      // The stroke is centred on the edge, so half of it widens the glyph: 0.025 of a font size of
      // 20 is 0.5 pixels, 0.25 on each side.
      QPen pen(c, strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
      canvas.strokePath(shape, pen);
    }
    pending = false;
    glyphs = 0;
    path = QPainterPath();
  }
};

void paintTextRun(TextFontSet* fonts, MathCanvas& canvas, QPointF origin, const TextRunItem& run,
                  const QColor& color, double s) {
  if (!fonts)
    return;
  const double cx = (run.x + run.width / 2) * s + origin.x();
  if (run.mirrored) {
    // Flips about the run's own centre, x to 2 * cx - x, so it keeps its place: a run from 10 to
    // 30 still covers 10 to 30.
    canvas.save();
    canvas.translate(QPointF(cx, 0));
    canvas.scale(-1, 1);
    canvas.translate(QPointF(-cx, 0));
  }
  const QPointF start(run.x * s + origin.x(), run.y * s + origin.y());
  if (run.font.slanted) {
    canvas.save();
    canvas.translate(start);
    // With y pointing down, a negative shear leans the tops to the right: a point 12 pixels above
    // the baseline moves by 2. Shearing about the start keeps the baseline where it is.
    canvas.shear(-1.0 / 6, 0);
    canvas.translate(-start);
  }
  const TextRunParagraph& paragraph =
      fonts->textRunParagraph(run.text, run.font, run.size * s, color, run.direction);
  canvas.save();
  canvas.translate(start);
  // Scaled after moving to the start, so the glyph positions shrink or grow with the glyphs while
  // the start stays fixed.
  canvas.scale(paragraph.scale, paragraph.scale);
  for (const QGlyphRun& glyphs : paragraph.glyphRuns)
    canvas.drawGlyphRun(QPointF(0, 0), glyphs, color);
  canvas.restore();
  if (run.font.slanted)
    canvas.restore();
  if (run.mirrored)
    canvas.restore();
}

}  // namespace

void paintDisplayItems(TextFontSet* fonts, MathCanvas& canvas, QPointF origin,
                       const std::vector<ItemPtr>& items, const PaintSettings& settings) {
  const double s = settings.fontSize;
  const double r = settings.ratio;
  const double w = settings.outlineWidth;
  // The batch holds outlines back, so it must be flushed before an item of another kind and once
  // after the loop, or they would be painted too late or not at all.
  GlyphBatch batch{canvas, w > 0 ? w * s : 0, QPainterPath()};
  LastRegistration registration;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DisplayItem& item = *items[i];
    const QColor color = colorOf(item, settings.defaultColor);
    if (item.kind() == ItemKind::glyph) {
      const auto& glyph = static_cast<const GlyphItem&>(item);
      if (!glyph.face)
        continue;
      const ItemTransform m = glyphItemTransform(glyph, origin, s);
      const auto at = static_cast<std::ptrdiff_t>(i);
      // A joinable glyph counts as a piece just when a neighbour comes from the same assembly. Of
      // three pieces in a row, the first has none before it and starts a new batch, and the other
      // two join it.
      const bool afterPiece = glyph.joinable && isJoinedAssemblyNeighbour(items, at - 1, glyph);
      const bool piece =
          afterPiece || (glyph.joinable && isJoinedAssemblyNeighbour(items, at + 1, glyph));
      // Pieces need their union and bold text its stroke, neither of which the font route gives,
      // so both go straight to outlines.
      bool outline = piece || w != 0 || std::isnan(w);
      if (!outline)
        outline = !fonts || !paintGlyphThroughRegistration(
                                fonts->glyphParagraphs(), canvas, *glyph.face,
                                registration.of(*glyph.face), glyph.glyph, m, color);
      if (outline)
        batch.add(glyph, color, m, piece, piece && !afterPiece);
      continue;
    }
    batch.flush();
    switch (item.kind()) {
      case ItemKind::rect: {
        const auto& rect = static_cast<const RectItem&>(item);
        const PixelSpan h = snapSpan(rect.x * s + origin.x(), rect.width * s, r);
        const PixelSpan v = snapSpan(rect.y * s + origin.y(), rect.height * s, r);
        canvas.fillRect(QRectF(h.start, v.start, h.length, v.length), color);
        break;
      }
      case ItemKind::line:
        paintLineItem(canvas, origin, static_cast<const LineItem&>(item), color, r, s);
        break;
      case ItemKind::path: {
        const auto& path = static_cast<const PathItem&>(item);
        // Such a path is a single glyph under a transform, so the font is tried first. The font
        // size scales all six numbers, while the origin is added to the shift alone; on failure
        // the segments are painted below.
        if (path.outline && path.outline->face && fonts) {
          const ItemTransform& t = path.outline->transform;
          const ItemTransform scaled{
              s * t.a, s * t.b, s * t.c, s * t.d, s * t.tx + origin.x(), s * t.ty + origin.y()};
          if (paintGlyphThroughRegistration(fonts->glyphParagraphs(), canvas, *path.outline->face,
                                            registration.of(*path.outline->face),
                                            path.outline->glyph, scaled, color))
            break;
        }
        // The points are scaled here rather than through the canvas, so the stroke width is scaled
        // once, by its own factor.
        std::vector<PathSegment> segments;
        segments.reserve(path.segments().size());
        for (const PathSegment& segment : path.segments())
          segments.push_back(scalePathSegment(segment, s));
        const QPainterPath built = buildGlyphPath(segments).translated(origin);
        if (path.fill)
          canvas.fillPath(built, color);
        if (path.strokeWidth)
          canvas.strokePath(built, QPen(color, *path.strokeWidth * s, Qt::SolidLine, Qt::FlatCap));
        break;
      }
      case ItemKind::image: {
        const auto& image = static_cast<const ImageItem&>(item);
        QColor faint = color;
        faint.setAlphaF(0.3f);
        // A pen of width 0 is cosmetic: one pixel wide whatever the scale.
        QPen pen(faint, 0);
        canvas.strokeRect(QRectF(image.x * s + origin.x(), image.y * s + origin.y(),
                                 image.width * s, image.height * s),
                          pen);
        break;
      }
      case ItemKind::textRun:
        paintTextRun(fonts, canvas, origin, static_cast<const TextRunItem&>(item), color, s);
        break;
      case ItemKind::glyph:
      case ItemKind::moved:  // laid-out formulas hold none
        break;
    }
  }
  batch.flush();
}

// ---- The render box's paint step ----

namespace {

std::optional<QColor> classColorFor(const std::map<std::u16string, MathColor>& colors,
                                    const std::vector<std::u16string>& classes) {
  // The item's own class order decides: of its classes, the first with an entry in the map gives
  // the colour.
  for (const std::u16string& name : classes) {
    if (const auto it = colors.find(name); it != colors.end())
      return QColor::fromRgba(it->second.argb);
  }
  return std::nullopt;
}

bool isVectorOutput(QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  if (!engine)
    return false;
  const auto type = engine->type();
  return type == QPaintEngine::SVG || type == QPaintEngine::Pdf || type == QPaintEngine::Picture;
}

}  // namespace

void MathRenderBox::paint(QPainter& painter, QPointF offset) {
  const double s = fontSize_;
  const double r = devicePixelRatio_;
  // In units of the font size; a value other than 0 makes paintDisplayItems draw its glyphs as
  // stroked outlines.
  const double w = boldText_ ? 0.025 : 0;
  const bool vector = isVectorOutput(painter);
  MathCanvas canvas(painter, vector);
  // The recorded picture snaps its rules relative to (0, 0). They stay on device pixels after the
  // move to this origin because the origin is itself a whole number of them.
  const QPointF origin = snapToDevicePixels(offset + formulaOrigin(), r);
  const double content = formulaContentWidth();
  // Half a pixel of slack keeps rounding from switching the clip on: a width of 99.8 for content
  // of 100 is not clipped.
  const bool clip = size_.width() < content - 0.5;
  if (clip) {
    painter.save();
    painter.setClipRect(QRectF(offset, size_), Qt::IntersectClip);
  }
  if (start_ && end_ && *start_ != *end_) {
    for (const QRectF& rect : geometry_.rects)
      painter.fillRect(rect.translated(offset), selectionColor_);
  }
  PaintSettings settings{color_, r, w, s};
  TextFontSet* fonts = textFontSet_.get();
  const std::vector<ItemPtr>& items = typesetResult_.box.itemList();
  // The picture's key has no class colours, so recoloured items are painted directly. Items
  // without a matching class are shared, not copied, and images keep their colour.
  if (!classColors_.empty()) {
    std::vector<ItemPtr> recoloured;
    recoloured.reserve(items.size());
    for (const ItemPtr& item : items) {
      const auto color = item->kind() == ItemKind::image
                             ? std::nullopt
                             : classColorFor(classColors_, item->source.classNames());
      recoloured.push_back(color ? item->withColor(MathColor{color->rgba()}) : item);
    }
    paintDisplayItems(fonts, canvas, origin, recoloured, settings);
  } else if (vector) {
    paintDisplayItems(fonts, canvas, origin, items, settings);
  } else {
    // What the recording depends on must be part of this key. The load counter is in it so that a
    // picture recorded with outlines is made again once a font has loaded.
    const PictureKey key{typesetResult_.box.items.get(),         s, color_.rgba(), w, r, fonts,
                         MathFontLoadCounter::instance().count()};
    if (!picture_ || !(key == pictureKey_)) {
      auto picture = std::make_unique<RecordedPicture>();
      MathCanvas recorder(*picture);
      // Recorded at (0, 0), so a formula that merely moves replays the same picture.
      paintDisplayItems(fonts, recorder, QPointF(0, 0), items, settings);
      picture_ = std::move(picture);
      pictureKey_ = key;
      ++pictureRecords_;
    }
    painter.save();
    painter.translate(origin);
    picture_->replay(painter);
    painter.restore();
  }
  if (focusedSpan_ && !focusedSpan_->empty()) {
    std::optional<MathRect> area;
    for (const ItemPtr& item : items) {
      const SourceSpan& span = item->source.span;
      // Items count when their span lies wholly inside the focused one: for a focus of 3 to 8, an
      // item of 4 to 6 does and one of 2 to 5 does not.
      if (span.empty() || span.start < focusedSpan_->start || span.end > focusedSpan_->end)
        continue;
      if (const auto bounds = displayItemBounds(*item))
        area = area ? area->united(*bounds) : *bounds;
    }
    if (area) {
      const QPointF o = formulaOrigin();
      // The margin goes on all four sides, hence twice in the width and height: at font size 20 it
      // is 2 pixels per side.
      const double grow = 0.1 * s;
      const QRectF ring(
          area->left * s + o.x() - grow + offset.x(), area->top * s + o.y() - grow + offset.y(),
          (area->right - area->left) * s + 2 * grow, (area->bottom - area->top) * s + 2 * grow);
      canvas.strokeRoundedRect(ring, 0.15 * s, QPen(QColor::fromRgba(0xFF1E88E5), 2));
    }
  }
  if (typesetResult_.tags) {
    const bool left = tagsOnLeft();
    for (const PlacedTag& tag : *typesetResult_.tags) {
      // Tags stand at the box's edges, not the formula's. Their own offset may fall between device
      // pixels, so the position is snapped again.
      const double x = left ? 0 : size_.width() - tag.box.width * s;
      const QPointF at =
          snapToDevicePixels(QPointF(offset.x() + x, origin.y() + tag.offset * s), r);
      paintDisplayItems(fonts, canvas, at, tag.box.itemList(), settings);
    }
  }
  // Pairs with the save made for the clip, which up to here covers the ring and the tags as well.
  if (clip)
    painter.restore();
}

}  // namespace karvex
