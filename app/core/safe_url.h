#pragma once

#include <QString>

namespace lumora {

// Whether an address from content may be opened outside the app: http and https with a
// host, and mailto. Anything else (file:, javascript:, custom schemes) is refused.
bool isSafeExternalUrl(const QString& url);

}  // namespace lumora
