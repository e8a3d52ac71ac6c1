/*
 * Runs the dashboard's command-line program as a child process and compares what it writes to
 * standard output with the exact text expected. Each test passes a subcommand and its arguments;
 * longer input goes through a JSON file in a temporary folder that lives as long as the test. The
 * time zone, and for day-based results the current time, are passed in, so the outcome does not
 * hang on the machine or the date. For several subcommands, refused input shows up as empty
 * output.
 */
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Returns standard output alone: QProcess keeps the error channel separate by default, so messages
// there never enter a comparison. TZ is set in a copy of the environment, which leaves the test
// process in its own zone. The wait is checked with a non-fatal expectation because googletest's
// fatal ones need a function that returns void.
QString runCli(const QStringList& args, const QByteArray& tz = "UTC") {
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
  cli.setProcessEnvironment(env);
  cli.start(QStringLiteral(LUMORA_DASHBOARD_CLI), args);
  EXPECT_TRUE(cli.waitForFinished(30000));
  return QString::fromUtf8(cli.readAllStandardOutput());
}

TEST(DashboardCliTest, Streak) {
  // The 9th has no activity yet, but the streak still stands at 2, counted back from the 8th.
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00", "2026-03-08", "2026-03-07"}),
            QStringLiteral("2\n"));
  // Berlin's clocks go forward on 29 March 2026, so that day has 23 hours. Going back 24 hours
  // from 00:30 on the 30th lands at 23:30 on the 28th and would skip the 29th; the expected 2
  // needs calendar days.
  EXPECT_EQ(
      runCli({"streak", "--now", "2026-03-30T00:30", "2026-03-29", "2026-03-28"}, "Europe/Berlin"),
      QStringLiteral("2\n"));
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00"}), QStringLiteral("0\n"));
  // A day that cannot be read gives no output at all, which differs from the 0 for an empty list.
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00", "March"}), QString());
}

TEST(DashboardCliTest, SettingsLoad) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  struct Case {
    QByteArray json;
    QString printed;
  };
  // Missing keys take the defaults seen in the first case. A stored volume of 250 is printed as it
  // is, without a limit. A number in place of a theme name yields the default theme and a failure
  // line, yet the locale from the same file still counts.
  const Case cases[] = {
      {"{}", "welcome=0 locale=en theme=light auto=0 sound=1 volume=75\n"},
      {R"({"tolmi_locale":"ar","lumora_theme_mode":"system","tolmi_auto_advance":true,)"
       R"("lumora_sound_enabled":false,"lumora_sound_volume":250,"lumora_welcome_seen":true})",
       "welcome=1 locale=ar theme=system auto=1 sound=0 volume=250\n"},
      {R"({"lumora_locale":"ar","lumora_theme_mode":7})",
       "welcome=0 locale=ar theme=light auto=0 sound=1 volume=75\n"
       "failed: Stored value of lumora_theme_mode has another type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.json);
    // Closing flushes the buffered bytes; the child process opens the file by its path and could
    // otherwise find it empty.
    f.close();
    EXPECT_EQ(runCli({"settings-load", path}), c.printed);
  }
  // An unreadable file is left where it is.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{not json");
  f.close();
  EXPECT_EQ(runCli({"settings-load", path}),
            QStringLiteral("welcome=0 locale=en theme=light auto=0 sound=1 volume=75\n"));
  EXPECT_TRUE(QFile::exists(path));
}

TEST(DashboardCliTest, CueGaps) {
  // Each name@milliseconds entry prints one line; the other words change the state for what
  // follows. The action at 20 is refused and the one at 40 plays, so the gap runs from the last
  // cue played, not from the refused one. An errorCue at the same 40 is not held back by the
  // action, and plays at 0.675, nine tenths of 0.750. The mark "!" gets a cue past "off" but not
  // past a volume of 0. The yennaTalk refused at 1000 does not block 1001, while 1251, 250 ms
  // after a played one, is too early.
  EXPECT_EQ(
      runCli({"cue-gaps", "action@0", "action@20", "action@40", "errorCue@40", "off", "success@100",
              "success@101!", "on", "volume=0", "success@200!", "volume=0.5", "success@201",
              "suppress", "yennaTalk@1000", "unsuppress", "yennaTalk@1001", "yennaTalk@1251"}),
      QStringLiteral("played 0.750\nrefused\nplayed 0.750\nplayed 0.675\nrefused\n"
                     "played 0.750\nrefused\nplayed 0.500\nrefused\nplayed 0.500\n"
                     "refused\n"));
}

// The local QFile closes when the function returns, so the text is on disk before the caller
// starts the program with the path. Writing the same name again replaces the old content, which
// lets a loop reuse one file.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  return path;
}

