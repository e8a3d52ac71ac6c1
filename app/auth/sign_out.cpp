/*
 * Ends a session in a fixed order and removes the local data that came with it. The sign-out
 * sequence works on its owner's flags through pointers, and a failed session clear or wipe is
 * recorded instead of stopping it, so the published end state can report it. The full wipe first
 * winds down what still uses the local data, then deletes that data, and only then invalidates the
 * provider entries. An error in the full wipe leaves the later steps undone, except in the feature
 * cache step.
 */
#include "app/auth/sign_out.h"

#include <exception>

#include "app/core/app_exception.h"
#include "app/core/core_providers.h"
#include "app/core/log.h"
#include "app/data/attempt_outbox.h"
#include "app/data/content_cipher.h"
#include "app/data/local_data_wiper.h"
#include "app/data/local_database_provider.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile_loader.h"
#include "app/data/study_content_cache_provider.h"
#include "app/data/subject_icon_cache.h"

namespace lumora {

QCoro::Task<void> runSignOut(SignOutParts parts) {
  // A second call during a teardown returns at once and publishes nothing, so the two sequences
  // cannot overlap.
  if (*parts.isTearingDown) {
    co_return;
  }
  *parts.isTearingDown = true;
  *parts.wipeFailed = false;
  *parts.rememberedEmail = std::nullopt;
  parts.usedCallbackCodeHashes->clear();
  ++*parts.generation;
  parts.publish(auth_states::authenticating());

  // The raised generation has superseded a running operation: it ends by clearing its session.
  std::exception_ptr waitFailure;
  try {
    if (std::shared_ptr<AuthCompletion> running =
            parts.runningOperation ? parts.runningOperation() : nullptr) {
      auto waiting = running->wait();
      co_await waiting;
    }
  } catch (...) {
    // The exception is kept rather than thrown here, because the state must be published and the
    // teardown flag lowered first. A flag left raised would turn each later sign-out into a no-op.
    waitFailure = std::current_exception();
  }
  if (waitFailure) {
    // The failure flag was lowered at the start, so it is set here only if something raised it
    // during the wait.
    parts.publish(*parts.wipeFailed ? auth_states::securityBlocked()
                                    : auth_states::unauthenticated());
    *parts.isTearingDown = false;
    std::rethrow_exception(waitFailure);
  }

  // This await has no handler, so it relies on the callback never failing: an exception would skip
  // the wipe and leave the teardown flag raised.
  if (parts.endServerSession) {
    auto ending = parts.endServerSession();
    co_await ending;
  }
  // A failed clear only raises the flag, so the wipe below still runs.
  try {
    if (parts.sessionStore) {
      auto clearing = parts.sessionStore->clearPersistedSession();
      co_await clearing;
    }
  } catch (...) {
    *parts.wipeFailed = true;
  }
  try {
    if (parts.wipe) {
      auto wiping = parts.wipe();
      co_await wiping;
    }
  } catch (...) {
    logFailure(QStringLiteral("Sign-out wipe"), failureText(std::current_exception()));
    *parts.wipeFailed = true;
  }
  // A failure outranks the message code: with both present, the blocked state is published and the
  // code is dropped.
  if (*parts.wipeFailed) {
    parts.publish(auth_states::securityBlocked());
  } else if (parts.endMessageCode) {
    parts.publish(makeAuthState(AuthStatus::unauthenticated, std::nullopt, *parts.endMessageCode));
  } else {
    parts.publish(auth_states::unauthenticated());
  }
  *parts.isTearingDown = false;
}

QCoro::Task<void> clearFeatureFlagsCache(std::shared_ptr<PreferencesStore> preferences) {
  auto removing = preferences->remove({QString::fromLatin1(StudentFeaturesRepository::kCacheKey)});
  co_await removing;
}

QCoro::Task<void> runFullLocalWipe(ProviderScope* scope,
                                   std::shared_ptr<BackendClient> backendClient,
                                   FullLocalWipeHooks hooks) {
  // 1. Open practice-test sessions.
  if (hooks.disposeOpenTestSessions) {
    auto disposing = hooks.disposeOpenTestSessions();
    co_await disposing;
  }
  // 2. The outbox, after its running flush.
  if (scope->exists(attemptOutboxProvider)) {
    // The existence check avoids creating an outbox only to dispose it.
    const std::shared_ptr<AttemptOutbox> outbox = scope->read(attemptOutboxProvider);
    outbox->disposeAttemptOutbox();
    auto flushing = outbox->waitForFlush();
    co_await flushing;
  }
  // 3. The study cache.
  if (scope->exists(studyContentCacheProvider)) {
    scope->read(studyContentCacheProvider)->close();
  }
  // 4. The icon cache.
  if (scope->exists(subjectIconCacheProvider)) {
    scope->read(subjectIconCacheProvider)->disposeSubjectIconCache();
  }
  // 5. The local data.
  {
    // An entry that was never created is passed on as null, so the wipe does not open a database
    // or set up a cipher just to remove them.
    std::shared_ptr<LocalDatabase> database =
        scope->exists(localDatabaseProvider) ? scope->read(localDatabaseProvider) : nullptr;
    std::shared_ptr<ContentCipher> cipher =
        scope->exists(contentCipherProvider) ? scope->read(contentCipherProvider) : nullptr;
    auto wiper =
        std::make_shared<LocalDataWiper>(*scope->read(foldersProvider), database, cipher,
                                         scope->read(secureStorageProvider), backendClient);
    auto wiping = wiper->wipeLocalData();
    co_await wiping;
  }
  // 6. The companion's entries.
  {
    const std::shared_ptr<SecureStorage> storage = scope->read(secureStorageProvider);
    for (const QString& key : kCompanionSecureStorageKeys) {
      auto removing = storage->remove(key);
      co_await removing;
    }
  }
  // 7. The companion's controller.
  if (hooks.resetCompanionController) {
    hooks.resetCompanionController(*scope);
  }
  // 8. The cached feature availability; a failure is only logged.
  std::exception_ptr cacheFailure;
  try {
    auto clearing = clearFeatureFlagsCache(scope->read(preferencesStoreProvider));
    co_await clearing;
  } catch (...) {
    cacheFailure = std::current_exception();
  }
  if (cacheFailure) {
    logLine(QStringLiteral("student feature cache clear failed: ") + failureText(cacheFailure));
  }
  // 9. The signed-in entries, in order.
  scope->invalidate(attemptOutboxProvider);
  // Invalidation comes last because the steps above still read these entries from the scope.
  scope->invalidate(studyContentCacheProvider);
  scope->invalidate(subjectIconCacheProvider);
  scope->invalidate(localDatabaseProvider);
  scope->invalidate(contentCipherProvider);
  if (hooks.invalidateQuestionBankEntries) {
    hooks.invalidateQuestionBankEntries(*scope);
  }
  scope->invalidate(studentProfileProvider);
  scope->invalidate(featureFlagsProvider);
  if (hooks.invalidateLaterEntries) {
    hooks.invalidateLaterEntries(*scope);
  }
}

}  // namespace lumora
