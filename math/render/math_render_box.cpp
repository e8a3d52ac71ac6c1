/*
 * Keeps the state of one formula's box, derives its pixel size from em measurements, and tells the
 * host what has become stale. A setter that sees a real change stores it, then asks for a new
 * layout if the size depends on it, or for a repaint if only the look does. Lengths in the typeset
 * result stay in ems and are multiplied by the font size on demand, so no pixel value needs
 * refreshing except the size taken by layout(). Requests reach the host only between attach() and
 * detach().
 */
#include "math/render/math_render_box.h"

#include <algorithm>
#include <cmath>

#include "math/render/font/math_font_face.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_painter.h"

namespace karvex {

namespace {

// Maxima of reals: NaN when either is NaN; +0 over -0.
double realMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  // Equal values differ at most in the sign of zero: for -0 and +0 the positive one is returned,
  // whichever comes first.
  if (a == b)
    return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

// A NaN therefore never counts as unchanged: a setter given NaN twice stores it and sends its
// request both times.
bool numericallyEqual(double a, double b) {
  return a == b;  // NaN is never equal
}

}  // namespace

QSizeF MathConstraints::constrain(QSizeF size) const {
  // The lower bound is applied last, so it wins if the bounds cross: 5 within 10 to 8 gives 10. A
  // NaN size also ends up at the lower bound, because both comparisons with it are false.
  const auto clamp = [](double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); };
  return {clamp(size.width(), minWidth, maxWidth), clamp(size.height(), minHeight, maxHeight)};
}

MathRect MathRect::united(const MathRect& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
          std::max(bottom, o.bottom)};
}

bool sameTypesetResult(const TypesetResult& a, const TypesetResult& b) {
  return a.box.items == b.box.items && a.tags == b.tags && a.rightToLeft == b.rightToLeft &&
         a.box.width == b.box.width && a.box.height == b.box.height && a.box.depth == b.box.depth;
}

// Rectangles have y growing downwards, so heights are subtracted from the baseline and depths
// added.
std::optional<MathRect> displayItemBounds(const DisplayItem& item) {
  switch (item.kind()) {
    case ItemKind::glyph: {
      const auto& g = static_cast<const GlyphItem&>(item);
      if (!g.face)
        return std::nullopt;
      const GlyphMetrics& m = g.face->cachedGlyphMetrics(g.glyph);
      const double s = g.size;
      const double a = m.advance * s;
      double left = m.left * s;
      double right = m.right * s;
      // Mirroring flips the ink within the advance, so the two bearings swap roles. With advance
      // 0.5, left -0.1 and right 0.45, the ink runs from 0.05 to 0.6.
      if (g.mirrored) {
        left = a - m.right * s;
        right = a - m.left * s;
      }
      // Covers the advance as well as the ink, so a narrow glyph still spans its full advance and
      // overhanging ink on either side is included.
      return MathRect{g.x + std::min(0.0, left), g.y - m.height * s, g.x + std::max(a, right),
                      g.y + m.depth * s};
    }
    case ItemKind::textRun: {
      const auto& t = static_cast<const TextRunItem&>(item);
      // The vertical extent is a fixed share of the size, not measured from the font: a run of
      // size 1 on baseline 0 spans -0.75 to 0.25.
      return MathRect{t.x, t.y - 0.75 * t.size, t.x + t.width, t.y + 0.25 * t.size};
    }
    case ItemKind::path: {
      const auto& p = static_cast<const PathItem&>(item);
      const double inf = std::numeric_limits<double>::infinity();
      // Starts inverted so that the first point sets all four edges. Only the end points of curves
      // are added, not their control points.
      MathRect r{inf, inf, -inf, -inf};
      const auto add = [&](double x, double y) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
      };
      for (const PathSegment& segment : p.segments()) {
        if (const auto* m = std::get_if<PathMoveTo>(&segment))
          add(m->x, m->y);
        else if (const auto* l = std::get_if<PathLineTo>(&segment))
          add(l->x, l->y);
        else if (const auto* q = std::get_if<PathQuadTo>(&segment))
          add(q->x, q->y);
        else if (const auto* c = std::get_if<PathCubicTo>(&segment))
          add(c->x, c->y);
      }
      return r;
    }
    case ItemKind::line: {
      const auto& l = static_cast<const LineItem&>(item);
      // Half the thickness is added on all four sides, also beyond the ends: a horizontal line
      // from 0 to 2 of thickness 0.1 spans -0.05 to 2.05.
      const double h = l.thickness / 2;
      return MathRect{std::min(l.x1, l.x2) - h, std::min(l.y1, l.y2) - h, std::max(l.x1, l.x2) + h,
                      std::max(l.y1, l.y2) + h};
    }
    case ItemKind::rect: {
      const auto& r = static_cast<const RectItem&>(item);
      return MathRect{r.x, r.y, r.x + r.width, r.y + r.height};
    }
    case ItemKind::image: {
      const auto& i = static_cast<const ImageItem&>(item);
      return MathRect{i.x, i.y, i.x + i.width, i.y + i.height};
    }
    case ItemKind::moved:  // laid-out formulas hold none
      break;
  }
  return std::nullopt;
}

