// The cross-built Windows host under wine: one X server and one wine prefix for the whole run,
// each case in a folder of its own. Skipped with a message when wine, Xvfb or the programs of
// the "windows" preset are missing.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// State shared by the environment and the cases. The environment fills it before the first case; a
// non-empty skipReason means that the rest may be incomplete and must not be used.
struct Wine {
  QString skipReason;
  QString wine;
  QString wineserver;
  QString bin = QStringLiteral(LUMORA_WINDOWS_BIN);
  // Holds the wine prefix and the case folders, and deletes them all when it is reset.
  std::unique_ptr<QTemporaryDir> root;
  QProcessEnvironment env;
  // Stays at -1 until Xvfb is started. TearDown tests for a positive id because kill with -1 would
  // signal every process this user may signal.
  pid_t xvfb = -1;
};

// A local static is built on first use, so it does not depend on the order in which globals are
// initialised.
Wine& wine() {
  static Wine instance;
  return instance;
}

// Returns the first candidate that can be run, or an empty string. Absolute paths are checked on
// disk, bare names are looked up in PATH.
QString firstExisting(const QStringList& candidates) {
  for (const QString& candidate : candidates) {
    const QString found = candidate.startsWith(QLatin1Char('/'))
                              ? (QFileInfo(candidate).isExecutable() ? candidate : QString())
                              : QStandardPaths::findExecutable(candidate);
    if (!found.isEmpty()) {
      return found;
    }
  }
  return {};
}

// Starts Xvfb on a free display with a large screen; it ends with this process.
QString startXvfb(const QString& xvfb, pid_t& pid) {
  // Xvfb picks the display itself and, through -displayfd, writes its number to descriptor 3,
  // which the child points at this pipe.
  int fds[2];
  if (::pipe(fds) != 0) {
    return {};
  }
  // Built before the fork, so that the child has nothing to allocate between fork and exec.
  const std::string program = xvfb.toStdString();
  pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    ::dup2(fds[1], 3);
    const char* argv[] = {program.c_str(), "-displayfd", "3",   "-screen", "0",
                          "3840x2160x24",  "-nolisten",  "tcp", nullptr};
    ::execv(program.c_str(), const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Reading "99" and a line break gives ":99". The parent has closed its write end, so if the fork
  // or the exec fails the read meets the end of the pipe and the display stays empty.
  std::string display;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') {
    display += c;
  }
  ::close(fds[0]);
  return display.empty() ? QString() : QStringLiteral(":") + QString::fromStdString(display);
}

// Prepares the run in an order that matters: find the programs, start the display, then create the
// wine prefix on that display. Googletest calls SetUp before the first case and TearDown after the
// last.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Wine& w = wine();
    w.wine = firstExisting({QStringLiteral("/usr/lib/wine/wine64"), QStringLiteral("wine64")});
    w.wineserver =
        firstExisting({QStringLiteral("/usr/lib/wine/wineserver"), QStringLiteral("wineserver")});
    const QString xvfb = firstExisting({QStringLiteral("Xvfb")});
    const QStringList programs = {QStringLiteral("lumora.exe"),
                                  QStringLiteral("lumora-test-module.dll"),
                                  QStringLiteral("lumora-wine-probe.exe")};
    if (w.wine.isEmpty() || w.wineserver.isEmpty()) {
      w.skipReason = QStringLiteral("wine64 is not installed (scripts/setup installs it)");
    } else if (xvfb.isEmpty()) {
      w.skipReason = QStringLiteral("Xvfb is not installed");
    } else {
      for (const QString& program : programs) {
        if (!QFileInfo::exists(w.bin + QLatin1Char('/') + program)) {
          w.skipReason = QStringLiteral(
                             "%1 is missing: build the windows preset "
                             "(needs mingw-w64)")
                             .arg(w.bin + QLatin1Char('/') + program);
          break;
        }
      }
    }
    // Returning here leaves no folder and no display behind, so TearDown finds nothing to undo.
    if (!w.skipReason.isEmpty()) {
      std::printf("wine tests skipped: %s\n", qPrintable(w.skipReason));
      return;
    }
    w.root =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-wine-XXXXXX"));
    const QString display = startXvfb(xvfb, w.xvfb);
    if (display.isEmpty()) {
      w.skipReason = QStringLiteral("Xvfb did not start");
      std::printf("wine tests skipped: %s\n", qPrintable(w.skipReason));
      return;
    }
    // The prefix lies in the temporary folder, which keeps the user's own prefix out of the run.
    // WINEDEBUG silences wine's messages, so standard error is left to the host's own. Disabling
    // mscoree and mshtml avoids the prompts to install Mono and Gecko. Without WAYLAND_DISPLAY the
    // windows go to Xvfb.
    w.env = QProcessEnvironment::systemEnvironment();
    w.env.insert(QStringLiteral("WINEPREFIX"), w.root->filePath(QStringLiteral("prefix")));
    w.env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    w.env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    w.env.insert(QStringLiteral("DISPLAY"), display);
    w.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess boot;
    boot.setProcessEnvironment(w.env);
    boot.start(w.wine, {QStringLiteral("wineboot"), QStringLiteral("-i")});
    boot.waitForFinished(180000);
    // The prefix is complete once its wineserver has ended, as the server may write the registry
    // to disk after wineboot itself has returned.
    waitForWineserver();
  }

  // Takes things down in reverse: the wine processes end while their display and prefix still
  // exist, then Xvfb is stopped and reaped, and the folder goes last.
  void TearDown() override {
    Wine& w = wine();
    if (w.root) {
      QProcess kill;
      kill.setProcessEnvironment(w.env);
      kill.start(w.wineserver, {QStringLiteral("-k")});
      kill.waitForFinished(30000);
    }
    if (w.xvfb > 0) {
      ::kill(w.xvfb, SIGTERM);
      ::waitpid(w.xvfb, nullptr, 0);
    }
    w.root.reset();
  }

  static void waitForWineserver() {
    QProcess wait;
    wait.setProcessEnvironment(wine().env);
    wait.start(wine().wineserver, {QStringLiteral("-w")});
    wait.waitForFinished(60000);
  }
};

