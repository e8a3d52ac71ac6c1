// karvex-dump: parses one formula (the first argument, else standard input) with the default
// options and prints its syntax-tree dump, then each diagnostic on a line of its own.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <unicode/unistr.h>

#include "math/front/node_dump.h"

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
  (void)formula;
  // The parse entry plugs in here: parse `formula` with the default options and print
  // karvex::formatDumpOutput(*result.root, result.diagnostics) as UTF-8.
  std::cerr << "karvex-dump: parser not available\n";
  return 1;
}
