// libFuzzer target: formats arbitrary UTF-8 as a siunitx number under settings picked from
// the first bytes (modes, roundings, counts). A crash, a sanitizer report or an exception is
// a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "math/front/formula_expansion.h"
#include "math/packages/siunitx_numbers.h"

namespace {

// The position of an entry is part of the input format: inserting or reordering entries here or in
// the two tables below changes which settings a saved input stands for.
const char* const kOptions[] = {"exponent-mode=scientific",
                                "exponent-mode=engineering",
                                "exponent-mode=fixed",
                                "exponent-mode=threshold",
                                "round-mode=places",
                                "round-mode=figures",
                                "round-mode=uncertainty",
                                "round-half=even",
                                "round-direction=up",
                                "round-direction=down",
                                "uncertainty-mode=separate",
                                "uncertainty-mode=full",
                                "uncertainty-mode=compact-marker",
                                "round-minimum=0.01",
                                "drop-zero-decimal",
                                "bracket-negative-numbers",
                                "print-unity-mantissa=false",
                                "output-exponent-marker=E",
                                "tight-spacing",
                                "zero-decimal-as-symbol",
                                "retain-explicit-plus",
                                "group-digits=decimal"};
const char* const kCounts[] = {
    "round-precision",  "minimum-integer-digits", "minimum-decimal-digits", "fixed-exponent",
    "digit-group-size", "digit-group-first-size", "group-minimum-digits"};
// Includes a negative count, a number too large for 64 bits and a text that is no number, so the
// option reader meets bad counts as well as good ones.
const char* const kValues[] = {"0", "1", "-1", "7", "-999999999", "999999999999999999999", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string options;
  std::size_t used = 0;
  // At most four bytes choose settings, and a shorter input simply chooses fewer.
  for (; used < size && used < 4; ++used) {
    const std::uint8_t b = data[used];
    // The high bit selects the table. 0x80 is 128, and 128 % 22 = 18 gives "tight-spacing". 0x09
    // is 9: 9 % 7 = 2 picks "minimum-decimal-digits" and 9 >> 3 = 1 picks "1", which makes
    // "minimum-decimal-digits=1".
    if (b & 0x80)
      options += std::string(kOptions[b % std::size(kOptions)]) + ",";
    else
      options += std::string(kCounts[b % std::size(kCounts)]) + "=" +
                 kValues[(b >> 3) % std::size(kValues)] + ",";
  }
  const karvex::SiunitxSettings settings =
      karvex::applySiunitxOptions(karvex::defaultSiunitxSettings(), karvex::fromUtf8(options));
  // The number starts after the bytes already spent on settings. The loop keeps used at or below
  // size, so the length cannot wrap below zero; it is 0 for inputs of up to four bytes.
  const std::u16string text =
      karvex::fromUtf8(std::string_view(reinterpret_cast<const char*>(data) + used, size - used));
  karvex::formatSiunitxNumber(text, settings);
  return 0;
}
