#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/linux/single_instance.h"
#include "host/linux/url_scheme.h"

namespace lumora::host {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LinuxUrlScheme, DesktopEntryQuotesThePath) {
  EXPECT_EQ(urlHandlerDesktopEntry("/opt/lumora/bin/lumora"),
            "[Desktop Entry]\nType=Application\nName=Lumora\n"
            "Exec=\"/opt/lumora/bin/lumora\" %u\n"
            "MimeType=x-scheme-handler/tavisko-lumora;\nNoDisplay=true\n");
  const std::string odd = urlHandlerDesktopEntry("/home/a b/$x`y\"z\\w/100%/lumora");
  EXPECT_NE(odd.find("Exec=\"/home/a b/\\\\$x\\\\`y\\\\\"z\\\\\\\\w/100%%/lumora\" %u\n"),
            std::string::npos)
      << odd;
  EXPECT_EQ(urlHandlerDesktopEntry("/tmp/new\nline/lumora"), "");
}

TEST(LinuxUrlScheme, MimeAppsGetsTheHandlerAndKeepsEveryOtherLine) {
  const std::string handler = "x-scheme-handler/tavisko-lumora=lumora-url-handler.desktop\n";
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"no file", "", "[Default Applications]\n" + handler},
      {"other groups only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + handler},
      {"defaults at the end", "# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + handler + "\n"},
      {"defaults before another group",
       "[Default Applications]\ntext/html=firefox.desktop\n[Removed Associations]\na=b\n",
       "[Default Applications]\ntext/html=firefox.desktop\n" + handler +
           "[Removed Associations]\na=b\n"},
      {"old handler replaced, duplicate dropped",
       "[Default Applications]\nx-scheme-handler/tavisko-lumora=old.desktop\nk=v\n"
       "x-scheme-handler/tavisko-lumora = older.desktop\n",
       "[Default Applications]\n" + handler + "k=v\n"},
      {"same key in another group kept",
       "[Added Associations]\nx-scheme-handler/tavisko-lumora=old.desktop;\n"
       "[Default Applications]\n",
       "[Added Associations]\nx-scheme-handler/tavisko-lumora=old.desktop;\n"
       "[Default Applications]\n" +
           handler},
      {"no final newline", "[Default Applications]\na=b",
       "[Default Applications]\na=b\n" + handler},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withSchemeHandler(c.before), c.after) << c.what;
    EXPECT_EQ(withSchemeHandler(c.after), c.after) << c.what << " (again)";
  }
}

TEST(LinuxUrlScheme, RegistersBothFilesUnderTheXdgFolders) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  std::filesystem::create_directories(root / "config");
  {
    std::ofstream existing(root / "config" / "mimeapps.list");
    existing << "[Default Applications]\ntext/html=firefox.desktop\n";
  }
  EXPECT_EQ(registerUrlScheme("/opt/lumora/lumora"), "");
  EXPECT_EQ(readText(root / "data/applications/lumora-url-handler.desktop"),
            urlHandlerDesktopEntry("/opt/lumora/lumora"));
  EXPECT_EQ(readText(root / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/tavisko-lumora=lumora-url-handler.desktop\n");
  // No temporary file is left beside them.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root / "config")) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// A listener on a socket in a private temporary folder, recording what it is handed.
class ListenerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    socketPath_ = std::filesystem::path(dir_.path().toStdString()) / "lumora-test.sock";
  }

  std::unique_ptr<InstanceListener> listen(uid_t accepted) {
    InstanceClaim claim = claimOrForward(socketPath_, std::nullopt, accepted);
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::instance) << claim.error;
    if (claim.listener) {
      claim.listener->start([this](const std::optional<std::string>& link) {
        const std::lock_guard lock(mutex_);
        received_.push_back(link.value_or("<activate>"));
        return true;
      });
    }
    return std::move(claim.listener);
  }

  // Sends raw bytes and returns the answer byte, or -1 when the connection closed without one.
  int sendRaw(const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    return got == 1 ? int(answer) : -1;
  }

  static std::string frame(const std::string& payload, std::uint32_t length) {
    std::string out = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return out + payload;
  }
  static std::string frame(const std::string& payload) {
    return frame(payload, std::uint32_t(payload.size()));
  }

  std::vector<std::string> received() {
    const std::lock_guard lock(mutex_);
    return received_;
  }

  QTemporaryDir dir_;
  std::filesystem::path socketPath_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

