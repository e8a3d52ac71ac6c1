#pragma once

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

// The sign-in functions "login" and "signup" and the procedures
// "complete_student_google_auth" and "get_student_info". Passwords are kept as salted
// PBKDF2-SHA256 hashes. An address at kConfirmationDomain signs up without a session and must
// confirm its e-mail first (the stand-in for the hosted service's confirmation setting).
inline constexpr const char* kConfirmationDomain = "@needs-confirmation.test";

void registerAuthProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// PBKDF2-SHA256 in the form "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& password, const std::string& stored);

}  // namespace lumora::devbackend
