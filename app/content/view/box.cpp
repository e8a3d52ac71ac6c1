/*
 * Runs the shared machinery of the box tree: cached measuring, layout, change tracking, painting
 * and hit testing, which subclasses fill in through the protected virtual methods. Constraints
 * pass down through layout and sizes come back, always clamped to what was asked. Change requests
 * travel the other way, along the parent pointers to the root, whose owner is told. Painting and
 * hit testing both go through childTransform, so a box sees points and exposed areas in its own
 * coordinates.
 */
#include "app/content/view/box.h"

#include <QPainter>

#include <algorithm>

namespace velmark {

namespace {

enum IntrinsicKind { kMinWidth, kMaxWidth, kMinHeight, kMaxHeight };

// Bounds of the small per-box caches; content asks few distinct questions per box.
constexpr std::size_t kMaxCachedIntrinsics = 8;
constexpr std::size_t kMaxCachedDryLayouts = 4;

}  // namespace

// Insets wider than the space give zero, not a negative size: 0..20 less 24 becomes 0..0, while
// 100..100 becomes 76..76. An infinite maximum stays infinite.
BoxConstraints BoxConstraints::deflate(const QMarginsF& m) const {
  const double h = m.left() + m.right();
  const double v = m.top() + m.bottom();
  BoxConstraints c;
  c.minWidth = std::max(0.0, minWidth - h);
  c.maxWidth = std::max(c.minWidth, maxWidth - h);
  c.minHeight = std::max(0.0, minHeight - v);
  c.maxHeight = std::max(c.minHeight, maxHeight - v);
  return c;
}

double BoxConstraints::constrainWidth(double w) const {
  // std::clamp is undefined when its bounds are reversed, so the upper bound is raised to the
  // minimum; the minimum wins when the two conflict.
  return std::clamp(w, minWidth, std::max(minWidth, maxWidth));
}

double BoxConstraints::constrainHeight(double h) const {
  return std::clamp(h, minHeight, std::max(minHeight, maxHeight));
}

QSizeF BoxConstraints::constrain(QSizeF size) const {
  return {constrainWidth(size.width()), constrainHeight(size.height())};
}

Box::~Box() = default;

void Box::layout(const BoxConstraints& constraints) {
  if (!needsLayout_ && constraints == constraints_) {
    return;
  }
  constraints_ = constraints;
  size_ = constraints.constrain(performLayout(constraints));
  needsLayout_ = false;
  ++changes_;
}

QSizeF Box::dryLayout(const BoxConstraints& constraints) {
  for (const DryEntry& e : dry_) {
    if (e.constraints == constraints) {
      return e.size;
    }
  }
  const QSizeF size = constraints.constrain(computeDryLayout(constraints));
  // The oldest entry makes room. Entries hold only until clearCaches, which markNeedsLayout calls.
  if (dry_.size() >= kMaxCachedDryLayouts) {
    dry_.erase(dry_.begin());
  }
  dry_.push_back({constraints, size});
  return size;
}

double Box::cachedIntrinsic(int kind, double key) {
  for (const CacheEntry& e : intrinsics_) {
    if (e.kind == kind && e.key == key) {
      return e.value;
    }
  }
  double value = 0;
  switch (kind) {
    case kMinWidth:
      value = computeMinIntrinsicWidth(key);
      break;
    case kMaxWidth:
      value = computeMaxIntrinsicWidth(key);
      break;
    case kMinHeight:
      value = computeMinIntrinsicHeight(key);
      break;
    default:
      value = computeMaxIntrinsicHeight(key);
      break;
  }
  if (intrinsics_.size() >= kMaxCachedIntrinsics) {
    intrinsics_.erase(intrinsics_.begin());
  }
  intrinsics_.push_back({kind, key, value});
  return value;
}

double Box::minIntrinsicWidth(double height) {
  return cachedIntrinsic(kMinWidth, height);
}
double Box::maxIntrinsicWidth(double height) {
  return cachedIntrinsic(kMaxWidth, height);
}
double Box::minIntrinsicHeight(double width) {
  return cachedIntrinsic(kMinHeight, width);
}
double Box::maxIntrinsicHeight(double width) {
  return cachedIntrinsic(kMaxHeight, width);
}

QSizeF Box::computeDryLayout(const BoxConstraints& constraints) {
  // Boxes without a cheaper answer measure by laying out; the layout is then reused.
  layout(constraints);
  // Because this default is a real layout, it replaces size() and constraints(); a later layout
  // under different constraints runs again.
  return size_;
}

double Box::computeMinIntrinsicWidth(double) {
  return 0;
}
double Box::computeMaxIntrinsicWidth(double) {
  return 0;
}
double Box::computeMinIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}
double Box::computeMaxIntrinsicHeight(double width) {
  return dryLayout(BoxConstraints::looseWidth(width)).height();
}

void Box::clearCaches() {
  intrinsics_.clear();
  dry_.clear();
}

