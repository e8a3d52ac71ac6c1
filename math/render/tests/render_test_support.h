// The application object the render tests share, and helpers that lay formulas out as the
// math view does.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <memory>
#include <string>

#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_render_box.h"
#include "math/render/math_view.h"

namespace karvex {

// Made once and kept to the end of the process: destroying it among the static objects at
// exit runs after parts of Qt are gone.
inline QApplication& app() {
  static int argc = 1;
  static char name[] = "karvex_render_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Runs the event loop until the load attempt has ended (the rebuild runs on a worker).
inline bool waitFor(const QFuture<void>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done.isFinished() && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done.isFinished();
}

inline bool waitForDefaultFace() {
  return waitFor(mathFontRegistrationOf(defaultMathFontFace())->loadDone);
}

// A face of its own on the default font's data: its registration starts unloaded in any
// test, since it is not the shared default face's.
inline std::shared_ptr<MathFontFace> freshDefaultFace() {
  return mathFaceFromBytes(defaultMathFontBytes());
}

// The result with every glyph of the default face drawn from another face.
inline TypesetResult onFace(const TypesetResult& result, MathFontFace& face) {
  TypesetResult moved = result;
  moved.box = mapBoxItems(result.box, [&](const DisplayItem& item) -> ItemPtr {
    if (item.kind() != ItemKind::glyph)
      return item.withColor(item.color);
    auto glyph = std::make_shared<GlyphItem>(static_cast<const GlyphItem&>(item));
    glyph->face = &face;
    return glyph;
  });
  return moved;
}

// A host that counts the box's requests.
struct CountingHost : MathRenderHost {
  int layouts = 0;
  int paints = 0;
  void mathBoxNeedsLayout() override { ++layouts; }
  void mathBoxNeedsPaint() override { ++paints; }
};

// A formula as the view builds it, with a render box at the font size.
struct BuiltFormula {
  MathView view;
  MathViewState state;
  MathRenderLeaf leaf;
  std::unique_ptr<MathRenderBox> box;
};

inline std::unique_ptr<BuiltFormula> buildFormula(const std::u16string& source,
                                                  double fontSize = 10,
                                                  MathSelectionRegistrar* registrar = nullptr) {
  app();
  auto built = std::make_unique<BuiltFormula>();
  built->view.source = source;
  built->view.textStyle.fontSize = fontSize;
  MathBuildContext context;
  context.registrar = registrar;
  built->state.insert(built->view, context);
  auto result = built->state.build(built->view, context);
  built->leaf = std::get<MathRenderLeaf>(result);
  built->box = built->leaf.createRenderBox(context);
  built->box->layout(MathConstraints{});
  return built;
}

inline QString screenshotPath(const QString& name) {
  const QByteArray dir = qgetenv("LUMORA_SCREENSHOT_DIR");
  return QString::fromLocal8Bit(dir) + QStringLiteral("/") + name + QStringLiteral(".png");
}

}  // namespace karvex
