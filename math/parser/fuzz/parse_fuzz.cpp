// libFuzzer target: parses arbitrary bytes as a formula under the default options and under
// strict error with partial input off. parseMath never throws; a crash, a sanitizer report, a
// hang or runaway memory is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "math/parser/math_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bytes as UTF-16 code units two at a time would rarely spell TeX; read them as Latin-1.
  std::u16string text(data, data + size);
  karvex::parseMath(text);
  karvex::MathParserOptions strict;
  strict.strict = karvex::Strict::error;
  strict.allowIncomplete = false;
  karvex::parseMath(text, strict);
  return 0;
}
