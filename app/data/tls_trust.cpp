/*
 * Builds a TLS configuration from a copy of Qt's default one, adding the certificates of an
 * optional PEM file.
 */
#include "app/data/tls_trust.h"

#include <QSslCertificate>

#include "app/core/log.h"

namespace lumora {

QSslConfiguration trustedSslConfiguration(const QString& extraCaFile, const QString& logTag) {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  if (!extraCaFile.isEmpty()) {
    const auto extra = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
    if (extra.isEmpty()) {
      // A missing file also gives an empty list; the default configuration is still returned.
      logLine(QStringLiteral("[") + logTag +
              QStringLiteral("] no certificate in the extra CA file ") + extraCaFile);
    } else {
      ssl.addCaCertificates(extra);
    }
  }
  return ssl;
}

}  // namespace lumora
