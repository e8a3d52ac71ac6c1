/*
 * Signs and checks HS256 tokens. The signature covers the encoded header and payload as text, so
 * verifyJwt tests the received characters before it decodes or parses either of them; a token that
 * fails a step comes back with the default, invalid.
 */
#include "devbackend/dev_jwt.h"

#include "devbackend/dev_crypto.h"

namespace lumora::devbackend {

std::string signJwt(const std::string& secret, const nlohmann::ordered_json& claims) {
  const nlohmann::ordered_json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  const std::string signingInput =
      base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

JwtResult verifyJwt(const std::string& secret, const std::string& token, std::int64_t nowSeconds) {
  JwtResult result;
  if (token.size() > 8192) {
    return result;
  }
  const auto first = token.find('.');
  if (first == std::string::npos) {
    return result;
  }
  const auto second = token.find('.', first + 1);
  // Exactly two dots are accepted: "a.b" and "a.b.c.d" both stay invalid.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    return result;
  }
  const std::string signingInput = token.substr(0, second);
  std::string signature;
  if (!base64UrlDecode(std::string_view(token).substr(second + 1), signature) ||
      !constantTimeEquals(signature, hmacSha256(secret, signingInput))) {
    return result;
  }
  std::string headerText;
  std::string payloadText;
  if (!base64UrlDecode(std::string_view(token).substr(0, first), headerText) ||
      !base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1),
                       payloadText)) {
    return result;
  }
  // With exceptions off, malformed JSON becomes a discarded value, which the is_object tests below
  // turn away.
  const auto header = nlohmann::ordered_json::parse(headerText, nullptr, false);
  auto claims = nlohmann::ordered_json::parse(payloadText, nullptr, false);
  if (!header.is_object() || header.value("alg", "") != "HS256" || !claims.is_object() ||
      !claims.contains("exp") || !claims["exp"].is_number_integer() || !claims.contains("sub") ||
      !claims["sub"].is_string()) {
    return result;
  }
  result.claims = std::move(claims);
  // A token is expired from the very second in "exp": 1000 is valid at 999 and expired at 1000.
  // Claims are filled in both cases, so callers must look at check first.
  result.check =
      result.claims["exp"].get<std::int64_t>() <= nowSeconds ? JwtCheck::expired : JwtCheck::valid;
  return result;
}

}  // namespace lumora::devbackend
