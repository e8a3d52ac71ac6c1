#pragma once

#include <functional>
#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The procedures the app's attempt outbox replays: "check_user_test_attempt" (one attempt per
// idempotency key and user: a repeat answers the first result and records nothing),
// "submit_urt_attempts" and "submit_question_report" (once per "p_idempotency_key" and user
// when one is given). The user is the session's.
void registerAttemptProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// Creates the attempt tables (test_attempts, urt_attempts, question_reports, idempotent_calls)
// when missing.
void ensureAttemptTables(DevStore& store);

// Runs `work` once per user, procedure and "p_idempotency_key": a repeat answers the first
// call's result and changes nothing; a call without a key runs every time. The work and the
// key's record commit together.
Json onceByIdempotencyKey(CallContext& context, const std::string& procedure, const Json& params,
                          const std::function<Json()>& work);

}  // namespace lumora::devbackend
