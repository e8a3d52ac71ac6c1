#pragma once

#include <string>
#include <string_view>

namespace lumora::devbackend {

// Unpadded base64url, as JWTs and PKCE challenges use it.
std::string base64UrlEncode(std::string_view bytes);
// Decodes base64url as base64UrlEncode writes it; false on padding, on any character outside
// the alphabet and on non-zero bits after the last byte.
bool base64UrlDecode(std::string_view text, std::string& out);

std::string sha256(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view bytes);
std::string toHex(std::string_view bytes);

// `count` bytes from the operating system's secure random source; throws when it fails.
std::string randomBytes(std::size_t count);
// A random token of `bytes` random bytes in base64url.
std::string randomToken(std::size_t bytes = 32);

bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace lumora::devbackend
