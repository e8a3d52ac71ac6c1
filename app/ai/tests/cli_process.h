#pragma once

// Runs lumora-ai-cli and keeps its exit code and standard output.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumora::testing {

struct CliRun {
  int code = -1;
  QString out;
};

inline CliRun runAiCli(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(LUMORA_AI_CLI), args);
  process.waitForFinished(60'000);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

}  // namespace lumora::testing
