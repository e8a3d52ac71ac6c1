#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QProcessEnvironment isolatedEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/documents"));
  // A runtime folder of its own, so the instance socket is this test's alone.
  QDir(home).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
  return env;
}

bool waitForLine(QProcess& process, const QByteArray& line, QByteArray& seen, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    process.waitForReadyRead(200);
    seen += process.readAllStandardError();
    if (seen.contains(line)) {
      return true;
    }
    if (process.state() == QProcess::NotRunning) {
      seen += process.readAllStandardError();
      return seen.contains(line);
    }
  }
  return false;
}

TEST(Host, StartsTheModuleReportsTheFirstFrameAndStopsCleanly) {
  QTemporaryDir home;
  QProcess process;
  process.setProcessEnvironment(isolatedEnvironment(home.path()));
  process.start(QStringLiteral(LUMORA_HOST_BINARY), {QStringLiteral("--not-a-qt-option")});
  ASSERT_TRUE(process.waitForStarted(10000));
  QByteArray seen;
  ASSERT_TRUE(waitForLine(process, "[Host] First frame drawn.", seen, 120000))
      << seen.toStdString();
  // A second start hands its link to the running application and ends.
  QProcess second;
  second.setProcessEnvironment(isolatedEnvironment(home.path()));
  second.start(QStringLiteral(LUMORA_HOST_BINARY), {QStringLiteral("tavisko-lumora://open")});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().contains("Link forwarded to the running instance."));
  EXPECT_TRUE(waitForLine(process, "[Host] Link received from another start.", seen, 30000))
      << seen.toStdString();
  ::kill(pid_t(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(60000));
  seen += process.readAllStandardError();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << seen.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << seen.toStdString();
  EXPECT_TRUE(seen.contains("[Host] Module exiting with code 0.")) << seen.toStdString();
}

TEST(Host, MissingModuleGivesAClearMessageAndExitCodeOne) {
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("lumora"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_HOST_BINARY), copy));
  QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeUser);
  QProcess process;
  process.setProcessEnvironment(isolatedEnvironment(dir.path()));
  process.start(copy, {});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QByteArray err = process.readAllStandardError();
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(err.contains("lumora: application module not found: ")) << err.toStdString();
  EXPECT_TRUE(err.contains(QDir(dir.path()).filePath(QStringLiteral("data/libapp.so")).toUtf8()))
      << err.toStdString();
}

TEST(Host, BrokenModuleIsRefused) {
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("lumora"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_HOST_BINARY), copy));
  QDir(dir.path()).mkdir(QStringLiteral("data"));
  QFile broken(dir.filePath(QStringLiteral("data/libapp.so")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a shared library");
  broken.close();
  QProcess process;
  process.start(copy, {});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QByteArray err = process.readAllStandardError();
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(err.contains("lumora: application module could not be loaded")) << err.toStdString();
}

}  // namespace
