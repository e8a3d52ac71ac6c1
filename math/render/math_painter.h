// Painting display lists: glyphs through their registered math font (by glyph id, at real
// pixel sizes through QRawFont) or as outline paths with joinable neighbours merged, text
// runs as laid-out lines, rules and lines snapped to device pixels, and the recorded picture
// a render box replays until something that affects it changes.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QTransform>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "math/layout/layout_types.h"
#include "math/render/math_text_font_set.h"

class QPainter;

namespace karvex {

class MathFontFace;

// Canvas operations kept in order and replayed onto any painter. (QPicture records glyph
// runs of raw fonts as text in a font family, which does not replay them.)
class RecordedPicture {
 public:
  void add(const char* kind, std::function<void(QPainter&)> op) {
    if (!op)
      return;
    kinds_.push_back(kind);
    ops_.push_back(std::move(op));
    lastIsRun_ = false;
  }
  // A glyph run; joins the previous operation when that is a run of the same font and
  // colour, so that neighbouring glyphs replay as one run.
  void addGlyphRun(QPointF position, const QGlyphRun& run, const QColor& color);
  void replay(QPainter& painter) const;
  std::size_t size() const { return ops_.size(); }
  // The operations' names in order ("fillPath", "glyphRun", ...).
  const std::vector<const char*>& kinds() const { return kinds_; }

 private:
  struct GlyphRunOp {
    QGlyphRun run;  // positions relative to the first run's position
    QPointF position;
    QColor color;
    // A run that others joined: all its glyphs and positions in the picture's lists, from
    // which it is replayed.
    bool grown = false;
    std::size_t firstGlyph = 0, glyphCount = 0;
    std::size_t firstPosition = 0, positionCount = 0;
  };
  // An empty operation draws the next glyph run; runs are kept in place, not each behind a
  // function and a shared pointer of its own. Operations and runs are kept in blocks, never
  // moved as a long formula's picture grows.
  std::deque<std::function<void(QPainter&)>> ops_;
  std::vector<const char*> kinds_;
  std::deque<GlyphRunOp> runs_;
  // The glyphs and positions of the grown runs, each run's in one range: only the last run
  // grows, at the lists' end.
  std::vector<quint32> glyphs_;
  std::vector<QPointF> positions_;
  QRawFont lastFont_;       // the font of runs_.back()
  bool lastIsRun_ = false;  // the last operation is runs_.back()
};

// Draws on a painter, or records onto a picture.
class MathCanvas {
 public:
  // glyphRunsAsPaths: glyph runs become filled paths (vector output has no raw fonts).
  explicit MathCanvas(QPainter& painter, bool glyphRunsAsPaths = false);
  explicit MathCanvas(RecordedPicture& picture);

  void save();
  void restore();
  void translate(QPointF by);
  void scale(double sx, double sy);
  void shear(double sh, double sv);
  void transform(const QTransform& transform);
  void fillPath(const QPainterPath& path, const QColor& color);
  void strokePath(const QPainterPath& path, const QPen& pen);
  void fillRect(const QRectF& rect, const QColor& color);
  void strokeRect(const QRectF& rect, const QPen& pen);
  void strokeRoundedRect(const QRectF& rect, double radius, const QPen& pen);
  void drawLine(const QLineF& line, const QPen& pen);
  void drawGlyphRun(QPointF position, const QGlyphRun& run, const QColor& color);
  void clipRect(const QRectF& rect);

 private:
  template <typename F>
  void run(const char* kind, F&& op);

  QPainter* painter_ = nullptr;
  RecordedPicture* picture_ = nullptr;
  bool glyphRunsAsPaths_ = false;
};

// The offset on the device pixel grid; unchanged for a ratio of 0 or less.
QPointF snapToDevicePixels(QPointF offset, double ratio);
// A stroke or bar from start of length: whole device pixels about its centre, unless the
// ratio is 0 or less or the length is 4 device pixels or more.
struct PixelSpan {
  double start = 0;
  double length = 0;
};
PixelSpan snapSpan(double start, double length, double ratio);

// Font units of the glyph to pixels at the origin and font size s.
ItemTransform glyphItemTransform(const GlyphItem& item, QPointF origin, double s);
// Item i + or - 1 is a joinable glyph of the same source object.
bool isJoinedAssemblyNeighbour(const std::vector<ItemPtr>& items, std::ptrdiff_t i,
                               const GlyphItem& current);

QPainterPath buildGlyphPath(const std::vector<PathSegment>& segments);
PathSegment scalePathSegment(const PathSegment& segment, double factor);
// The glyph's outline in font units (y up), built once per face and glyph.
const QPainterPath& glyphOutlinePath(MathFontFace& face, std::uint32_t glyph);

// The one-glyph run of the face's registered font at the pixel size; null while the font is
// not loaded.
std::shared_ptr<const GlyphParagraph> glyphParagraph(GlyphParagraphCache& cache, MathFontFace& face,
                                                     std::uint32_t codePoint, const QColor& color,
                                                     double pixelSize);
// Draws the glyph through its registered font; false when that route cannot draw it.
bool paintGlyphThroughFont(GlyphParagraphCache& cache, MathCanvas& canvas, MathFontFace& face,
                           std::uint32_t glyph, const ItemTransform& m, const QColor& color);

struct PaintSettings {
  QColor defaultColor = Qt::black;
  double ratio = 0;         // device pixel ratio; 0 or less: no snapping
  double outlineWidth = 0;  // ems; glyphs are drawn as outlines and stroked when not 0
  double fontSize = 1;      // pixels per em
};

void paintLineItem(MathCanvas& canvas, QPointF origin, const LineItem& line, const QColor& color,
                   double ratio, double s);
// Paints items whose coordinates are ems relative to the origin (pixels).
void paintDisplayItems(TextFontSet* fonts, MathCanvas& canvas, QPointF origin,
                       const std::vector<ItemPtr>& items, const PaintSettings& settings);

}  // namespace karvex
