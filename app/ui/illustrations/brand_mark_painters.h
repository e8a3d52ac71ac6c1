#pragma once

// The maker's and the product's marks and the animated loading mark.

#include "app/core/value.h"
#include "app/ui/illustrations/illustration_painter.h"

namespace lumora {

LUMORA_ENUM(TaviskoBrandKind, tavisko, lumora)
LUMORA_ENUM(TaviskoSurfaceMode, brand, dark, light, mono)

// The colours of a mark and its lockup: c1 the product's frame or the maker's letter, c2 and
// c3 the two accent pieces, c4 the maker credit, c5 the word mark.
struct BrandMarkColors {
  QRgb c1, c2, c3, c4, c5;

  static BrandMarkColors of(TaviskoBrandKind kind, TaviskoSurfaceMode surface);
  friend bool operator==(const BrandMarkColors&, const BrandMarkColors&) = default;
};

// The static mark on a 64-unit grid, scaled uniformly from the top-left corner (a non-square
// area draws in its top-left square). A positive tilt turns the product's corner piece about
// its corner and moves it up and to the left.
class BrandMarkPainter : public IllustrationPainter {
 public:
  TaviskoBrandKind kind = TaviskoBrandKind::lumora;
  BrandMarkColors colors = BrandMarkColors::of(TaviskoBrandKind::lumora, TaviskoSurfaceMode::light);
  double tilt = 0;

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;
};

// One frame of the loading story on a 120-unit grid, scaled uniformly from the top-left
// corner: three answer bubbles bob, a check mark writes itself, a sparkle pops and the corner
// piece flies out and back. `value` is the position in the 2.2-second cycle, in [0, 1); under
// reduced motion the rest pose is drawn.
class LoadingMarkPainter : public IllustrationPainter {
 public:
  static constexpr double kRestValue = 0.78;

  double value = 0;
  bool dark = false;
  bool reducedMotion = false;

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;

  // The pose at a value, in the grid's units and degrees.
  struct Bubble {
    double rotation = 0, yOffset = 0, scale = 1;
  };
  struct Pose {
    Bubble a, b, c;
    double checkFraction = 1, checkOpacity = 1;
    double sparkleScale = 1, sparkleOpacity = 0;
    double cornerDx = 0, cornerDy = 0, cornerAngle = 0;
  };
  Pose pose() const;
};

}  // namespace lumora
