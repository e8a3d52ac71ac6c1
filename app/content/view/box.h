// The retained box tree of the renderer: layout under constraints, intrinsic sizes,
// baselines, painting of what is exposed and hit testing.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <Qt>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velmark {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  static BoxConstraints tight(QSizeF size) {
    return {size.width(), size.width(), size.height(), size.height()};
  }
  static BoxConstraints loose(QSizeF size) { return {0, size.width(), 0, size.height()}; }
  static BoxConstraints tightWidth(double width) { return {width, width, 0, kInfinity}; }
  static BoxConstraints looseWidth(double width) { return {0, width, 0, kInfinity}; }

  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // Shrinks by the insets, never below zero.
  BoxConstraints deflate(const QMarginsF& m) const;
  double constrainWidth(double w) const;
  double constrainHeight(double h) const;
  QSizeF constrain(QSizeF size) const;
  friend bool operator==(const BoxConstraints&, const BoxConstraints&) = default;
};

class Box;
using BoxPtr = std::unique_ptr<Box>;

// What a paint pass hands down: the painter (in the box's coordinates) and the exposed
// rectangle in those coordinates.
struct PaintContext {
  QPainter* painter = nullptr;
  QRectF exposed;
};

// A text a box draws itself, outside any paragraph (a chip's label, a badge's number): its
// rectangle in the box's coordinates and its font and colour as drawn.
struct PaintedLabel {
  QString text;
  QRectF rect;
  double fontSize = 0;
  int weight = 400;
  std::uint32_t color = 0;
};

// One box under a point, deepest first, with the point in its own coordinates.
struct HitTestEntry {
  Box* box;
  QPointF local;
};
using HitTestResult = std::vector<HitTestEntry>;

// Receives the change requests of a tree (the host widget).
class BoxOwner {
 public:
  virtual ~BoxOwner() = default;
  virtual void boxNeedsLayout() = 0;
  virtual void boxNeedsPaint() = 0;
};

// Text that a selection can cover: a run of positions 0..selectableLength().
class SelectableText {
 public:
  virtual ~SelectableText() = default;
  virtual int selectableLength() const = 0;
  // The position nearest to a point in the box's coordinates.
  virtual int selectionPositionAt(QPointF local) = 0;
  // Shows the range [from, to) as selected; from == to clears it.
  virtual void setSelectionRange(int from, int to) = 0;
  virtual QString selectedText(int from, int to) const = 0;
};

class Box {
 public:
  Box() = default;
  virtual ~Box();
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  // Lays the box out; a layout is reused while nothing changed and the constraints are the
  // same. Sets size().
  void layout(const BoxConstraints& constraints);
  // The size layout would give, without laying out.
  QSizeF dryLayout(const BoxConstraints& constraints);
  double minIntrinsicWidth(double height);
  double maxIntrinsicWidth(double height);
  double minIntrinsicHeight(double width);
  double maxIntrinsicHeight(double width);
  // Distance from the top to the alphabetic baseline after layout, or none.
  std::optional<double> baseline() const { return computeBaseline(); }

  QSizeF size() const { return size_; }
  QRectF bounds() const { return QRectF(QPointF(0, 0), size_); }
  const BoxConstraints& constraints() const { return constraints_; }
  bool needsLayout() const { return needsLayout_; }

  // Position in the parent's coordinates, set by the parent's layout.
  QPointF offset() const { return offset_; }
  void setOffset(QPointF offset) { offset_ = offset; }
  Box* parent() const { return parent_; }

  // Paints the box at its origin unless its bounds miss the exposed rectangle.
  void paint(PaintContext& context);
  // Adds the boxes under the point (local coordinates), deepest first; true when hit.
  bool hitTest(HitTestResult& result, QPointF local);

  void markNeedsLayout();
  void markNeedsPaint();
  // Grows with every layout of the box and every request for layout or paint in its subtree:
  // while it stays, the box paints the same.
  std::uint64_t changeCount() const { return changes_; }
  // A token that expires when the box is destroyed (for holders of raw pointers).
  std::weak_ptr<const void> liveness() const;

  // Sets the owner of a root box; boxes below find it through their parents.
  void attach(BoxOwner* owner) { owner_ = owner; }
  BoxOwner* owner() const;

  // Children in paint order.
  virtual int childCount() const { return 0; }
  virtual Box* childAt(int) const { return nullptr; }
  // Maps a child's coordinates into this box's coordinates.
  virtual QTransform childTransform(const Box& child) const;
  QTransform transformToRoot() const;

  // Pointer handling; coordinates are local.
  virtual void hover(QPointF) {}
  virtual void exit() {}
  // True when the box takes the tap.
  virtual bool tap(QPointF) { return false; }
  // True when the box takes the drag that starts here (then drag and release follow).
  virtual bool press(QPointF) { return false; }
  virtual void drag(QPointF) {}
  virtual void release(QPointF) {}
  virtual bool wheel(QPointF, QPoint) { return false; }
  virtual std::optional<Qt::CursorShape> cursorAt(QPointF) const { return std::nullopt; }
  virtual QString tooltipAt(QPointF) const { return {}; }
  // Plain text for assistive technology.
  virtual QString accessibleText() const;
  virtual SelectableText* selectable() { return nullptr; }
  // The text a selection covering this box whole copies (an inline box inside a paragraph).
  virtual QString selectionText() const { return {}; }
  // The texts the box paints itself; a paragraph's runs are not among them.
  virtual std::vector<PaintedLabel> paintedLabels() const { return {}; }

 protected:
  virtual QSizeF performLayout(const BoxConstraints& constraints) = 0;
  virtual QSizeF computeDryLayout(const BoxConstraints& constraints);
  virtual double computeMinIntrinsicWidth(double height);
  virtual double computeMaxIntrinsicWidth(double height);
  virtual double computeMinIntrinsicHeight(double width);
  virtual double computeMaxIntrinsicHeight(double width);
  virtual std::optional<double> computeBaseline() const { return std::nullopt; }
  virtual void paintSelf(PaintContext& context);
  // Hit tests children (in reverse paint order) through their transforms.
  virtual bool hitTestChildren(HitTestResult& result, QPointF local);
  virtual bool hitTestSelf(QPointF) const { return false; }

  // Adopts a child: sets its parent. Containers own children as BoxPtr.
  void adopt(Box& child);
  // Paints a child at its offset.
  void paintChild(Box& child, PaintContext& context);
  // Forgets cached layout results (intrinsics and dry layouts).
  void clearCaches();

 private:
  struct CacheEntry {
    int kind;
    double key;
    double value;
  };
  struct DryEntry {
    BoxConstraints constraints;
    QSizeF size;
  };
  double cachedIntrinsic(int kind, double key);
  // Counts a change in `from` and each of its ancestors.
  static void countChange(Box* from);

  Box* parent_ = nullptr;
  BoxOwner* owner_ = nullptr;
  QPointF offset_;
  QSizeF size_;
  BoxConstraints constraints_;
  bool needsLayout_ = true;
  std::uint64_t changes_ = 0;
  std::vector<CacheEntry> intrinsics_;
  std::vector<DryEntry> dry_;
  mutable std::shared_ptr<const char> alive_;
};

}  // namespace velmark
