#pragma once

// The body of the fuzz targets of JSON readers: the bytes parsed as every answer from outside
// is (parseBoundedJson), then given to `read` when they are JSON. A reader's own refusals
// (exceptions) are answers; a crash, a sanitizer report or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "app/core/bounded_json.h"

namespace lumora {

template <class Json, class Read>
int fuzzJsonAnswer(const std::uint8_t* data, std::size_t size, Read&& read) {
  const auto json =
      parseBoundedJson<Json>(std::string_view(reinterpret_cast<const char*>(data), size));
  if (json.is_discarded()) {
    return 0;
  }
  try {
    read(json);
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace lumora
