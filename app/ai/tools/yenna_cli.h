#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// Runs one of lumora-ai-cli's companion commands; none when `command` is not one of them.
std::optional<int> runYennaCliCommand(const QString& command, const QStringList& args);

// The companion commands' lines of the usage text.
const char* yennaCliUsage();

}  // namespace lumora
