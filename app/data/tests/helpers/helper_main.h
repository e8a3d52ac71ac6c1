#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "app/core/app_exception.h"
#include "app/core/wait_for.h"

namespace lumora::testing {

// The main of a helper process: `argc - 1` arguments as texts to `run`, a usage line when their
// number differs, the error's text on standard error when it fails.
template <class Run>
int runHelper(int argc, char** argv, int arguments, const char* usage, Run run) {
  QCoreApplication app(argc, argv);
  if (argc != arguments + 1) {
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
    return 2;
  }
  QStringList texts;
  for (int i = 1; i < argc; ++i) {
    texts << QString::fromLocal8Bit(argv[i]);
  }
  try {
    return waitForTask(run(texts));
  } catch (const AppException& error) {
    std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  return 1;
}

}  // namespace lumora::testing
