#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "devbackend/dev_store.h"

namespace lumora::devbackend {

inline constexpr int kMaxJsonDepth = 64;
// Object members of a request body, counted over all its objects.
inline constexpr std::size_t kMaxJsonMembers = 10'000;

// What a scan of a JSON text finds outside its strings, without recursion.
struct JsonShape {
  int depth = 0;
  std::size_t members = 0;
};
JsonShape jsonShape(std::string_view text);

// A request body as JSON: empty is {}. Too deep, too many members or malformed gives nothing
// and the reason in `problem`. The text is parsed into a map-backed value (keys found by
// search, not scan) and only then turned into Json, which keeps the cost linear.
std::optional<Json> parseRequestBody(const std::string& body, std::string* problem = nullptr);

// Where a sign-in code may be sent: the app's own scheme, or http on a loopback host with
// any port. The address is read as a URL; userinfo, fragments, escapes in the host and
// anything ambiguous are refused.
bool isAllowedRedirect(std::string_view url);

// Percent-encodes every byte but the unreserved ones.
std::string percentEncode(std::string_view text);

// A request target for one log line: the path as received (no query), with every byte
// outside printable ASCII and the backslash written as \xNN.
std::string loggablePath(std::string_view target);
// The same escaping for any text that goes into a log line.
std::string escapeForLog(std::string_view text);

}  // namespace lumora::devbackend
