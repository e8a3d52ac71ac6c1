// The self-updater: version rules, package names, sizes, the progress filter, the controller
// over fakes of the platform seams, and the check and download against the real local backend.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "app/core/log.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/dashboard/update/update_controller.h"
#include "app/dashboard/update/update_views.h"
#include "app/data/tests/devbackend_fixture.h"

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {
namespace {

TEST(UpdateVersionTest, IsNewerVersion) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // The three core numbers decide first, with a missing one read as zero, so 1.4 equals 1.4.0.
  // Build numbers after the plus sign break a tie only when both sides have a numeric one: +7
  // beats +3, but +beta doesn't count as a build number. Blanks around the text and a leading v in
  // either case are dropped.
  const Case cases[] = {
      {"v1.4.10", "1.4.2", true},  // numbers, not texts
      {"1.4.0", "1.4", false},     // equal cores, no build numbers
      {"1.4.0+7", "1.4.0+3", true},
      {"1.4.0+beta", "1.4.0+3", false},
      {"1.4.0+7", "1.4.0", false},  // the current version has no build number
      {"2.0-rc1", "1.9.9", true},
      {"1.9.9", "2.0-rc1", false},
      {" V1.0.1 ", "1.0.0+1", true},
      {"1.0.0", "1.0.0+1", false},
      {"1.2.3.9", "1.2.3.1", false},  // a fourth number is ignored
      {"", "0.0.1", false},
      {"99999999999999999999999.0.0", "1.0.0", true},  // saturates, never wraps
  };
  for (const Case& c : cases) {
    // The trace names both versions, because a bare true or false mismatch would not show which
    // row failed.
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.candidate), QString::fromUtf8(c.current)),
              c.newer);
  }
}

