#pragma once

// Sign-in failures to AuthError codes, and the message of each code.

#include <QString>
#include <QStringList>

#include <exception>

#include "app/core/auth_error.h"
#include "app/data/backend_client.h"

namespace lumora {

class AppLocalizations;

// The codes the backend may answer, in the order that decides which wins when a failure text
// holds several.
const QStringList& knownAuthErrorCodes();

// Any failure of a sign-in operation.
AuthError mapAuthError(std::exception_ptr failure);

// A server function's HTTP status (0 when the call got no answer) and its decoded body or
// failure details; a text is decoded as JSON first.
AuthError mapAuthFunctionError(int status, const BackendJson& details);

// The message of a code in the catalogue's language.
QString authErrorMessage(const AppLocalizations& localizations, const QString& code);

}  // namespace lumora
