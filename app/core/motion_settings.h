#pragma once

namespace lumora {

// Whether the platform asks for reduced motion. Under reduced motion every transition
// completes at once and animated views show their still pose.
class MotionSettings {
 public:
  static bool reducedMotion();
  static void setReducedMotion(bool reduced);
};

}  // namespace lumora
