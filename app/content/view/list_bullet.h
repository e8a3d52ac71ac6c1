// List markers and thematic breaks.
#pragma once

#include <QMarginsF>
#include <QRgb>

#include <memory>
#include <optional>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"

namespace velmark {

class ParagraphBox;

// The baseline and height of one line of "x" in a style at a scale.
struct DotMetrics {
  double baseline = 0;
  double height = 0;
};

// Measured once per (style, scale); the cache holds at most 128 pairs and starts over when
// a new pair would make it hold more.
DotMetrics dotMetricsFor(const SpanStyle& style, double textScale);
// How many pairs the cache holds (tests).
int dotMetricsCacheSize();

// A marker (a dot, or a text label) before the content, on the baseline of the content's
// first line.
class ListBulletBox : public Box {
 public:
  ListBulletBox(const BuildContext& context, BoxPtr child, double indent, double gap, double size,
                std::optional<QRgb> color, SpanPtr label);
  ~ListBulletBox() override;

  double dotSize() const { return dotSize_; }
  double leadingWidth();
  double markerTop() const { return markerTop_; }
  double markerHeight() const { return markerHeight_; }
  std::optional<QRgb> color() const { return color_; }
  ParagraphBox* label();
  // Where the label is painted, in the box's coordinates.
  QPointF labelOffset() const { return {indent_, markerTop_}; }

  int childCount() const override { return child_ ? 1 : 0; }
  Box* childAt(int) const override { return child_.get(); }
  QString accessibleText() const override;

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  std::optional<double> computeBaseline() const override { return baseline_; }
  void paintSelf(PaintContext& context) override;

 private:
  BuildContext context_;
  BoxPtr child_;
  double indent_;
  double gap_;
  double dotSize_;
  std::optional<QRgb> color_;
  SpanPtr labelSpan_;
  std::unique_ptr<ParagraphBox> label_;
  DotMetrics dot_;
  double baseline_ = 0;
  double markerTop_ = 0;
  double markerHeight_ = 0;
};

// A view of ListBulletBox; the dot size is given at the unscaled ambient font size.
View listBullet(View child, double indent, double gap, double size, std::optional<QRgb> color,
                SpanPtr label = nullptr);

// A full-width bar of a thickness inside margins. Without a bounded width it takes the
// width of the screen.
class HorizontalRuleBox : public Box {
 public:
  HorizontalRuleBox(QRgb color, double thickness, QMarginsF margin);
  QRgb color() const { return color_; }
  double thickness() const { return thickness_; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override { return performLayout(c); }
  double computeMinIntrinsicHeight(double) override;
  double computeMaxIntrinsicHeight(double) override;
  void paintSelf(PaintContext& context) override;

 private:
  QRgb color_;
  double thickness_;
  QMarginsF margin_;
  double fallbackWidth_;
};

View horizontalRule(QRgb color, double thickness, QMarginsF margin);

}  // namespace velmark
