// Command-line options shared by karvex-expand and karvex-dump:
//   --strict=ignore|warn|error   the strict mode (default as in MathParserOptions)
//   --no-partial                 partial input off
//   --ext=LIST                   enabled extensions, a comma list of mhchem, siunitx,
//                                physics; empty for none
//   --                           ends the options
// The formula is the one argument after the options, else standard input.
#pragma once

#include <clocale>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "math/front/math_parser_options.h"

namespace karvex::tools {

struct ToolInvocation {
  MathParserOptions options;
  std::string formula;
};

inline std::optional<LatexExtension> extensionByName(std::string_view name) {
  for (LatexExtension e :
       {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
    const std::u16string_view n = extensionName(e);
    if (std::u16string(name.begin(), name.end()) == n)
      return e;
  }
  return std::nullopt;
}

// Nothing, after printing the problem and the usage line, when the arguments are invalid.
// The process locale comes from the environment, as the application's toolkit sets it, so
// that the tools parse as the application does.
inline std::optional<ToolInvocation> parseToolArguments(int argc, char** argv,
                                                        std::string_view tool) {
  std::setlocale(LC_ALL, "");
  ToolInvocation invocation;
  const auto fail = [&](const std::string& problem) {
    std::cerr << tool << ": " << problem << "\nusage: " << tool
              << " [--strict=ignore|warn|error] [--no-partial] [--ext=LIST] [--] [formula]\n";
    return std::nullopt;
  };
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg.substr(0, 2) != "--")
      break;
    if (arg.substr(0, 9) == "--strict=") {
      const std::string_view mode = arg.substr(9);
      if (mode == "ignore")
        invocation.options.strict = Strict::ignore;
      else if (mode == "warn")
        invocation.options.strict = Strict::warn;
      else if (mode == "error")
        invocation.options.strict = Strict::error;
      else
        return fail("unknown strict mode '" + std::string(mode) + "'");
    } else if (arg == "--no-partial") {
      invocation.options.allowIncomplete = false;
    } else if (arg.substr(0, 6) == "--ext=") {
      invocation.options.extensions.clear();
      std::string_view list = arg.substr(6);
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const std::optional<LatexExtension> e = extensionByName(name);
        if (!e)
          return fail("unknown extension '" + std::string(name) + "'");
        invocation.options.extensions.insert(*e);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    } else {
      return fail("unknown option '" + std::string(arg) + "'");
    }
  }
  if (argc - i > 1)
    return fail("more than one formula");
  if (i < argc) {
    invocation.formula = argv[i];
  } else {
    invocation.formula.assign(std::istreambuf_iterator<char>(std::cin),
                              std::istreambuf_iterator<char>());
  }
  return invocation;
}

}  // namespace karvex::tools
