/*
 * Two yes-or-no checks on an address text, one for opening it outside the app and one for sending
 * a secret to it. Both trim the text, parse it strictly and answer false unless the scheme is one
 * they name.
 */
#include "app/core/safe_url.h"

#include <QHostAddress>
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

bool mayCarrySecret(const QString& url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) {
    return false;
  }
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) {
    return true;
  }
  if (scheme != QLatin1String("http")) {
    return false;
  }
  const QString host = parsed.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace lumora