void Box::markNeedsLayout() {
  // Walk up iteratively: every ancestor's layout depends on this one.
  Box* b = this;
  for (; b != nullptr; b = b->parent_) {
    // An ancestor that is already dirty and has empty caches ends the walk. One that is dirty but
    // was measured since still holds stale answers, so the walk goes on through it. The starting
    // box is always handled.
    if (b->needsLayout_ && b != this && b->intrinsics_.empty() && b->dry_.empty()) {
      break;
    }
    b->needsLayout_ = true;
    ++b->changes_;
    b->clearCaches();
    if (b->parent_ == nullptr && b->owner_ != nullptr) {
      b->owner_->boxNeedsLayout();
    }
  }
  // Picks up where the loop stopped, so each ancestor counts the change once; after a full walk b
  // is null and nothing is left to count.
  countChange(b);
}

void Box::markNeedsPaint() {
  countChange(this);
  if (BoxOwner* o = owner()) {
    o->boxNeedsPaint();
  }
}

void Box::countChange(Box* from) {
  for (Box* b = from; b != nullptr; b = b->parent_) {
    ++b->changes_;
  }
}

std::weak_ptr<const void> Box::liveness() const {
  // Created on first request, so boxes nobody tracks pay no allocation. The box holds the sole
  // strong reference, which is why its destruction expires the token.
  if (!alive_) {
    alive_ = std::make_shared<const char>(0);
  }
  return alive_;
}

BoxOwner* Box::owner() const {
  const Box* b = this;
  while (b->parent_ != nullptr) {
    b = b->parent_;
  }
  return b->owner_;
}

void Box::adopt(Box& child) {
  child.parent_ = this;
}

QTransform Box::childTransform(const Box& child) const {
  return QTransform::fromTranslate(child.offset().x(), child.offset().y());
}

QTransform Box::transformToRoot() const {
  QTransform t;
  for (const Box* b = this; b->parent_ != nullptr; b = b->parent_) {
    // Qt applies the left factor first, so the steps run from the box outwards. An offset of (10,
    // 5) inside a parent at (0, 20) maps the origin to (10, 25).
    t = t * b->parent_->childTransform(*b);
  }
  return t;
}

void Box::paint(PaintContext& context) {
  // An empty rectangle intersects nothing, so an empty box is exempt from this test when paint is
  // called on it directly.
  if (!context.exposed.intersects(bounds()) && !size_.isEmpty()) {
    return;
  }
  paintSelf(context);
}

void Box::paintSelf(PaintContext& context) {
  for (int i = 0; i < childCount(); ++i) {
    paintChild(*childAt(i), context);
  }
}

void Box::paintChild(Box& child, PaintContext& context) {
  const QTransform t = childTransform(child);
  QPainter* p = context.painter;
  // Plain offsets avoid the matrix inversion. With 0..200 exposed and a child at y 300, the child
  // sees -300..-100 and is skipped.
  if (t.type() <= QTransform::TxTranslate) {
    const QPointF d(t.dx(), t.dy());
    const QRectF exposed = context.exposed.translated(-d);
    if (!exposed.intersects(child.bounds())) {
      return;
    }
    p->translate(d);
    PaintContext inner{p, exposed};
    child.paint(inner);
    p->translate(-d);
    return;
  }
  bool invertible = false;
  const QTransform inverse = t.inverted(&invertible);
  if (!invertible) {
    return;
  }
  // mapRect returns the bounding rectangle, so under rotation the exposed area may grow but never
  // loses a visible part.
  const QRectF exposed = inverse.mapRect(context.exposed);
  if (!exposed.intersects(child.bounds())) {
    return;
  }
  const QTransform saved = p->worldTransform();
  p->setWorldTransform(t * saved);
  PaintContext inner{p, exposed};
  child.paint(inner);
  p->setWorldTransform(saved);
}

bool Box::hitTest(HitTestResult& result, QPointF local) {
  if (!bounds().contains(local)) {
    return false;
  }
  const bool childHit = hitTestChildren(result, local);
  if (childHit || hitTestSelf(local)) {
    // Added after the children, which gives the deepest-first order. A box with a hit child joins
    // the path even if hitTestSelf is false.
    result.push_back({this, local});
    return true;
  }
  return false;
}

bool Box::hitTestChildren(HitTestResult& result, QPointF local) {
  // The child painted last lies on top and is asked first; the first hit ends the search, so the
  // path never branches.
  for (int i = childCount() - 1; i >= 0; --i) {
    Box* child = childAt(i);
    bool invertible = false;
    const QTransform inverse = childTransform(*child).inverted(&invertible);
    if (invertible && child->hitTest(result, inverse.map(local))) {
      return true;
    }
  }
  return false;
}

QString Box::accessibleText() const {
  QString out;
  for (int i = 0; i < childCount(); ++i) {
    const QString part = childAt(i)->accessibleText();
    if (part.isEmpty()) {
      continue;
    }
    if (!out.isEmpty()) {
      out += u'\n';
    }
    out += part;
  }
  return out;
}

}  // namespace velmark
