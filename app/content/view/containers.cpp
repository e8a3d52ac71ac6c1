/*
 * Measures, places, paints and hit-tests the boxes that wrap or stack other boxes. A layout pass
 * hands constraints down: a box lays out its children, reads their sizes, sets their offsets and
 * returns its own size. Painting, baselines and scrolling then read those sizes and offsets, so
 * layout has to come first. The dry layout methods repeat the layout arithmetic without placing
 * anything, so a change to one must be made in the other. The single-child boxes lean on
 * SingleChildBox for the missing-child case and override only what differs, while the column and
 * row keep their own child lists.
 */
#include "app/content/view/containers.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/content/view/paint_helpers.h"

namespace velmark {

// Traces the outline clockwise from the top edge. The left radius rounds both left corners and the
// right radius both right ones, so one side can stay square. Radii are limited to half the shorter
// side so that neighbouring arcs cannot overlap: a radius of 15 on a 40 by 20 rectangle becomes
// 10.
QPainterPath roundedRectPath(const QRectF& r, double left, double right) {
  QPainterPath path;
  const double maxR = std::min(r.width(), r.height()) / 2;
  left = std::clamp(left, 0.0, maxR);
  right = std::clamp(right, 0.0, maxR);
  path.moveTo(r.left() + left, r.top());
  path.lineTo(r.right() - right, r.top());
  if (right > 0) {
    // Qt measures arc angles counter-clockwise from three o'clock, so 90 with a sweep of -90 runs
    // from the top of the corner circle to its right side. The square given is that circle's
    // bounding box, hence twice the radius. With a zero radius the arc is skipped and the straight
    // lines meet in a sharp corner.
    path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
  }
  path.lineTo(r.right(), r.bottom() - right);
  if (right > 0) {
    path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
  }
  path.lineTo(r.left() + left, r.bottom());
  if (left > 0) {
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
  }
  path.lineTo(r.left(), r.top() + left);
  if (left > 0) {
    path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
  }
  path.closeSubpath();
  return path;
}

// SingleChildBox

SingleChildBox::SingleChildBox(BoxPtr child) {
  setChild(std::move(child));
}

// Accepts null, which leaves the box empty; that is why the other methods check the child first. A
// new child must be adopted before it takes part in layout, and layout is requested even when the
// child was only removed, since the size may change.
void SingleChildBox::setChild(BoxPtr child) {
  child_ = std::move(child);
  if (child_) {
    adopt(*child_);
  }
  markNeedsLayout();
}

// The constraints go to the child unchanged and its size becomes this box's size. Without a child,
// a zero size is fitted to the constraints.
QSizeF SingleChildBox::performLayout(const BoxConstraints& c) {
  if (!child_) {
    return c.constrain({0, 0});
  }
  child_->layout(c);
  child_->setOffset({0, 0});
  return child_->size();
}

QSizeF SingleChildBox::computeDryLayout(const BoxConstraints& c) {
  return child_ ? child_->dryLayout(c) : c.constrain({0, 0});
}

double SingleChildBox::computeMinIntrinsicWidth(double h) {
  return child_ ? child_->minIntrinsicWidth(h) : 0;
}
double SingleChildBox::computeMaxIntrinsicWidth(double h) {
  return child_ ? child_->maxIntrinsicWidth(h) : 0;
}
double SingleChildBox::computeMinIntrinsicHeight(double w) {
  return child_ ? child_->minIntrinsicHeight(w) : 0;
}
double SingleChildBox::computeMaxIntrinsicHeight(double w) {
  return child_ ? child_->maxIntrinsicHeight(w) : 0;
}

// The child's baseline is relative to the child, so its vertical offset is added: a baseline of 14
// in a child placed 10 down gives 24. The offset comes from the last layout. A child without a
// baseline leaves this box without one too.
std::optional<double> SingleChildBox::computeBaseline() const {
  if (!child_) {
    return std::nullopt;
  }
  const std::optional<double> b = child_->baseline();
  if (!b) {
    return std::nullopt;
  }
  return *b + child_->offset().y();
}

// SizedBox

SizedBox::SizedBox(std::optional<double> width, std::optional<double> height, BoxPtr child)
    : SingleChildBox(std::move(child)), width_(width), height_(height) {}

// Makes a fixed axis tight by giving minimum and maximum the same value. The wanted size is first
// fitted to the incoming constraints, so the parent's limits win over the fixed size. An axis with
// no fixed size keeps the incoming range.
BoxConstraints SizedBox::childConstraints(const BoxConstraints& c) const {
  BoxConstraints t = c;
  if (width_) {
    t.minWidth = t.maxWidth = c.constrainWidth(*width_);
  }
  if (height_) {
    t.minHeight = t.maxHeight = c.constrainHeight(*height_);
  }
  return t;
}

QSizeF SizedBox::performLayout(const BoxConstraints& c) {
  const BoxConstraints t = childConstraints(c);
  if (!child_) {
    return t.constrain({0, 0});
  }
  child_->layout(t);
  child_->setOffset({0, 0});
  return t.constrain(child_->size());
}

QSizeF SizedBox::computeDryLayout(const BoxConstraints& c) {
  const BoxConstraints t = childConstraints(c);
  return child_ ? t.constrain(child_->dryLayout(t)) : t.constrain({0, 0});
}

// A fixed size answers directly and the child is not asked; only a free axis falls through to the
// child.
double SizedBox::computeMinIntrinsicWidth(double h) {
  return width_ ? *width_ : SingleChildBox::computeMinIntrinsicWidth(h);
}
double SizedBox::computeMaxIntrinsicWidth(double h) {
  return width_ ? *width_ : SingleChildBox::computeMaxIntrinsicWidth(h);
}
double SizedBox::computeMinIntrinsicHeight(double w) {
  return height_ ? *height_ : SingleChildBox::computeMinIntrinsicHeight(w);
}
double SizedBox::computeMaxIntrinsicHeight(double w) {
  return height_ ? *height_ : SingleChildBox::computeMaxIntrinsicHeight(w);
}

// PaddingBox

PaddingBox::PaddingBox(QMarginsF padding, BoxPtr child)
    : SingleChildBox(std::move(child)), padding_(padding) {}

// The child gets what the padding leaves, and the padding is added back to its size. With margins
// of 10 left, 8 right, 8 top and 2 bottom, a 100 by 20 child makes a 118 by 30 box, before the
// final fit to the constraints. An empty box still takes up its padding.
QSizeF PaddingBox::performLayout(const BoxConstraints& c) {
  const double h = padding_.left() + padding_.right();
  const double v = padding_.top() + padding_.bottom();
  if (!child_) {
    return c.constrain({h, v});
  }
  child_->layout(c.deflate(padding_));
  child_->setOffset({padding_.left(), padding_.top()});
  return c.constrain({child_->size().width() + h, child_->size().height() + v});
}

QSizeF PaddingBox::computeDryLayout(const BoxConstraints& c) {
  const double h = padding_.left() + padding_.right();
  const double v = padding_.top() + padding_.bottom();
  const QSizeF inner = child_ ? child_->dryLayout(c.deflate(padding_)) : QSizeF(0, 0);
  return c.constrain({inner.width() + h, inner.height() + v});
}

double PaddingBox::computeMinIntrinsicWidth(double h) {
  return SingleChildBox::computeMinIntrinsicWidth(h) + padding_.left() + padding_.right();
}
double PaddingBox::computeMaxIntrinsicWidth(double h) {
  return SingleChildBox::computeMaxIntrinsicWidth(h) + padding_.left() + padding_.right();
}
// Height depends on the width the child really gets, so the horizontal padding comes off first.
// The floor at zero covers a width smaller than the padding: 20 with 16 on both sides asks the
// child about 0, not -12.
double PaddingBox::computeMinIntrinsicHeight(double w) {
  return SingleChildBox::computeMinIntrinsicHeight(
             std::max(0.0, w - padding_.left() - padding_.right())) +
         padding_.top() + padding_.bottom();
}
double PaddingBox::computeMaxIntrinsicHeight(double w) {
  return SingleChildBox::computeMaxIntrinsicHeight(
             std::max(0.0, w - padding_.left() - padding_.right())) +
         padding_.top() + padding_.bottom();
}

// The top padding needs no adding here, because performLayout put it in the child's offset, which
// the base method includes.
std::optional<double> PaddingBox::computeBaseline() const {
  return SingleChildBox::computeBaseline();
}

// AlignBox

AlignBox::AlignBox(double x, double y, BoxPtr child, bool shrinkWrap)
    : SingleChildBox(std::move(child)), x_(x), y_(y), shrinkWrap_(shrinkWrap) {}

// The child is laid out loosely first, as its own size is needed both for shrink-wrapping and for
// sharing out the free space. An unbounded axis cannot be filled, so it falls back to the child's
// size even without shrink-wrapping.
QSizeF AlignBox::performLayout(const BoxConstraints& c) {
  QSizeF childSize(0, 0);
  if (child_) {
    child_->layout(c.loosen());
    childSize = child_->size();
  }
  const double w = (!shrinkWrap_ && c.hasBoundedWidth()) ? c.maxWidth : childSize.width();
  const double h = (!shrinkWrap_ && c.hasBoundedHeight()) ? c.maxHeight : childSize.height();
  const QSizeF size = c.constrain({w, h});
  if (child_) {
    // The factor splits the space left over: a child 50 wide in a box 200 wide lands at 75 for a
    // factor of 0.5 and at 150 for 1.
    child_->setOffset(
        {(size.width() - childSize.width()) * x_, (size.height() - childSize.height()) * y_});
  }
  return size;
}

QSizeF AlignBox::computeDryLayout(const BoxConstraints& c) {
  const QSizeF childSize = child_ ? child_->dryLayout(c.loosen()) : QSizeF(0, 0);
  const double w = (!shrinkWrap_ && c.hasBoundedWidth()) ? c.maxWidth : childSize.width();
  const double h = (!shrinkWrap_ && c.hasBoundedHeight()) ? c.maxHeight : childSize.height();
  return c.constrain({w, h});
}

std::optional<double> AlignBox::computeBaseline() const {
  return SingleChildBox::computeBaseline();
}

// ColumnBox

ColumnBox::ColumnBox(std::vector<BoxPtr> children, CrossAlignment cross, double spacing)
    : cross_(cross), spacing_(spacing) {
  // Goes through addChild so that null entries are dropped and the rest are adopted.
  for (BoxPtr& c : children) {
    addChild(std::move(c));
  }
}

// Null is ignored, which lets the loops over the children dereference them without a check.
void ColumnBox::addChild(BoxPtr child) {
  if (!child) {
    return;
  }
  adopt(*child);
  children_.push_back(std::move(child));
  markNeedsLayout();
}

// Children get unbounded height and are stacked at their natural heights. Stretching needs a
// bounded width; without one the children are laid out loosely, as for start alignment.
QSizeF ColumnBox::performLayout(const BoxConstraints& c) {
  const bool stretch = cross_ == CrossAlignment::stretch && c.hasBoundedWidth();
  const BoxConstraints childC{stretch ? c.maxWidth : 0, c.maxWidth, 0, kInfinity};
  double width = stretch ? c.maxWidth : 0;
  double y = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Box& child = *children_[i];
    child.layout(childC);
    width = std::max(width, child.size().width());
    // Spacing goes only between children, so there is none above the first or below the last.
    if (i > 0) {
      y += spacing_;
    }
    child.setOffset({0, y});
    y += child.size().height();
  }
  const QSizeF size = c.constrain({width, y});
  const double factor = cross_ == CrossAlignment::center ? 0.5
                        : cross_ == CrossAlignment::end  ? 1.0
                                                         : 0.0;
  // A second pass is needed because the column's width is known only once the widest child has
  // been measured. Only x changes; the y set while stacking is kept.
  if (factor > 0) {
    for (BoxPtr& child : children_) {
      child->setOffset({(size.width() - child->size().width()) * factor, child->offset().y()});
    }
  }
  return size;
}

