#pragma once

// Whether the signed-in student may see reading passages (grade 12 of the school STEM
// track); recomputed whenever the student profile changes. False while the profile loads,
// when it failed without an earlier value, or when there is none.

#include <memory>

#include "app/core/provider_scope.h"
#include "app/data/student_profile.h"
#include "app/data/student_profile_loader.h"

namespace lumora {

inline const Provider<const bool> urtEligibilityProvider(
    "urtEligibilityProvider", [](ProviderRef& ref) {
      const auto profile = ref.watch(studentProfileProvider);
      const bool eligible = profile.value && *profile.value && isUrtEligible(**profile.value);
      return std::make_shared<const bool>(eligible);
    });

// The current value, creating the entry when needed.
inline bool readUrtEligibility(ProviderScope& scope) {
  return *scope.read(urtEligibilityProvider);
}

}  // namespace lumora
