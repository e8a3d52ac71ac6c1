// lumora-dashboard-cli: the dashboard's computations from the command line.
//   streak --now <YYYY-MM-DDTHH:MM> [DATE...]   the current streak with those days completed
//   settings-load FILE                          the settings a preferences file gives
//   cue-gaps EVENT...                           which sound cues a sequence lets through
//   streak-dialog STREAK SOLVED GOAL            the streak dialog's texts
//   goal-sheet SOLVED GOAL [SELECTED]           the daily goal sheet's values
//   notification-action FILE                    one notification's action and image
//   unread LAST_OPENED_MS FILE                  the unread count of a feed reply
//   subject-style SLUG                          a subject tile's icon and accent colour
//   alias TEXT                                  the leaderboard alias as it would be sent
//   statistics [--now <YYYY-MM-DDTHH:MM>] FILE  the figures of an overview reply
//   continue-card FILE                          what the home's continue card resumes
//   and the updater's commands (tools/updater_cli_commands.h)
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <QColor>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/core/app_exception.h"
#include "app/core/bounded_json.h"
#include "app/core/clock.h"
#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"
#include "app/dashboard/daily_goal_values.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/notifications/app_notification.h"
#include "app/dashboard/notifications/notifications_controller.h"
#include "app/dashboard/sound_cue_player.h"
#include "app/dashboard/statistics/statistics_data.h"
#include "app/dashboard/streak.h"
#include "app/dashboard/streak_tier.h"
#include "app/dashboard/tools/updater_cli_commands.h"
#include "app/data/app_settings_store.h"
#include "app/questions/catalogue/home_question_bank.h"
#include "app/ui/subject_style.h"

