#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The subject catalogue ("get_subjects", with icon addresses from the backend's own origin),
// the student's special events ("web_get_student_special_events") over the demonstration
// tests, and the subjects part of the statistics payload ("web_get_my_statistics_payload").
void registerCatalogueProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// The demonstration special events as "web_get_student_special_events" answers them.
Json demoSpecialEvents();

}  // namespace lumora::devbackend
