/*
 * Checks and rewrites text that comes from a client. parseRequestBody runs jsonShape over the raw
 * body before the JSON parser sees it, isAllowedRedirect takes a URL apart by hand and passes its
 * authority to the loopback check, and the escaping functions turn bytes into plain ASCII for URLs
 * and log lines.
 */
#include "devbackend/dev_request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace lumora::devbackend {
namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lowerAscii(c);
  return out;
}

bool isDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

bool isSchemeText(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
    return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

// Splits "[::1]:8080" into host "::1" and rest ":8080", and "localhost" into the host with an
// empty rest. IPv6 needs its brackets because the other branch ends the host at the first colon.
bool isLoopbackHostAndPort(std::string_view authority) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    if (lowered(host) != "::1")
      return false;
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    const std::string name = lowered(host);
    if (name != "127.0.0.1" && name != "localhost")
      return false;
  }
  if (rest.empty())
    return true;
  if (rest.front() != ':')
    return false;
  const std::string_view port = rest.substr(1);
  // The length test runs before std::stoi, so at most five digits are converted and it cannot
  // overflow; 65535 passes, 65536 and a bare ":" fail.
  return isDigits(port) && port.size() <= 5 && std::stoi(std::string(port)) <= 65535;
}

}  // namespace

// Depth is the deepest nesting reached and members counts colons outside strings:
// {"a":[1,{"b":2}]} gives depth 3 and members 2. Unbalanced or malformed text is merely measured;
// the parser rejects it later.
JsonShape jsonShape(std::string_view text) {
  JsonShape shape;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // An escaped character is skipped, so the quote in \" does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      shape.depth = std::max(shape.depth, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ':') {
      ++shape.members;
    }
  }
  return shape;
}

std::optional<Json> parseRequestBody(const std::string& body, std::string* problem) {
  auto refuse = [&](const char* why) -> std::optional<Json> {
    if (problem)
      *problem = why;
    return std::nullopt;
  };
  if (body.empty())
    return Json::object();
  // Measured first, so a body over a limit is refused before a value is built from it.
  const JsonShape shape = jsonShape(body);
  if (shape.depth > kMaxJsonDepth)
    return refuse("The body is nested too deeply");
  if (shape.members > kMaxJsonMembers)
    return refuse("The body has too many object members");
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded())
    return refuse("The body is not valid JSON");
  return Json(value);
}

bool isAllowedRedirect(std::string_view url) {
  if (url.empty() || url.size() > 2048)
    return false;
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '\\')
      return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !isSchemeText(url.substr(0, colon)) ||
      url.substr(colon + 1, 2) != "//") {
    return false;
  }
  const std::string scheme = lowered(url.substr(0, colon));
  const std::string_view afterSlashes = url.substr(colon + 3);
  const std::string_view authority = afterSlashes.substr(0, afterSlashes.find_first_of("/?"));
  if (authority.find('@') != std::string_view::npos)
    return false;
  if (scheme == "tavisko-lumora")
    return !authority.empty();
  return scheme == "http" && isLoopbackHostAndPort(authority);
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char may be negative; the unsigned copy keeps isalnum defined and the kHex indexes
    // within 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string escapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline becomes \x0a; escaping the backslash too keeps that apart from the same four
    // characters sent by a client.
    if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string loggablePath(std::string_view target) {
  return escapeForLog(target.substr(0, target.find('?')));
}

}  // namespace lumora::devbackend
