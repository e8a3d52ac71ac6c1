#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The procedures the app's attempt outbox replays: "check_user_test_attempt" (one attempt per
// idempotency key and user: a repeat answers the first result and records nothing),
// "submit_urt_attempts" and "submit_question_report". The user is the session's.
void registerAttemptProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// Creates the attempt tables (test_attempts, urt_attempts, question_reports) when missing.
void ensureAttemptTables(DevStore& store);

}  // namespace lumora::devbackend
