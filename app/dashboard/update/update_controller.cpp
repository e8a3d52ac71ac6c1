/*
 * Carries an update from the check to the running installer. The controller asks the remote source
 * for a manifest, offers it when its version is newer, has the downloader stream the package into
 * a held file and compare its SHA-256 with the manifest, and hashes that file again before launch.
 * Its UI state decides what may happen next: a download starts only from UpdateAvailable, a launch
 * only from UpdateReadyToInstall. Work resumes after network and disk waits, so the code checks
 * for disposal and copies what it needs before state changes. Notifications run alongside, and
 * their failures are only logged.
 */
#include "app/dashboard/update/update_controller.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/log.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/http_stream_call.h"

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#else
#include <QProcess>
#endif

namespace lumora {
namespace {

// Rethrows the stored exception to find its type. BackendClientError comes before std::exception
// so that its own toString is used.
QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendClientError& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The result of hashing on another thread: an empty error means hex holds the digest.
struct DigestOutcome {
  QString hex;
  QString error;
};

// Hashes on a pool thread so a large package does not block the caller. The lambda's own
// shared_ptr keeps the package alive until it ends, and an exception crosses back as text.
QFuture<DigestOutcome> startDigest(std::shared_ptr<UpdatePackageFile> package) {
  return QtConcurrent::run([package] {
    try {
      return DigestOutcome{package->sha256(), QString()};
    } catch (const std::exception& e) {
      return DigestOutcome{QString(), QString::fromUtf8(e.what())};
    }
  });
}

// The version in the first line of `path`; empty when there is none.
QString versionInFile(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return QString();
  }
  // Reads at most 256 bytes, so a file without line breaks is not loaded whole; trimming removes
  // the line end.
  return QString::fromUtf8(file.readLine(256)).trimmed();
}

}  // namespace

// ---- the check ----

UpdateRemoteDataSource::UpdateRemoteDataSource(std::shared_ptr<BackendClient> client)
    : client_(std::move(client)) {}

// Asks the updater_manifest function for a release. A server whose function does not know
// p_app_type gets a second request without it; other errors go to the caller.
QCoro::Task<std::optional<UpdateManifest>> UpdateRemoteDataSource::fetchUpdateManifest(
    QString arch, QString currentVersion, QString target) {
  if (!client_) {
    logLine(QStringLiteral("[UpdateRemoteDataSource] No backend client is configured."));
    co_return std::nullopt;
  }
  // Its own reference keeps the client alive across the awaits.
  const auto client = client_;
  BackendJson params = BackendJson::object();
  params["p_target"] = target.toStdString();
  params["p_arch"] = arch.toStdString();
  params["p_current_version"] = currentVersion.toStdString();
  params["p_app_type"] = "lumora";
  // The second request waits for this flag because C++ does not allow co_await inside a catch
  // block.
  bool retry = false;
  BackendJson answer;
  try {
    auto calling = client->rpc(QStringLiteral("updater_manifest"), params, QStringLiteral("api"));
    answer = co_await calling;
  } catch (const PostgrestError& error) {
    // PGRST202 is PostgREST's code for no function matching the given parameters. The message must
    // also name p_app_type, since dropping that parameter would not cure another mismatch.
    if (error.code() != QStringLiteral("PGRST202") ||
        !error.message().contains(QLatin1String("p_app_type"))) {
      throw;
    }
    retry = true;
  }
  if (retry) {
    logLine(
        QStringLiteral("[UpdateRemoteDataSource] Retrying api.updater_manifest without "
                       "p_app_type..."));
    params.erase("p_app_type");
    auto calling = client->rpc(QStringLiteral("updater_manifest"), params, QStringLiteral("api"));
    answer = co_await calling;
  }
  co_return releaseFromAnswer(answer);
}

PlatformInfo::PlatformInfo(QString versionFile) : versionFile_(std::move(versionFile)) {}