TEST(DashboardCliTest, StreakDialogAndGoalSheet) {
  // One day with nothing solved today: the next tier starts at 3 days, so 3 - 1 = 2 more are
  // needed. At 14 days there is no next tier, and the closing lines change.
  EXPECT_EQ(runCli({"streak-dialog", "1", "0", "10"}),
            QStringLiteral("1 Day Streak\nTier: Starter (1.05× XP)\n"
                           "Solve 1 question today to keep it going!\nNext: 3 days\n"
                           "2 more active days to unlock the next multiplier level\n"));
  EXPECT_EQ(runCli({"streak-dialog", "14", "10", "10"}),
            QStringLiteral("14 Days Streak\nTier: Grandmaster (1.4× XP)\n"
                           "✓ Streak extended today!\nMax Boost! 🏆\n"));
  EXPECT_EQ(runCli({"streak-dialog", "x", "0", "10"}), QString());
  // A goal of 120 is brought down to 80, and 7 of 80 is 8.75 percent, printed as 9, with 73
  // remaining.
  EXPECT_EQ(runCli({"goal-sheet", "7", "120"}),
            QStringLiteral("goal=80 percent=9 remaining=73 achieved=0 bonus=75\n"));
  // The third number replaces the goal of 20. Since 7 of 5 would be 140 percent, the percentage
  // stops at 100 and the remainder at 0. A third number of 81 is refused outright, not lowered to
  // 80 as the second one is.
  EXPECT_EQ(runCli({"goal-sheet", "7", "20", "5"}),
            QStringLiteral("goal=5 percent=100 remaining=0 achieved=1 bonus=15\n"));
  EXPECT_EQ(runCli({"goal-sheet", "7", "20", "81"}), QString());
}

TEST(DashboardCliTest, NotificationActionUnreadAndSubjectStyle) {
  QTemporaryDir dir;
  struct Case {
    QByteArray json;
    QString printed;
  };
  // An in-app path is rewritten to its current route and gets a default label, while a web address
  // keeps its own label. An ftp image and a route under /auth are dropped, each printed as none,
  // and broken JSON prints nothing.
  const Case cases[] = {
      {R"({"action_url": "/assessment/42", "image_url": "https://x.example/a.png"})",
       "internal Open /tolmi/tests/42\nimage https://x.example/a.png\n"},
      {R"({"action_url": "https://lumora.example", "action_label": "Read more",
           "image_url": "ftp://x"})",
       "external Read more https://lumora.example\nimage none\n"},
      {R"({"route_path": "/auth/welcome"})", "none\nimage none\n"},
      {"{oops", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    EXPECT_EQ(runCli({"notification-action", writeFile(dir, "n.json", c.json)}), c.printed);
  }
  QByteArray many = "[";
  for (int i = 0; i < 120; ++i) {
    many += (i ? "," : "") + QByteArray(R"({"publish_at": "2026-03-09T10:00:00.001Z"})");
  }
  many += "]";
  const QString reply = writeFile(dir, "r.json", many);
  const qint64 at =
      QDateTime::fromString(QStringLiteral("2026-03-09T10:00:00.001Z"), Qt::ISODateWithMs)
          .toMSecsSinceEpoch();
  // An item is unread only when it is strictly later than the given moment: one millisecond before
  // gives all 120, the same millisecond gives none. Reading the times without their .001 would
  // already give 0 here. The badge text stops at 99+ while the count stays exact.
  EXPECT_EQ(runCli({"unread", QString::number(at - 1), reply}), QStringLiteral("120 99+\n"));
  EXPECT_EQ(runCli({"unread", QString::number(at), reply}), QStringLiteral("0 -\n"));
  // An item whose time cannot be read is left out of the count, so one of the two remains.
  EXPECT_EQ(runCli({"unread", "0", writeFile(dir, "s.json", R"([{"publish_at": "x"},
                 {"publish_at": "2026-03-09T10:00:00Z"}])")}),
            QStringLiteral("1 1\n"));

  const std::pair<const char*, const char*> styles[] = {
      {"Biology-101", "biotech #10B981\n"},
      {"english-geology", "translate #B85D00\n"},
      {"history", "menu_book #B85D00\n"},
  };
  for (const auto& [slug, printed] : styles) {
    EXPECT_EQ(runCli({"subject-style", slug}), QString::fromLatin1(printed));
  }
}

