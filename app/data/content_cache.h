#pragma once

// Pieces shared by the two holders of the offline-first content cache (the study variant in
// study_content_cache.h, the essay variant in essay_content_cache.h): the cache key, the state
// error, and the type-erased form of a holder's fetch and JSON conversions.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumora {

class ConnectivityMonitor;
class ContentCipher;

using ContentJson = nlohmann::ordered_json;

// A read that the holder's closing or invalidation overtook.
class CacheStateError : public std::exception {
 public:
  explicit CacheStateError(QString message)
      : message_(std::move(message)), what_(toString().toStdString()) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("Bad state: ") + message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// Rethrows a failed fetch: as OfflineCacheMissException with `offlineMessage` when it failed
// for want of the network (a network failure, or any failure while `monitor` reports offline),
// else as it is.
[[noreturn]] void rethrowFetchFailure(std::exception_ptr error, const QString& offlineMessage,
                                      const ConnectivityMonitor* monitor);

// Whether a stored row's ciphertext still decrypts under the current root key. A row that
// does not (tampered, or sealed under a lost key) is rewritten whatever its content hash.
QCoro::Task<bool> storedCiphertextOpens(std::shared_ptr<ContentCipher> cipher, QString wireText);

// "<content type>:<content id>".
inline QString contentCacheKey(const QString& contentType, const QString& contentId) {
  return contentType + QLatin1Char(':') + contentId;
}

// How a holder fetches and converts one kind of value, with the value type erased.
struct ContentOps {
  std::function<QCoro::Task<std::any>()> fetch;
  std::function<ContentJson(const std::any&)> toJson;
  std::function<std::any(const ContentJson&)> fromJson;
  std::function<void(std::any)> onRefreshed;                         // may be empty
  std::function<std::optional<std::any>(const std::any&)> dayReset;  // essay variant; may be empty
};

namespace detail {

template <class T>
QCoro::Task<std::any> fetchAsAny(std::function<QCoro::Task<T>()> fetch) {
  auto fetching = fetch();
  T value = co_await fetching;
  co_return std::any(std::move(value));
}

template <class T>
ContentOps makeContentOps(std::function<QCoro::Task<T>()> fetch,
                          std::function<ContentJson(const T&)> toJson,
                          std::function<T(const ContentJson&)> fromJson,
                          std::function<void(T)> onRefreshed) {
  ContentOps ops;
  ops.fetch = [fetch] { return fetchAsAny<T>(fetch); };
  ops.toJson = [toJson](const std::any& v) { return toJson(std::any_cast<const T&>(v)); };
  ops.fromJson = [fromJson](const ContentJson& j) { return std::any(fromJson(j)); };
  if (onRefreshed) {
    ops.onRefreshed = [onRefreshed](std::any v) { onRefreshed(std::any_cast<T>(std::move(v))); };
  }
  return ops;
}

template <class T>
QCoro::Task<T> castResult(QCoro::Task<std::any> task) {
  std::any value = co_await task;
  co_return std::any_cast<T>(std::move(value));
}

}  // namespace detail

}  // namespace lumora