double ColumnBox::computeMinIntrinsicWidth(double h) {
  double w = 0;
  for (BoxPtr& c : children_) {
    w = std::max(w, c->minIntrinsicWidth(h));
  }
  return w;
}

double ColumnBox::computeMaxIntrinsicWidth(double h) {
  double w = 0;
  for (BoxPtr& c : children_) {
    w = std::max(w, c->maxIntrinsicWidth(h));
  }
  return w;
}

double ColumnBox::computeMinIntrinsicHeight(double width) {
  // The count is converted to double before one is subtracted, since an unsigned zero would wrap
  // around. Three children with a spacing of 8 give 16; an empty column gives 0.
  double h = spacing_ * std::max<double>(0, static_cast<double>(children_.size()) - 1);
  for (BoxPtr& c : children_) {
    h += c->minIntrinsicHeight(width);
  }
  return h;
}

double ColumnBox::computeMaxIntrinsicHeight(double width) {
  double h = spacing_ * std::max<double>(0, static_cast<double>(children_.size()) - 1);
  for (BoxPtr& c : children_) {
    h += c->maxIntrinsicHeight(width);
  }
  return h;
}

void ColumnBox::paintSelf(PaintContext& context) {
  // Children lie top to bottom: start at the first that reaches the exposed top.
  const double top = context.exposed.top();
  // The binary search relies on the bottom edges not decreasing from child to child, as the
  // stacking in performLayout arranges for spacing that is not negative. With bottoms at 100, 250
  // and 400 and an exposed top of 250, it starts at the second child. Reordering or overlapping
  // children would break it.
  auto first = std::lower_bound(
      children_.begin(), children_.end(), top,
      [](const BoxPtr& c, double y) { return c->offset().y() + c->size().height() < y; });
  for (auto it = first; it != children_.end(); ++it) {
    // Later children start lower still, so the first one below the exposed area ends the loop.
    if ((*it)->offset().y() > context.exposed.bottom()) {
      break;
    }
    paintChild(**it, context);
  }
}

