// karvex-dump: parses one formula (the first argument, else standard input) with the default
// options and prints its syntax-tree dump, then each diagnostic on a line of its own.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <unicode/unistr.h>

#include "math/front/node_dump.h"
#ifdef KARVEX_HAVE_PARSER
#include "math/parser/math_parser.h"
#endif

namespace {

std::u16string fromUtf8(const std::string& text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: karvex-dump [formula]\n";
    return 2;
  }
  std::string input;
  if (argc == 2) {
    input = argv[1];
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const std::u16string formula = fromUtf8(input);
#ifdef KARVEX_HAVE_PARSER
  const karvex::MathParseResult result = karvex::parseMath(formula);
  const std::u16string out = karvex::formatDumpOutput(*result.root, result.diagnostics);
  std::string utf8;
  icu::UnicodeString(false, out.data(), static_cast<int32_t>(out.size())).toUTF8String(utf8);
  std::cout << utf8;
  if (utf8.empty() || utf8.back() != '\n')
    std::cout << '\n';
  return 0;
#else
  (void)formula;
  std::cerr << "karvex-dump: parser not available\n";
  return 1;
#endif
}