// Worked out once and then kept, so a later change of the version file is not seen by this object.
QString PlatformInfo::currentAppVersion() {
  if (!version_) {
    QString version = lumoraAppVersion().trimmed();
    const QString installed = versionInFile(versionFile_);
    // The file wins only when it names a newer version, or when there is no built-in one: built-in
    // 1.2.0 with 1.3.0 in the file gives 1.3.0, while 1.1.0 in the file leaves 1.2.0.
    if (!installed.isEmpty() && (version.isEmpty() || isNewerVersion(installed, version))) {
      version = installed;
    }
    version_ = version.isEmpty() ? QStringLiteral("1.0.0") : version;
  }
  return *version_;
}

QString PlatformInfo::platformArchitecture() {
  return platformArchitectureOf(QSysInfo::currentCpuArchitecture());
}

QString PlatformInfo::platformTarget() {
  return runningUpdateTarget();
}

// ---- the download ----

void UpdateCancelHandle::cancel() {
  // Set before the action runs, so code that the action wakes already sees the cancellation.
  cancelled_ = true;
  if (auto action = std::move(action_)) {
    // A moved-from std::function has no guaranteed content, so it is cleared explicitly. The
    // action thus runs at most once, even if cancel is called again.
    action_ = nullptr;
    action();
  }
}

std::optional<DownloadProgress> DownloadProgressFilter::offer(std::int64_t received,
                                                              std::int64_t total,
                                                              std::int64_t nowMs) {
  // With an unknown size there is no fraction to give. Such reports are not throttled and leave
  // the timer alone.
  if (total <= 0) {
    return DownloadProgress{0, received, total};
  }
  // Reports closer together than the interval are dropped, except the one where received reaches
  // total, so the display does not stop short of the end.
  if (received != total && nowMs - lastReportMs_ <= kIntervalMs) {
    return std::nullopt;
  }
  lastReportMs_ = nowMs;
  // 250 of 1000 bytes gives 0.25. If more arrives than was announced, say 1500 of 1000, the
  // fraction stays at 1.
  return DownloadProgress{std::clamp(double(received) / double(total), 0.0, 1.0), received, total};
}

// Waits for the pool thread without blocking and turns an error text back into an exception, so
// callers handle a failed read like their other failures.
QCoro::Task<QString> sha256OfPackage(std::shared_ptr<UpdatePackageFile> package) {
  QFuture<DigestOutcome> running = startDigest(std::move(package));
  DigestOutcome outcome = co_await running;
  if (!outcome.error.isEmpty()) {
    throw std::runtime_error(outcome.error.toStdString());
  }
  co_return outcome.hex;
}

// Gives the digest in the one form that comparisons use: trimmed, lower case, exactly 64 hex
// digits. Anything else gives none, which the callers treat as a failure and not as permission to
// skip the check.
std::optional<QString> normalisedSignature(const std::optional<QString>& signature) {
  static const QRegularExpression hex(QStringLiteral("^[a-f0-9]{64}$"));
  if (!signature) {
    return std::nullopt;
  }
  // Trimming comes first, as $ in the pattern would also match before a final line break.
  const QString value = signature->trimmed().toLower();
  if (!hex.match(value).hasMatch()) {
    return std::nullopt;
  }
  return value;
}

UpdateDownloader::UpdateDownloader(QString dataFolder, std::shared_ptr<Clock> clock,
                                   QString extraCaFile)
    : folder_(QDir(dataFolder).filePath(QStringLiteral("updates"))),
      clock_(std::move(clock)),
      extraCaFile_(std::move(extraCaFile)) {}