// Children without a baseline are passed over, so the result comes from the first child that has
// one.
std::optional<double> ColumnBox::computeBaseline() const {
  for (const BoxPtr& c : children_) {
    if (const std::optional<double> b = c->baseline()) {
      return *b + c->offset().y();
    }
  }
  return std::nullopt;
}

// RowBox

RowBox::RowBox(CrossAlignment cross, bool fillWidth, double spacing)
    : cross_(cross), fillWidth_(fillWidth), spacing_(spacing) {}

// Null is ignored, as in the column. The tight flag matters only when flex is above zero.
void RowBox::addChild(BoxPtr child, int flex, bool tight) {
  if (!child) {
    return;
  }
  adopt(*child);
  slots_.push_back({std::move(child), flex, tight});
  markNeedsLayout();
}

// Works in three steps: fixed slots are measured at their natural width, flexible slots divide
// what is left, and offsets are set once the common height is known. The order matters, since the
// shares depend on the fixed widths and the vertical placement on the tallest child or the shared
// baseline.
QSizeF RowBox::performLayout(const BoxConstraints& c) {
  const bool stretch = cross_ == CrossAlignment::stretch && c.hasBoundedHeight();
  const double minH = stretch ? c.maxHeight : 0;
  double used = spacing_ * std::max<double>(0, static_cast<double>(slots_.size()) - 1);
  int totalFlex = 0;
  for (Slot& s : slots_) {
    if (s.flex > 0) {
      totalFlex += s.flex;
      continue;
    }
    s.box->layout({0, kInfinity, minH, c.maxHeight});
    used += s.box->size().width();
  }
  // Fixed from here on, so width that a loose slot leaves unused is not passed to the others. With
  // a maximum of 320, a spacing of 10 and three slots, one fixed at 60 and two with flex 1 and 2,
  // 240 remains and the shares are 80 and 160.
  const double remaining = c.hasBoundedWidth() ? std::max(0.0, c.maxWidth - used) : kInfinity;
  for (Slot& s : slots_) {
    if (s.flex <= 0) {
      continue;
    }
    // In an unbounded row there is nothing to divide, so flexible children are laid out at their
    // natural width and tight has no effect.
    const double share = remaining < kInfinity ? remaining * s.flex / totalFlex : kInfinity;
    const double minW = (s.tight && share < kInfinity) ? share : 0;
    s.box->layout({minW, share, minH, c.maxHeight});
    used += s.box->size().width();
  }
  double above = 0;
  double below = 0;
  double height = 0;
  for (Slot& s : slots_) {
    const double h = s.box->size().height();
    height = std::max(height, h);
    if (cross_ == CrossAlignment::baseline) {
      // A child without a baseline is treated as standing on it with its bottom edge.
      const double b = s.box->baseline().value_or(h);
      above = std::max(above, b);
      below = std::max(below, h - b);
    }
  }
  if (cross_ == CrossAlignment::baseline) {
    // Aligned baselines can need more height than the tallest child. Heights 20 and 30 with
    // baselines 15 and 12 give 15 above and 18 below, so 33 in total, and the second child is
    // moved down by 3.
    height = std::max(height, above + below);
  }
  const double width = (fillWidth_ && c.hasBoundedWidth()) ? c.maxWidth : used;
  const QSizeF size = c.constrain({width, height});
  double x = 0;
  for (Slot& s : slots_) {
    const double h = s.box->size().height();
    double y = 0;
    switch (cross_) {
      case CrossAlignment::start:
      case CrossAlignment::stretch:
        y = 0;
        break;
      case CrossAlignment::center:
        y = (size.height() - h) / 2;
        break;
      case CrossAlignment::end:
        y = size.height() - h;
        break;
      case CrossAlignment::baseline:
        y = above - s.box->baseline().value_or(h);
        break;
    }
    s.box->setOffset({x, y});
    x += s.box->size().width() + spacing_;
  }
  return size;
}

