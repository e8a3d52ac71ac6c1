// lumora-dashboard-cli's updater and goal commands, printing exactly their formats.

#include <QProcess>

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct CliRun {
  // Minus one is no code the tests expect, so a default CliRun can't pass for a finished run.
  int code = -1;
  QString out;
};

// Waits up to 30 seconds for the tool to end, since the exit code and the whole output are known
// only then. A timeout is recorded as a failure, but the run goes on and returns what there is.
// Standard error is not collected, so messages written there don't affect the comparison.
CliRun run(const QStringList& args) {
  QProcess cli;
  cli.start(QStringLiteral(LUMORA_DASHBOARD_CLI), args);
  EXPECT_TRUE(cli.waitForFinished(30000));
  return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput())};
}

TEST(UpdaterCliTest, PrintsTheFormats) {
  struct Case {
    QStringList args;
    const char* out;
  };
  // With 1 as the last argument the goal-progress rows fit a 70 to 30 weighting: 12 of 20 and 1 of
  // 2 give 42 + 15 = 57. With 0 only the first pair counts, giving 60. An overshoot such as 30 of
  // 20 is held at 100 with nothing left.
  const Case cases[] = {
      {{"version-newer", "v1.4.10", "1.4.2"}, "newer\n"},
      {{"version-newer", "1.4.0+7", "1.4.0"}, "not newer\n"},
      {{"installer-name", "https://cdn.example/Setup.EXE", " V2.1.0 beta/1"},
       "lumora-v2.1.0_beta_1-windows.EXE\n"},
      {{"installer-name", "https://cdn.example/a.e%2Fx", "1"}, "lumora-v1-windows.zip\n"},
      {{"byte-size", "1023"}, "1023 B\n"},
      {{"byte-size", "1048575"}, "1024.0 KB\n"},
      {{"byte-size", "1048576"}, "1.0 MB\n"},
      {{"download-text", "1572864", "0"}, "1.5 MB downloaded\n"},
      {{"download-text", "1572864", "10485760"}, "1.5 MB / 10.0 MB\n"},
      {{"goal-progress", "12", "20", "1", "2", "1"}, "percent=57 achieved=0 left=8\n"},
      {{"goal-progress", "20", "20", "0", "2", "1"}, "percent=70 achieved=0 left=0\n"},
      {{"goal-progress", "12", "20", "1", "2", "0"}, "percent=60 achieved=0 left=8\n"},
      {{"goal-progress", "30", "20", "2", "2", "1"}, "percent=100 achieved=1 left=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun r = run(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QString::fromUtf8(c.out));
  }
}

TEST(UpdaterCliTest, BadArgumentsPrintNothing) {
  const QStringList cases[] = {
      {"byte-size", "lots"},
      {"byte-size"},
      {"download-text", "1"},
      {"goal-progress", "12", "20", "1", "2", "maybe"},
      {"goal-progress", "12", "x", "1", "2", "1"},
      {"version-newer", "1.0"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const CliRun r = run(args);
    // Exit code 2 with an empty standard output lets a caller tell refused arguments from a
    // result, whether a value is missing or unreadable.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QString());
  }
}

}  // namespace
}  // namespace lumora
