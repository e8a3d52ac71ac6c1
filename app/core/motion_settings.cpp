#include "app/core/motion_settings.h"

#include <QtGlobal>

#include <atomic>

namespace lumora {
namespace {

std::atomic<bool>& flag() {
  // The environment stands in for the platform's accessibility setting.
  static std::atomic<bool> reduced{qEnvironmentVariableIntValue("LUMORA_REDUCED_MOTION") != 0};
  return reduced;
}

}  // namespace

bool MotionSettings::reducedMotion() {
  return flag().load();
}
void MotionSettings::setReducedMotion(bool reduced) {
  flag().store(reduced);
}

}  // namespace lumora
