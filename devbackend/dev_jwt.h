#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::devbackend {

// HS256 web tokens. Only HS256 is accepted when verifying.
std::string signJwt(const std::string& secret, const nlohmann::ordered_json& claims);

enum class JwtCheck { valid, invalid, expired };

struct JwtResult {
  JwtCheck check = JwtCheck::invalid;
  nlohmann::ordered_json claims;
};

// Checks the signature, the algorithm and "exp" against `nowSeconds`.
JwtResult verifyJwt(const std::string& secret, const std::string& token, std::int64_t nowSeconds);

}  // namespace lumora::devbackend
