#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// The updater's and the settings' commands of lumora-dashboard-cli:
//   version-newer CANDIDATE CURRENT                  "newer" or "not newer"
//   installer-name URL VERSION                       the package's file name
//   byte-size N                                      the size text
//   download-text RECEIVED TOTAL                     the download's size text
//   goal-progress SOLVED GOAL DONE PASSAGES ELIGIBLE "percent=<p> achieved=<0|1> left=<n>"
// The exit code, or none when `command` is not one of them.
std::optional<int> runUpdaterCommand(const QString& command, const QStringList& args);

// The usage lines of these commands.
const char* updaterCommandsUsage();

}  // namespace lumora
