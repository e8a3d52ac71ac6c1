#pragma once

// The product's and the maker's marks as views: the square mark, the lockup with the word
// mark and the maker credit, and the animated loading splash.

#include <QWidget>

#include <functional>
#include <optional>

#include "app/core/value.h"
#include "app/ui/app_theme.h"
#include "app/ui/illustrations/brand_mark_painters.h"

class QVariantAnimation;

namespace lumora {

class AnimatedValue;

// A square of its size that paints the mark of a kind in the colours of a surface.
class BrandMark : public QWidget {
  Q_OBJECT
 public:
  BrandMark(TaviskoBrandKind kind, TaviskoSurfaceMode surface, double size,
            QWidget* parent = nullptr);

  void setTilt(double tilt);
  BrandMarkPainter painter() const { return painter_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void setPainter(const BrandMarkPainter& next);
  double size_;
  BrandMarkPainter painter_;
};

LUMORA_ENUM(LumoraLockupLayout, horizontal)

// The lockup's measures for a height H (a = 0.75 H): rounded to whole numbers halves away from
// zero where marked, then raised to their minimums.
struct BrandLockupMetrics {
  double markSide;
  double gap;          // round(0.3 a - 0.125 H), at least 4
  double wordSize;     // 0.63 a
  double bySize;       // 0.215 a, at least 9
  double makerSize;    // 0.27 a, at least 10.5
  double creditInset;  // 0.025 of the word size, at least 0.5
  double creditGap;    // 0.095 a, at least 2
  double textShift;    // 0.45 x 0.115 a, downwards

  static BrandLockupMetrics of(double height);
  // "mark <m> gap <g> word <w> by <b> maker <k> inset <i> credit-gap <c> shift <s>"
  QString describe() const;
};

// "by tavisko": "by " in Plus Jakarta Sans at 62 % of the colour, the maker word in Bricolage
// Grotesque; one line, the maker word shortened with an ellipsis when space runs out.
struct MakerCredit {
  double bySize;
  double makerSize;
  QRgb color;

  double naturalWidth() const;
  double lineHeight() const;
  void paint(QPainter& painter, QPointF topLeft, double maxWidth) const;
};

// The product mark beside the word "lumora" and the maker credit, always left to right.
// Accessibility sees one element, "Lumora by Tavisko". Hovering tilts the mark (220 ms in,
// 340 ms back through an overshooting curve); with the entrance flag the lockup rises and
// fades in once when first shown. Under reduced motion it stands complete and untilted.
class BrandLockup : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHoverInMs = 220;
  static constexpr int kHoverOutMs = 340;
  static constexpr int kEntranceMs = 560;

  BrandLockup(double height, bool entrance,
              LumoraLockupLayout layout = LumoraLockupLayout::horizontal,
              QWidget* parent = nullptr);

  double lockupHeight() const { return height_; }
  const BrandLockupMetrics& metrics() const { return metrics_; }
  BrandMarkColors colors() const;
  // The mark's tilt: the hover value through the overshooting curve (0 under reduced motion).
  double tilt() const;
  double hoverValue() const;
  AnimatedValue* hoverAnimation() const { return hover_; }
  // The entrance's linear value, 1 when complete.
  double entranceValue() const;
  bool entranceStarted() const { return entranceStarted_; }
  // Opacity of the whole lockup (the sidebar fades it with its expansion).
  void setOpacity(double opacity);
  // Scales the lockup down to the width it is given instead of shortening its texts.
  void setScaleDown(bool scaleDown);
  // Makes the lockup a tap target.
  void setTapAction(std::function<void()> action);

  // Width of the content at its natural size.
  double naturalWidth() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void startEntrance();
  double height_;
  bool entrance_;
  BrandLockupMetrics metrics_;
  AnimatedValue* hover_;
  AnimatedValue* entry_;
  bool entranceStarted_ = false;
  double opacity_ = 1;
  bool scaleDown_ = false;
  std::function<void()> tap_;
};

// The lockup without an entrance, for headers and the sidebar.
class CompactBrandLockup : public BrandLockup {
  Q_OBJECT
 public:
  explicit CompactBrandLockup(double height, QWidget* parent = nullptr);
};

// The animated product mark, labelled "Lumora loading": a 2.2-second loop; under reduced
// motion stopped at 0.78 in its rest pose. Without a dark flag the theme decides.
class LoadingSplash : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 2200;

  explicit LoadingSplash(double size, std::optional<bool> dark = std::nullopt,
                         QWidget* parent = nullptr);

  LoadingMarkPainter painter() const;
  double value() const;
  bool running() const;
  void setSplashSize(double size);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void syncMotion();
  double size_;
  std::optional<bool> dark_;
  QVariantAnimation* loop_;
};

}  // namespace lumora
