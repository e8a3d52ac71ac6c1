#pragma once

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
};

// A loading placeholder: a rounded block in the skeleton base colour with a highlight that
// sweeps across it every 1.6 s; plain with reduced motion.
class SkeletonBlock : public QWidget {
  Q_OBJECT
 public:
  SkeletonBlock(QSize size, double radius = 8, QWidget* parent = nullptr);
  bool animating() const;
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void syncMotion();
  QSize size_;
  double radius_;
  QVariantAnimation* sweep_;
};

}  // namespace lumora
