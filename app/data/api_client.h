#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/core/clock.h"
#include "app/data/backend_client.h"
#include "app/data/backend_exceptions.h"

namespace lumora {

// The error a call's wait ends with when its time limit passes.
class RpcTimeoutError : public std::exception {
 public:
  explicit RpcTimeoutError(int seconds);
  QString toString() const { return text_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString text_;
  std::string what_;
};

// The one path of every remote procedure call: a 15-second limit and the mapping of every
// failure to BackendNetworkException, BackendAuthException or TolmiRpcException.
class ApiClient {
 public:
  static constexpr int kTimeLimitSeconds = 15;
  using NotConfiguredHandler = std::function<QCoro::Task<BackendJson>(QString, BackendJson)>;
  // Runs one procedure: name and parameter map in, decoded result out.
  using RpcRunner = std::function<QCoro::Task<BackendJson>(QString, BackendJson)>;

  ApiClient(std::shared_ptr<BackendClient> client, std::shared_ptr<Clock> clock);
  // A wrapper over another way of running procedures (a seam for tests).
  ApiClient(RpcRunner runner, std::shared_ptr<Clock> clock);

  // The wrapper used when no backend client exists: every call fails with
  // BackendAuthException "configuration".
  static std::shared_ptr<ApiClient> notConfigured();
  // A wrapper over `client`, or the not-configured one when it is null.
  static std::shared_ptr<ApiClient> create(std::shared_ptr<BackendClient> client,
                                           std::shared_ptr<Clock> clock);

  bool isConfigured() const { return !notConfigured_; }

  // The procedure's decoded JSON result. `params` must be a JSON object; none sends {}.
  QCoro::Task<BackendJson> callRpcJson(QString name,
                                       std::optional<BackendJson> params = std::nullopt) const;

  // The result taken as T; a result of another shape is a BackendNetworkException.
  template <class T = BackendJson>
  QCoro::Task<T> callRpc(QString name, std::optional<BackendJson> params = std::nullopt) const {
    auto calling = callRpcJson(name, std::move(params));
    BackendJson result = co_await calling;
    if constexpr (std::is_same_v<T, BackendJson>) {
      co_return result;
    } else {
      std::optional<T> value;
      try {
        value.emplace(result.template get<T>());
      } catch (const std::exception& error) {
        throw networkError(name, QString::fromUtf8(error.what()));
      }
      co_return std::move(*value);
    }
  }

  // The exception of a failure that is none of the backend's own kinds.
  static BackendNetworkException networkError(const QString& name, const QString& cause);

 private:
  ApiClient() = default;
  QCoro::Task<BackendJson> callWithLimit(QString name, BackendJson params) const;
  [[noreturn]] static void rethrowMapped(const QString& name, std::exception_ptr error);

  std::shared_ptr<BackendClient> client_;
  RpcRunner runner_;
  std::shared_ptr<Clock> clock_;
  NotConfiguredHandler notConfigured_;
};

}  // namespace lumora
