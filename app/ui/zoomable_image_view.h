#pragma once

// A network picture on black that the student zooms (wheel, pinch, double click) and pans
// (drag). It starts fitted inside the view; the scale runs from that fitted scale up to a
// factor times the scale at which the picture covers the view. A new address starts fitted.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace lumora {

class ZoomableImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ZoomableImageView(double maxCoverFactor, QWidget* parent = nullptr);

  void setUrl(const QString& url);
  const QString& url() const { return url_; }
  // For a picture already at hand (and tests).
  void setImage(const QImage& image);
  bool loaded() const { return !image_.isNull(); }
  bool failed() const { return failed_; }

  double fitScale() const;
  double maxScale() const;
  double scale() const { return fitScale() * zoom_; }
  QPointF offset() const { return offset_; }
  // Multiplies the scale about a point of the view, within the bounds.
  void zoomBy(double factor, QPointF anchor);
  void resetZoom();

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool event(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void clampOffset();
  QRectF imageRect() const;
  double maxCoverFactor_;
  QString url_;
  QImage image_;
  bool failed_ = false;
  std::uint64_t generation_ = 0;
  double zoom_ = 1;  // relative to the fitted scale
  QPointF offset_;   // of the picture's centre from the view's centre
  QPointF dragFrom_;
  bool dragging_ = false;
};

}  // namespace lumora
