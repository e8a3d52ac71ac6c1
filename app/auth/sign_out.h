#pragma once

// Sign-out: the sequence that ends the session and wipes the student's data from this
// computer, and the app root's full wipe of the provider scope.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/auth/auth_service.h"
#include "app/auth/auth_state.h"
#include "app/core/preferences_store.h"
#include "app/core/provider_scope.h"
#include "app/data/backend_client.h"
#include "app/data/session_store.h"

namespace lumora {

// The companion's secure-storage entries, deleted by the full wipe.
inline const QStringList kCompanionSecureStorageKeys{
    QStringLiteral("lumora_yenna_gemini_api_key_v1"),
    QStringLiteral("lumora_yenna_groq_api_key_v1"), QStringLiteral("lumora_yenna_enabled_v1"),
    QStringLiteral("lumora_yenna_proactive_v1")};

// The parts of the sign-in service that the sign-out sequence reads and changes. The service
// passes its own members; it must outlive the sequence.
struct SignOutParts {
  bool* isTearingDown = nullptr;
  bool* wipeFailed = nullptr;
  std::optional<QString>* rememberedEmail = nullptr;
  QStringList* usedCallbackCodeHashes = nullptr;
  std::uint64_t* generation = nullptr;
  // The running sign-in operation, if any.
  std::function<std::shared_ptr<AuthCompletion>()> runningOperation;
  // Publishes a state (the service skips it once disposed).
  std::function<void(AuthStatePtr)> publish;
  std::shared_ptr<SessionStore> sessionStore;
  // Ends the session at the backend before anything local is cleared; never fails.
  std::function<QCoro::Task<void>()> endServerSession;
  // The installed full wipe, or else the plain local wipe.
  std::function<QCoro::Task<void>()> wipe;
  // The message code of the unauthenticated state it ends in (none by default).
  std::optional<QString> endMessageCode;
};

// The sign-out sequence: raises the generation, waits for a running operation, ends the
// session at the backend, clears the stored session, runs the wipe and ends in unauthenticated, or
// in securityBlocked with "storage" when the session clear or the wipe failed. Does nothing while a
// sign-out or a cancel runs. Fails only when waiting for the running operation failed.
QCoro::Task<void> runSignOut(SignOutParts parts);

// Removes the cached feature availability ("lumora_student_features") and nothing else.
QCoro::Task<void> clearFeatureFlagsCache(std::shared_ptr<PreferencesStore> preferences);

// What the modules above the data and sign-in modules add to the full wipe.
struct FullLocalWipeHooks {
  // Disposes every open practice-test session (over a copy of the set) and waits for each
  // one's pending operation.
  std::function<QCoro::Task<void>()> disposeOpenTestSessions;
  // Invalidates the companion's controller.
  std::function<void(ProviderScope&)> resetCompanionController;
  // Invalidates the question-bank entries that come after the content cipher (test sessions,
  // test progress, saved questions, mistakes).
  std::function<void(ProviderScope&)> invalidateQuestionBankEntries;
  // Invalidates the entries that come after the feature availability (subject tests, the
  // catalogue, the browser, daily progress, statistics, leaderboard and their controllers).
  std::function<void(ProviderScope&)> invalidateLaterEntries;
};

// The app root's wipe step: disposes the outbox (waiting for its flush), closes the study
// cache, disposes the icon cache, runs the local data wipe, deletes the companion's entries,
// clears the feature cache and invalidates the signed-in entries. A failure ends it, except
// the feature cache's, which is logged. `scope` must outlive the wipe.
QCoro::Task<void> runFullLocalWipe(ProviderScope* scope,
                                   std::shared_ptr<BackendClient> backendClient,
                                   FullLocalWipeHooks hooks = {});

}  // namespace lumora
