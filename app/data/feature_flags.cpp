/*
 * Turns the backend's feature list into values and back to JSON, and judges whether a fetched list
 * is still fresh. Reading goes from the outer object to its elements through one lookup that
 * answers JSON null for an absent key, so the parsing code only tests values. Times are
 * microseconds in memory and milliseconds in JSON, so writing and reading back drops the part
 * below a millisecond.
 */
#include "app/data/feature_flags.h"

#include <limits>

namespace lumora {
namespace {

// The result refers either into map or to a shared static null, so it must not outlive map.
// Callers need no separate test for a missing key or a non-object.
const ProfileJson& member(const ProfileJson& map, const char* key) {
  static const ProfileJson kNull;
  if (!map.is_object()) {
    return kNull;
  }
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

QString textForm(const ProfileJson& value) {
  if (value.is_null()) {
    return QString();
  }
  if (value.is_string()) {
    return QString::fromStdString(value.get_ref<const std::string&>());
  }
  return QString::fromStdString(value.dump());
}

// C++ division truncates toward zero, so the quotient is lowered by one when the signs differ and
// a remainder is left: -1500 / 1000 gives -1, and this returns -2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

}  // namespace

const FeatureFlag* FeatureFlags::find(const QString& key) const {
  for (const FeatureFlag& flag : features) {
    if (flag.key == key) {
      return &flag;
    }
  }
  return nullptr;
}

const FeatureFlags& emptyFeatureFlags() {
  static const FeatureFlags kEmpty{};
  return kEmpty;
}

FeatureFlag featureFlagFromJson(const ProfileJson& map) {
  FeatureFlag flag;
  flag.key = textForm(member(map, "key"));
  flag.name = textForm(member(map, "name"));
  flag.sort_order = parseIntOrZero(member(map, "sort_order"));
  // A bool here decides alone and "enabled" is not even looked at. A value of another type is
  // passed over without an error, and with neither key set the flag stays off.
  const ProfileJson& effective = member(map, "effective_enabled");
  if (effective.is_boolean()) {
    flag.enabled = effective.get<bool>();
  } else {
    const ProfileJson& enabled = member(map, "enabled");
    if (enabled.is_boolean()) {
      flag.enabled = enabled.get<bool>();
    } else if (!enabled.is_null()) {
      throw JsonTypeError(QStringLiteral("\"enabled\" must be a bool or null, not %1")
                              .arg(QString::fromLatin1(enabled.type_name())));
    }
  }
  return flag;
}

// Only the decided state is written, under "enabled", so reading the result back gives the same
// flag without "effective_enabled".
ProfileJson featureFlagToJson(const FeatureFlag& flag) {
  ProfileJson out = ProfileJson::object();
  out["key"] = flag.key.toStdString();
  out["name"] = flag.name.toStdString();
  out["sort_order"] = flag.sort_order;
  out["enabled"] = flag.enabled;
  return out;
}

FeatureFlags featureFlagsFromJson(const ProfileJson& map) {
  FeatureFlags flags;
  const ProfileJson& features = member(map, "features");
  if (features.is_array()) {
    for (const ProfileJson& element : features) {
      if (element.is_object()) {
        flags.features.push_back(featureFlagFromJson(element));
      }
    }
  }
  const std::int64_t millis = parseIntOrZero(member(map, "fetched_at"));
  // Saturate instead of overflowing on absurd values.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  flags.fetched_at = millis > kLimit    ? kLimit * 1000
                     : millis < -kLimit ? -kLimit * 1000
                                        : millis * 1000;
  return flags;
}

ProfileJson featureFlagsToJson(const FeatureFlags& flags) {
  ProfileJson out = ProfileJson::object();
  out["fetched_at"] = floorDiv(flags.fetched_at, 1000);
  ProfileJson list = ProfileJson::array();
  for (const FeatureFlag& flag : flags.features) {
    list.push_back(featureFlagToJson(flag));
  }
  out["features"] = std::move(list);
  return out;
}

// A list equal to the empty one is never fresh, whatever nowMicros is; the address test just
// spares the comparison. The limit is strict: a list fetched exactly one hour ago is stale.
bool isFeatureCacheFresh(const FeatureFlags& flags, std::int64_t nowMicros) {
  if (&flags == &emptyFeatureFlags() || flags == emptyFeatureFlags()) {
    return false;
  }
  // fetched_at in the future counts as fresh.
  return flags.fetched_at > nowMicros - kFeatureCacheFreshMicros;
}

}  // namespace lumora