TEST(DashboardCliTest, AliasAndStatistics) {
  // Outer spaces are removed and inner runs become one space before the alias is accepted. "Ab"
  // fails on length; "9Lives" is long enough and fails on its first character.
  const std::pair<const char*, const char*> aliases[] = {
      {"  Quantum   Scholar ", "ok Quantum Scholar\n"},
      {"Ab", "error Alias must be between 3 and 24 characters.\n"},
      {"9Lives",
       "error Alias must start with an English letter and use only letters, numbers, spaces, _ "
       "or -.\n"},
  };
  for (const auto& [typed, printed] : aliases) {
    EXPECT_EQ(runCli({"alias", typed}), QString::fromUtf8(printed));
  }

  QTemporaryDir dir;
  struct Case {
    QByteArray reply;
    QString printed;
    // The default lets a case leave out its last value and run in UTC.
    QByteArray tz = "UTC";
  };
  // In the first case 12 of 30 gives 40.0, and 66.7 percent of 9 solved gives 6 correct. A series
  // entry without numbers counts as 0 0. The second case has no totals, so they come from the
  // attempts, over seven days ending on the local Monday, with General for a missing subject. A
  // total given as a string rejects the whole reply.
  const Case cases[] = {
      {R"({"total_questions_solved":30,"total_correct_answers":12,
           "daily_series_14d":[{"date":"2026-03-02","solved":5,"correct":4},{"day":"Today"}],
           "subjects":[{"subject_name":"Physics","solved_count":9,"accuracy":66.7}]})",
       "solved 30\naccuracy 40.0\nday Mon 5 4\nday Today 0 0\nsubject Physics|9|6\n"
       "advice Target practice on Physics (currently 67% accuracy).\n"
       "advice Review your flagged questions to reinforce key concepts.\n"},
      // An answer at 00:40 in Berlin on the 30th, given as 22:40 UTC on the 29th.
      {R"({"question_attempts":[{"created_at":"2026-03-29T22:40:00Z","is_correct":true}]})",
       "solved 1\naccuracy 100.0\nday Tue 0 0\nday Wed 0 0\nday Thu 0 0\nday Fri 0 0\n"
       "day Sat 0 0\nday Sun 0 0\nday Mon 1 1\nsubject General|1|1\n"
       "advice High overall accuracy (100%)! You are in the top tier of your cohort.\n",
       "Europe/Berlin"},
      {R"({"total_questions_solved":"30"})", "fallback\n"},
      {"[]", "fallback\n"},
      {"{broken", "fallback\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    EXPECT_EQ(runCli({"statistics", "--now", "2026-03-30T00:30", writeFile(dir, "s.json", c.reply)},
                     c.tz),
              c.printed);
  }
}

TEST(DashboardCliTest, ContinueCard) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("card.json"));
  const std::string openSet =
      R"({"source_id": 9, "unit_id": " Biology ", "title": "Cells", "question_count": 4,)"
      R"( "solved_questions": 1, "last_status": "in_progress"})";
  const std::string doneSet =
      R"({"id": "9", "unit_id": "biology", "title": "Cells", "question_count": 4,)"
      R"( "solved_questions": 4, "last_status": "completed"})";
  // The id goes into the JSON unescaped, so it must not hold quotes or backslashes. The split
  // decides the link's isUrt value: "urt" gives true, the default gives false.
  const auto test = [](const char* id, int questions, int answered, bool completed,
                       const char* split = "toc") {
    return std::string(R"({"id": ")") + id + R"(", "title": "Waves & Sound", "subject": )" +
           R"("physics", "split": ")" + split + R"(", "questions": )" + std::to_string(questions) +
           R"(, "answered": )" + std::to_string(answered) + R"(, "completed": )" +
           (completed ? "true" : "false") + "}";
  };
  // The title is percent-encoded; a bare "&" in it would end the title parameter early.
  const QString query = QStringLiteral("?title=Waves%20%26%20Sound&subject=physics&isUrt=");
  struct Case {
    std::string json;
    QString printed;
  };
  const Case cases[] = {
      // An unfinished test wins over an unfinished essay set.
      {R"({"test": )" + test("5", 10, 4, false) + R"(, "essay": )" + openSet + "}",
       "test Continue /tolmi/tests/5" + query + "false\n"},
      // An unfinished essay set wins over a finished test.
      {R"({"test": )" + test("5", 10, 10, true) + R"(, "essay": )" + openSet + "}",
       "essay Continue /essays/set/9\n"},
      {R"({"test": )" + test("5", 10, 10, true) + R"(, "essay": )" + doneSet + "}",
       "test Try again /tolmi/tests/5" + query + "false\n"},
      // Every question answered without the completed flag.
      {R"({"test": )" + test("6", 12, 12, false) + "}",
       "test Try again /tolmi/tests/6" + query + "false\n"},
      {R"({"test": )" + test("a b", 12, 3, false, "urt") + R"(, "essay": null})",
       "test Continue /tolmi/tests/a%20b" + query + "true\n"},
      {R"({"essay": )" + doneSet + "}", "essay Try again /essays/set/9\n"},
      {"{}", "none\n"},
      // Bad input prints nothing on the output.
      {R"({"test": 5})", ""},
      {"[1, 2]", ""},
      {"{not json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.json.data(), qint64(c.json.size()));
    f.close();
    EXPECT_EQ(runCli({"continue-card", path}), c.printed);
  }
  // A file that does not exist ends like bad JSON, with empty output.
  EXPECT_EQ(runCli({"continue-card", dir.filePath(QStringLiteral("missing.json"))}), QString());
}

}  // namespace
}  // namespace lumora