// Reserves the file, streams the body into it, seals it, then verifies it; the package is returned
// only if the digest matches. UpdateHttpError stands for an address, network or cancellation
// problem and other exceptions for the rest, a split startDownload relies on.
QCoro::Task<std::shared_ptr<UpdatePackageFile>> UpdateDownloader::downloadUpdate(
    std::shared_ptr<UpdateCancelHandle> handle, UpdateManifest manifest,
    std::function<void(DownloadProgress)> receiver) {
  const QUrl url(manifest.url);
  if (!url.isValid() || url.scheme().isEmpty()) {
    throw UpdateHttpError(QStringLiteral("the package address is not valid"), false);
  }
  // Created before the request: no name stays free while the network answers.
  const std::shared_ptr<UpdatePackageFile> package = UpdatePackageFile::create(
      folder_, installerFileName(manifest.url, manifest.version, runningUpdateTarget()));
  // Deletes the package on each way out that has not set keep, including exceptions and a failed
  // digest. The raw pointer is valid because package is declared earlier and so destroyed later.
  struct RemoveUnlessKept {
    UpdatePackageFile* package;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) {
        package->remove();
      }
    }
  } removal{package.get()};
  HttpStreamCall call(
      {.connectMs = kConnectMs, .sendMs = kConnectMs, .headMs = kReceiveMs, .chunkMs = kReceiveMs},
      extraCaFile_);
  // The action refers to the local call. ClearAction is declared after call and destroyed before
  // it, so a late cancel cannot reach a call that no longer exists.
  handle->setAction([&call] { call.abort(); });
  struct ClearAction {
    UpdateCancelHandle* handle;
    ~ClearAction() { handle->setAction(nullptr); }
  } clearAction{handle.get()};
  // A cancel that came before the action was set had nothing to abort, so the flag has to be
  // checked once here.
  if (handle->cancelled()) {
    throw UpdateHttpError(QStringLiteral("the download was cancelled"), true);
  }
  QNetworkRequest request(url);
  request.setRawHeader("User-Agent", kUserAgent);
  auto opening = call.open(request, "GET");
  const HttpStreamHead head = co_await opening;
  // No status means the request ended before an answer came, whether by failure or by
  // cancellation; the flag passes on which.
  if (!head.status) {
    throw UpdateHttpError(head.description, head.failure == HttpFailure::cancelled);
  }
  if (*head.status < 200 || *head.status > 299) {
    throw UpdateHttpError(QStringLiteral("the package answered with status %1").arg(*head.status),
                          false);
  }
  DownloadProgressFilter filter;
  // The filter handles a length of zero or less as unknown.
  const std::int64_t total = head.contentLength;
  std::int64_t received = 0;
  for (;;) {
    auto reading = call.nextChunk();
    const HttpStreamChunk chunk = co_await reading;
    if (chunk.failure != HttpFailure::none) {
      throw UpdateHttpError(chunk.description, chunk.failure == HttpFailure::cancelled);
    }
    // The last chunk may carry bytes as well as the end mark, so bytes are written before the end
    // is tested.
    if (!chunk.bytes.isEmpty()) {
      package->write(chunk.bytes);
      received += chunk.bytes.size();
      if (auto report = filter.offer(received, total, clock_->nowMillis()); report && receiver) {
        receiver(*report);
      }
    }
    if (chunk.end) {
      break;
    }
  }
  package->seal();

  // Runs after seal, so the digest covers the finished file. A manifest without a usable digest
  // fails here even though the body arrived whole.
  const std::optional<QString> expected = normalisedSignature(manifest.signature);
  if (!expected) {
    throw std::runtime_error("the package has no valid SHA-256 signature");
  }
  auto hashing = sha256OfPackage(package);
  const QString actual = co_await hashing;
  // An exact text comparison; expected is in lower case, so the computed digest must be too.
  if (actual != *expected) {
    throw std::runtime_error(
        ("Checksum mismatch: expected " + *expected + " but got " + actual).toStdString());
  }
  // Only a verified package gets this far, so only such a file survives the function.
  removal.keep = true;
  co_return package;
}

// ---- the installer ----