namespace lumora {
namespace {

// Prints one result line to stdout as UTF-8. Errors go through fail and usage to stderr, so a
// script can read stdout without filtering messages out of it.
void out(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
}

// Prints the message to stderr and returns 2, so a command can write return fail(...) and end with
// the same exit code as a usage error. The caller still has to return; nothing here ends the
// process.
int fail(const QString& message) {
  std::fprintf(stderr, "lumora-dashboard-cli: %s\n", message.toUtf8().constData());
  return 2;
}

// The command list is fixed text, except that the %s near the end takes the lines from
// updaterCommandsUsage, so those commands describe themselves beside their code. A new command
// handled in main needs its line added here by hand.
int usage() {
  std::fprintf(stderr,
               "usage: lumora-dashboard-cli streak --now <YYYY-MM-DDTHH:MM> [DATE...]\n"
               "       lumora-dashboard-cli settings-load FILE\n"
               "       lumora-dashboard-cli cue-gaps EVENT...\n"
               "       lumora-dashboard-cli streak-dialog STREAK SOLVED GOAL\n"
               "       lumora-dashboard-cli goal-sheet SOLVED GOAL [SELECTED]\n"
               "       lumora-dashboard-cli notification-action FILE\n"
               "       lumora-dashboard-cli unread LAST_OPENED_MS FILE\n"
               "       lumora-dashboard-cli subject-style SLUG\n"
               "       lumora-dashboard-cli alias TEXT\n"
               "       lumora-dashboard-cli statistics [--now <YYYY-MM-DDTHH:MM>] FILE\n"
               "       lumora-dashboard-cli continue-card FILE\n"
               "%s"
               "events: <cue>@<ms>, <cue>@<ms>!, errorCue@<ms>, volume=<v>, off, on, suppress,"
               " unsuppress\n",
               updaterCommandsUsage());
  return 2;
}

// Parses the moment and the completed days, then leaves the counting to computeCurrentStreak. With
// no dates the set is empty and the computation still runs. One malformed date fails the whole
// command, so no streak is printed from part of the input.
int runStreak(const QStringList& args) {
  if (args.size() < 2 || args[0] != QLatin1String("--now")) {
    return usage();
  }
  const QDateTime now = QDateTime::fromString(args[1], QStringLiteral("yyyy-MM-ddTHH:mm"));
  if (!now.isValid()) {
    return fail(QStringLiteral("not a local time: ") + args[1]);
  }
  // A set of date keys, so a day given twice counts once and the order of the arguments does not
  // matter.
  QSet<QString> completed;
  // Skips --now and its value; what remains is dates.
  for (const QString& arg : args.mid(2)) {
    const QDate date = QDate::fromString(arg, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
      return fail(QStringLiteral("not a date: ") + arg);
    }
    completed.insert(dateKey(date));
  }
  out(QString::number(computeCurrentStreak(completed, now)));
  return 0;
}

// Loads the settings through the real store and prints what it holds afterwards. The exit code is
// 0 even when loading threw, because the settings left in the store are the result and the failure
// is an extra line.
int runSettingsLoad(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  // The store sets an unreadable file aside; it reads a copy so the given file stays as it is.
  QTemporaryDir dir;
  // The temporary folder lives until the function returns, so the copy exists for as long as the
  // store uses it.
  if (!dir.isValid()) {
    return fail(QStringLiteral("no temporary folder"));
  }
  const QString copy = dir.filePath(QStringLiteral("preferences.json"));
  // A file that does not exist is not an error here: nothing is copied and the store starts from a
  // path with no file. Only an existing file that cannot be copied fails.
  if (QFileInfo::exists(args[0]) && !QFile::copy(args[0], copy)) {
    return fail(QStringLiteral("cannot read ") + args[0]);
  }
  AppSettingsStore store(std::make_shared<PreferencesStore>(copy));
  // Stays null unless a catch block fills it, which is how the end of the function knows whether
  // to print the failed line.
  QString failure;
  try {
    waitForTask(store.loadSettings());
  } catch (const AppException& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  const AppSettings& s = store.settings();
  out(QStringLiteral("welcome=%1 locale=%2 theme=%3 auto=%4 sound=%5 volume=%6")
          .arg(s.welcomeSeen ? 1 : 0)
          .arg(s.locale, themeModeName(s.themeMode))
          .arg(s.autoAdvance ? 1 : 0)
          .arg(s.soundEnabled ? 1 : 0)
          .arg(s.soundVolume));
  if (!failure.isNull()) {
    out(QStringLiteral("failed: ") + failure);
  }
  return 0;
}

// Replays a sequence of events against a player on a fake clock and prints one line per cue event,
// played or refused. The switches (off, on, suppress, unsuppress, volume=) change the player for
// later events and print nothing. A malformed event stops the run with exit code 2, after the
// lines of earlier events are already out.
int runCueGaps(const QStringList& args) {
  if (args.isEmpty()) {
    return usage();
  }
  auto clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
  // Event times are offsets from this start, not steps from the previous event: times 100 and 150
  // put the clock at start + 100 and then start + 150, which is a gap of 50 ms.
  const std::int64_t start = clock->nowMillis();
  // The raw pointer is kept for reading the recordings, while ownership sits in the unique_ptr
  // until the player's factory moves it out. Because owned is declared before the player, it
  // outlives the lambda that refers to it.
  auto* output = new RecordingSoundCueOutput;
  std::unique_ptr<SoundCueOutput> owned(output);
  SoundCuePlayer player(clock, [&owned] { return std::move(owned); });
  for (const QString& event : args) {
    if (event == QLatin1String("off") || event == QLatin1String("on")) {
      player.setCuesEnabled(event == QLatin1String("on"));
      continue;
    }
    if (event == QLatin1String("suppress") || event == QLatin1String("unsuppress")) {
      player.setCuesSuppressed(event == QLatin1String("suppress"));
      continue;
    }
    if (event.startsWith(QLatin1String("volume="))) {
      bool ok = false;
      // Drops the seven characters of "volume=", so volume=0.5 is read as 0.5. The value's range
      // is not checked here.
      const double volume = event.mid(7).toDouble(&ok);
      if (!ok) {
        return fail(QStringLiteral("not a volume: ") + event);
      }
      player.setCueVolume(volume);
      continue;
    }
    const qsizetype at = event.indexOf(u'@');
    // Covers both a missing @ (index -1) and an empty name before it (index 0).
    if (at <= 0) {
      return fail(QStringLiteral("unknown event: ") + event);
    }
    const QString name = event.left(at);
    QString time = event.mid(at + 1);
    // A trailing ! asks for a forced cue and must come off before the number is parsed: 250!
    // becomes force with 250 ms.
    const bool force = time.endsWith(u'!');
    if (force) {
      time.chop(1);
    }
    bool ok = false;
    const qint64 ms = time.toLongLong(&ok);
    if (!ok || ms < 0) {
      return fail(QStringLiteral("not a time in milliseconds: ") + event);
    }
    const bool errorCue = name == QLatin1String("errorCue");
    const auto cue = soundCueFromName(name);
    // The name must be errorCue or a known cue, and errorCue cannot be forced because playErrorCue
    // takes no such argument. After this check, dereferencing cue below is valid whenever errorCue
    // is false.
    if ((!errorCue && !cue) || (errorCue && force)) {
      return fail(QStringLiteral("unknown event: ") + event);
    }
    clock->set(start + ms);
    // The count before the call shows whether this event really reached the output. A true return
    // alone is not enough for "played", and the volume printed is that of the newest recording.
    const std::size_t before = output->played.size();
    const bool played = errorCue ? player.playErrorCue() : player.playSoundCue(*cue, force);
    if (played && output->played.size() > before) {
      out(QStringLiteral("played %1").arg(output->played.back().volume, 0, 'f', 3));
    } else {
      out(QStringLiteral("refused"));
    }
  }
  return 0;
}

// toLongLong returns 0 on failure, so ok is what tells the text "0" from text that is no number.
std::optional<qint64> integerArg(const QString& text) {
  bool ok = false;
  const qint64 v = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Parses as 64 bits first and then checks the int range, so 3000000000 gives none instead of a
// wrapped value.
std::optional<int> intArg(const QString& text) {
  const auto v = integerArg(text);
  if (!v || *v < INT_MIN || *v > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

// The JSON of a file; none (with the message printed) when it cannot be read.
std::optional<BackendJson> readJsonFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("cannot read ") + path);
    return std::nullopt;
  }
  const QByteArray bytes = f.readAll();
  // The view borrows the storage of bytes, which must stay alive until parsing is done. A parse
  // failure shows up as a discarded value, which is tested next.
  BackendJson json =
      parseBoundedJson<BackendJson>(std::string_view(bytes.constData(), bytes.size()));
  if (json.is_discarded()) {
    fail(QStringLiteral("not JSON: ") + path);
    return std::nullopt;
  }
  return json;
}

// Builds a progress state from the three numbers alone and prints the dialog's texts one per line.
// The output has four lines, or five when the model has a remaining line, so a reader must allow
// for both.
int runStreakDialog(const QStringList& args) {
  if (args.size() != 3) {
    return usage();
  }
  const auto streak = intArg(args[0]), solved = intArg(args[1]), goal = intArg(args[2]);
  if (!streak || !solved || !goal) {
    return fail(QStringLiteral("STREAK, SOLVED and GOAL must be whole numbers"));
  }
  DailyProgressState state;
  state.currentStreakDays = *streak;
  state.solvedToday = *solved;
  state.dailyGoalQuestions = *goal;
  const StreakDialogModel m = streakDialogModel(state, {});
  out(m.title);
  out(m.tierLine);
  out(m.statusLine);
  out(m.tierRight);
  if (m.remainingLine) {
    out(*m.remainingLine);
  }
  return 0;
}

// Without SELECTED the sheet opens at the value goalSheetStart derives from GOAL. With SELECTED,
// GOAL must still be a whole number but no longer affects the printed values.
int runGoalSheet(const QStringList& args) {
  if (args.size() != 2 && args.size() != 3) {
    return usage();
  }
  const auto solved = intArg(args[0]), goal = intArg(args[1]);
  if (!solved || !goal) {
    return fail(QStringLiteral("SOLVED and GOAL must be whole numbers"));
  }
  int selected = goalSheetStart(*goal);
  if (args.size() == 3) {
    const auto chosen = intArg(args[2]);
    // The bounds come from the constants while the message below spells them out, so a change to
    // either constant needs the text changed too.
    if (!chosen || *chosen < kGoalSheetMin || *chosen > kGoalSheetMax) {
      return fail(QStringLiteral("SELECTED must be a whole number in 5..80"));
    }
    selected = *chosen;
  }
  const GoalSheetValues v = goalSheetValues(*solved, selected);
  out(QStringLiteral("goal=%1 percent=%2 remaining=%3 achieved=%4 bonus=%5")
          .arg(v.goal)
          .arg(v.percent)
          .arg(v.remaining)
          .arg(v.achieved ? 1 : 0)
          .arg(v.bonus));
  return 0;
}

// Prints two lines, the action and then the image, each with "none" when there is nothing to show.
// An exit code of 2 means the file could not be read or parsed, not that the notification lacks an
// action.
int runNotificationAction(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  const auto json = readJsonFile(args[0]);
  // readJsonFile has already printed the reason, so only the exit code is left to give.
  if (!json) {
    return 2;
  }
  AppNotification n;
  try {
    n = parseAppNotification(*json);
  } catch (const AppException& e) {
    return fail(e.message());
  }
  if (const auto action = resolveNotificationAction(n)) {
    out((action->internal ? QStringLiteral("internal ") : QStringLiteral("external ")) +
        action->label + u' ' + action->target);
  } else {
    out(QStringLiteral("none"));
  }
  out(QStringLiteral("image ") + notificationImageUrl(n).value_or(QStringLiteral("none")));
  return 0;
}

// Fills a notifications state from the file and lets unreadNotificationCount compare it with the
// last opened time. The line holds the count and the pill's text, with - when the pill has no
// text.
int runUnread(const QStringList& args) {
  if (args.size() != 2) {
    return usage();
  }
  const auto lastOpened = integerArg(args[0]);
  if (!lastOpened) {
    return fail(QStringLiteral("LAST_OPENED_MS must be a whole number"));
  }
  const auto json = readJsonFile(args[1]);
  if (!json) {
    return 2;
  }
  NotificationsState state;
  state.lastOpenedMs = *lastOpened;
  try {
    // JSON that is not an array adds no items and is not reported as an error. Inside an array,
    // one element that raises an AppException fails the whole command.
    if (json->is_array()) {
      for (const BackendJson& element : *json) {
        state.items.push_back(parseAppNotification(element));
      }
    }
  } catch (const AppException& e) {
    return fail(e.message());
  }
  const int count = unreadNotificationCount(state);
  out(QString::number(count) + u' ' + unreadPillText(count).value_or(QStringLiteral("-")));
  return 0;
}

// Turns an icon's code point into a readable name for the output. An icon without a case is still
// printed, as its code point in upper-case hex: 0xe000 would give U+E000. If a subject's icon
// changes, its case here has to follow or the output falls back to that form.
QString iconName(Icon icon) {
  switch (static_cast<char16_t>(icon)) {
    case 0xea3a:
      return QStringLiteral("biotech");
    case 0xea4b:
      return QStringLiteral("science");
    case 0xea0b:
      return QStringLiteral("bolt");
    case 0xe8e2:
      return QStringLiteral("translate");
    case 0xe80b:
      return QStringLiteral("public");
    case 0xe24a:
      return QStringLiteral("functions");
    case static_cast<char16_t>(Icon::menuBook):
      return QStringLiteral("menu_book");
    default:
      return QStringLiteral("U+") + QString::number(int(icon), 16).toUpper();
  }
}

int runSubjectStyle(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  // HexRgb leaves the alpha out, so the colour prints as # and six digits, in upper case after
  // toUpper.
  const QColor accent = QColor::fromRgba(subjectAccentColor(args[0]));
  out(iconName(subjectIcon(args[0])) + u' ' + accent.name(QColor::HexRgb).toUpper());
  return 0;
}

// Normalises first and validates the result, so the check applies to the same text that is printed
// after ok. A rejected alias is an answer, not a command failure, and also returns 0.
int runAlias(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  const QString alias = normalizeAlias(args[0]);
  if (const auto problem = validateAlias(alias)) {
    out(QStringLiteral("error ") + *problem);
  } else {
    out(QStringLiteral("ok ") + alias);
  }
  return 0;
}

// Takes the arguments by value because --now and its value are cut off the front. The option is
// recognised only as the first of exactly three arguments; other shapes end in usage unless a
// single file remains.
int runStatistics(QStringList args) {
  QDateTime now = QDateTime::currentDateTime();
  if (args.size() == 3 && args[0] == QLatin1String("--now")) {
    now = QDateTime::fromString(args[1], QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!now.isValid()) {
      return fail(QStringLiteral("not a local time: ") + args[1]);
    }
    args = args.mid(2);
  }
  if (args.size() != 1) {
    return usage();
  }
  QFile f(args[0]);
  if (!f.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot read ") + args[0]);
  }
  const QByteArray bytes = f.readAll();
  StatisticsData data;
  try {
    const BackendJson reply =
        parseBoundedJson<BackendJson>(std::string_view(bytes.constData(), bytes.size()));
    // A discarded parse result is not an object either, so text that is not JSON takes this path
    // too.
    if (!reply.is_object()) {
      throw StatisticsReadException(QStringLiteral("not an object"));
    }
    // One of these three keys is enough to treat the reply as a ready overview. An object with
    // none of them goes to computeStatisticsFromAttempts instead.
    const bool overview = reply.contains("total_questions_solved") || reply.contains("subjects") ||
                          reply.contains("daily_series_14d");
    data =
        overview ? parseStatisticsOverview(reply, now) : computeStatisticsFromAttempts(reply, now);
  } catch (const std::exception&) {
    out(QStringLiteral("fallback"));
    return 0;
  }
  out(QStringLiteral("solved ") + QString::number(data.totalSolved));
  // One decimal: 66.666 prints as 66.7.
  out(QStringLiteral("accuracy ") + QString::number(data.overallAccuracy, 'f', 1));
  for (const DailySeriesPoint& p : data.series) {
    out(QStringLiteral("day ") + p.label + u' ' + QString::number(p.solved) + u' ' +
        QString::number(p.correct));
  }
  for (const SubjectStat& s : data.subjects) {
    // Fields are split by | here and not by spaces as in the day lines, so a subject name with
    // spaces stays in one field.
    out(QStringLiteral("subject ") + s.name + u'|' + QString::number(s.solved) + u'|' +
        QString::number(s.correct));
  }
  for (const QString& line : data.advice) {
    out(QStringLiteral("advice ") + line);
  }
  return 0;
}

// Lenient readers of the continue-card file: a missing or mistyped field keeps its default.
QString jsonText(const BackendJson& object, const char* key, const QString& fallback = {}) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return fallback;
  }
  if (it->is_string()) {
    return QString::fromStdString(it->get<std::string>());
  }
  // Whole numbers are accepted as text too, so an id of 42 reads the same as "42". Fractions,
  // booleans, null, arrays and objects give the fallback.
  if (it->is_number_integer()) {
    return QString::number(it->get<std::int64_t>());
  }
  return fallback;
}

std::int64_t jsonCount(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return 0;
  }
  if (it->is_number_integer()) {
    return it->get<std::int64_t>();
  }
  if (it->is_number()) {
    return static_cast<std::int64_t>(it->get<double>());
  }
  if (it->is_string()) {
    return integerArg(QString::fromStdString(it->get<std::string>())).value_or(0);
  }
  return 0;
}

