#pragma once

#include "app/ui/motion.h"

namespace lumora {

// Sets the reduced-motion request for one scope of a test.
struct ReducedMotion {
  explicit ReducedMotion(bool on) : was(MotionWatch::reduced()) { MotionWatch::setReduced(on); }
  ~ReducedMotion() { MotionWatch::setReduced(was); }
  ReducedMotion(const ReducedMotion&) = delete;
  ReducedMotion& operator=(const ReducedMotion&) = delete;
  bool was;
};

}  // namespace lumora