#ifdef Q_OS_LINUX
namespace {

// Runs the held file itself in a new session, detached from this process; fails when it
// cannot start.
void startHeldProgram(int fd, const QString& path, const QString& versionFile) {
  // Changes the mode through the descriptor, not the path, so it applies to the very file that is
  // held. 0700 gives rights to the owner alone.
  if (::fchmod(fd, 0700) != 0) {
    throw std::runtime_error(("cannot make the installer executable: " + path).toStdString());
  }
  // Everything the child needs is made before it exists.
  const QByteArray program = QFile::encodeName(path);
  // environment stores a pointer into this array, so it must live until the start is over.
  const QByteArray setting =
      QByteArray(kInstalledVersionVariable) + '=' + QFile::encodeName(versionFile);
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e) {
    // Drops an inherited value of the variable. Testing for = after the prefix keeps variables
    // whose names merely begin the same way, and a matching prefix means that index is within the
    // string.
    if (std::strncmp(*e, kInstalledVersionVariable, std::strlen(kInstalledVersionVariable)) != 0 ||
        (*e)[std::strlen(kInstalledVersionVariable)] != '=') {
      environment.push_back(*e);
    }
  }
  // With no version file the variable is left out altogether, not set to an empty value.
  if (!versionFile.isEmpty()) {
    environment.push_back(const_cast<char*>(setting.constData()));
  }
  environment.push_back(nullptr);
  char* arguments[] = {const_cast<char*>(program.constData()), nullptr};
  int report[2];
  // The pipe tells whether the start worked. A successful exec closes the write end through
  // O_CLOEXEC and the read below gets end of file; a failed one sends its errno first.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error("the installer could not be started");
  }
  // Forks twice: the child starts a new session, forks the installer and exits at once. The
  // installer is then no child of this process, which has only the short-lived one to wait for.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      // The descriptor stays open across the start so that a script's interpreter reads it.
      ::fcntl(fd, F_SETFD, 0);
      ::fexecve(fd, arguments, environment.data());
      // Saved before write, which may change errno.
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    throw std::runtime_error("the installer could not be started");
  }
  int status = 0;
  // Collects the first child so it does not stay a zombie; a signal during the wait only repeats
  // it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t n = 0;
  // Blocks until the last write end closes, which is why this process closed its own copy above.
  // Without that, end of file would not come.
  do {
    n = ::read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // Bytes in the pipe are an errno from a failed fork or exec. Zero bytes mean the program
  // replaced the process image and is running.
  if (n > 0) {
    throw std::runtime_error(("the installer could not be started: " + path + ": " +
                              QString::fromLocal8Bit(std::strerror(code)))
                                 .toStdString());
  }
}

}  // namespace
#endif

DesktopPlatformInstaller::DesktopPlatformInstaller(std::shared_ptr<Clock> clock,
                                                   QString versionFile,
                                                   std::function<void(int)> exit)
    : clock_(std::move(clock)), versionFile_(std::move(versionFile)), exit_(std::move(exit)) {
  // The exit step can be passed in; without one, the application's event loop is ended.
  if (!exit_) {
    exit_ = [](int code) { QCoreApplication::exit(code); };
  }
}

// Starts the package in the platform's way and then ends the application. A failed start throws
// before the pause, so the app stays open to show the error.
QCoro::Task<void> DesktopPlatformInstaller::launchInstaller(
    std::shared_ptr<UpdatePackageFile> package) {
  const QString path = package ? package->path() : QString();
  if (!package || !QFileInfo(path).isFile()) {
    throw std::runtime_error(("Update installer file does not exist: " + path).toStdString());
  }
#ifdef Q_OS_WIN
  logLine(QStringLiteral("[PlatformInstaller] Launching Windows installer: ") + path);
  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Makes the call finish its work before it returns, needed as the application exits shortly
  // afterwards.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    throw std::runtime_error("the installer could not be started");
  }
#elif defined(Q_OS_LINUX)
  logLine(QStringLiteral("[PlatformInstaller] Launching installer: ") + path);
  // The descriptor is what gets run; the path serves as the program's name and in messages.
  startHeldProgram(package->descriptor(), path, versionFile_);
#else
  logLine(QStringLiteral("[PlatformInstaller] Launching installer: ") + path);
  QFile file(path);
  if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner)) {
    throw std::runtime_error(("cannot make the installer executable: " + path).toStdString());
  }
  if (!QProcess::startDetached(path, {})) {
    throw std::runtime_error(("the installer could not be started: " + path).toStdString());
  }
#endif
  // Half a second passes between the start and the exit.
  auto pause = clock_->delay(500);
  co_await pause;
  exit_(0);
}

// ---- the notifications ----

UpdateNotificationService::UpdateNotificationService(std::shared_ptr<LocalNotifier> notifier)
    : notifier_(std::move(notifier)) {}

