/*
 * Fills Folders from the platform's writable locations or from fixed names under one root; it
 * computes paths and creates no directories.
 */
#include "app/core/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace lumora {

// The support and config paths depend on the application and organization names, so set those
// before calling. A location Qt can't determine comes back empty.
Folders Folders::standard() {
  return Folders{
      .documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
      .applicationSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
      .applicationConfig = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
      .temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation),
  };
}

// A root of "/tmp/t" gives "/tmp/t/documents"; a relative root gives relative paths.
Folders Folders::under(const QString& root) {
  const QDir dir(root);
  return Folders{
      .documents = dir.filePath(QStringLiteral("documents")),
      .applicationSupport = dir.filePath(QStringLiteral("support")),
      .applicationConfig = dir.filePath(QStringLiteral("config")),
      .temporary = dir.filePath(QStringLiteral("tmp")),
  };
}

}  // namespace lumora
