#pragma once

#include <QString>

#include <functional>

namespace lumora {

// Console logging: one line per call, no levels. Lines name their component in brackets
// or give the operation, " failed: " and the error; error texts pass redactSecrets first.
void logLine(const QString& line);

// Logs "<operation> failed: <error>" with the error redacted.
void logFailure(const QString& operation, const QString& error);

// Replaces the console sink (tests capture lines); an empty function restores the console.
void setLogSink(std::function<void(const QString&)> sink);

}  // namespace lumora
