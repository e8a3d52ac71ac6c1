/*
 * Fetches the authorize address with an extra trusted certificate authority and stores the address
 * the server redirects to, so that a test can pass it to the callback handling itself.
 */
#pragma once

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/auth/url_launcher.h"

namespace lumora::testing {

// Plays the browser: opens the authorize address and keeps the redirect's target.
class RedirectCatcher : public UrlLauncher {
 public:
  explicit RedirectCatcher(QString caFile) {
    ssl_ = QSslConfiguration::defaultConfiguration();
    auto certificates = ssl_.caCertificates();
    certificates += QSslCertificate::fromPath(caFile, QSsl::Pem);
    ssl_.setCaCertificates(certificates);
  }
  QCoro::Task<bool> openExternal(QUrl url) override {
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl_);
    // Following the redirect would make the network stack load the app's own callback address. The
    // manual policy stops at the first answer, whose Location header is the value wanted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    auto finished = qCoro(reply).waitForFinished();
    co_await finished;
    location = reply->header(QNetworkRequest::LocationHeader).toUrl().toString();
    reply->deleteLater();
    co_return true;
  }
  QString location;

 private:
  QNetworkAccessManager network_;
  QSslConfiguration ssl_;
};

}  // namespace lumora::testing
