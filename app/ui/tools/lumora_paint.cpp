// lumora-paint: draws one of the app's code-drawn pictures into a PNG, without a display.

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

#include "app/ui/app_fonts.h"
#include "app/ui/illustrations/paint_tool.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    args.append(QString::fromLocal8Bit(argv[i]));
  }
  // Qt sees the program name only: the arguments are ours.
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  lumora::registerAppFonts();
  QTextStream out(stdout);
  QTextStream err(stderr);
  return lumora::runPaintTool(args, out, err);
}
