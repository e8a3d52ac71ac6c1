#pragma once

#include <cstdint>
#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// Timed exams: the student's list, the single entry into an open exam, saves and the one
// submission checked against the attempt's session token and deadline, grading and ranks,
// and results from their release on, to the student who submitted only. Demonstration exams
// are laid out around the server's clock at the first exam call.
void registerExamProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// "dev_advance_clock" {"p_seconds"}: moves the exams' clock for every later call;
// "dev_set_my_feature" {"p_key", "p_enabled"}: the caller's own feature switch.
void registerExamTestProcedures(ProcedureRegistry& procedures);

// "YYYY-MM-DDTHH:MM:SS.mmm[uuu]Z" of microseconds since the epoch.
std::string isoUtcMicros(std::int64_t micros);

}  // namespace lumora::devbackend
