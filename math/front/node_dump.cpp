/*
 * Writes the text pieces of a syntax-tree dump and assembles the full output. Attributes are
 * written by the type of their value, with strings going through the quoting routine and reals
 * through the real formatter. The complete output asks each node to write itself into one shared
 * buffer, then adds the diagnostics and the optional tag.
 */
#include "math/front/node_dump.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace karvex {

namespace {

std::u16string ascii(const char* begin, const char* end) {
  // Widens char by char, which is right only for ASCII such as number text.
  return std::u16string(begin, end);
}

}  // namespace

std::u16string quoteDumpString(const std::u16string& text) {
  std::u16string quoted = u"\"";
  quoted.reserve(text.size() + 2);
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') {
      quoted += u'\\';
    }
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

std::u16string dumpRealText(double value) {
  // Handled first, since the ".0" step below would otherwise be applied to words.
  if (!std::isfinite(value)) {
    return std::isnan(value) ? u"NaN" : (value < 0 ? u"-Infinity" : u"Infinity");
  }
  char digits[400];
  // Fixed notation never uses an exponent, so very large or tiny values need hundreds of
  // characters, which the buffer allows for. A value of 2 comes out as "2" and becomes "2.0"
  // below; 0.5 stays as it is.
  const auto result =
      std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed);
  std::u16string text = ascii(digits, result.ptr);
  if (text.find(u'.') == std::u16string::npos) {
    text += u".0";
  }
  return text;
}

void appendDumpAttributes(std::u16string& buffer, const DebugAttributes& attributes) {
  for (const auto& [key, value] : attributes) {
    // Zero and the empty string are still written, the latter as key="".
    if (std::holds_alternative<std::monostate>(value) ||
        (std::holds_alternative<bool>(value) && !std::get<bool>(value))) {
      continue;
    }
    buffer += u' ';
    buffer += key;
    std::visit(
        [&buffer](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // A true flag matches no branch, so its key stands alone.
          if constexpr (std::is_same_v<T, std::u16string>) {
            buffer += u'=';
            buffer += quoteDumpString(v);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            // The longest 64-bit value takes 20 characters, sign included.
            char digits[24];
            const auto result = std::to_chars(digits, digits + sizeof(digits), v);
            buffer += u'=';
            buffer += ascii(digits, result.ptr);
          } else if constexpr (std::is_same_v<T, double>) {
            buffer += u'=';
            buffer += dumpRealText(v);
          } else if constexpr (std::is_same_v<T, MathLength> || std::is_same_v<T, MathColor>) {
            buffer += u'=';
            buffer += toString(v);
          }
        },
        value);
  }
}

std::u16string formatDumpOutput(const MathNode& root,
                                const std::vector<MathDiagnostic>& diagnostics,
                                const MathNode* equationTag) {
  std::u16string output;
  root.writeDump(output);
  output += u'\n';
  for (const auto& diagnostic : diagnostics) {
    output += toString(diagnostic);
    output += u'\n';
  }
  if (equationTag) {
    output += u"tag: ";
    equationTag->writeDump(output);
    output += u'\n';
  }
  return output;
}

}  // namespace karvex
