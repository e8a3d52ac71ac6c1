#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The statistics and the leaderboard: "web_get_my_statistics_payload" (an overview of the
// student's answers and gradings with "subjects" and 14 UTC days of "daily_series_14d"),
// "get_my_statistics_payload_subject_legacy" and "get_my_statistics_events" (the attempt
// lists), "web_get_program_leaderboard" (demonstration students and the caller ranked by
// points, with "self") and "set_my_leaderboard_alias" (the alias rules, a taken alias 23505,
// a change within seven days of the last P0001 "alias_change_cooldown").
void registerStatisticsProcedures(ProcedureRegistry& procedures);

}  // namespace lumora::devbackend
