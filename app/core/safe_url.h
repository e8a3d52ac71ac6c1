#pragma once

#include <QString>

namespace lumora {

// Whether an address from content may be opened outside the app: http and https with a
// host, and mailto. Anything else (file:, javascript:, custom schemes) is refused.
bool isSafeExternalUrl(const QString& url);

// Whether a secret (an access token, an API key) may travel to `url`: https with a host and
// no user part, or plain http to this machine (localhost or a loopback address).
bool mayCarrySecret(const QString& url);

}  // namespace lumora
