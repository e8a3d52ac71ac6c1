#pragma once

// Waiting for an asynchronous entry of the provider scope to settle: the first state of a
// notifier that is not loading, the first value of a stream entry. An entry discarded while
// it is waited for fails the wait with the state error "Study session closed".
//
//   auto waiting = settledState(scope, studentProfileProvider);
//   AsyncValue<std::optional<StudentProfile>> profile = co_await waiting;

#include <QCoroTask>

#include <memory>

#include "app/core/async_value.h"
#include "app/core/provider_scope.h"
#include "app/data/content_cache.h"
#include "app/data/content_cache_shared_result.h"
#include "app/questions/lists/study_repository.h"

namespace lumora {

// `read` gives the entry's current asynchronous value; the wait ends at the first one that is
// not loading.
template <class V, class Provider, class Read>
QCoro::Task<V> settledValue(ProviderScope* scope, const Provider& provider, Read read) {
  V current = read();
  if (!current.isLoading()) {
    co_return current;
  }
  auto pending = std::make_shared<SharedResult<V>>();
  const std::uint64_t id = scope->listen(provider, [scope, &provider, read, pending] {
    if (pending->done()) {
      return;
    }
    if (!scope->exists(provider)) {
      pending->fail(std::make_exception_ptr(CacheStateError(kStudySessionClosed)));
      return;
    }
    V value = read();
    if (!value.isLoading()) {
      pending->complete(std::move(value));
    }
  });
  std::exception_ptr failure;
  std::optional<V> result;
  try {
    auto waiting = pending->wait();
    result.emplace(co_await waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  scope->unlisten(id);
  if (failure) {
    std::rethrow_exception(failure);
  }
  co_return std::move(*result);
}

template <class N>
auto settledState(ProviderScope* scope, const NotifierProvider<N>& provider) {
  using V = std::decay_t<decltype(scope->read(provider))>;
  return settledValue<V>(scope, provider, [scope, &provider] { return scope->read(provider); });
}

template <class T>
QCoro::Task<AsyncValue<T>> settledStream(ProviderScope* scope, const StreamProvider<T>& provider) {
  return settledValue<AsyncValue<T>>(scope, provider,
                                     [scope, &provider] { return scope->read(provider); });
}

}  // namespace lumora
