// libFuzzer target: converts arbitrary UTF-8 as a physical quantity of \pu. A crash, a
// sanitizer report or an exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "math/front/formula_expansion.h"
#include "math/packages/physical_units.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text =
      karvex::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  karvex::expandPhysicalUnit(text);
  return 0;
}
