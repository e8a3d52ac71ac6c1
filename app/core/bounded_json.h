#pragma once

// JSON that comes from outside the process is parsed through parseBoundedJson. Text whose
// arrays and objects nest deeper than kMaxJsonDepth is refused before the parser sees it, so
// no later step on the value (dump, copy, comparison: all recursive) can exhaust the stack.
// Plain C++ on purpose: the local backend shares it.
//
//   const auto body = parseBoundedJson<nlohmann::ordered_json>(bytes);
//   if (body.is_discarded()) { ... not JSON, or nested too deep ... }

#include <cstddef>
#include <string_view>

namespace lumora {

inline constexpr std::size_t kMaxJsonDepth = 256;

// Whether the arrays and objects of `text` nest at most `limit` deep; brackets inside strings
// do not count. Linear in the text; stops at the first bracket that is too deep.
inline bool jsonDepthWithin(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) {
          return false;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

// `text` parsed, or a discarded value when it is not JSON or nests deeper than `limit`.
template <class Json>
Json parseBoundedJson(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  if (!jsonDepthWithin(text, limit)) {
    return Json(Json::value_t::discarded);
  }
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace lumora
