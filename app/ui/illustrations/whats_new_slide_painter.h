#pragma once

// The illustrations of the What's New slides: a drifting glow with particles behind one of
// three small scenes, the previous scene fading out while the new one rises into place.

#include <optional>

#include "app/core/value.h"
#include "app/ui/illustrations/illustration_painter.h"

namespace lumora {

LUMORA_ENUM(WhatsNewSlideKind, essayInput, rubricGrading, modelAnswer)

class WhatsNewSlidePainter : public IllustrationPainter {
 public:
  // Design space of a scene, scaled uniformly to the area.
  static constexpr double kSceneWidth = 220;
  static constexpr double kSceneHeight = 185;
  // Cross-fade and entrance lengths; the phase under reduced motion.
  static constexpr int kTransitionMs = 240;
  static constexpr int kEntranceMs = 480;
  static constexpr double kStillPhase = 1.2;

  WhatsNewSlideKind kind = WhatsNewSlideKind::essayInput;
  std::optional<WhatsNewSlideKind> previous;
  double transition = 1;  // cross-fade progress, 0 .. 1
  double phase = 0;       // ambient clock in seconds
  double entrance = 1;    // the current scene's entrance, 0 .. 1

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;

  // ease(x) = 1 - (1 - clamp(x, 0, 1))^3.
  static double ease(double x);
  // The previous scene's opacity in this frame; 0 when it is not drawn.
  double previousOpacity() const;

  // The parts of a frame, for measuring them apart.
  static void paintBackdrop(QPainter& painter, QSizeF size, WhatsNewSlideKind kind, double phase);
  static void paintScene(QPainter& painter, QSizeF size, WhatsNewSlideKind kind, double phase,
                         double progress, double opacity);
};

}  // namespace lumora
