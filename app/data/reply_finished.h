#pragma once

#include <QNetworkReply>

#include <coroutine>

namespace lumora {

// Awaits the end of a network reply: `co_await ReplyFinished{reply};`.
struct ReplyFinished {
  QNetworkReply* reply;
  bool await_ready() const noexcept { return reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [handle] { handle.resume(); },
        Qt::SingleShotConnection);
  }
  void await_resume() const noexcept {}
};

// Aborts `reply` as soon as its body, announced or received, is larger than `maxBytes`;
// replyTooLarge() tells so afterwards.
inline void limitReplySize(QNetworkReply* reply, qint64 maxBytes) {
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, maxBytes](qint64 received, qint64 total) {
                     if ((received > maxBytes || total > maxBytes) &&
                         !reply->property("lumoraTooLarge").toBool()) {
                       reply->setProperty("lumoraTooLarge", true);
                       reply->abort();
                     }
                   });
}

inline bool replyTooLarge(const QNetworkReply* reply) {
  return reply->property("lumoraTooLarge").toBool();
}

}  // namespace lumora
