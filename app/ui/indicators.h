#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace lumora {

// A circular progress indicator: a determinate arc, or a turning arc while the value is
// unknown. With reduced motion the turning arc stands still.
class ProgressRing : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(double diameter = 36, QWidget* parent = nullptr);
  void setValue(std::optional<double> fraction);
  std::optional<double> value() const { return value_; }
  // Own colours and stroke instead of the accent on accent-soft; no track when absent.
  void setStyle(QRgb arc, std::optional<QRgb> track, double stroke);
  bool spinning() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void syncMotion();
  double diameter_;
  std::optional<double> value_;
  QVariantAnimation* spin_;
  struct Style {
    QRgb arc;
    std::optional<QRgb> track;
    double stroke;
  };
  std::optional<Style> style_;
};

// Corner radii of a rounded rectangle, clockwise from the top left.
struct CornerRadii {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  CornerRadii() = default;
  explicit CornerRadii(double all)
      : topLeft(all), topRight(all), bottomRight(all), bottomLeft(all) {}
  CornerRadii(double tl, double tr, double br, double bl)
      : topLeft(tl), topRight(tr), bottomRight(br), bottomLeft(bl) {}
  // The outline of a rectangle with these corners.
  QPainterPath path(const QRectF& rect) const;
  friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

// A loading placeholder: a block in the skeleton base colour that a highlight band crosses
// from left to right every 1.6 s; plain with reduced motion. Without a width or a height it
// takes the space it is given in that direction.
class SkeletonBlock : public QWidget {
  Q_OBJECT
 public:
  SkeletonBlock(std::optional<double> width, std::optional<double> height,
                CornerRadii radii = CornerRadii(8), QWidget* parent = nullptr);
  SkeletonBlock(QSize size, double radius = 8, QWidget* parent = nullptr);

  bool animating() const;
  const CornerRadii& radii() const { return radii_; }
  // One frame of the sweep at t in [0, 1], over the widget's rectangle.
  void paintFrame(QPainter& painter, double t) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void syncMotion();
  std::optional<double> width_, height_;
  CornerRadii radii_;
  QVariantAnimation* sweep_;
};

}  // namespace lumora
