#include <QApplication>

#include <gtest/gtest.h>

#include "app/ui/app_fonts.h"

int main(int argc, char** argv) {
  // Widget tests draw offscreen, also when ctest lists them without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
#ifdef LUMORA_AUTH_TESTS_BINARY_DIR
  // The end-to-end tests start bin/lumora-devbackend from the build folder.
  if (qEnvironmentVariableIsEmpty("LUMORA_BINARY_DIR")) {
    qputenv("LUMORA_BINARY_DIR", LUMORA_AUTH_TESTS_BINARY_DIR);
  }
#endif
  QApplication app(argc, argv);
  // The screens draw with the app's own fonts and icons.
  lumora::registerAppFonts();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
