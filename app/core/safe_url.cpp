#include "app/core/safe_url.h"

#include <QUrl>

namespace lumora {

bool isSafeExternalUrl(const QString& url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid()) {
    return false;
  }
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !parsed.host().isEmpty();
  }
  if (scheme == QLatin1String("mailto")) {
    return !parsed.path().isEmpty();
  }
  return false;
}

}  // namespace lumora
