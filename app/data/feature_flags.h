#pragma once

// The student's feature availability: a list of switches from the backend with the time it
// was fetched; fresh for one hour.

#include <QString>

#include <cstdint>
#include <vector>

#include "app/core/value.h"
#include "app/data/student_profile.h"

namespace lumora {

struct FeatureFlag {
  QString key;
  QString name;
  std::int64_t sort_order = 0;
  bool enabled = false;
  LUMORA_VALUE(FeatureFlag, key, name, sort_order, enabled)
};

struct FeatureFlags {
  std::vector<FeatureFlag> features;  // in the order received
  std::int64_t fetched_at = 0;        // microseconds since the epoch
  LUMORA_VALUE(FeatureFlags, features, fetched_at)

  // The flag of `key`, when the list has one (the first of duplicates).
  const FeatureFlag* find(const QString& key) const;
};

inline constexpr std::int64_t kFeatureCacheFreshMicros = 3'600'000'000;

// No features, fetched at the epoch; never fresh.
const FeatureFlags& emptyFeatureFlags();

// Throws JsonTypeError when "enabled" decides and is neither a bool nor null.
FeatureFlag featureFlagFromJson(const ProfileJson& map);
ProfileJson featureFlagToJson(const FeatureFlag& flag);
FeatureFlags featureFlagsFromJson(const ProfileJson& map);
ProfileJson featureFlagsToJson(const FeatureFlags& flags);

bool isFeatureCacheFresh(const FeatureFlags& flags, std::int64_t nowMicros);

}  // namespace lumora
