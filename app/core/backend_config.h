#pragma once

#include <QString>

#include <optional>

namespace lumora {

// The validated backend configuration, built once per run.
struct BackendConfig {
  QString backendOrigin;
  QString publishableKey;
  QString essayGraderBaseUrl;

  friend bool operator==(const BackendConfig&, const BackendConfig&) = default;
};

// Validates the three raw values; throws AuthError "configuration" (not retryable).
BackendConfig parseBackendConfig(const QString& backendUrl, const QString& publishableKey,
                                 const QString& essayGraderUrl);

// parseBackendConfig over the values built into this program.
BackendConfig loadBackendConfig();

// The vendor's publishable-key form, or a legacy three-part token whose payload role is "anon".
bool isValidPublishableKey(const QString& key);

// The https origin of `value` (dotted or loopback host), else `fallback` unchanged.
QString normalizeServiceUrl(const QString& value, const QString& fallback);

}  // namespace lumora
