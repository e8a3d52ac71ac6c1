#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The sign-in functions "login" and "signup" and the procedures
// "complete_student_google_auth" and "get_student_info". Passwords are kept as salted
// PBKDF2-SHA256 hashes. An address at kConfirmationDomain signs up without a session and must
// confirm its e-mail first (the stand-in for the hosted service's confirmation setting).
inline constexpr const char* kConfirmationDomain = "@needs-confirmation.test";

void registerAuthProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// The demonstration account kDemoStudentEmail: its password (set again when it changed) and a
// complete student profile, so that a first run signs in at once.
inline constexpr const char* kDemoStudentEmail = "student@lumora.dev";
void seedDemoStudent(DevStore& store, const std::string& password, int iterations,
                     std::int64_t now);

// PBKDF2-SHA256 in the form "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password, int iterations = kPasswordIterations);
bool verifyPassword(const std::string& password, const std::string& stored);

}  // namespace lumora::devbackend
