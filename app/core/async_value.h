#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/app_notifier.h"

namespace lumora {

// An asynchronous value: loading, data or error; keeps the previous data while reloading.
template <class T>
struct AsyncValue {
  enum class Kind { loading, data, error };
  Kind kind = Kind::loading;
  std::optional<T> value;  // the data, or the previous data while loading or after an error
  QString error;

  static AsyncValue loading(std::optional<T> previous = std::nullopt) {
    return {Kind::loading, std::move(previous), {}};
  }
  static AsyncValue data(T v) { return {Kind::data, std::move(v), {}}; }
  static AsyncValue failure(QString error, std::optional<T> previous = std::nullopt) {
    return {Kind::error, std::move(previous), std::move(error)};
  }

  bool isLoading() const { return kind == Kind::loading; }
  bool hasError() const { return kind == Kind::error; }
  bool hasValue() const { return value.has_value(); }
};

// Base of asynchronous notifiers: state is an AsyncValue of T.
template <class T>
class AsyncNotifier : public AppNotifier<AsyncValue<T>> {
 public:
  AsyncNotifier() : AppNotifier<AsyncValue<T>>(AsyncValue<T>::loading()) {}

 protected:
  void publishLoading() { this->publishState(AsyncValue<T>::loading(this->state().value)); }
  void publishData(T v) { this->publishState(AsyncValue<T>::data(std::move(v))); }
  void publishError(QString e) {
    this->publishState(AsyncValue<T>::failure(std::move(e), this->state().value));
  }
};

// A source of values delivered over time (watched queries, events). Subscribing returns a
// handle; dropping the handle ends the subscription.
template <class T>
class Stream {
 public:
  using Subscription = std::shared_ptr<void>;
  using Subscribe =
      std::function<Subscription(std::function<void(T)>, std::function<void(QString)>)>;
  explicit Stream(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}
  Subscription listen(std::function<void(T)> onValue, std::function<void(QString)> onError) const {
    return subscribe_(std::move(onValue), std::move(onError));
  }

 private:
  Subscribe subscribe_;
};

// The latest value of a stream, as an asynchronous value.
template <class T>
class StreamProvider : public ProviderBase {
 public:
  using Create = std::function<Stream<T>(ProviderRef&)>;
  StreamProvider(std::string name, Create create)
      : ProviderBase(std::move(name)), create_(std::move(create)) {}

  struct Holder {
    AsyncValue<T> current = AsyncValue<T>::loading();
    typename Stream<T>::Subscription subscription;
  };

  std::any create(ProviderRef& ref) const override {
    auto holder = std::make_shared<Holder>();
    Stream<T> stream = create_(ref);
    ProviderScope* scope = &ref.scope();
    std::weak_ptr<Holder> weak = holder;
    holder->subscription = stream.listen(
        [weak, scope, this](T v) {
          if (auto h = weak.lock()) {
            h->current = AsyncValue<T>::data(std::move(v));
            scope->markChanged(*this);
          }
        },
        [weak, scope, this](QString e) {
          if (auto h = weak.lock()) {
            h->current = AsyncValue<T>::failure(std::move(e), h->current.value);
            scope->markChanged(*this);
          }
        });
    ref.onDispose([weak] {
      if (auto h = weak.lock()) {
        h->subscription.reset();
      }
    });
    return holder;
  }

  static AsyncValue<T> unwrap(const std::any& value) {
    return std::any_cast<std::shared_ptr<Holder>>(value)->current;
  }

 private:
  Create create_;
};

}  // namespace lumora
