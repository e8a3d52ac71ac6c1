/*
 * Sends each line to the replacement sink if one is set, else to stderr, with one mutex guarding
 * both the sink and the output.
 */
#include "app/core/log.h"

#include "app/core/redact_secrets.h"

#include <cstdio>
#include <mutex>

namespace lumora {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const QString&)>& sink() {
  static std::function<void(const QString&)> s;
  return s;
}

}  // namespace

void logLine(const QString& line) {
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    // The sink runs with the non-recursive mutex held, so it must not log or call setLogSink
    // itself.
    sink()(line);
    return;
  }
  const QByteArray bytes = line.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
  std::fflush(stderr);
}

// Only the error is redacted; the operation text is logged as given.
void logFailure(const QString& operation, const QString& error) {
  logLine(operation + QStringLiteral(" failed: ") + redactSecrets(error));
}

void setLogSink(std::function<void(const QString&)> s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace lumora