double RowBox::computeMinIntrinsicWidth(double h) {
  double w = spacing_ * std::max<double>(0, static_cast<double>(slots_.size()) - 1);
  for (Slot& s : slots_) {
    w += s.box->minIntrinsicWidth(h);
  }
  return w;
}

double RowBox::computeMaxIntrinsicWidth(double h) {
  double w = spacing_ * std::max<double>(0, static_cast<double>(slots_.size()) - 1);
  for (Slot& s : slots_) {
    w += s.box->maxIntrinsicWidth(h);
  }
  return w;
}

// Uses a dry layout at the given width, because a child's height depends on the width it receives
// and flexible slots get theirs only from the division of the row.
double RowBox::computeMaxIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}

double RowBox::computeMinIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}

// Takes the highest baseline among the children, not the first one found as the column does.
std::optional<double> RowBox::computeBaseline() const {
  std::optional<double> best;
  for (const Slot& s : slots_) {
    if (const std::optional<double> b = s.box->baseline()) {
      const double y = *b + s.box->offset().y();
      best = best ? std::min(*best, y) : y;
    }
  }
  return best;
}

// DecoratedBox

DecoratedBox::DecoratedBox(BoxDecoration decoration, BoxPtr child)
    : SingleChildBox(std::move(child)), decoration_(decoration) {}