// Connects the notifier once. After a success further calls do nothing and a handler they bring is
// not stored; after a failure the next call tries again. Failures are logged and not thrown.
QCoro::Task<void> UpdateNotificationService::initializeUpdateNotifications(
    std::optional<TapHandler> onTap) {
  if (initialized_) {
    co_return;
  }
  // Callers with no handler pass none, which keeps one set earlier.
  if (onTap) {
    onTap_ = std::move(onTap);
  }
  // The notifier may outlive this service, so the callback checks the weak flag before it touches
  // self.
  const std::weak_ptr<bool> alive = alive_;
  auto* self = this;
  try {
    if (!notifier_) {
      throw std::runtime_error("no notification facility on this platform");
    }
    auto starting = notifier_->initialize([alive, self](int id) {
      // Only the completion notification reacts to a tap; the progress one is ignored.
      if (alive.expired() || id != kCompleteId) {
        return;
      }
      const QString payload = self->completionPayload_;
      if (!payload.isEmpty() && self->onTap_ && *self->onTap_) {
        (*self->onTap_)(payload);
      }
    });
    co_await starting;
    initialized_ = true;
  } catch (...) {
    logLine(QStringLiteral("[UpdateNotificationService] Failed to initialize: ") +
            errorText(std::current_exception()));
  }
}

QCoro::Task<void> UpdateNotificationService::showDownloadProgressNotification(QString sizeText,
                                                                              int percent,
                                                                              QString version) {
  // Connects on first use if nobody has done so. The check is repeated below because that attempt
  // may have failed without throwing.
  if (!initialized_) {
    auto starting = initializeUpdateNotifications(std::nullopt);
    co_await starting;
  }
  try {
    if (!initialized_) {
      throw std::runtime_error("not initialized");
    }
    // The fixed id makes each report replace the previous one instead of adding another.
    auto showing =
        notifier_->show(kProgressId, QStringLiteral("Lumora update"),
                        QStringLiteral("Downloading v") + version + QStringLiteral(" (") +
                            QString::number(percent) + QStringLiteral("%) • ") + sizeText);
    co_await showing;
  } catch (...) {
    logLine(QStringLiteral("[UpdateNotificationService] Failed to show progress notification: ") +
            errorText(std::current_exception()));
  }
}

QCoro::Task<void> UpdateNotificationService::showDownloadCompleteNotification(QString version) {
  if (!initialized_) {
    auto starting = initializeUpdateNotifications(std::nullopt);
    co_await starting;
  }
  try {
    if (!initialized_) {
      throw std::runtime_error("not initialized");
    }
    // Progress goes first, so the two do not stand side by side.
    auto removing = notifier_->remove(kProgressId);
    co_await removing;
    auto showing = notifier_->show(
        kCompleteId, QStringLiteral("Lumora update"),
        QStringLiteral("Lumora v") + version + QStringLiteral(" downloaded. Tap to install now."));
    co_await showing;
  } catch (...) {
    logLine(QStringLiteral("[UpdateNotificationService] Failed to show completion notification: ") +
            errorText(std::current_exception()));
  }
}

QCoro::Task<void> UpdateNotificationService::cancelDownloadNotification() {
  try {
    if (notifier_ && initialized_) {
      auto removing = notifier_->remove(kProgressId);
      co_await removing;
    }
  } catch (...) {
    // Nothing to tell anyone.
  }
}

// ---- the controller ----

UpdateController::UpdateController(UpdateControllerParts parts)
    : AppNotifier<UpdateUiState>(UpdateIdle{}), parts_(std::move(parts)) {
  // Only the platform and the clock get defaults. The remote source, downloader, installer and
  // notifications may stay null and are tested where they are used.
  if (!parts_.platform) {
    parts_.platform = std::make_shared<PlatformInfo>();
  }
  if (!parts_.clock) {
    parts_.clock = std::make_shared<SystemClock>();
  }
}