MathRenderBox::MathRenderBox(std::map<std::u16string, MathColor> classColors, bool boldText,
                             QColor color, TypesetResult typesetResult,
                             std::shared_ptr<TextFontSet> textFontSet, double devicePixelRatio,
                             double fontSize, MathSelectionRegistrar* registrar,
                             std::shared_ptr<const MathParseResult> parseResult,
                             QColor selectionColor)
    : classColors_(std::move(classColors)),
      boldText_(boldText),
      color_(color),
      typesetResult_(std::move(typesetResult)),
      textFontSet_(std::move(textFontSet)),
      devicePixelRatio_(devicePixelRatio),
      fontSize_(fontSize),
      parseResult_(std::move(parseResult)),
      selectionColor_(selectionColor) {
  // Goes through the setter, not the initializer list, so that it runs once all members hold their
  // values; registrar_ is still null until then.
  setSelectionRegistrar(registrar);
}

MathRenderBox::~MathRenderBox() {
  if (!disposed_)
    dispose();
}

// ---- Requests ----

void MathRenderBox::requestLayout() {
  // Cleared even without a host, so hasSize() stays false until the next layout(); size_ keeps its
  // old value meanwhile.
  laidOut_ = false;
  if (host_)
    host_->mathBoxNeedsLayout();
}

void MathRenderBox::requestPaint() {
  if (host_)
    host_->mathBoxNeedsPaint();
}

void MathRenderBox::requestSemanticsUpdate() {
  if (host_)
    host_->mathBoxSemanticsChanged();
}

// ---- Properties ----

void MathRenderBox::setTypesetResult(const TypesetResult& result) {
  if (sameTypesetResult(result, typesetResult_))
    return;
  typesetResult_ = result;
  // Atoms and selection refer to the old result, so both are dropped after the new one is stored
  // and before the host hears of it.
  forgetAtoms();
  clearSelection();
  requestLayout();
  forgetSemantics(false);
}

void MathRenderBox::setFontSize(double size) {
  if (numericallyEqual(size, fontSize_))
    return;
  // The atoms survive, since their rectangles are in ems; only the pixel size has to be taken
  // anew.
  fontSize_ = size;
  requestLayout();
}

void MathRenderBox::setColor(const QColor& color) {
  if (color == color_)
    return;
  color_ = color;
  requestPaint();
}

void MathRenderBox::setTextFontSet(std::shared_ptr<TextFontSet> set) {
  // Compares the pointers, so a change inside the same set is not noticed here.
  if (set == textFontSet_)
    return;
  textFontSet_ = std::move(set);
  requestPaint();
}

void MathRenderBox::setParseResult(std::shared_ptr<const MathParseResult> result) {
  if (result == parseResult_)
    return;
  parseResult_ = std::move(result);
  forgetAtoms();
  clearSelection();
  // Passes true, unlike setTypesetResult(), because the parse itself changed. No layout is
  // requested: sizing reads only the typeset result and the font size.
  forgetSemantics(true);
}

void MathRenderBox::setClassColors(const std::map<std::u16string, MathColor>& colors) {
  if (colors == classColors_)
    return;
  classColors_ = colors;
  requestPaint();
}

void MathRenderBox::setBoldText(bool bold) {
  if (bold == boldText_)
    return;
  boldText_ = bold;
  requestPaint();
}

void MathRenderBox::setDevicePixelRatio(double ratio) {
  if (numericallyEqual(ratio, devicePixelRatio_))
    return;
  devicePixelRatio_ = ratio;
  requestPaint();
}

