#pragma once

#include <cstdint>
#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The daily progress procedures: the gamification profile ("web_get_my_gamification_profile",
// "get_gamification_profile"), the daily goal and its progress for the server's current UTC
// day ("get_my_daily_goal_status", "web_get_my_daily_goal_status",
// "record_daily_goal_progress", "set_my_daily_goal") and "submit_student_app_feedback", stored
// once per submission id. The user is the session's.
void registerGamificationProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// Adds points once per `key` (an answer's or a grading's id) to the student's total.
void recordStudentPoints(DevStore& store, const std::string& userId, const std::string& key,
                         std::int64_t points, std::int64_t nowSeconds);

// Awards an answer's points as the app's point claims do: the first answer of a student to a
// question claims its key (`kind` "toc" or "urt", ":" and the question id) and earns the
// question's points when it is right, nothing when it is wrong; later answers earn nothing.
// Ids that name no demonstration question award nothing.
void awardAnswerPoints(DevStore& store, const std::string& userId, const std::string& kind,
                       const std::string& questionId, const std::string& optionId,
                       std::int64_t nowSeconds);

}  // namespace lumora::devbackend
