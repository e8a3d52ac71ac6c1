/*
 * Runs the updater and settings commands of the command line tool: it checks the arguments, calls
 * the matching function of the update manifest or settings values, and prints the result. The
 * caller passes a command name and gets an exit code, or none when the name belongs to someone
 * else, so it can go on looking. Arguments are converted to optionals first, and nothing is
 * computed until they have all been checked.
 */
#include "app/dashboard/tools/updater_cli_commands.h"

#include <cstdio>

#include "app/dashboard/settings/settings_values.h"
#include "app/dashboard/update/update_manifest.h"

namespace lumora {
namespace {

void print(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
}

// The same prefix and exit code 2 as the tool's other errors, so callers cannot tell from outside
// which source file answered.
int bad(const QString& message) {
  std::fprintf(stderr, "lumora-dashboard-cli: %s\n", message.toUtf8().constData());
  return 2;
}

// Trims first, so " 42 " reads as 42. Empty text or trailing letters give none.
std::optional<qint64> number(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<int> smallNumber(const QString& text) {
  const auto value = number(text);
  // One billion either way fits an int, and so does the sum of two such values.
  if (!value || *value < -1'000'000'000 || *value > 1'000'000'000) {
    return std::nullopt;
  }
  return int(*value);
}

// Only these four spellings count, in lower case; TRUE or yes gives none and becomes an error, not
// false.
std::optional<bool> flag(const QString& text) {
  if (text == QLatin1String("1") || text == QLatin1String("true")) {
    return true;
  }
  if (text == QLatin1String("0") || text == QLatin1String("false")) {
    return false;
  }
  return std::nullopt;
}

}  // namespace

// The lines carry the indentation of the tool's usage text and end in a newline, because they are
// inserted there as they are.
const char* updaterCommandsUsage() {
  return "       lumora-dashboard-cli version-newer CANDIDATE CURRENT\n"
         "       lumora-dashboard-cli installer-name URL VERSION\n"
         "       lumora-dashboard-cli byte-size N\n"
         "       lumora-dashboard-cli download-text RECEIVED TOTAL\n"
         "       lumora-dashboard-cli goal-progress SOLVED GOAL DONE PASSAGES ELIGIBLE\n";
}

std::optional<int> runUpdaterCommand(const QString& command, const QStringList& args) {
  if (command == QLatin1String("version-newer")) {
    if (args.size() != 2) {
      return bad(QStringLiteral("version-newer takes CANDIDATE and CURRENT"));
    }
    print(isNewerVersion(args[0], args[1]) ? QStringLiteral("newer") : QStringLiteral("not newer"));
    return 0;
  }
  if (command == QLatin1String("installer-name")) {
    if (args.size() != 2) {
      return bad(QStringLiteral("installer-name takes URL and VERSION"));
    }
    print(installerFileName(args[0], args[1]));
    return 0;
  }
  if (command == QLatin1String("byte-size")) {
    // The count is tested before args[0] is read, so a missing argument and a bad number end in
    // the same message.
    const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!n) {
      return bad(QStringLiteral("byte-size takes a whole number"));
    }
    print(formatByteSize(*n));
    return 0;
  }
  if (command == QLatin1String("download-text")) {
    const auto received = args.size() == 2 ? number(args[0]) : std::nullopt;
    const auto total = args.size() == 2 ? number(args[1]) : std::nullopt;
    if (!received || !total) {
      return bad(QStringLiteral("download-text takes RECEIVED and TOTAL as whole numbers"));
    }
    print(downloadSizeText(*received, *total));
    return 0;
  }
  if (command == QLatin1String("goal-progress")) {
    if (args.size() != 5) {
      return bad(QStringLiteral("goal-progress takes SOLVED GOAL DONE PASSAGES ELIGIBLE"));
    }
    const auto solved = smallNumber(args[0]), goal = smallNumber(args[1]),
               done = smallNumber(args[2]), passages = smallNumber(args[3]);
    const auto eligible = flag(args[4]);
    // Tests the optionals, not their values, so a 0 or false argument passes.
    if (!solved || !goal || !done || !passages || !eligible) {
      return bad(QStringLiteral("goal-progress takes four whole numbers and 0 or 1"));
    }
    const GoalCardValues v = goalCardValues(*solved, *goal, *done, *passages, *eligible);
    print(QStringLiteral("percent=%1 achieved=%2 left=%3")
              .arg(v.percent)
              .arg(v.achieved ? 1 : 0)
              .arg(v.questionsLeft));
    return 0;
  }
  return std::nullopt;
}

}  // namespace lumora