// An empty string in the file counts as absent, just like a missing key.
std::optional<QString> jsonOptionalText(const BackendJson& object, const char* key) {
  const QString text = jsonText(object, key);
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Builds a catalogue state holding at most one test and one essay set, then prints what
// chooseContinueCard picks: the kind, the button's text and the location. Wrong types inside a
// part fall back to defaults, but a part that is not an object fails the command.
int runContinueCard(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  const auto json = readJsonFile(args[0]);
  if (!json) {
    return 2;
  }
  if (!json->is_object()) {
    return fail(QStringLiteral("not an object with \"test\" and \"essay\": ") + args[0]);
  }
  // Returns a pointer into json, so it is valid only while json lives. A null value counts as
  // absent, which lets a file say "test": null.
  const auto part = [&](const char* key) -> const BackendJson* {
    const auto it = json->find(key);
    return it == json->end() || it->is_null() ? nullptr : &*it;
  };
  SubjectsCatalogState state;
  if (const BackendJson* t = part("test")) {
    if (!t->is_object()) {
      return fail(QStringLiteral("\"test\" is not an object"));
    }
    TestListItem test;
    test.id = jsonText(*t, "id");
    test.title = jsonText(*t, "title");
    test.subject = jsonText(*t, "subject");
    // Passing the field's own value as fallback keeps the default of TestListItem when split is
    // missing.
    test.splitKey = jsonText(*t, "split", test.splitKey);
    test.questionCount = jsonCount(*t, "questions");
    test.answeredCount = jsonCount(*t, "answered");
    const auto completed = t->find("completed");
    // Only a real boolean true marks the test completed; a 1 or "true" leaves it false.
    test.isCompleted = completed != t->end() && completed->is_boolean() && completed->get<bool>();
    state.continueTest = test;
  }
  if (const BackendJson* e = part("essay")) {
    if (!e->is_object()) {
      return fail(QStringLiteral("\"essay\" is not an object"));
    }
    EssayCatalogEntry set;
    // id is used only when source_id is absent or is neither a string nor a whole number.
    set.id = jsonText(*e, "source_id", jsonText(*e, "id"));
    set.unitId = jsonText(*e, "unit_id").trimmed().toLower();
    set.title = jsonText(*e, "title", QStringLiteral("Essay Set"));
    set.questionCount = jsonCount(*e, "question_count");
    set.groupName = jsonOptionalText(*e, "group_name");
    set.lastStatus = jsonText(*e, "last_status");
    set.solvedQuestions = jsonCount(*e, "solved_questions");
    state.continueEssay = set;
  }
  const auto choice = chooseContinueCard(state);
  if (!choice) {
    out(QStringLiteral("none"));
    return 0;
  }
  out((choice->test ? QStringLiteral("test ") : QStringLiteral("essay ")) + choice->buttonText() +
      u' ' + choice->location);
  return 0;
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The first argument is the program's own name, so it is dropped; takeFirst below then removes
  // the command, and each runner sees only its operands.
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    return lumora::usage();
  }
  const QString command = args.takeFirst();
  if (command == QLatin1String("streak")) {
    return lumora::runStreak(args);
  }
  if (command == QLatin1String("settings-load")) {
    return lumora::runSettingsLoad(args);
  }
  if (command == QLatin1String("cue-gaps")) {
    return lumora::runCueGaps(args);
  }
  if (command == QLatin1String("streak-dialog")) {
    return lumora::runStreakDialog(args);
  }
  if (command == QLatin1String("goal-sheet")) {
    return lumora::runGoalSheet(args);
  }
  if (command == QLatin1String("notification-action")) {
    return lumora::runNotificationAction(args);
  }
  if (command == QLatin1String("unread")) {
    return lumora::runUnread(args);
  }
  if (command == QLatin1String("subject-style")) {
    return lumora::runSubjectStyle(args);
  }
  if (command == QLatin1String("alias")) {
    return lumora::runAlias(args);
  }
  if (command == QLatin1String("statistics")) {
    return lumora::runStatistics(args);
  }
  // An empty result means the name is not an updater command, so the search goes on. A code,
  // including an error code, ends the program here.
  if (const auto code = lumora::runUpdaterCommand(command, args)) {
    return *code;
  }
  if (command == QLatin1String("continue-card")) {
    return lumora::runContinueCard(args);
  }
  return lumora::usage();
}