void MathRenderBox::setSelectionColor(const QColor& color) {
  if (color == selectionColor_)
    return;
  selectionColor_ = color;
  requestPaint();
}

void MathRenderBox::setFocusedSpan(const std::optional<SourceSpan>& span) {
  if (span == focusedSpan_)
    return;
  focusedSpan_ = span;
  requestPaint();
}

void MathRenderBox::setHandleLinks(const void* start, const void* end) {
  if (start == startHandle_ && end == endHandle_)
    return;
  startHandle_ = start;
  endHandle_ = end;
  if (!disposed_)
    requestPaint();
}

// ---- Sizing ----

double MathRenderBox::formulaAscent() const {
  double ascent = typesetResult_.box.height;
  if (typesetResult_.tags)
    for (const PlacedTag& tag : *typesetResult_.tags)
      ascent = realMax(ascent, tag.box.height - tag.offset);
  return ascent * fontSize_;
}

double MathRenderBox::formulaDescent() const {
  double descent = typesetResult_.box.depth;
  if (typesetResult_.tags)
    for (const PlacedTag& tag : *typesetResult_.tags)
      descent = realMax(descent, tag.box.depth + tag.offset);
  return descent * fontSize_;
}

double MathRenderBox::tagColumnWidth() const {
  if (!typesetResult_.tags || typesetResult_.tags->empty())
    return 0;
  double width = 0;
  bool first = true;
  for (const PlacedTag& tag : *typesetResult_.tags) {
    // The first tag seeds the maximum, so the result is a real tag's width and not a comparison
    // with 0.
    width = first ? tag.box.width : realMax(width, tag.box.width);
    first = false;
  }
  return width * fontSize_;
}

double MathRenderBox::formulaContentWidth() const {
  const double tags = tagColumnWidth();
  const double width = typesetResult_.box.width * fontSize_;
  // One em separates the formula from its tags, and is left out when the column has no width. At
  // 16 pixels, 10 ems of formula and 2 of tags take 160 + 16 + 32 = 208.
  return tags == 0 ? width : width + fontSize_ + tags;
}

bool MathRenderBox::tagsOnLeft() const {
  bool anyLeft = false;
  if (typesetResult_.tags)
    for (const PlacedTag& tag : *typesetResult_.tags)
      anyLeft = anyLeft || tag.left;
  // Right-to-left layout swaps the side, so a left tag there puts the column on the right. A
  // single left tag decides for all of them.
  return typesetResult_.rightToLeft != anyLeft;
}

QPointF MathRenderBox::formulaOrigin() const {
  double x = 0;
  if (tagsOnLeft()) {
    const double tags = tagColumnWidth();
    // Skips the same column and gap that formulaContentWidth() adds, so the two must change
    // together.
    x = tags + (tags != 0 ? fontSize_ : 0);
  }
  return {x, formulaAscent()};
}

QSizeF MathRenderBox::dryLayout(const MathConstraints& constraints) const {
  return constraints.constrain(QSizeF(formulaContentWidth(), intrinsicHeight()));
}

void MathRenderBox::layout(const MathConstraints& constraints) {
  // Shares dryLayout() so that a trial size and the real one agree. The size is stored before the
  // selection geometry is updated, which then sees the new one.
  size_ = dryLayout(constraints);
  laidOut_ = true;
  updateSelectionGeometry();
}

// ---- Lifecycle ----

void MathRenderBox::attach(MathRenderHost& host) {
  host_ = &host;
  // Attaching again without detaching would otherwise leave two connections, each asking for a
  // repaint. The lambda holds a bare this, so the connection must end before the box does; the
  // destructor sees to that through dispose().
  QObject::disconnect(loadConnection_);
  loadConnection_ = QObject::connect(&MathFontLoadCounter::instance(),
                                     &MathFontLoadCounter::changed, [this] { requestPaint(); });
}

void MathRenderBox::detach() {
  QObject::disconnect(loadConnection_);
  host_ = nullptr;
}

void MathRenderBox::dispose() {
  // Leaves the registrar while the listeners and the host are still in place; the later steps take
  // those away.
  setSelectionRegistrar(nullptr);
  disposed_ = true;
  listeners_.clear();
  picture_.reset();
  detach();
}

QString MathRenderBox::accessibleText() const {
  return QString::fromStdU16String(spokenFormulaLabel());
}

}  // namespace karvex
