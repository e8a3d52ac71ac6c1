/*
 * Turns raw configuration strings into a BackendConfig, or throws. parseBackendConfig checks the
 * backend URL first and the key second, and both failures carry the same code, so a caller can't
 * tell which value was refused. Accepted URLs are reduced by originOf, and keys pass if they match
 * either of two forms.
 */
#include "app/core/backend_config.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "app/core/auth_error.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

constexpr QLatin1StringView kPublishablePrefix("sb_publishable_");

[[noreturn]] void failConfiguration() {
  throw AuthError(QStringLiteral("configuration"), false);
}

// Copies just scheme, host and port, so any path, query, fragment or user info is dropped. An
// unset port is -1 and stays absent from the result.
QString originOf(const QUrl& url) {
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  origin.setPort(url.port());
  return origin.toString(QUrl::FullyEncoded);
}

bool isKeyChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '-';
}

bool isBase64UrlChar(QChar c) {
  return isKeyChar(c);
}

// Only the middle part is decoded and read as JSON; the first and last need only be non-empty.
bool isLegacyAnonToken(const QString& key) {
  const QStringList parts = key.split(QLatin1Char('.'));
  if (parts.size() != 3) {
    return false;
  }
  for (const QString& p : parts) {
    if (p.isEmpty()) {
      return false;
    }
  }
  QString middle = parts[1];
  for (QChar c : middle) {
    if (!isBase64UrlChar(c)) {
      return false;
    }
  }
  // Base64 writes 3 bytes as 4 characters, so a remainder of 1 can't stand for whole bytes. A
  // remainder of 2 gets two '=' below and 3 gets one: 22 characters are padded to 24.
  if (middle.size() % 4 == 1) {
    return false;
  }
  while (middle.size() % 4 != 0) {
    middle += QLatin1Char('=');
  }
  const auto decoded = QByteArray::fromBase64Encoding(
      middle.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    return false;
  }
  // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
  // next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(*decoded);
  if (utf8.hasError()) {
    return false;
  }
  // The false argument turns parse exceptions off; malformed text yields a discarded value, tested
  // next.
  const nlohmann::json json = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return false;
  }
  const auto role = json.find("role");
  return role != json.end() && role->is_string() && role->get<std::string>() == "anon";
}

}  // namespace

bool isValidPublishableKey(const QString& key) {
  if (key.startsWith(kPublishablePrefix)) {
    const QStringView rest = QStringView(key).mid(kPublishablePrefix.size());
    // The minimum of 16 counts the characters after the prefix. A prefixed key that fails here is
    // still tried as a legacy token.
    bool allValid = rest.size() >= 16;
    for (QChar c : rest) {
      allValid = allValid && isKeyChar(c);
    }
    if (allValid) {
      return true;
    }
  }
  return isLegacyAnonToken(key);
}

QString normalizeServiceUrl(const QString& value, const QString& fallback) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) {
    return fallback;
  }
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) {
    return fallback;
  }
  const QString host = url.host();
  // QUrl::host() returns an IPv6 address without its brackets, so the plain "::1" matches.
  const bool hostOk = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
                      host == QLatin1String("::1") || host.contains(QLatin1Char('.'));
  // Loopback hosts need https as well; plain http to localhost yields the fallback.
  if (url.scheme() == QLatin1String("https") && hostOk) {
    return originOf(url);
  }
  return fallback;
}

BackendConfig parseBackendConfig(const QString& backendUrl, const QString& publishableKey,
                                 const QString& essayGraderUrl) {
  const QUrl url(backendUrl.trimmed(), QUrl::StrictMode);
  // Refuses extra URL parts instead of stripping them as normalizeServiceUrl does. A port is
  // allowed, and a lone "/" counts as no path. The dot rule turns away "localhost".
  if (!url.isValid() || url.scheme() != QLatin1String("https") ||
      !url.host().contains(QLatin1Char('.')) || !url.userInfo().isEmpty() || url.hasQuery() ||
      url.hasFragment() || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
    failConfiguration();
  }
  const QString key = publishableKey.trimmed();
  if (!isValidPublishableKey(key)) {
    failConfiguration();
  }
  return BackendConfig{
      .backendOrigin = originOf(url),
      .publishableKey = key,
      .essayGraderBaseUrl = normalizeServiceUrl(essayGraderUrl, essayGraderUrl),
  };
}

BackendConfig loadBackendConfig() {
  return parseBackendConfig(QString::fromUtf8(build::kBackendUrl),
                            QString::fromUtf8(build::kPublishableKey),
                            QString::fromUtf8(build::kEssayGraderUrl));
}

}  // namespace lumora
