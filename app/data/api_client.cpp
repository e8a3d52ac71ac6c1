/*
 * Runs a named procedure against a time limit and turns its failures into the application's
 * exceptions. callRpcJson starts callWithLimit, which arms a timer, starts the runner's task and
 * suspends on a Race that both sides share; the first to finish stores its outcome and resumes the
 * waiter. A failure then goes through rethrowMapped. A client made by notConfigured skips all this
 * and fails through its own handler.
 */
#include "app/data/api_client.h"

#include <coroutine>

namespace lumora {
namespace {

// The outcome of a call raced against its time limit. Whichever ends first settles it; the
// other one's result is dropped.
struct Race {
  bool settled = false;
  std::optional<BackendJson> value;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
  std::unique_ptr<ClockTimer> timer;

  // The flag is set before the resume because the waiter runs inside this call. Taking the handle
  // out first means it cannot be resumed twice; with no waiter yet, the flag alone makes
  // await_ready skip the suspension.
  void settle() {
    settled = true;
    if (auto handle = std::exchange(waiter, {})) {
      handle.resume();
    }
  }
};

struct RaceAwaiter {
  std::shared_ptr<Race> race;
  bool await_ready() const noexcept { return race->settled; }
  void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
  void await_resume() const noexcept {}
};

QCoro::Task<void> runCall(std::shared_ptr<Race> race, QCoro::Task<BackendJson> call) {
  std::optional<BackendJson> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await call);
  } catch (...) {
    error = std::current_exception();
  }
  if (race->settled) {
    co_return;  // the wait already ended; the late answer is dropped
  }
  race->timer.reset();
  race->value = std::move(value);
  race->error = error;
  race->settle();
}

}  // namespace

RpcTimeoutError::RpcTimeoutError(int seconds)
    : text_(QStringLiteral("TimeoutException after %1s: the call did not complete").arg(seconds)),
      what_(text_.toStdString()) {}

ApiClient::ApiClient(std::shared_ptr<BackendClient> client, std::shared_ptr<Clock> clock)
    : client_(std::move(client)), clock_(std::move(clock)) {
  // The runner only borrows the client; client_ keeps it alive as long as this object.
  BackendClient* raw = client_.get();
  runner_ = [raw](QString name, BackendJson params) { return raw->rpc(name, std::move(params)); };
  if (!clock_) {
    clock_ = std::make_shared<SystemClock>();
  }
}

ApiClient::ApiClient(RpcRunner runner, std::shared_ptr<Clock> clock)
    : runner_(std::move(runner)), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = std::make_shared<SystemClock>();
  }
}

std::shared_ptr<ApiClient> ApiClient::notConfigured() {
  std::shared_ptr<ApiClient> api(new ApiClient());
  api->notConfigured_ = [](QString, BackendJson) -> QCoro::Task<BackendJson> {
    throw BackendAuthException(QStringLiteral("configuration"));
    // This unreachable statement makes the lambda a coroutine, so the exception arrives when the
    // task is awaited and not when the handler is called.
    co_return BackendJson();
  };
  return api;
}

std::shared_ptr<ApiClient> ApiClient::create(std::shared_ptr<BackendClient> client,
                                             std::shared_ptr<Clock> clock) {
  if (!client) {
    return notConfigured();
  }
  return std::make_shared<ApiClient>(std::move(client), std::move(clock));
}

BackendNetworkException ApiClient::networkError(const QString& name, const QString& cause) {
  return BackendNetworkException(
      QStringLiteral("Network error during RPC \"") + name + QStringLiteral("\""), cause);
}

// The order of the handlers matters: RpcTimeoutError is itself a std::exception and would
// otherwise be reported as a plain network error. An AppException passes through unchanged, so
// nothing is wrapped twice.
void ApiClient::rethrowMapped(const QString& name, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const RpcTimeoutError& e) {
    throw BackendNetworkException(
        QStringLiteral("RPC \"") + name +
            QStringLiteral("\" timed out after %1s").arg(kTimeLimitSeconds),
        e.toString());
  } catch (const BackendAuthError& e) {
    throw BackendAuthException(e.message(), e.toString());
  } catch (const PostgrestError& e) {
    const QString code = e.code().value_or(QString());
    // A rejected sign-in becomes an auth failure, whether the code is an HTTP status or
    // PostgREST's own for a bad token.
    if (code == QStringLiteral("401") || code == QStringLiteral("403") ||
        code == QStringLiteral("PGRST301")) {
      throw BackendAuthException(e.message(), e.toString());
    }
    std::optional<QString> details;
    if (!e.details().is_null()) {
      // Text is taken as it is, because dump would put quotes around it. The replace handler keeps
      // invalid UTF-8 from throwing here and hiding the real error.
      details = e.details().is_string()
                    ? QString::fromStdString(e.details().get<std::string>())
                    : QString::fromStdString(
                          e.details().dump(-1, ' ', false, BackendJson::error_handler_t::replace));
    }
    throw TolmiRpcException(e.message(), e.toString(), e.code(), details, e.hint(), e.status());
  } catch (const AppException&) {
    throw;
  } catch (const BackendClientError& e) {
    throw networkError(name, e.toString());
  } catch (const std::exception& e) {
    throw networkError(name, QString::fromUtf8(e.what()));
  } catch (...) {
    throw networkError(name, QStringLiteral("unknown error"));
  }
}

QCoro::Task<BackendJson> ApiClient::callWithLimit(QString name, BackendJson params) const {
  auto race = std::make_shared<Race>();
  Race* raw = race.get();
  // Armed before the call starts, since the call may finish at once and runCall then has a timer
  // to drop. The callback holds a raw pointer because the race owns the timer, and a shared one
  // could keep the race alive through itself.
  race->timer = clock_->schedule(kTimeLimitSeconds * 1000, false, [raw] {
    if (!raw->settled) {
      raw->error = std::make_exception_ptr(RpcTimeoutError(kTimeLimitSeconds));
      raw->settle();
    }
  });
  auto call = runner_(name, std::move(params));
  auto running = runCall(race, std::move(call));
  RaceAwaiter waiting{race};
  co_await waiting;
  // Without an error the value is set, because runCall stores one or the other, so the dereference
  // below has something to move.
  if (race->error) {
    std::rethrow_exception(race->error);
  }
  co_return std::move(*race->value);
}

QCoro::Task<BackendJson> ApiClient::callRpcJson(QString name,
                                                std::optional<BackendJson> params) const {
  BackendJson map = params ? std::move(*params) : BackendJson::object();
  if (notConfigured_) {
    auto failing = notConfigured_(name, std::move(map));
    co_return co_await failing;
  }
  std::exception_ptr failure;
  try {
    auto calling = callWithLimit(name, std::move(map));
    BackendJson result = co_await calling;
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  rethrowMapped(name, failure);
}

}  // namespace lumora