// The variable exists so that the registration runs during static initialisation, before the tests
// start. Googletest owns the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

// Wine maps drive Z: to the root folder, so /tmp/a becomes Z:\tmp\a.
QString windowsPath(const QString& path) {
  return QStringLiteral("Z:") +
         QDir::toNativeSeparators(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

struct HostRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// One case: a copy of the host in its own folder, with the test module as data\app.dll.
class WineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wine().skipReason.isEmpty()) {
      GTEST_SKIP() << wine().skipReason.toStdString();
    }
    // Static because googletest builds a new fixture for each case; the folders become case1,
    // case2 and so on.
    static int counter = 0;
    folder_ = wine().root->filePath(QStringLiteral("case%1").arg(++counter));
    QDir().mkpath(folder_ + QStringLiteral("/app/data"));
    QDir().mkpath(folder_ + QStringLiteral("/work"));
    ASSERT_TRUE(QFile::copy(bin(QStringLiteral("lumora.exe")), exe()));
    ASSERT_TRUE(QFile::copy(bin(QStringLiteral("lumora-test-module.dll")),
                            folder_ + QStringLiteral("/app/data/app.dll")));
    env_ = wine().env;
    // The module opens this path as a Windows program, so it needs the Z: form, while log() reads
    // the same file by its Linux path.
    env_.insert(QStringLiteral("LUMORA_TEST_MODULE_LOG"),
                windowsPath(folder_ + QStringLiteral("/module.log")));
  }

  // A case that stops at a failed ASSERT leaves its host running. It is ended here, so its window
  // cannot be mistaken for that of a later case.
  void TearDown() override {
    for (auto& process : started_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
  }

  static QString bin(const QString& name) { return wine().bin + QLatin1Char('/') + name; }
  QString exe() const { return folder_ + QStringLiteral("/app/lumora.exe"); }

  // The fixture keeps the process. The returned pointer stays valid when started_ grows, because
  // the vector moves the unique_ptr and not the QProcess.
  QProcess* start(const QString& program, const QStringList& arguments,
                  const QString& workingFolder = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    process->setWorkingDirectory(workingFolder.isEmpty() ? folder_ : workingFolder);
    process->start(wine().wine, QStringList{program} + arguments);
    EXPECT_TRUE(process->waitForStarted(30000));
    started_.push_back(std::move(process));
    return started_.back().get();
  }

  HostRun run(const QString& program, const QStringList& arguments,
              const QString& workingFolder = {}) {
    QProcess* process = start(program, arguments, workingFolder);
    HostRun result;
    // A timeout marks the case as failed but goes on, so the output gathered so far is still
    // returned.
    EXPECT_TRUE(process->waitForFinished(60000)) << program.toStdString();
    result.exitCode = process->exitCode();
    result.out = process->readAllStandardOutput();
    result.err = process->readAllStandardError();
    return result;
  }

  // Runs the helper program in the same prefix and on the same display, and returns its output
  // without surrounding white space.
  QByteArray probe(const QStringList& arguments) {
    return run(bin(QStringLiteral("lumora-wine-probe.exe")), arguments).out.trimmed();
  }

  // A log that does not exist yet reads as empty, which lets waitForLog start polling before the
  // module has written anything.
  QByteArray log() const {
    QFile file(folder_ + QStringLiteral("/module.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Looks for the text anywhere in the log, so a line left by an earlier start in the same folder
  // counts too. A case that starts the host again has to remove the log first.
  bool waitForLog(const QByteArray& line, int timeoutMs = 60000) const {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      if (log().contains(line)) {
        return true;
      }
      QThread::msleep(50);
    }
    return false;
  }

  // Closes the window and waits for the instance to end.
  void closeInstance(QProcess* instance) {
    probe({QStringLiteral("close")});
    EXPECT_TRUE(instance->waitForFinished(30000));
    EXPECT_EQ(instance->exitCode(), 0) << instance->readAllStandardError().toStdString();
  }

  QString folder_;
  // A copy for this case, so variables added to it do not reach the others. They must be set
  // before start().
  QProcessEnvironment env_;
  std::vector<std::unique_ptr<QProcess>> started_;
};

TEST_F(WineHost, RegistersTheSchemeAndOpensItsWindowScaledToTheDpi) {
  struct Case {
    int dpi;
    QByteArray rect;
  };
  // The probe prints left, top, right and bottom. At 120 dpi the origin 12 and the size 1600 by
  // 900 give 1612 and 912.
  const Case cases[] = {
      {96, "rect 10 10 1290 730"},
      {120, "rect 12 12 1612 912"},
      {144, "rect 15 15 1935 1095"},
      {168, "rect 17 17 2257 1277"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Otherwise the "first-frame" of the previous dpi would end the wait below before the new
    // window is ready.
    QFile::remove(folder_ + QStringLiteral("/module.log"));
    probe({QStringLiteral("dpi"), QString::number(c.dpi)});
    QProcess* instance = start(exe(), {QStringLiteral("--dpi-case")});
    ASSERT_TRUE(waitForLog("first-frame")) << log().toStdString();
    const QByteArray window = probe({QStringLiteral("window")});
    EXPECT_TRUE(window.startsWith("found visible 1 ")) << window.toStdString();
    EXPECT_TRUE(window.contains(c.rect)) << window.toStdString();
    // The child fills the client area.
    const QList<QByteArray> words = window.split(' ');
    // Words 6 to 9 are the window rectangle, 11 and 12 the size of the client area, 14 and 15 that
    // of the child.
    ASSERT_EQ(words.size(), 16) << window.toStdString();
    EXPECT_EQ(words[11], words[14]);
    EXPECT_EQ(words[12], words[15]);
    closeInstance(instance);
    EXPECT_TRUE(log().endsWith("exit 0\n")) << log().toStdString();
  }
  // The dpi setting is kept in the prefix that all cases share, so it is put back to 96.
  probe({QStringLiteral("dpi"), QStringLiteral("96")});

  const QString path = windowsPath(exe());
  const QByteArray registry = probe({QStringLiteral("registry")}).replace('\r', "");
  // Each line is key, value name, byte count and text. The icon adds 4 units to the path (two
  // quotes, a comma and 0), the command adds 7 (two quotes, a space and "%1" in quotes). Units are
  // doubled, and 2 bytes are added for the terminator.
  const QByteArray expected =
      "Software\\Classes\\tavisko-lumora||22|URL:Lumora\n"
      "Software\\Classes\\tavisko-lumora|URL Protocol|2|\n"
      "Software\\Classes\\tavisko-lumora\\DefaultIcon||" +
      QByteArray::number((path.size() + 4) * 2 + 2) + "|\"" + path.toUtf8() + "\",0\n" +
      "Software\\Classes\\tavisko-lumora\\shell\\open\\command||" +
      QByteArray::number((path.size() + 7) * 2 + 2) + "|\"" + path.toUtf8() + "\" \"%1\"";
  // Compared in lower case, since the spelling of a Windows path may differ in case without naming
  // another file.
  EXPECT_EQ(QString::fromUtf8(registry).toLower().toStdString(),
            QString::fromUtf8(expected).toLower().toStdString());
}

TEST_F(WineHost, ForwardsALinkToAMinimisedInstanceAndRestoresIt) {
  QProcess* instance = start(exe(), {});
  ASSERT_TRUE(waitForLog("first-frame")) << log().toStdString();
  probe({QStringLiteral("minimize")});
  EXPECT_TRUE(probe({QStringLiteral("window")}).contains("placement 2 ")) << "minimised";

  // run() waits for the second start to end. An exit code of 0 with the message shows that it
  // handed over the link instead of staying open as an instance.
  const HostRun second = run(exe(), {QStringLiteral("tavisko-lumora://auth?code=42")});
  EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
  EXPECT_TRUE(second.err.contains("[Host] Link forwarded to the running instance."))
      << second.err.toStdString();
  ASSERT_TRUE(waitForLog("link tavisko-lumora://auth?code=42")) << log().toStdString();
  const QByteArray restored = probe({QStringLiteral("window")});
  EXPECT_TRUE(restored.startsWith("found visible 1 placement 1 ")) << restored.toStdString();

  // A link from another program is refused.
  EXPECT_EQ(probe({QStringLiteral("send"), QStringLiteral("tavisko-lumora://evil")}), "answer 0");

  // The content follows a resize of the window.
  probe({QStringLiteral("resize"), QStringLiteral("900"), QStringLiteral("600")});
  const QList<QByteArray> words = probe({QStringLiteral("window")}).split(' ');
  ASSERT_EQ(words.size(), 16);
  // Right minus left is the outer width; the equal sizes below show that the child was resized
  // along with the client area.
  EXPECT_EQ(words[8].toInt() - words[6].toInt(), 900);
  EXPECT_EQ(words[11], words[14]);
  EXPECT_EQ(words[12], words[15]);

  closeInstance(instance);
  const QByteArray lines = log();
  // The module logs a "module " line when it is loaded. Both starts share the log, so a single
  // line shows that the second start did not load it.
  EXPECT_EQ(lines.count("module "), 1) << lines.toStdString();
  EXPECT_FALSE(lines.contains("evil"));
  EXPECT_TRUE(
      instance->readAllStandardError().contains("[Host] Link received from another start."));
}

TEST_F(WineHost, StaysInvisibleUntilTheFirstFrame) {
  // The delay leaves three seconds between the loading of the module and its first frame, time
  // enough to look at the window while it is still hidden.
  env_.insert(QStringLiteral("LUMORA_TEST_MODULE_FIRST_FRAME_DELAY_MS"), QStringLiteral("3000"));
  QProcess* instance = start(exe(), {});
  ASSERT_TRUE(waitForLog("module ")) << log().toStdString();
  const QByteArray hidden = probe({QStringLiteral("window")});
  EXPECT_TRUE(hidden.startsWith("found visible 0 ")) << hidden.toStdString();
  EXPECT_FALSE(log().contains("first-frame"));
  ASSERT_TRUE(waitForLog("first-frame"));
  EXPECT_TRUE(probe({QStringLiteral("window")}).startsWith("found visible 1 "));
  closeInstance(instance);
}

TEST_F(WineHost, TwoStartsAtOnceMakeOneInstance) {
  QProcess* a = start(exe(), {QStringLiteral("tavisko-lumora://a")});
  QProcess* b = start(exe(), {QStringLiteral("tavisko-lumora://b")});
  QElapsedTimer timer;
  timer.start();
  QProcess* forwarder = nullptr;
  // Either start may win the race. An instance stays open until its window is closed, so the first
  // process to end is taken to be the forwarder, and its exit code and link are checked below.
  while (!forwarder && timer.elapsed() < 60000) {
    if (a->waitForFinished(50)) {
      forwarder = a;
    } else if (b->waitForFinished(50)) {
      forwarder = b;
    }
  }
  ASSERT_TRUE(forwarder) << "neither start forwarded: " << log().toStdString();
  EXPECT_EQ(forwarder->exitCode(), 0) << forwarder->readAllStandardError().toStdString();
  const QByteArray link = forwarder == a ? "link tavisko-lumora://a" : "link tavisko-lumora://b";
  ASSERT_TRUE(waitForLog(link)) << log().toStdString();
  // The process that is still running is the instance that owns the window.
  closeInstance(forwarder == a ? b : a);
  EXPECT_EQ(log().count("module "), 1) << log().toStdString();
}

TEST_F(WineHost, LoadsOnlyTheModuleBesideTheExecutable) {
  // A decoy data\app.dll in the working folder.
  const QString work = folder_ + QStringLiteral("/work");
  // The decoy is a copy of the same module and would write to the same log, so loading it would
  // show up as a second "module " line or a wrong path.
  QDir().mkpath(work + QStringLiteral("/data"));
  ASSERT_TRUE(QFile::copy(bin(QStringLiteral("lumora-test-module.dll")),
                          work + QStringLiteral("/data/app.dll")));
  QProcess* instance = start(exe(), {}, work);
  ASSERT_TRUE(waitForLog("first-frame")) << log().toStdString();
  closeInstance(instance);
  const QByteArray expected =
      "module " + windowsPath(folder_ + QStringLiteral("/app/data/app.dll")).toUtf8();
  EXPECT_TRUE(log().toLower().contains(expected.toLower())) << log().toStdString();
  EXPECT_EQ(log().count("module "), 1);

  // Without a module beside it the host ends with 1 and a message, the decoy untouched.
  QFile::remove(folder_ + QStringLiteral("/module.log"));
  // With the real module gone, the decoy in the working folder is the one candidate left. The log
  // was removed as well, so an empty log at the end shows that the decoy was not loaded.
  QFile::remove(folder_ + QStringLiteral("/app/data/app.dll"));
  const HostRun missing = run(exe(), {}, work);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("lumora: application module not found: "))
      << missing.err.toStdString();
  EXPECT_TRUE(log().isEmpty()) << log().toStdString();
}

}  // namespace
