// karvex-dump: parses one formula (the argument after the options, else standard input) and
// prints its syntax-tree dump, then each diagnostic on a line of its own, then the equation
// tag when the formula has one.
//
//   karvex-dump [--strict=ignore|warn|error] [--no-partial] [--ext=LIST] [--] [formula]
//
// LIST is a comma list of mhchem, siunitx and physics (empty for none); "--" ends the options.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

#include "math/front/math_parser_options.h"
#include "math/front/node_dump.h"
#ifdef KARVEX_HAVE_PARSER
#include "math/parser/math_parser.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: karvex-dump [--strict=ignore|warn|error] [--no-partial] [--ext=LIST] [--] "
    "[formula]\n";

std::u16string fromUtf8(const std::string& text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::optional<karvex::Strict> strictByName(std::string_view name) {
  if (name == "ignore")
    return karvex::Strict::ignore;
  if (name == "warn")
    return karvex::Strict::warn;
  if (name == "error")
    return karvex::Strict::error;
  return std::nullopt;
}

// The extensions of a comma list; none when a name is unknown.
std::optional<std::set<karvex::LatexExtension>> extensionsByList(std::string_view list) {
  std::set<karvex::LatexExtension> extensions;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name == "mhchem") {
      extensions.insert(karvex::LatexExtension::mhchem);
    } else if (name == "siunitx") {
      extensions.insert(karvex::LatexExtension::siunitx);
    } else if (name == "physics") {
      extensions.insert(karvex::LatexExtension::physics);
    } else if (!name.empty()) {
      return std::nullopt;
    }
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  return extensions;
}

}  // namespace

int main(int argc, char** argv) {
  karvex::MathParserOptions options;
  std::optional<std::string> formulaArgument;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.rfind("--strict=", 0) == 0) {
      const std::optional<karvex::Strict> strict = strictByName(arg.substr(9));
      if (!strict) {
        std::cerr << "karvex-dump: unknown strict mode '" << arg.substr(9) << "'\n" << kUsage;
        return 2;
      }
      options.strict = *strict;
    } else if (!optionsEnded && arg == "--no-partial") {
      options.allowIncomplete = false;
    } else if (!optionsEnded && arg.rfind("--ext=", 0) == 0) {
      const auto extensions = extensionsByList(arg.substr(6));
      if (!extensions) {
        std::cerr << "karvex-dump: unknown extension in '" << arg.substr(6) << "'\n" << kUsage;
        return 2;
      }
      options.extensions = *extensions;
    } else if (!optionsEnded && arg.size() > 2 && arg.rfind("--", 0) == 0) {
      std::cerr << "karvex-dump: unknown option '" << arg << "'\n" << kUsage;
      return 2;
    } else if (formulaArgument) {
      std::cerr << kUsage;
      return 2;
    } else {
      formulaArgument = std::string(arg);
      optionsEnded = true;
    }
  }
  std::string input;
  if (formulaArgument) {
    input = *formulaArgument;
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const std::u16string formula = fromUtf8(input);
#ifdef KARVEX_HAVE_PARSER
  const karvex::MathParseResult result = karvex::parseMath(formula, options);
  const std::u16string out =
      karvex::formatDumpOutput(*result.root, result.diagnostics, result.equationTag.get());
  std::string utf8;
  icu::UnicodeString(false, out.data(), static_cast<int32_t>(out.size())).toUTF8String(utf8);
  std::cout << utf8;
  if (utf8.empty() || utf8.back() != '\n')
    std::cout << '\n';
  return 0;
#else
  (void)formula;
  (void)options;
  std::cerr << "karvex-dump: parser not available\n";
  return 1;
#endif
}