// Paints in the order fill, child, border, so the border stays visible over a child that reaches
// the edge. Fully transparent colours are skipped.
void DecoratedBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  const QRectF r = bounds();
  const double radius = decoration_.radius;
  if (qAlpha(decoration_.fill) != 0) {
    if (radius > 0) {
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      p->fillPath(roundedRectPath(r, radius, radius), QColor::fromRgba(decoration_.fill));
      p->restore();
    } else {
      p->fillRect(r, QColor::fromRgba(decoration_.fill));
    }
  }
  SingleChildBox::paintSelf(context);
  const double bw = decoration_.borderWidth;
  if (bw > 0 && qAlpha(decoration_.borderColor) != 0) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path is moved in by half the border width to keep
    // the ink within the bounds. A border of 2 with a radius of 12 follows a path 1 inside with a
    // radius of 11, which puts the outer curve back at 12.
    const QRectF inner = r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p->strokePath(
        roundedRectPath(inner, std::max(0.0, radius - bw / 2), std::max(0.0, radius - bw / 2)),
        QPen(QColor::fromRgba(decoration_.borderColor), bw));
    p->restore();
  }
}

// ClipBox

ClipBox::ClipBox(double radius, BoxPtr child) : SingleChildBox(std::move(child)), radius_(radius) {}

void ClipBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  const QRectF area = context.exposed.intersected(bounds());
  if (area.isEmpty() || !child_) {
    return;
  }
  if (radius_ <= 0) {
    p->save();
    // Intersecting keeps any clip already set by the boxes around this one.
    p->setClipRect(bounds(), Qt::IntersectClip);
    SingleChildBox::paintSelf(context);
    p->restore();
    return;
  }
  // Rounded: the child is painted into a layer that fills an anti-aliased rounded path.
  const double dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  // Sizes the layer in device pixels so that text stays sharp on dense or enlarged output. A view
  // scaled below 1 still renders at full size.
  const double scale = std::max(1.0, p->worldTransform().m11()) * dpr;
  const QRect pixels(0, 0, static_cast<int>(std::ceil(area.width() * scale)),
                     static_cast<int>(std::ceil(area.height() * scale)));
  if (pixels.isEmpty()) {
    return;
  }
  QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image is used as a brush. Its translation puts
    // the exposed area's corner at the layer's origin, so the child paints in its usual
    // coordinates and only the exposed part needs memory.
    QPainter lp(&layer);
    lp.setRenderHints(p->renderHints());
    lp.scale(scale, scale);
    lp.translate(-area.topLeft());
    PaintContext inner{&lp, area};
    SingleChildBox::paintSelf(inner);
  }
  QBrush brush(layer);
  QTransform bt;
  // Maps layer pixels back to box coordinates, undoing the scale and shift used above: at scale 2
  // with the area starting at x 30, layer pixel 10 falls at 35.
  bt.translate(area.left(), area.top());
  bt.scale(1 / scale, 1 / scale);
  brush.setTransform(bt);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->fillPath(roundedRectPath(bounds(), radius_, radius_), brush);
  p->restore();
}

// Uses the same outline as painting, so a point in a cut-off corner does not reach the child.
bool ClipBox::hitTestChildren(HitTestResult& result, QPointF local) {
  if (!roundedRectPath(bounds(), radius_, radius_).contains(local)) {
    return false;
  }
  return SingleChildBox::hitTestChildren(result, local);
}

// HorizontalScrollBox

HorizontalScrollBox::HorizontalScrollBox(BoxPtr child) : SingleChildBox(std::move(child)) {}

// An overflowing child adds a strip of 10 under the content, the bar's 8 plus 2 of gap: a 500 by
// 40 child under a maximum width of 300 gives 300 by 50. The half-pixel tolerance keeps rounding
// differences from bringing up a bar; thumbRect uses the same tolerance.
QSizeF HorizontalScrollBox::viewportSize(const BoxConstraints& c, QSizeF child) {
  const double width = c.constrainWidth(child.width());
  const bool overflow = child.width() > width + 0.5;
  return c.constrain({width, child.height() + (overflow ? kBarThickness + 2 : 0)});
}

QSizeF HorizontalScrollBox::performLayout(const BoxConstraints& c) {
  if (!child_) {
    return c.constrain({0, 0});
  }
  child_->layout(childConstraints(c));
  const QSizeF cs = child_->size();
  child_->setOffset({0, 0});
  const QSizeF size = viewportSize(c, cs);
  // The content may have become narrower or the viewport wider, so the old offset is pulled back
  // into range. The new size is used directly because this call is still working it out.
  offset_ = std::clamp(offset_, 0.0, std::max(0.0, cs.width() - size.width()));
  return size;
}

