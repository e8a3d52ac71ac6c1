#pragma once

// The study companion's sound cues. The companion plays them through this seam; the shell fills
// it with the app's sound-cue player, and it gives none until then.

#include <memory>

#include "app/core/provider_scope.h"

namespace lumora {

enum class CompanionCue { greet, think, aha, encourage, alert, talk };

class CompanionCues {
 public:
  virtual ~CompanionCues() = default;
  virtual void playCompanionCue(CompanionCue cue) = 0;
};

inline const Provider<CompanionCues> companionCuesProvider(
    "companionCuesProvider", [](ProviderRef&) { return std::shared_ptr<CompanionCues>(); });

}  // namespace lumora
