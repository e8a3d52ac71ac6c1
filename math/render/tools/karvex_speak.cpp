// karvex-speak: reads formulas from standard input, one per line, and prints the spoken text
// of each on one line (an empty line for an empty formula).
//   karvex-speak [--language NAME] [--nodes]
// NAME is one of the speech languages ("english", "arabic", ...); any other name speaks
// English. With --nodes each formula is also laid out as the math view does, and its
// accessibility child nodes follow its line, one label per line in depth-first order, indented
// two spaces per level, then an empty line.
#include <QApplication>
#include <QString>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "math/parser/math_parser.h"
#include "math/render/math_formula_widget.h"
#include "math/render/output/spoken_math.h"
#include "math/render/qt_text_measurer.h"

namespace {

using namespace karvex;

int usage() {
  std::cerr << "usage: karvex-speak [--language NAME] [--nodes] < formulas\n";
  return 2;
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

void printNodes(const std::vector<MathSemanticsNodePtr>& nodes, int level) {
  for (const MathSemanticsNodePtr& node : nodes) {
    std::cout << std::string(static_cast<std::size_t>(2 * level), ' ') << utf8(node->label())
              << "\n";
    printNodes(node->children(), level + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  SpeechLanguage language = SpeechLanguage::english;
  bool nodes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
      const std::u16string name = QString::fromLocal8Bit(argv[++i]).toStdU16String();
      language = speechLanguageFromName(name).value_or(SpeechLanguage::english);
    } else if (std::strcmp(argv[i], "--nodes") == 0) {
      nodes = true;
    } else {
      return usage();
    }
  }
  // Laying formulas out needs the platform text engine (headless).
  std::unique_ptr<QApplication> app;
  std::unique_ptr<MathFormulaWidget> widget;
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  if (nodes) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(qtArgc, qtArgv);
    installQtTextMeasurer();
    widget = std::make_unique<MathFormulaWidget>();
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const QString source = QString::fromStdString(line);
    const MathParseResult result = parseMath(source.toStdU16String());
    std::cout << utf8(QString::fromStdU16String(spokenMath(result, language))) << "\n";
    if (!nodes)
      continue;
    widget->setSource(source);
    if (MathRenderBox* box = widget->renderBox())
      box->setSpeechLanguage(language);
    widget->resize(widget->sizeHint());
    if (const MathSemanticsNode* own = widget->semanticsNode())
      printNodes(own->children(), 1);
    std::cout << "\n";
  }
  return 0;
}
