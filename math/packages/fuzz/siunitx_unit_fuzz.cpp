// libFuzzer target: formats a siunitx unit under declarations taken from the input. The
// input's lines before the last are declarations "\name=definition" (units, with a "*"
// first a prefix, with a "^" first a post power); the last line is the unit. A crash, a
// sanitizer report or an exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "math/front/formula_expansion.h"
#include "math/packages/siunitx_units.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string input =
      karvex::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  karvex::SiunitxSettings settings;
  std::size_t start = 0;
  std::size_t end = 0;
  while ((end = input.find(u'\n', start)) != std::u16string::npos) {
    std::u16string line = input.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find(u'=');
    if (line.empty() || equals == std::u16string::npos)
      continue;
    const char16_t kind = line[0];
    const std::u16string name = line.substr(kind == u'*' || kind == u'^' ? 1 : 0,
                                            equals - (kind == u'*' || kind == u'^' ? 1 : 0));
    const std::u16string value = line.substr(equals + 1);
    if (kind == u'*')
      settings.declaredPrefixes[name] = value;
    else if (kind == u'^')
      settings.declaredPowers[name] = u"post:" + value;
    else
      settings.declaredUnits[name] = value;
  }
  const std::u16string unit = input.substr(start);
  karvex::formatUnit(unit, settings, 1);
  karvex::formatUnit(
      unit, karvex::applySiunitxOptions(settings, std::u16string_view(u"per-mode=symbol")), 3);
  return 0;
}
