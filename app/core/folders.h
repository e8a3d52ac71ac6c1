#pragma once

#include <QString>

namespace lumora {

// The folders the app writes to. Tests point them all under a temporary directory.
struct Folders {
  QString documents;
  QString applicationSupport;
  QString applicationConfig;
  QString temporary;

  static Folders standard();
  static Folders under(const QString& root);
};

}  // namespace lumora
