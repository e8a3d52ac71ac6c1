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

}  // namespace lumora
