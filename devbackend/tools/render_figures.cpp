// Renders the demonstration figures into the PNG pictures the local backend serves (the
// question and passage views show raster pictures only):
//   lumora-devbackend-figures OUTDIR FIGURE.svg...
// Each figure is drawn at twice its size on white, as OUTDIR/<name>.png. The PNG files are
// kept beside their sources in devbackend/figures; run this after changing a source.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: lumora-devbackend-figures OUTDIR FIGURE.svg...\n");
    return 2;
  }
  const QDir out(args[1]);
  for (qsizetype i = 2; i < args.size(); ++i) {
    QSvgRenderer svg(args[i]);
    if (!svg.isValid()) {
      std::fprintf(stderr, "lumora-devbackend-figures: %s is not a picture\n", qPrintable(args[i]));
      return 1;
    }
    QImage image(svg.defaultSize() * 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString name = out.filePath(QFileInfo(args[i]).completeBaseName() + ".png");
    if (!image.save(name, "PNG")) {
      std::fprintf(stderr, "lumora-devbackend-figures: cannot write %s\n", qPrintable(name));
      return 1;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
  }
  return 0;
}
