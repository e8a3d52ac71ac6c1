/*
 * Ends the question bank's running work, then drops the scope entries behind it. The stop comes
 * first because it needs the session and repository objects that the invalidations discard. It
 * checks that an entry exists before reading it, so a sign-out builds no registry or repository
 * merely to close it.
 */
#include "app/questions/question_bank_sign_out.h"

#include <exception>

#include "app/core/log.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile_loader.h"
#include "app/questions/catalogue/subjects_catalog_controller.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/passages/urt_eligibility.h"
#include "app/questions/player/test_session_controller.h"

namespace lumora {

// The coroutine uses the scope again after its waits, so the scope must outlive the returned task.
QCoro::Task<void> stopQuestionBankSessions(ProviderScope* scope) {
  if (scope->exists(openTestSessionsProvider)) {
    for (const std::shared_ptr<TestSessionController>& session :
         scope->read(openTestSessionsProvider)->snapshot()) {
      session->disposeTestSession();
      // Asked for after the dispose, so the wait covers the answer still running at that point;
      // null means there is none.
      std::shared_ptr<SharedResult<void>> pending = session->pendingAnswer();
      if (!pending) {
        continue;
      }
      std::exception_ptr failure;
      try {
        auto waiting = pending->wait();
        co_await waiting;
      } catch (...) {
        // A failed answer is kept and logged rather than thrown, so the remaining sessions and the
        // repository are still stopped.
        failure = std::current_exception();
      }
      if (failure) {
        logFailure(QStringLiteral("Pending answer at sign-out"), failureText(failure));
      }
    }
  }
  if (scope->exists(studyRepositoryProvider)) {
    const std::shared_ptr<StudyRepository> repository = scope->read(studyRepositoryProvider);
    repository->disposeStudyRepository();
    auto writing = repository->waitForWrites();
    co_await writing;
  }
}

void invalidateQuestionBankEntries(ProviderScope& scope) {
  if (scope.exists(openTestSessionsProvider)) {
    // The registry is the source of the session keys, so this loop must run before the registry
    // itself is invalidated below.
    for (const std::shared_ptr<TestSessionController>& session :
         scope.read(openTestSessionsProvider)->snapshot()) {
      scope.invalidate(testSessionControllerProvider(session->args()));
    }
  }
  scope.invalidate(openTestSessionsProvider);
  scope.invalidate(studyRepositoryProvider);
}

void invalidateQuestionBankLaterEntries(ProviderScope& scope) {
  scope.invalidate(mcqBrowserProvider);
  scope.invalidate(mcqBrowserControllerProvider);
  scope.invalidate(subjectsCatalogControllerProvider);
  scope.invalidate(subjectsCatalogProvider);
  // Each subject list is an entry of its own under its key, so the lists are invalidated key by
  // key.
  for (const SubjectTestListKey& key : practiceTestListKeys()) {
    scope.invalidate(practiceTestListProvider(key));
  }
  scope.invalidate(testProgressRowsProvider);
  scope.invalidate(urtEligibilityProvider);
  scope.invalidate(studentSubjectsProvider);
  scope.invalidate(studentProfileProvider);
}

}  // namespace lumora
