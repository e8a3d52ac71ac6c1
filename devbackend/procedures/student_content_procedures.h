#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The student's feature availability ("get_my_student_feature_availability") and subjects
// ("get_student_subjects"), with demonstration data: every student gets the default feature
// list, changed per student through the student_feature_overrides table.
void registerStudentContentProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// Creates the tables and fills the demonstration rows; safe to run again.
void seedStudentContent(DevStore& store);

// The subjects as "get_student_subjects" answers them, in their order.
Json studentSubjectRows(DevStore& store);

}  // namespace lumora::devbackend
