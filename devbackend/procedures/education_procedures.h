#pragma once

#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The active education catalogue, served without a session (a new student has no account):
// "get_active_school_systems_json", "get_active_universities_json",
// "get_active_school_sections_json" and "get_active_college_sections_json", over fixed
// demonstration data.
void registerEducationProcedures(ProcedureRegistry& procedures);

// Checks the education choices of a sign-up or profile payload against the catalogue (the
// app's built-in school systems count as known): "academic_catalog_required",
// "academic_grade_out_of_range" or "academic_section_required", in that order; empty when
// they fit.
std::string checkEducationChoices(const Json& payload);

// The code of the school system `systemId` names in the catalogue ("stem" for STEM Schools);
// null for the app's built-in systems, an unknown id or a value that is not an id.
Json schoolSystemCode(const Json& systemId);

}  // namespace lumora::devbackend
