#pragma once

#include <QString>

namespace lumora {

// Masks signed web tokens, bearer/basic credentials, database URLs, cloud access key ids,
// generative-language API keys, API-key headers and secret JSON fields. Never fails.
QString redactSecrets(const QString& text);

}  // namespace lumora
