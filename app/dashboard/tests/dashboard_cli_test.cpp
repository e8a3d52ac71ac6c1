#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumora {
namespace {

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
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00", "2026-03-08", "2026-03-07"}),
            QStringLiteral("2\n"));
  EXPECT_EQ(
      runCli({"streak", "--now", "2026-03-30T00:30", "2026-03-29", "2026-03-28"}, "Europe/Berlin"),
      QStringLiteral("2\n"));
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00"}), QStringLiteral("0\n"));
  EXPECT_EQ(runCli({"streak", "--now", "2026-03-09T10:00", "March"}), QString());
}

TEST(DashboardCliTest, SettingsLoad) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  struct Case {
    QByteArray json;
    QString printed;
  };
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
  EXPECT_EQ(
      runCli({"cue-gaps", "action@0", "action@20", "action@40", "errorCue@40", "off", "success@100",
              "success@101!", "on", "volume=0", "success@200!", "volume=0.5", "success@201",
              "suppress", "yennaTalk@1000", "unsuppress", "yennaTalk@1001", "yennaTalk@1251"}),
      QStringLiteral("played 0.750\nrefused\nplayed 0.750\nplayed 0.675\nrefused\n"
                     "played 0.750\nrefused\nplayed 0.500\nrefused\nplayed 0.500\n"
                     "refused\n"));
}

}  // namespace
}  // namespace lumora