TEST(UpdateVersionTest, ArchitectureAndManifestReading) {
  EXPECT_EQ(platformArchitectureOf(QStringLiteral("arm64")), QStringLiteral("aarch64"));
  EXPECT_EQ(platformArchitectureOf(QStringLiteral("AArch64")), QStringLiteral("aarch64"));
  EXPECT_EQ(platformArchitectureOf(QStringLiteral("x86_64")), QStringLiteral("x86_64"));
  // Names outside the 64-bit ARM spellings fall back to x86_64, and plain arm is one of them.
  EXPECT_EQ(platformArchitectureOf(QStringLiteral("arm")), QStringLiteral("x86_64"));

  using Json = nlohmann::ordered_json;
  // Version and signature come back trimmed. A null notes value reads as empty text, and a
  // pub_date that is a number is dropped instead of making the whole answer invalid.
  const auto release = releaseFromAnswer(Json::parse(
      R"({"version":" 1.2.0 ","url":"https://x/p.exe","notes":null,"pub_date":5,"signature":" AB "})"));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, QStringLiteral("1.2.0"));
  EXPECT_EQ(release->notes, QString());
  EXPECT_EQ(release->pubDate, std::nullopt);
  EXPECT_EQ(release->signature, QStringLiteral("AB"));
  // Writing a manifest to JSON and reading it back must give an equal one, also when the date is
  // absent and the notes are empty.
  EXPECT_EQ(updateManifestFromJson(updateManifestToJson(*release)), *release);
  // No release: null, an array, an empty url or version.
  for (const char* answer : {"null", "[]", "{}", R"({"version":"1.0","url":""})",
                             R"({"version":"","url":"https://x"})"}) {
    SCOPED_TRACE(answer);
    // An answer without a usable release is an ordinary result, returned as nullopt and not
    // thrown, so a caller can tell it from a malformed one.
    EXPECT_EQ(releaseFromAnswer(Json::parse(answer)), std::nullopt);
  }
  // A wrong type makes the answer invalid.
  EXPECT_THROW(releaseFromAnswer(Json::parse(R"({"version":"1","url":"https://x","notes":3})")),
               std::invalid_argument);
  const auto dated = releaseFromAnswer(
      Json::parse(R"({"version":"1","url":"https://x","pub_date":"2026-12-01T09:00:00Z"})"));
  ASSERT_TRUE(dated && dated->pubDate);
  // The date is compared in UTC, so the machine's time zone can't move it to the day before or
  // after.
  EXPECT_EQ(dated->pubDate->toUTC().date(), QDate(2026, 12, 1));
}

TEST(UpdateFileNameTest, InstallerNamesKeepOnlyPlainExtensions) {
  struct Case {
    const char* url;
    const char* version;
    const char* name;
  };
  // The extension comes from the last path segment: dir.v2/setup has a dot only in its folder and
  // gets zip, and a query such as ?x=1 is not part of it. The version loses its leading v letters
  // and its slashes become underscores, so vv../../1 turns into .._.._1 behind the fixed lumora-v.
  // The dots that stay are harmless to the path without a separator.
  const Case cases[] = {
      {"https://cdn.example/Lumora.exe", "v2.1.0", "lumora-v2.1.0-windows.exe"},
      {"https://cdn.example/p", " V2.1.0 beta/1", "lumora-v2.1.0_beta_1-windows.zip"},
      {"https://cdn.example/P.TAR.GZ", "1.0", "lumora-v1.0-windows.tar.gz"},
      {"https://cdn.example/Setup.MSIX?x=1", "1.0", "lumora-v1.0-windows.MSIX"},
      {"https://cdn.example/dir.v2/setup", "1.0", "lumora-v1.0-windows.zip"},
      {"not a url at all\x01", "1.0", "lumora-v1.0-windows.zip"},
      // Nothing but letters and digits after the dot reaches the path.
      {"https://cdn.example/a.ex%2F..%2Fe", "1.0", "lumora-v1.0-windows.zip"},
      {"https://cdn.example/a.sh%20x", "1.0", "lumora-v1.0-windows.zip"},
      {"https://cdn.example/a.verylongext", "1.0", "lumora-v1.0-windows.zip"},
      {"https://cdn.example/a.", "1.0", "lumora-v1.0-windows.zip"},
      {"https://cdn.example/p.exe", "vv../../1", "lumora-v.._.._1-windows.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Called without a target, the name is built for windows on whichever platform the test runs.
    // The tests against the backend pass the running target instead.
    const QString name = installerFileName(QString::fromUtf8(c.url), QString::fromUtf8(c.version));
    EXPECT_EQ(name, QString::fromUtf8(c.name));
    // This holds for every row apart from the exact name: a separator in the result would let a
    // version or an address choose another folder.
    EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\'));
  }
}

TEST(UpdateSizeTextTest, BytesAndDownloadTexts) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The unit changes at exact powers of 1024, before rounding. 1048575 bytes are still below a
  // megabyte, so they show as 1024.0 KB, and one byte more gives 1.0 MB.
  const Case sizes[] = {{0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},
                        {1536, "1.5 KB"},    {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
                        {1572864, "1.5 MB"}, {10485760, "10.0 MB"}};
  for (const Case& c : sizes) {
    EXPECT_EQ(formatByteSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
  }
  EXPECT_EQ(downloadSizeText(1572864, 0), QStringLiteral("1.5 MB downloaded"));
  // A total of zero or below means the size is unknown, so only the received amount is shown.
  EXPECT_EQ(downloadSizeText(1572864, -1), QStringLiteral("1.5 MB downloaded"));
  EXPECT_EQ(downloadSizeText(1572864, 10485760), QStringLiteral("1.5 MB / 10.0 MB"));
  // The percentage is cut, not rounded, so 99.9 percent doesn't show as 100 before the download is
  // complete. Fractions outside 0 to 1 are clamped first.
  EXPECT_EQ(downloadPercent(0.999), 99);
  EXPECT_EQ(downloadPercent(1.7), 100);
  EXPECT_EQ(downloadPercent(-0.2), 0);
}

TEST(DownloadProgressFilterTest, ThrottlesKnownTotalsOnAFakeClock) {
  FakeClock clock(1'000'000);
  DownloadProgressFilter filter;
  std::vector<DownloadProgress> passed;
  // Collects only the reports the filter lets through, each judged at the fake clock's present
  // time, so the test doesn't depend on how fast it runs.
  const auto offer = [&](std::int64_t received, std::int64_t total) {
    if (auto r = filter.offer(received, total, clock.nowMillis())) {
      passed.push_back(*r);
    }
  };
  // The first report always passes; many small chunks within 150 ms give no more.
  for (int i = 1; i <= 20; ++i) {
    // The twenty offers fall at 0, 7 and so on up to 133 ms after the first, all inside the 150 ms
    // window. The one that passes is 10 of 1000 bytes, hence the fraction 0.01 below.
    offer(i * 10, 1000);
    clock.advance(7);
  }
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_DOUBLE_EQ(passed[0].fraction, 0.01);
  // Exactly 150 ms later is not more than 150 ms.
  DownloadProgressFilter f2;
  // The times are passed in directly here: the report at 1000 opens the window, 1150 is exactly
  // 150 later and is held back, and 1151 passes. That one moves the window on, so the report at
  // 1152 could pass only for being complete.
  ASSERT_TRUE(f2.offer(1, 100, 1000));
  EXPECT_FALSE(f2.offer(2, 100, 1150));
  EXPECT_TRUE(f2.offer(3, 100, 1151));
  // The last chunk always passes, at once after another.
  EXPECT_TRUE(f2.offer(100, 100, 1152));
  // An unknown total passes every time, with fraction 0.
  for (int i = 0; i < 3; ++i) {
    // All three offers carry the same time, so none of them could pass by waiting. Without a total
    // there is no fraction to work out, and zero stands in for it.
    const auto r = f2.offer(500 + i, 0, 1153);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fraction, 0);
    EXPECT_EQ(r->total, 0);
  }
  // Over-reporting servers are kept at 1.
  EXPECT_EQ(f2.offer(300, 100, 5000)->fraction, 1.0);
}

TEST(UpdateSignatureTest, SignatureForms) {
  // A SHA-256 digest is 32 bytes, so its hex form is the two digits repeated 32 times, 64
  // characters in all.
  const QString hex = QStringLiteral("ab").repeated(32);
  EXPECT_EQ(normalisedSignature(QStringLiteral(" ") + hex.toUpper() + QStringLiteral(" ")), hex);
  // One digit short is refused outright, not padded or compared as a prefix. A full length with
  // one character that is no hex digit, as in the last check here, is refused in the same way.
  EXPECT_EQ(normalisedSignature(hex.left(63)), std::nullopt);
  EXPECT_EQ(normalisedSignature(QString()), std::nullopt);
  EXPECT_EQ(normalisedSignature(std::nullopt), std::nullopt);
  EXPECT_EQ(normalisedSignature(hex.left(63) + u'g'), std::nullopt);
}

// ---- the controller over fakes ----

class FakeRemote : public UpdateRemoteDataSource {
 public:
  // The base class gets no client, which is fine here because the overridden fetch answers from
  // the fields and makes no call.
  FakeRemote() : UpdateRemoteDataSource(nullptr) {}
  QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(QString arch, QString current,
                                                                 QString target) override {
    // The call is recorded before the failure is thrown, so a failed check still counts in calls.
    // CheckOutcomes relies on this when it expects three.
    calls.push_back(arch + u' ' + current + u' ' + target);
    if (fail) {
      throw std::runtime_error("backend down");
    }
    co_return answer;
  }
  std::optional<UpdateManifest> answer;
  bool fail = false;
  std::vector<QString> calls;
};

class FakePlatform : public PlatformInfo {
 public:
  // The build number matters to the tests: 1.0.1 is newer than this, while a plain 1.0.0 is not.
  QString currentAppVersion() override { return QStringLiteral("1.0.0+1"); }
  QString platformArchitecture() override { return QStringLiteral("aarch64"); }
};

class RecordingInstaller : public PlatformInstaller {
 public:
  QCoro::Task<void> launchInstaller(std::shared_ptr<UpdatePackageFile> package) override {
    // Only the path is kept and nothing is run, so an empty list proves that no package was
    // started.
    started.push_back(package->path());
    co_return;
  }
  std::vector<QString> started;
};

class FakeNotifier : public LocalNotifier {
 public:
  // The attempt is counted before the failure and the tap handler is stored only after it. A
  // failed initialisation therefore raises the count but leaves tap empty.
  QCoro::Task<void> initialize(std::function<void(int)> onTap) override {
    ++initializations;
    if (failInitialize) {
      throw std::runtime_error("no notification daemon");
    }
    tap = std::move(onTap);
    co_return;
  }
  // The title is dropped, since the tests compare only the id and the body.
  QCoro::Task<void> show(int id, QString, QString body) override {
    shown.push_back({id, body});
    co_return;
  }
  QCoro::Task<void> remove(int id) override {
    removed.push_back(id);
    co_return;
  }
  bool failInitialize = false;
  int initializations = 0;
  std::function<void(int)> tap;
  std::vector<std::pair<int, QString>> shown;
  std::vector<int> removed;
};

struct LogCapture {
  LogCapture() {
    // The sink holds a pointer to this object, so the destructor must clear it, or a later log
    // line would write into a dead vector. For the same reason a copy would not receive any lines:
    // the sink stays with the object that installed it.
    setLogSink([this](const QString& line) { lines.push_back(line); });
  }
  ~LogCapture() { setLogSink({}); }
  bool has(const QString& part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return l.contains(part); });
  }
  std::vector<QString> lines;
};

// Carries no signature and an address on the local machine that the tests never fetch. It serves
// for checks, not for downloads.
UpdateManifest release(const QString& version = QStringLiteral("1.0.1")) {
  UpdateManifest m;
  m.version = version;
  m.url = QStringLiteral("https://127.0.0.1:1/updates/p.sh");
  return m;
}

class UpdateControllerTest : public ::testing::Test {
 protected:
  // The controller shares the fixture's fakes, so a test can change the remote's answer or make it
  // fail after the controller is built. Each call makes a new controller over the same fakes and
  // the same folder.
  std::shared_ptr<UpdateController> make() {
    UpdateControllerParts parts;
    parts.remote = remote;
    parts.platform = std::make_shared<FakePlatform>();
    parts.installer = installer;
    parts.notifications = std::make_shared<UpdateNotificationService>(notifier);
    parts.clock = clock;
    parts.downloader = std::make_shared<UpdateDownloader>(dir.path(), clock);
    return std::make_shared<UpdateController>(std::move(parts));
  }
  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  LogCapture log;
};

TEST_F(UpdateControllerTest, CheckOutcomes) {
  auto controller = make();
  std::vector<std::size_t> kinds;
  // Records the position of the state's type in the variant, which is enough to check the order of
  // changes. Reordering the variant's alternatives would change the expected 1 and 2 below.
  controller->addListener([&] { kinds.push_back(controller->state().index()); });
  remote->answer = release();
  waitForTask(controller->checkForUpdates());
  // The running platform's release is asked for.
  EXPECT_EQ(remote->calls,
            std::vector<QString>{QStringLiteral("aarch64 1.0.0+1 ") + runningUpdateTarget()});
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(controller->state()));
  EXPECT_EQ(kinds, (std::vector<std::size_t>{1, 2}));  // checking, then available

  // The app runs 1.0.0+1, so an offered 1.0.0 has an equal core and no build number, and is not
  // newer.
  remote->answer = release(QStringLiteral("1.0.0"));
  waitForTask(controller->checkForUpdates());
  EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(controller->state()));

  // The exception from the remote must end in an error state and a log line, and must not leave
  // checkForUpdates, or waiting for the task would throw here.
  remote->fail = true;
  waitForTask(controller->checkForUpdates());
  EXPECT_TRUE(std::holds_alternative<UpdateError>(controller->state()));
  EXPECT_TRUE(log.has(QStringLiteral("[UpdateController] Failed to check for updates: ")));

  controller->dismissUpdate();
  EXPECT_TRUE(std::holds_alternative<UpdateIdle>(controller->state()));
  controller->disposeUpdateController();
  remote->fail = false;
  waitForTask(controller->checkForUpdates());
  // Three calls were made before the controller was disposed. The fourth check must return without
  // asking the remote, although the remote would answer again.
  EXPECT_EQ(remote->calls.size(), 3u);
}

TEST_F(UpdateControllerTest, OperationsOutOfTurnOnlyLog) {
  auto controller = make();
  // A new controller is idle and has no manifest to download, so the call logs and leaves the
  // state alone.
  waitForTask(controller->startDownload());
  EXPECT_TRUE(log.has(QStringLiteral("startDownload called when state is not UpdateAvailable")));
  // A notification's payload never starts anything by itself.
  const QString planted = dir.filePath(QStringLiteral("planted.sh"));
  QFile f(planted);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n");
  f.close();
  // The file exists and its path is given, yet no download has reached the ready state, so there
  // is no verified package to start. The path alone must not be enough, and the state must stay
  // idle.
  waitForTask(controller->launchDownloadedInstaller(planted));
  EXPECT_TRUE(installer->started.empty());
  EXPECT_TRUE(log.has(QStringLiteral("No installer path available to execute.")));
  EXPECT_TRUE(std::holds_alternative<UpdateIdle>(controller->state()));
}

TEST_F(UpdateControllerTest, NotificationFailuresAreOnlyLogged) {
  notifier->failInitialize = true;
  // The service is used without a controller, so its retry and its payload can be checked step by
  // step.
  UpdateNotificationService service(notifier);
  std::vector<QString> taps;
  // The handler is given only in this failing call. Since no later line passes one, the taps
  // further down prove that the service kept it.
  waitForTask(service.initializeUpdateNotifications([&](const QString& p) { taps.push_back(p); }));
  EXPECT_FALSE(service.initialized());
  EXPECT_TRUE(log.has(QStringLiteral("[UpdateNotificationService] Failed to initialize: ")));
  // The next notification tries again, and the first tap handler stays.
  notifier->failInitialize = false;
  // Showing a notification initialises the service first when that has not worked yet, which makes
  // this the second attempt.
  waitForTask(service.showDownloadProgressNotification(QStringLiteral("1.5 MB / 10.0 MB"), 15,
                                                       QStringLiteral("1.0.1")));
  EXPECT_TRUE(service.initialized());
  EXPECT_EQ(notifier->initializations, 2);
  ASSERT_EQ(notifier->shown.size(), 1u);
  EXPECT_EQ(notifier->shown[0].second,
            QStringLiteral("Downloading v1.0.1 (15%) • 1.5 MB / 10.0 MB"));
  // A tap without a payload does nothing; with one it reaches the handler.
  notifier->tap(UpdateNotificationService::kCompleteId);
  EXPECT_TRUE(taps.empty());
  service.setCompletionPayload(QStringLiteral("/tmp/p"));
  waitForTask(service.showDownloadCompleteNotification(QStringLiteral("1.0.1")));
  EXPECT_EQ(notifier->shown.back().second,
            QStringLiteral("Lumora v1.0.1 downloaded. Tap to install now."));
  // The payload belongs to the completion notification only. A tap on the progress one must stay
  // without effect even now that a payload is set, because it stands for a download still running.
  notifier->tap(UpdateNotificationService::kProgressId);
  EXPECT_TRUE(taps.empty());
  notifier->tap(UpdateNotificationService::kCompleteId);
  EXPECT_EQ(taps, std::vector<QString>{QStringLiteral("/tmp/p")});
}

// ---- against the local backend ----

class UpdaterDevBackendTest : public ::testing::Test {
 protected:
  // Starts a backend process for one test with the given options. GTEST_SKIP returns only from
  // this method, so each test must check server afterwards and return by itself, or it would go on
  // with a null client.
  void start(QStringList args = {}) {
    QString why;
    server = testing::DevBackendProcess::start(&why, std::move(args));
    if (!server) {
      GTEST_SKIP() << why.toStdString();
    }
    // The fake clock is set to the present time because the client uses it while talking to a
    // process that runs on real time.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(std::make_shared<InMemorySecureStorage>(), clock);
  }
  // The data source and the downloader are the real ones here, and the downloader gets the
  // server's CA file so that it can accept the local certificate. The platform, installer and
  // notifier stay fakes, so no package is run.
  std::shared_ptr<UpdateController> make() {
    UpdateControllerParts parts;
    parts.remote = std::make_shared<UpdateRemoteDataSource>(client);
    parts.platform = std::make_shared<FakePlatform>();
    parts.installer = installer;
    parts.notifications = std::make_shared<UpdateNotificationService>(notifier);
    parts.clock = clock;
    parts.downloader = std::make_shared<UpdateDownloader>(dir.path(), clock, server->caFile());
    return std::make_shared<UpdateController>(std::move(parts));
  }
  QTemporaryDir dir;
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  LogCapture log;
};

TEST_F(UpdaterDevBackendTest, OlderBackendIsAskedAgainWithoutTheAppType) {
  start({QStringLiteral("--updater-legacy"), QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  UpdateRemoteDataSource remote(client);
  // The data source is called directly with a fixed target, so the result doesn't depend on the
  // platform running the test.
  const auto manifest = waitForTask(remote.fetchUpdateManifest(
      QStringLiteral("x86_64"), QStringLiteral("1.0.0+1"), QStringLiteral("windows")));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, QStringLiteral("1.0.1"));
  // The log line shows that the manifest came from the second call, not from a first one that
  // happened to succeed.
  EXPECT_TRUE(log.has(QStringLiteral(
      "[UpdateRemoteDataSource] Retrying api.updater_manifest without p_app_type...")));
  // Another refusal is not retried.
  try {
    // Going straight to the client leaves out the data source's retry, so the backend's refusal of
    // p_app_type comes through as it is.
    waitForTask(client->rpc(QStringLiteral("updater_manifest"),
                            BackendJson{{"p_target", "windows"}, {"p_app_type", "lumora"}},
                            QStringLiteral("api")));
    ADD_FAILURE() << "the call should fail";
  } catch (const PostgrestError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("PGRST202"));
    EXPECT_EQ(e.message(), QStringLiteral("Could not find the function "
                                          "api.updater_manifest(p_app_type, p_target) in the "
                                          "schema cache"));
  }
}

TEST_F(UpdaterDevBackendTest, DownloadVerifyAndLaunch) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  auto controller = make();
  waitForTask(controller->checkForUpdates());
  // A backend that knows the app type must answer the first call, without the fallback.
  EXPECT_FALSE(log.has(QStringLiteral("Retrying")));
  // Points into the controller's own state, so it may be read only until the next state change.
  // After the download the state is fetched anew.
  const auto* available = std::get_if<UpdateAvailable>(&controller->state());
  ASSERT_TRUE(available);
  EXPECT_TRUE(available->manifest.url.startsWith(server->origin() + QStringLiteral("/updates/")));
  EXPECT_EQ(available->manifest.notes.count(u'\n'), 1);

  // The listener stores copies of the states, because the controller's own state is replaced at
  // each change. It is added after the check, so the list holds only what the download does.
  std::vector<UpdateUiState> seen;
  controller->addListener([&] { seen.push_back(controller->state()); });
  waitForTask(controller->startDownload());
  const auto* ready = std::get_if<UpdateReadyToInstall>(&controller->state());
  ASSERT_TRUE(ready) << log.lines.back().toStdString();
  // The file is named from the version, the running target and the extension in the offered
  // address, not from the server's own file name.
  EXPECT_EQ(QFileInfo(ready->packagePath).fileName(),
            QStringLiteral("lumora-v1.0.1-") + runningUpdateTarget() + QStringLiteral(".sh"));
  EXPECT_EQ(QFileInfo(ready->packagePath).absolutePath(),
            QDir(dir.filePath(QStringLiteral("updates"))).absolutePath());
  // Downloading first, with the final report carrying the whole package.
  ASSERT_GE(seen.size(), 3u);
  // The state before the last one is the final progress report. The one after it is the ready
  // state, so complete progress must have been announced before the package was offered for
  // installation.
  const auto* last = std::get_if<UpdateDownloading>(&seen[seen.size() - 2]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->progress, 1.0);
  // The received count must match the file on disk, which shows that the last bytes were counted
  // and written.
  EXPECT_EQ(last->received, QFileInfo(ready->packagePath).size());
  EXPECT_EQ(notifier->shown.back().first, UpdateNotificationService::kCompleteId);

  // The tap on the completion notification starts the verified package, and only it.
  ASSERT_TRUE(notifier->tap);
  notifier->tap(UpdateNotificationService::kCompleteId);
  // The tap is a plain callback that returns no task to wait for, so the test runs the event loop
  // until the installer has been called, for 5 seconds at most.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !installer->started.empty(); }, 5000));
  EXPECT_EQ(installer->started, std::vector<QString>{ready->packagePath})
      << log.lines.back().toStdString();
}

TEST_F(UpdaterDevBackendTest, AChangedPackageNeverStarts) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  auto controller = make();
  waitForTask(controller->checkForUpdates());
  waitForTask(controller->startDownload());
  const auto* ready = std::get_if<UpdateReadyToInstall>(&controller->state());
  ASSERT_TRUE(ready);
  // The path is copied because the launch below replaces the state, and ready would no longer
  // point to a live value.
  const QString path = ready->packagePath;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  // One appended line is enough to change the digest while the name and the earlier content stay
  // the same.
  f.write("rm -rf ~\n");
  f.close();
  // The package passed its check after the download, so only a second check at launch can notice
  // the change. A mismatch must end in an error, start nothing and delete the file, so that the
  // changed package can't be tried again.
  waitForTask(controller->launchDownloadedInstaller());
  EXPECT_TRUE(installer->started.empty());
  EXPECT_TRUE(std::holds_alternative<UpdateError>(controller->state()));
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(UpdaterDevBackendTest, WrongOrMissingDigestDeletesThePackage) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  UpdateRemoteDataSource remote(client);
  auto manifest = waitForTask(remote.fetchUpdateManifest(
      QStringLiteral("x86_64"), QStringLiteral("1.0.0"), runningUpdateTarget()));
  ASSERT_TRUE(manifest);
  UpdateDownloader downloader(dir.path(), clock, server->caFile());
  // The path is worked out the same way the downloader names its file, so the checks that nothing
  // is left behind look in the right place.
  const QString target =
      QDir(downloader.updatesFolder())
          .filePath(installerFileName(manifest->url, manifest->version, runningUpdateTarget()));
  struct Case {
    std::optional<QString> signature;
    const char* error;
  };
  // The first digest is well formed but wrong, so it fails on comparison after the download. The
  // other two, one digit short and absent, can't be compared at all and must be refused with a
  // different message.
  const Case cases[] = {
      {QStringLiteral("0").repeated(64), "Checksum mismatch: expected 0000"},
      {manifest->signature->left(63), "no valid SHA-256 signature"},
      {std::nullopt, "no valid SHA-256 signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    UpdateManifest m = *manifest;
    m.signature = c.signature;
    try {
      waitForTask(downloader.downloadUpdate(std::make_shared<UpdateCancelHandle>(), m, {}));
      ADD_FAILURE() << "the package should be refused";
    } catch (const UpdateHttpError&) {
      // Network errors are caught first and counted as a failure of the test, since the package
      // itself arrives and only its digest is at fault.
      ADD_FAILURE() << "not a network failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    // A refusal must leave no file under the final name, or a later step could find an unverified
    // package there.
    EXPECT_FALSE(QFileInfo::exists(target));
  }
  // An upper-case signature of the right digest is accepted.
  UpdateManifest m = *manifest;
  m.signature = manifest->signature->toUpper();
  EXPECT_EQ(
      waitForTask(downloader.downloadUpdate(std::make_shared<UpdateCancelHandle>(), m, {}))->path(),
      target);
  EXPECT_TRUE(QFileInfo::exists(target));

  // Through the controller the refused package ends in an error and its notification goes.
  QFile::remove(target);
  // The fake remote passes on the real manifest with only the digest changed. The address still
  // works, so the controller gets as far as the comparison and fails there.
  auto refusing = std::make_shared<FakeRemote>();
  refusing->answer = *manifest;
  refusing->answer->signature = QStringLiteral("1").repeated(64);
  UpdateControllerParts parts;
  parts.remote = refusing;
  parts.platform = std::make_shared<FakePlatform>();
  parts.installer = installer;
  parts.notifications = std::make_shared<UpdateNotificationService>(notifier);
  parts.clock = clock;
  parts.downloader = std::make_shared<UpdateDownloader>(dir.path(), clock, server->caFile());
  auto controller = std::make_shared<UpdateController>(std::move(parts));
  waitForTask(controller->checkForUpdates());
  waitForTask(controller->startDownload());
  EXPECT_TRUE(std::holds_alternative<UpdateError>(controller->state()));
  EXPECT_TRUE(
      log.has(QStringLiteral("[UpdateController] Unexpected download error: Checksum mismatch")));
  EXPECT_FALSE(QFileInfo::exists(target));
  // The notification may be taken away after the download task has ended, so the test gives it up
  // to 2 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier->removed.empty(); }, 2000));
  EXPECT_TRUE(installer->started.empty());

  // A missing package at the address is the network's failure.
  UpdateManifest missing = *manifest;
  // The folder is right but the file doesn't exist, which must be reported as an HTTP error and
  // not as a bad package. The cancelled flag stays false, so a caller can tell this from a
  // download the user stopped.
  missing.url = server->origin() + QStringLiteral("/updates/none.sh");
  try {
    waitForTask(downloader.downloadUpdate(std::make_shared<UpdateCancelHandle>(), missing, {}));
    ADD_FAILURE() << "the download should fail";
  } catch (const UpdateHttpError& e) {
    EXPECT_FALSE(e.cancelled());
  }
}

TEST_F(UpdaterDevBackendTest, NoReleaseIsOfferedWithoutTheOption) {
  start();
  if (!server) {
    return;
  }
  auto controller = make();
  waitForTask(controller->checkForUpdates());
  // Having no release counts as being up to date. The log check after it makes sure that this came
  // from an answer and not from a failed request.
  EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(controller->state()));
  EXPECT_FALSE(log.has(QStringLiteral("Failed to check")));
}

TEST_F(UpdaterDevBackendTest, EachPlatformGetsItsOwnPackage) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  UpdateRemoteDataSource remote(client);
  // A set drops duplicates, so its final size of three shows that no two targets were served the
  // same file.
  std::set<QString> names;
  for (const char* target : {"windows", "linux", "macos"}) {
    SCOPED_TRACE(target);
    const auto manifest = waitForTask(remote.fetchUpdateManifest(
        QStringLiteral("x86_64"), QStringLiteral("1.0.0"), QString::fromLatin1(target)));
    ASSERT_TRUE(manifest);
    const QString served = QUrl(manifest->url).fileName();
    EXPECT_TRUE(served.startsWith(QStringLiteral("lumora-1.0.1-") + QLatin1String(target)))
        << served.toStdString();
    names.insert(served);
    // Each is served and matches its digest.
    UpdateDownloader downloader(dir.filePath(QString::fromLatin1(target)), clock, server->caFile());
    // A digest mismatch throws, as the test above shows, so a package returned here has matched
    // its manifest.
    EXPECT_TRUE(waitForTask(
        downloader.downloadUpdate(std::make_shared<UpdateCancelHandle>(), *manifest, {})));
  }
  EXPECT_EQ(names.size(), 3u);
  // An unknown target gets an empty answer, not an error and not another platform's package.
  EXPECT_FALSE(waitForTask(remote.fetchUpdateManifest(
      QStringLiteral("x86_64"), QStringLiteral("1.0.0"), QStringLiteral("solaris"))));
  // The check asks for the running platform's package.
  auto controller = make();
  waitForTask(controller->checkForUpdates());
  const auto* available = std::get_if<UpdateAvailable>(&controller->state());
  ASSERT_TRUE(available);
  // The full stop after the target makes sure that the whole target name matched, not only the
  // start of a longer one.
  EXPECT_TRUE(QUrl(available->manifest.url)
                  .fileName()
                  .startsWith(QStringLiteral("lumora-1.0.1-") + runningUpdateTarget() + u'.'));
}

#ifdef Q_OS_LINUX
// The Linux package, started for real: the app says it is closing, the package records the
// version it installs, and the next start is up to date.
TEST_F(UpdaterDevBackendTest, TheLinuxPackageInstallsTheOfferedRelease) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  // This one file links the two halves of the test: the started package writes its version there,
  // and the platform object of the next controller reads it.
  const QString versionFile = dir.filePath(kInstalledVersionFileName);
  std::vector<int> exits;
  // Uses the real platform and installer, so the package does run. The exit function only records
  // its code, because a real exit would end the test process. The installer gets the system clock,
  // while the controller keeps the fixture's fake one.
  auto makeReal = [&] {
    UpdateControllerParts parts;
    parts.remote = std::make_shared<UpdateRemoteDataSource>(client);
    parts.platform = std::make_shared<PlatformInfo>(versionFile);
    parts.installer =
        std::make_shared<DesktopPlatformInstaller>(std::make_shared<SystemClock>(), versionFile,
                                                   [&exits](int code) { exits.push_back(code); });
    parts.notifications = std::make_shared<UpdateNotificationService>(notifier);
    parts.clock = clock;
    parts.downloader = std::make_shared<UpdateDownloader>(dir.path(), clock, server->caFile());
    return std::make_shared<UpdateController>(std::move(parts));
  };
  auto controller = makeReal();
  waitForTask(controller->checkForUpdates());
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(controller->state()));
  waitForTask(controller->startDownload());
  ASSERT_TRUE(std::holds_alternative<UpdateReadyToInstall>(controller->state()));

  dashboard_testing::Host host(Brightness::light, QSize(900, 200));
  // The banner is a child of the host and follows the controller's state, so what it shows during
  // the launch can be looked up by object name.
  auto* banner = new UpdateBanner(
      controller, [] { return false; }, [] {}, &host);
  banner->setGeometry(0, 0, 900, 120);
  banner->show();
  // The task is held and not waited for yet. The closing message is on screen only while the
  // launch is under way, so it has to be found and saved before the task is finished below.
  auto launching = controller->launchDownloadedInstaller();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return banner->findChild<QWidget*>(QStringLiteral("update-closing")) != nullptr; },
      5000));
  dashboard_testing::settle(20);
  host.save(QStringLiteral("update-banner-closing-light.png"));
  // The task is moved because it can't be copied. Once it is done, exactly one exit with code 0
  // must have been asked for.
  waitForTask(std::move(launching));
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(log.has(QStringLiteral("[UpdateController] Closing to install v1.0.1")));
  // The package runs as a process of its own and may write the version after the launch has
  // returned. The file may not exist yet, in which case open fails and the next poll tries again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QFile f(versionFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1.0.1";
      },
      5000));

  // The next start reads the installed version and finds nothing newer.
  controller->disposeUpdateController();
  // The banner goes before the second controller is made, so nothing on screen still follows the
  // disposed one.
  delete banner;
  auto restarted = makeReal();
  // The app started without this file, so 1.0.1 can only come from what the package wrote. The
  // same offer is then no longer newer.
  EXPECT_EQ(restarted->platform().currentAppVersion(), QStringLiteral("1.0.1"));
  waitForTask(restarted->checkForUpdates());
  EXPECT_TRUE(std::holds_alternative<UpdateUpToDate>(restarted->state()));
}

