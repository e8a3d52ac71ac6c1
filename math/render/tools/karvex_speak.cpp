// karvex-speak: reads formulas from standard input, one per line, and prints the spoken text
// of each on one line (an empty line for an empty formula).
//   karvex-speak [--language NAME]
// NAME is one of the speech languages ("english", "arabic", ...); any other name speaks
// English.
#include <QString>
#include <cstring>
#include <iostream>
#include <string>

#include "math/parser/math_parser.h"
#include "math/render/output/spoken_math.h"

namespace {

using namespace karvex;

int usage() {
  std::cerr << "usage: karvex-speak [--language NAME] < formulas\n";
  return 2;
}

std::string utf8(const std::u16string& text) {
  return QString::fromStdU16String(text).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  SpeechLanguage language = SpeechLanguage::english;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
      const std::u16string name = QString::fromLocal8Bit(argv[++i]).toStdU16String();
      language = speechLanguageFromName(name).value_or(SpeechLanguage::english);
    } else {
      return usage();
    }
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const MathParseResult result = parseMath(QString::fromStdString(line).toStdU16String());
    std::cout << utf8(spokenMath(result, language)) << "\n";
  }
  return 0;
}
