#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The question bank's content and list procedures over the demonstration content. Each comes
// under two names answering the two shapes the app reads:
//   "get_toc_questions_json" (an envelope {"test_id", "test", "questions"}) and
//   "get_toc_questions_json_v2" (a bare list of camelCase questions), with "p_test_id";
//   "get_urt_questions_json" ({"urt_id", "urt", "questions"}) and
//   "get_urt_questions_json_v2" ({"passage", "questions"}), with "p_urt_id";
//   "get_user_toc_tests_json_v2" (nested rows) and "get_user_toc_tests_json" (flat rows),
//   "get_user_urt_tests_json" and "get_user_urt_tests_json_v2" (other member names), with
//   "p_subject".
// The lists count the session user's recorded attempts (latest answer per question).
// "web_get_special_event_practice_questions" samples an event's questions at random (one
// subject's with "p_subject_slug", else all; only "p_test_ids" when given; at most "p_limit",
// 1..100) with each question's own "test_id" and its answer key.
void registerQuestionBankProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

}  // namespace lumora::devbackend