// A planted link or a foreign folder is refused and nothing outside the private folder is
// written.
TEST_F(UpdaterDevBackendTest, ThePackageIsWrittenOnlyIntoThePrivateFolder) {
  start({QStringLiteral("--offer-update")});
  if (!server) {
    return;
  }
  UpdateRemoteDataSource remote(client);
  const auto manifest = waitForTask(remote.fetchUpdateManifest(
      QStringLiteral("x86_64"), QStringLiteral("1.0.0"), runningUpdateTarget()));
  ASSERT_TRUE(manifest);
  const QString name = installerFileName(manifest->url, manifest->version, runningUpdateTarget());
  const QString outside = dir.filePath(QStringLiteral("outside.txt"));
  // Resets the outside file before each link case, so that damage done in one case can't be
  // mistaken for damage in the next.
  auto writeOutside = [&] {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("untouched\n");
  };
  auto outsideIntact = [&] {
    QFile f(outside);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "untouched\n";
  };
  // Runs one download into the given data folder and returns an empty string on success or the
  // error's text. The cases below can then compare a plain string instead of catching exceptions.
  auto download = [&](const QString& dataFolder,
                      std::function<void(DownloadProgress)> receiver = {}) -> QString {
    UpdateDownloader downloader(dataFolder, clock, server->caFile());
    try {
      waitForTask(downloader.downloadUpdate(std::make_shared<UpdateCancelHandle>(), *manifest,
                                            std::move(receiver)));
      return QString();
    } catch (const std::runtime_error& e) {
      return QString::fromUtf8(e.what());
    }
  };
  auto mode = [](const QString& path) {
    struct stat info {};
    // lstat looks at the entry itself and doesn't follow a link, so a link can't pass with the
    // mode of its target. Only the permission bits are kept, and minus one means there is no such
    // entry.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
  };

  // A folder of another user, open to everyone.
  if (::geteuid() == 0) {
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    const QString updates = QDir(foreign).filePath(QStringLiteral("updates"));
    ASSERT_TRUE(QDir().mkpath(updates));
    // The test runs as root here, so any other owner makes the folder foreign. The mode is set in
    // a separate step, because the process's umask may take bits away from a folder made with
    // mkpath.
    ASSERT_EQ(::chown(QFile::encodeName(updates).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(updates).constData(), 0777), 0);
    EXPECT_TRUE(download(foreign).contains(QLatin1String("belongs to another user")));
    // The refusal must come before the first byte is written, so not even a partial file may be
    // left in the foreign folder.
    EXPECT_TRUE(QDir(updates).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(mode(updates), 0777) << "another user's folder is left as it is";
  } else {
    // Only root can make a folder another user owns; the other cases still run.
    std::cerr << "updater test: the foreign-folder case needs root and was left out\n";
  }

  // The app's own folder left open by an older run is closed again.
  const QString own = dir.filePath(QStringLiteral("own"));
  ASSERT_TRUE(QDir().mkpath(QDir(own).filePath(QStringLiteral("updates"))));
  ASSERT_EQ(
      ::chmod(QFile::encodeName(QDir(own).filePath(QStringLiteral("updates"))).constData(), 0777),
      0);
  // An open folder of the user's own is repaired, not refused: it goes from 0777 to 0700, and the
  // package in it is readable and writable by its owner only.
  EXPECT_EQ(download(own), QString());
  EXPECT_EQ(mode(QDir(own).filePath(QStringLiteral("updates"))), 0700);
  EXPECT_EQ(mode(QDir(own).filePath(QStringLiteral("updates/")) + name), 0600);

  // The folder itself a link to elsewhere.
  const QString linked = dir.filePath(QStringLiteral("linked"));
  const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(linked));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, QDir(linked).filePath(QStringLiteral("updates"))));
  // Here the updates entry is itself a link, although its target belongs to the same user. The
  // wording of the error is left open; what counts is that the download fails and the target
  // folder stays empty.
  EXPECT_NE(download(linked), QString());
  EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

  // A link waiting under the package's name goes; what it points to stays.
  writeOutside();
  const QString waiting = dir.filePath(QStringLiteral("waiting"));
  ASSERT_TRUE(QDir().mkpath(QDir(waiting).filePath(QStringLiteral("updates"))));
  const QString waitingName = QDir(waiting).filePath(QStringLiteral("updates/")) + name;
  // The link sits under the exact name the package will get, so simply opening that name for
  // writing would follow it and overwrite the outside file.
  ASSERT_TRUE(QFile::link(outside, waitingName));
  // Unlike a linked folder, a link in the file's place is no reason to fail. It is replaced by a
  // regular file and the download succeeds.
  EXPECT_EQ(download(waiting), QString());
  EXPECT_FALSE(QFileInfo(waitingName).isSymLink());
  EXPECT_TRUE(outsideIntact());

  // A link planted under the name while the bytes arrive: refused, and the link's target is
  // never written.
  writeOutside();
  const QString planted = dir.filePath(QStringLiteral("planted"));
  const QString plantedName = QDir(planted).filePath(QStringLiteral("updates/")) + name;
  int plants = 0;
  // The swap happens in the first progress report, when the package file is already open. On Linux
  // removing an open file only takes away its name, so the bytes still go to the old file while
  // the name now leads to the outside one. The downloader has to notice this before it hands the
  // path on.
  const QString refusal = download(planted, [&](DownloadProgress) {
    if (plants++ == 0) {
      QFile::remove(plantedName);
      EXPECT_TRUE(QFile::link(outside, plantedName));
    }
  });
  // The receiver must have run exactly once. With zero the link would not have been planted, and
  // the checks after this would prove nothing.
  EXPECT_EQ(plants, 1);
  EXPECT_TRUE(refusal.contains(QLatin1String("was replaced"))) << refusal.toStdString();
  EXPECT_TRUE(outsideIntact());
  // exists follows a link while isSymLink looks at the link itself, so both are needed to show
  // that neither a file nor a dangling link is left under the name.
  EXPECT_FALSE(QFileInfo::exists(plantedName) || QFileInfo(plantedName).isSymLink());
}
#endif

}  // namespace
}  // namespace lumora
