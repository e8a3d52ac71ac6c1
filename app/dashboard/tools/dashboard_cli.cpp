// lumora-dashboard-cli: the dashboard's computations from the command line.
//   streak --now <YYYY-MM-DDTHH:MM> [DATE...]   the current streak with those days completed
//   settings-load FILE                          the settings a preferences file gives
//   cue-gaps EVENT...                           which sound cues a sequence lets through
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "app/core/app_exception.h"
#include "app/core/clock.h"
#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"
#include "app/dashboard/app_settings_store.h"
#include "app/dashboard/sound_cue_player.h"
#include "app/dashboard/streak.h"

namespace lumora {
namespace {

void out(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
}

int fail(const QString& message) {
  std::fprintf(stderr, "lumora-dashboard-cli: %s\n", message.toUtf8().constData());
  return 2;
}

int usage() {
  std::fprintf(stderr,
               "usage: lumora-dashboard-cli streak --now <YYYY-MM-DDTHH:MM> [DATE...]\n"
               "       lumora-dashboard-cli settings-load FILE\n"
               "       lumora-dashboard-cli cue-gaps EVENT...\n"
               "events: <cue>@<ms>, <cue>@<ms>!, errorCue@<ms>, volume=<v>, off, on, suppress,"
               " unsuppress\n");
  return 2;
}

int runStreak(const QStringList& args) {
  if (args.size() < 2 || args[0] != QLatin1String("--now")) {
    return usage();
  }
  const QDateTime now = QDateTime::fromString(args[1], QStringLiteral("yyyy-MM-ddTHH:mm"));
  if (!now.isValid()) {
    return fail(QStringLiteral("not a local time: ") + args[1]);
  }
  QSet<QString> completed;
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

int runSettingsLoad(const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  // The store sets an unreadable file aside; it reads a copy so the given file stays as it is.
  QTemporaryDir dir;
  if (!dir.isValid()) {
    return fail(QStringLiteral("no temporary folder"));
  }
  const QString copy = dir.filePath(QStringLiteral("preferences.json"));
  if (QFileInfo::exists(args[0]) && !QFile::copy(args[0], copy)) {
    return fail(QStringLiteral("cannot read ") + args[0]);
  }
  AppSettingsStore store(std::make_shared<PreferencesStore>(copy));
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

int runCueGaps(const QStringList& args) {
  if (args.isEmpty()) {
    return usage();
  }
  auto clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
  const std::int64_t start = clock->nowMillis();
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
      const double volume = event.mid(7).toDouble(&ok);
      if (!ok) {
        return fail(QStringLiteral("not a volume: ") + event);
      }
      player.setCueVolume(volume);
      continue;
    }
    const qsizetype at = event.indexOf(u'@');
    if (at <= 0) {
      return fail(QStringLiteral("unknown event: ") + event);
    }
    const QString name = event.left(at);
    QString time = event.mid(at + 1);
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
    if ((!errorCue && !cue) || (errorCue && force)) {
      return fail(QStringLiteral("unknown event: ") + event);
    }
    clock->set(start + ms);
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

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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
  return lumora::usage();
}