// Moves the state through checking to available, up to date or error. No manifest and a version
// that is not newer both count as up to date.
QCoro::Task<void> UpdateController::checkForUpdates() {
  if (disposed()) {
    co_return;
  }
  // A check would overwrite the downloading state, so it is refused meanwhile.
  if (std::holds_alternative<UpdateDownloading>(state())) {
    logLine(QStringLiteral("[UpdateController] Download already in progress; skipping check."));
    co_return;
  }
  // Keeps the controller alive until the coroutine ends, even if its owner lets go during the
  // request.
  const auto self = shared_from_this();
  set(UpdateChecking{});
  std::optional<UpdateManifest> manifest;
  std::exception_ptr failure;
  try {
    const QString current = parts_.platform->currentAppVersion();
    const QString arch = parts_.platform->platformArchitecture();
    if (!parts_.remote) {
      throw std::runtime_error("no update source");
    }
    auto fetching =
        parts_.remote->fetchUpdateManifest(arch, current, parts_.platform->platformTarget());
    manifest = co_await fetching;
    if (disposed()) {
      co_return;
    }
    if (manifest && isNewerVersion(manifest->version, current)) {
      set(UpdateAvailable{*manifest});
    } else {
      set(UpdateUpToDate{});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !disposed()) {
    logLine(QStringLiteral("[UpdateController] Failed to check for updates: ") +
            errorText(failure));
    set(UpdateError{});
  }
}

void UpdateController::onDownloadProgress(const UpdateManifest& manifest,
                                          DownloadProgress progress) {
  // A chunk already under way may still report after a cancel or disposal; it must not bring the
  // downloading state back.
  if (disposed() || !cancel_ || cancel_->cancelled()) {
    return;
  }
  set(UpdateDownloading{manifest, progress.fraction, progress.received, progress.total});
  if (parts_.notifications) {
    auto showing = parts_.notifications->showDownloadProgressNotification(
        downloadSizeText(progress.received, progress.total), downloadPercent(progress.fraction),
        manifest.version);
    // The task is dropped on purpose: QCoro coroutines start at once and run on without their
    // handle, so the download does not wait for the notification.
    Q_UNUSED(showing);
  }
}

// Runs one download from start to outcome: ready to install, idle after a cancel, or error.
QCoro::Task<void> UpdateController::startDownload() {
  const auto* available = std::get_if<UpdateAvailable>(&state());
  if (!available) {
    logLine(
        QStringLiteral("[UpdateController] startDownload called when state is not "
                       "UpdateAvailable"));
    co_return;
  }
  const auto self = shared_from_this();
  // A copy, since available points into the state that the next set replaces.
  const UpdateManifest manifest = available->manifest;
  auto handle = std::make_shared<UpdateCancelHandle>();
  cancel_ = handle;
  package_.reset();
  set(UpdateDownloading{manifest, 0, 0, 0});
  const auto notifications = parts_.notifications;
  if (notifications) {
    // The service keeps this handler, so a strong reference would keep the controller alive with
    // it.
    const std::weak_ptr<UpdateController> weak = self;
    auto starting = notifications->initializeUpdateNotifications([weak](const QString& payload) {
      if (auto c = weak.lock()) {
        auto launching = c->launchDownloadedInstaller(payload);
        Q_UNUSED(launching);
      }
    });
    Q_UNUSED(starting);
  }
  std::shared_ptr<UpdatePackageFile> package;
  std::exception_ptr failure;
  try {
    if (!parts_.downloader) {
      throw std::runtime_error("no downloader");
    }
    const std::weak_ptr<UpdateController> weak = self;
    auto downloading = parts_.downloader->downloadUpdate(
        handle, manifest, [weak, manifest](DownloadProgress progress) {
          if (auto c = weak.lock()) {
            c->onDownloadProgress(manifest, progress);
          }
        });
    package = co_await downloading;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (disposed()) {
      co_return;
    }
    // Stored before the state changes, because launchDownloadedInstaller needs package_ and the
    // state's path to agree.
    package_ = package;
    set(UpdateReadyToInstall{manifest, package->path()});
    if (notifications) {
      // Set before the notification appears, so a quick tap finds the path.
      notifications->setCompletionPayload(package->path());
      auto showing = notifications->showDownloadCompleteNotification(manifest.version);
      Q_UNUSED(showing);
    }
    co_return;
  }
  bool cancelled = false;
  bool network = false;
  try {
    std::rethrow_exception(failure);
  } catch (const UpdateHttpError& e) {
    network = true;
    // Either sign is enough: an abort may surface as an ordinary network error while the handle is
    // already cancelled.
    cancelled = e.cancelled() || handle->cancelled();
  } catch (...) {
  }
  const auto removeProgress = [&] {
    if (notifications) {
      auto removing = notifications->cancelDownloadNotification();
      Q_UNUSED(removing);
    }
  };
  if (cancelled) {
    logLine(QStringLiteral("[UpdateController] Update download cancelled."));
    set(UpdateIdle{});
    removeProgress();
  } else if (network) {
    logLine(QStringLiteral("[UpdateController] Download network error: ") + errorText(failure));
    removeProgress();
    set(UpdateError{});
  } else {
    if (disposed()) {
      co_return;
    }
    logLine(QStringLiteral("[UpdateController] Unexpected download error: ") + errorText(failure));
    removeProgress();
    set(UpdateError{});
  }
}

// Launches the package held by the controller after hashing it again, because the file may have
// lain on disk for some time since the download. A mismatch removes it and ends in the error
// state.
QCoro::Task<void> UpdateController::launchDownloadedInstaller(std::optional<QString> path) {
  const auto* ready = std::get_if<UpdateReadyToInstall>(&state());
  // closing blocks a second launch while the first one is on its way, and the paths must agree so
  // that the file launched is the one the state shows.
  if (!ready || ready->packagePath.isEmpty() || ready->closing || !package_ ||
      package_->path() != ready->packagePath) {
    logLine(QStringLiteral("[UpdateController] No installer path available to execute."));
    co_return;
  }
  // The argument only leads to a log line. What gets launched is the held package, whatever path a
  // notification brings.
  if (path && !path->isEmpty() && *path != ready->packagePath) {
    logLine(
        QStringLiteral("[UpdateController] Ignoring an installer path that is not the "
                       "verified package."));
  }
  const auto self = shared_from_this();
  // Copied because ready points into the state, which may change during the hashing.
  const UpdateReadyToInstall held = *ready;
  const std::shared_ptr<UpdatePackageFile> package = package_;
  std::exception_ptr failure;
  try {
    const std::optional<QString> expected = normalisedSignature(held.manifest.signature);
    auto hashing = sha256OfPackage(package);
    const QString actual = co_await hashing;
    if (disposed()) {
      co_return;
    }
    if (!expected || actual != *expected) {
      package->remove();
      throw std::runtime_error("the package changed after it was verified");
    }
    if (!parts_.installer) {
      throw std::runtime_error("no installer for this platform");
    }
    // The state set next has closing true, so another tap during the installer's start and pause
    // is turned away at the top.
    logLine(QStringLiteral("[UpdateController] Closing to install v") + held.manifest.version);
    set(UpdateReadyToInstall{held.manifest, held.packagePath, true});
    auto launching = parts_.installer->launchInstaller(package);
    co_await launching;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !disposed()) {
    logLine(QStringLiteral("[UpdateController] Failed to execute installer: ") +
            errorText(failure));
    set(UpdateError{});
  }
}

// Leaves a running download alone, whose state would otherwise vanish while bytes still arrive.
void UpdateController::dismissUpdate() {
  if (disposed() || std::holds_alternative<UpdateDownloading>(state())) {
    return;
  }
  set(UpdateIdle{});
}

void UpdateController::disposeUpdateController() {
  if (disposed()) {
    return;
  }
  // Taken before dispose and cancelled after it, so the code that the cancel wakes already finds
  // the controller disposed.
  const auto handle = cancel_;
  AppNotifier<UpdateUiState>::dispose();
  if (handle) {
    handle->cancel();
  }
}

#ifndef Q_OS_LINUX
// Without a facility the service gets a null notifier, which its initialize turns into a logged
// failure.
std::shared_ptr<LocalNotifier> makeDesktopLocalNotifier() {
  return nullptr;
}
#endif

}  // namespace lumora
