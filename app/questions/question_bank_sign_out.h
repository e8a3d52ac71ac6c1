#pragma once

// The question bank's part of the sign-out wipe: its open sessions stop and their running
// answers finish, the study repository closes after its table writes, and its entries start
// anew when read again.

#include <QCoroTask>

#include "app/core/provider_scope.h"

namespace lumora {

// Over a snapshot of the open sessions, one after another: dispose, then wait for the
// pending answer. Then disposes the study repository and waits for its write chain.
QCoro::Task<void> stopQuestionBankSessions(ProviderScope* scope);
// Invalidates the open sessions' entries, their registry and the study repository.
void invalidateQuestionBankEntries(ProviderScope& scope);
// Invalidates the browser, the catalogue, the subject test lists, the progress rows, the
// reading-passage eligibility, the student's subjects and the profile.
void invalidateQuestionBankLaterEntries(ProviderScope& scope);

}  // namespace lumora