TEST_F(ListenerFixture, TakesLinksAndActivationsAndRefusesHostileFrames) {
  const auto listener = listen(::geteuid());
  ASSERT_TRUE(listener);
  struct stat info {};
  ASSERT_EQ(::stat(socketPath_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  struct Case {
    const char* what;
    std::string bytes;
    int answer;
  };
  const Case cases[] = {
      {"a link", frame("tavisko-lumora://auth?code=7"), 1},
      {"an activation", frame(""), 1},
      {"over 64 KiB", frame("tavisko-lumora:", 70000), 0},
      {"length at the limit but no body", frame("", kMaxFrameBytes - 4), -1},
      {"not a link", frame("https://example.com/"), 0},
      {"invalid UTF-8", frame("tavisko-lumora:\xC3("), 0},
      {"embedded zero", frame(std::string("tavisko-lumora:a\0b", 18)), 0},
      {"cut short", frame("tavisko-lumora:abc", 40), -1},
      {"cut inside the length", std::string("\0\0", 2), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sendRaw(c.bytes), c.answer) << c.what;
  }
  // After all that the listener still serves.
  EXPECT_EQ(sendRaw(frame("tavisko-lumora://again")), 1);
  EXPECT_EQ(received(), (std::vector<std::string>{"tavisko-lumora://auth?code=7", "<activate>",
                                                  "tavisko-lumora://again"}));
}

TEST_F(ListenerFixture, PeersOfAnotherUserAreRefusedOnBothEnds) {
  {
    // The instance accepts only another user: our start is turned away unanswered.
    const auto listener = listen(::geteuid() + 1);
    ASSERT_TRUE(listener);
    EXPECT_EQ(sendRaw(frame("tavisko-lumora://x")), -1);
    EXPECT_TRUE(received().empty());
  }
  {
    // A start that expects another user does not talk to our instance.
    const auto listener = listen(::geteuid());
    ASSERT_TRUE(listener);
    const InstanceClaim claim =
        claimOrForward(socketPath_, std::string("tavisko-lumora://x"), ::geteuid() + 1);
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::failed);
    EXPECT_NE(claim.error.find("belongs to another user"), std::string::npos) << claim.error;
    EXPECT_TRUE(received().empty());
  }
}

TEST_F(ListenerFixture, ASecondClaimForwardsAndAStaleSocketIsReplaced) {
  // A socket file nobody listens on, as a crashed instance leaves it.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  const auto listener = listen(::geteuid());
  ASSERT_TRUE(listener);
  const InstanceClaim second =
      claimOrForward(socketPath_, std::string("tavisko-lumora://second"), ::geteuid());
  EXPECT_EQ(second.outcome, InstanceClaim::Outcome::forwarded) << second.error;
  EXPECT_EQ(received(), std::vector<std::string>{"tavisko-lumora://second"});
}

// The real host around the test module, each copy in its own folder.
class HostProcessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QDir root(dir_.path());
    root.mkpath(QStringLiteral("app/data"));
    root.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    host_ = root.filePath(QStringLiteral("app/lumora"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_HOST_BINARY), host_));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_TEST_MODULE),
                            root.filePath(QStringLiteral("app/data/libapp.so"))));
    log_ = root.filePath(QStringLiteral("module.log"));
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env_.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env_.insert(QStringLiteral("LUMORA_TEST_MODULE_LOG"), log_);
  }

  std::unique_ptr<QProcess> start(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(host_, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  QByteArray log() const {
    QFile file(log_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  bool waitForLog(const QByteArray& line, int timeoutMs = 30000) const {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      if (log().contains(line)) {
        return true;
      }
      QThread::msleep(20);
    }
    return false;
  }

  static QByteArray finish(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(30000));
    return process.readAllStandardError();
  }

  QTemporaryDir dir_;
  QString host_;
  QString log_;
  QProcessEnvironment env_;
};

TEST_F(HostProcessFixture, ASecondStartForwardsItsLinkToTheRunningInstance) {
  const auto first = start({QStringLiteral("--first")});
  ASSERT_TRUE(waitForLog("first-frame")) << log().toStdString();

  const auto second = start({QStringLiteral("tavisko-lumora://auth?code=42")});
  ASSERT_TRUE(second->waitForFinished(30000));
  const QByteArray secondErr = second->readAllStandardError();
  EXPECT_EQ(second->exitCode(), 0) << secondErr.toStdString();
  EXPECT_TRUE(secondErr.contains("[Host] Link forwarded to the running instance."))
      << secondErr.toStdString();
  ASSERT_TRUE(waitForLog("link tavisko-lumora://auth?code=42")) << log().toStdString();

  const auto third = start({});
  ASSERT_TRUE(third->waitForFinished(30000));
  EXPECT_EQ(third->exitCode(), 0);

  const QByteArray firstErr = finish(*first);
  EXPECT_EQ(first->exitCode(), 0) << firstErr.toStdString();
  EXPECT_TRUE(firstErr.contains("[Host] Link received from another start."))
      << firstErr.toStdString();
  EXPECT_FALSE(firstErr.contains("code=42")) << "the link is never printed";
  const QByteArray lines = log();
  EXPECT_EQ(lines.count("module "), 1) << lines.toStdString();
  EXPECT_TRUE(lines.contains("module " + QDir(dir_.path()).filePath("app/data/libapp.so").toUtf8()))
      << lines.toStdString();
  EXPECT_TRUE(lines.contains("arg --first\n"));
  EXPECT_EQ(lines.count("activate\n"), 2) << lines.toStdString();
  EXPECT_TRUE(lines.endsWith("exit 0\n")) << lines.toStdString();
  EXPECT_TRUE(QDir(dir_.path() + QStringLiteral("/runtime"))
                  .entryList({QStringLiteral("*.sock")}, QDir::System)
                  .isEmpty());
  // The scheme points at this copy.
  QFile entry(dir_.path() + QStringLiteral("/data/applications/lumora-url-handler.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_TRUE(entry.readAll().contains("Exec=\"" + host_.toUtf8() + "\" %u"));
}

TEST_F(HostProcessFixture, TwoStartsAtOnceMakeOneInstance) {
  const auto a = start({QStringLiteral("tavisko-lumora://a")});
  const auto b = start({QStringLiteral("tavisko-lumora://b")});
  QProcess* forwarder = nullptr;
  QProcess* instance = nullptr;
  QElapsedTimer timer;
  timer.start();
  while (!forwarder && timer.elapsed() < 30000) {
    if (a->waitForFinished(20)) {
      forwarder = a.get();
      instance = b.get();
    } else if (b->waitForFinished(20)) {
      forwarder = b.get();
      instance = a.get();
    }
  }
  ASSERT_TRUE(forwarder) << "neither start forwarded";
  EXPECT_EQ(forwarder->exitCode(), 0);
  const QByteArray forwarded =
      forwarder == a.get() ? "link tavisko-lumora://a" : "link tavisko-lumora://b";
  EXPECT_TRUE(waitForLog(forwarded)) << log().toStdString();
  finish(*instance);
  EXPECT_EQ(log().count("module "), 1) << log().toStdString();
}

TEST_F(HostProcessFixture, MissingModuleExitsOneWithAMessage) {
  QFile::remove(QDir(dir_.path()).filePath(QStringLiteral("app/data/libapp.so")));
  const auto process = start({});
  ASSERT_TRUE(process->waitForFinished(30000));
  const QByteArray err = process->readAllStandardError();
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_TRUE(err.contains("lumora: application module not found: ")) << err.toStdString();
}

}  // namespace
}  // namespace lumora::host
