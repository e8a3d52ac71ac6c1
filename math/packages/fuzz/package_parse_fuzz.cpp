// libFuzzer target: parses arbitrary UTF-8 as a formula with the default options and with
// the physics package, and inside "\ce{...}", "\pu{...}", "\num{...}" and "\SI{...}{...}", so every
// package command meets hostile arguments. A crash, a sanitizer report or an exception escaping the
// parse is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "math/front/formula_expansion.h"
#include "math/parser/math_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string source =
      karvex::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  karvex::MathParserOptions options;
  options.maxTokens = 100000;
  karvex::parseMath(source, options);
  karvex::parseMath(u"\\ce{" + source + u"}", options);
  karvex::parseMath(u"\\pu{" + source + u"}", options);
  karvex::parseMath(u"\\num{" + source + u"}", options);
  karvex::parseMath(u"\\SI{" + source + u"}{" + source + u"}", options);
  options.extensions.insert(karvex::LatexExtension::physics);
  karvex::parseMath(source, options);
  return 0;
}