QSizeF HorizontalScrollBox::computeDryLayout(const BoxConstraints& c) {
  if (!child_) {
    return c.constrain({0, 0});
  }
  return viewportSize(c, child_->dryLayout(childConstraints(c)));
}

double HorizontalScrollBox::computeMinIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}

double HorizontalScrollBox::computeMaxIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}

double HorizontalScrollBox::maxScrollOffset() const {
  return child_ ? std::max(0.0, child_->size().width() - size().width()) : 0;
}

// Limits the offset by the sizes from the last layout and repaints only on a real change. No
// layout is requested, because scrolling moves the content without resizing anything.
void HorizontalScrollBox::setScrollOffset(double offset) {
  const double clamped = std::clamp(offset, 0.0, maxScrollOffset());
  if (clamped != offset_) {
    offset_ = clamped;
    markNeedsPaint();
  }
}

// Scrolling lives in this transform and not in the child's offset, which layout keeps at zero.
QTransform HorizontalScrollBox::childTransform(const Box& child) const {
  return QTransform::fromTranslate(child.offset().x() - offset_, child.offset().y());
}

// Empty when the content fits, which also keeps the division by maxScrollOffset away from zero.
// The thumb's width is the visible fraction of the viewport, but at least 24 so it can be grabbed.
// For a view of 300 over content of 500 it is 180 wide, and an offset of 100 out of 200 puts it at
// x 60.
QRectF HorizontalScrollBox::thumbRect() const {
  const double content = child_ ? child_->size().width() : 0;
  const double view = size().width();
  if (content <= view + 0.5 || content <= 0) {
    return {};
  }
  const double w = std::max(24.0, view * view / content);
  const double x = (view - w) * (offset_ / maxScrollOffset());
  return QRectF(x, size().height() - kBarThickness - 1, w, kBarThickness);
}

void HorizontalScrollBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  p->save();
  // The child keeps its full width, so without the clip it would paint past the viewport. The
  // thumb is drawn after the restore, on top of the content.
  p->setClipRect(bounds(), Qt::IntersectClip);
  SingleChildBox::paintSelf(context);
  p->restore();
  const QRectF thumb = thumbRect();
  if (!thumb.isEmpty()) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(128, 128, 128, dragging_ ? 200 : 140));
    p->drawRoundedRect(thumb, kBarThickness / 2, kBarThickness / 2);
    p->restore();
  }
}

// The box itself claims only the thumb.
bool HorizontalScrollBox::hitTestSelf(QPointF local) const {
  return thumbRect().contains(local);
}

// Returns false for purely vertical movement or when there is nothing to scroll, leaving the event
// unhandled here. A delta of 120 moves the content by 60, and a positive delta goes back towards
// the start. At either end the event still counts as handled.
bool HorizontalScrollBox::wheel(QPointF, QPoint angleDelta) {
  if (angleDelta.x() == 0 || maxScrollOffset() <= 0) {
    return false;
  }
  setScrollOffset(offset_ - angleDelta.x() / 2.0);
  return true;
}

// Records the pointer and offset at the start of the drag; drag works from these two values until
// release clears the flag.
bool HorizontalScrollBox::press(QPointF local) {
  if (!thumbRect().contains(local)) {
    return false;
  }
  dragging_ = true;
  dragStartX_ = local.x();
  dragStartOffset_ = offset_;
  return true;
}

void HorizontalScrollBox::drag(QPointF local) {
  if (!dragging_) {
    return;
  }
  const double track = size().width() - thumbRect().width();
  if (track <= 0) {
    return;
  }
  // Converts thumb travel to content travel. With a track of 120 and a scroll range of 200, moving
  // the pointer 12 scrolls by 20. Measuring from the press position, not the last event, keeps the
  // thumb under the pointer after it has overshot an end and come back.
  setScrollOffset(dragStartOffset_ + (local.x() - dragStartX_) * maxScrollOffset() / track);
}

}  // namespace velmark
