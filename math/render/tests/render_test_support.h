// The application object the render tests share.
#pragma once

#include <QGuiApplication>

namespace karvex {

// Made once and kept to the end of the process: destroying it among the static objects at
// exit runs after parts of Qt are gone.
inline QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "karvex_render_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* instance = new QGuiApplication(argc, argv);
  return *instance;
}

}  // namespace karvex
