// Container boxes: sized, padded, aligned, column, row with flexible slots, decorated,
// clipped and horizontally scrolling.
#pragma once

#include <QColor>
#include <QRgb>

#include <optional>
#include <vector>

#include "app/content/view/box.h"

namespace velmark {

// A box with at most one child at offset zero unless it places it otherwise.
class SingleChildBox : public Box {
 public:
  explicit SingleChildBox(BoxPtr child = nullptr);
  Box* child() const { return child_.get(); }
  void setChild(BoxPtr child);
  int childCount() const override { return child_ ? 1 : 0; }
  Box* childAt(int) const override { return child_.get(); }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeBaseline() const override;

  BoxPtr child_;
};

// A fixed width and/or height; the child gets tight constraints in the fixed axes.
class SizedBox : public SingleChildBox {
 public:
  SizedBox(std::optional<double> width, std::optional<double> height, BoxPtr child = nullptr);

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  BoxConstraints childConstraints(const BoxConstraints& c) const;
  std::optional<double> width_, height_;
};

class PaddingBox : public SingleChildBox {
 public:
  PaddingBox(QMarginsF padding, BoxPtr child);

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeBaseline() const override;

 private:
  QMarginsF padding_;
};

// Places the child by factors (0 start, 0.5 centre, 1 end); takes the full bounded space
// unless shrink-wrapped.
class AlignBox : public SingleChildBox {
 public:
  AlignBox(double x, double y, BoxPtr child, bool shrinkWrap = false);

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  std::optional<double> computeBaseline() const override;

 private:
  double x_, y_;
  bool shrinkWrap_;
};

enum class CrossAlignment : std::uint8_t { start, center, end, stretch, baseline };

// Children stacked top to bottom; as wide as the widest child (or the full width when
// stretching). The baseline is the first child's.
class ColumnBox : public Box {
 public:
  explicit ColumnBox(std::vector<BoxPtr> children = {},
                     CrossAlignment cross = CrossAlignment::start, double spacing = 0);
  void addChild(BoxPtr child);
  int childCount() const override { return static_cast<int>(children_.size()); }
  Box* childAt(int i) const override { return children_[static_cast<std::size_t>(i)].get(); }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  std::optional<double> computeBaseline() const override;
  void paintSelf(PaintContext& context) override;

 private:
  std::vector<BoxPtr> children_;
  CrossAlignment cross_;
  double spacing_;
};

// Children left to right. A slot with flex > 0 shares the width that the fixed slots leave
// (tight fit takes its share, loose fit at most its share).
class RowBox : public Box {
 public:
  struct Slot {
    BoxPtr box;
    int flex = 0;
    bool tight = false;
  };
  explicit RowBox(CrossAlignment cross = CrossAlignment::center, bool fillWidth = false,
                  double spacing = 0);
  void addChild(BoxPtr child, int flex = 0, bool tight = false);
  int childCount() const override { return static_cast<int>(slots_.size()); }
  Box* childAt(int i) const override { return slots_[static_cast<std::size_t>(i)].box.get(); }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMaxIntrinsicHeight(double w) override;
  double computeMinIntrinsicHeight(double w) override;
  std::optional<double> computeBaseline() const override;

 private:
  std::vector<Slot> slots_;
  CrossAlignment cross_;
  bool fillWidth_;
  double spacing_;
};

struct BoxDecoration {
  QRgb fill = 0;
  QRgb borderColor = 0;
  double borderWidth = 0;
  double radius = 0;
};

// Paints a fill and border behind its child.
class DecoratedBox : public SingleChildBox {
 public:
  DecoratedBox(BoxDecoration decoration, BoxPtr child);
  const BoxDecoration& decoration() const { return decoration_; }

 protected:
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF) const override { return qAlpha(decoration_.fill) != 0; }

 private:
  BoxDecoration decoration_;
};

// Clips its child to its bounds; rounded corners are anti-aliased.
class ClipBox : public SingleChildBox {
 public:
  ClipBox(double radius, BoxPtr child);

 protected:
  void paintSelf(PaintContext& context) override;
  bool hitTestChildren(HitTestResult& result, QPointF local) override;

 private:
  double radius_;
};

// Lays its child out at its own width and shows it through a viewport of the available
// width, with a scroll bar under it when the child is wider.
class HorizontalScrollBox : public SingleChildBox {
 public:
  explicit HorizontalScrollBox(BoxPtr child);
  double scrollOffset() const { return offset_; }
  double maxScrollOffset() const;
  void setScrollOffset(double offset);
  static constexpr double kBarThickness = 8;

  QTransform childTransform(const Box& child) const override;
  bool wheel(QPointF local, QPoint angleDelta) override;
  bool press(QPointF local) override;
  void drag(QPointF local) override;
  void release(QPointF) override { dragging_ = false; }
  std::optional<Qt::CursorShape> cursorAt(QPointF) const override { return std::nullopt; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double) override { return 0; }
  double computeMinIntrinsicHeight(double width) override;
  double computeMaxIntrinsicHeight(double width) override;
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF local) const override;

 private:
  // The child's constraints: its own width, the available height.
  static BoxConstraints childConstraints(const BoxConstraints& c) {
    return {0, kInfinity, 0, c.maxHeight};
  }
  // The viewport for a child of this size, with the bar's strip when it overflows.
  static QSizeF viewportSize(const BoxConstraints& c, QSizeF child);
  QRectF thumbRect() const;
  double offset_ = 0;
  bool dragging_ = false;
  double dragStartX_ = 0;
  double dragStartOffset_ = 0;
};

}  // namespace velmark
