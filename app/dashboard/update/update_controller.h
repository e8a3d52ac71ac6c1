#pragma once

// The self-updater: the release check against the backend, the package download with its
// digest check, the installer start and the system notifications about the download.
// UpdateController holds the state for the whole run; every view follows it.

#include <QCoroTask>
#include <QDir>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/update/local_notifier.h"
#include "app/dashboard/update/update_manifest.h"
#include "app/dashboard/update/update_package_file.h"
#include "app/data/api_client_provider.h"
#include "app/data/backend_client.h"
#include "lumora/build_config.h"

namespace lumora {

struct UpdateIdle {
  friend bool operator==(const UpdateIdle&, const UpdateIdle&) = default;
};
struct UpdateChecking {
  friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
};
struct UpdateAvailable {
  UpdateManifest manifest;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct UpdateDownloading {
  UpdateManifest manifest;
  double progress = 0;
  std::int64_t received = 0;
  std::int64_t total = 0;  // 0 or less when unknown
  friend bool operator==(const UpdateDownloading&, const UpdateDownloading&) = default;
};
struct UpdateReadyToInstall {
  UpdateManifest manifest;
  QString packagePath;
  // The package is being started and the app closes.
  bool closing = false;
  friend bool operator==(const UpdateReadyToInstall&, const UpdateReadyToInstall&) = default;
};
struct UpdateUpToDate {
  friend bool operator==(const UpdateUpToDate&, const UpdateUpToDate&) = default;
};
struct UpdateError {
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

using UpdateUiState = std::variant<UpdateIdle, UpdateChecking, UpdateAvailable, UpdateDownloading,
                                   UpdateReadyToInstall, UpdateUpToDate, UpdateError>;

// Asks the backend for the newest release of a target and processor architecture.
class UpdateRemoteDataSource {
 public:
  // `client` may be null (no backend configured).
  explicit UpdateRemoteDataSource(std::shared_ptr<BackendClient> client);
  virtual ~UpdateRemoteDataSource() = default;
  // The release, or none; backend failures and invalid answers reach the caller.
  virtual QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(QString arch,
                                                                         QString currentVersion,
                                                                         QString target);

 private:
  std::shared_ptr<BackendClient> client_;
};

// The name of the file in the app's data folder where an installed package writes its
// version, and the variable that tells a started package that file's path.
inline const QString kInstalledVersionFileName = QStringLiteral("installed-version");
inline constexpr const char* kInstalledVersionVariable = "LUMORA_VERSION_FILE";

// The running version, processor and platform.
class PlatformInfo {
 public:
  // `versionFile`: where an installed package wrote its version (none: the build's alone).
  explicit PlatformInfo(QString versionFile = QString());
  virtual ~PlatformInfo() = default;
  // The later of the build's version and the installed package's, read once and kept;
  // "1.0.0" when neither can be read.
  virtual QString currentAppVersion();
  // "aarch64" or "x86_64".
  virtual QString platformArchitecture();
  // The release target asked for: the running platform's.
  virtual QString platformTarget();

 private:
  QString versionFile_;
  std::optional<QString> version_;
};

// A failure of the HTTP download itself (connection, time-out, status), cancellation
// included.
class UpdateHttpError : public std::runtime_error {
 public:
  UpdateHttpError(const QString& message, bool cancelled)
      : std::runtime_error(message.toStdString()), cancelled_(cancelled) {}
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_;
};

// Stops a running download; only the controller's disposal uses it.
class UpdateCancelHandle {
 public:
  void cancel();
  bool cancelled() const { return cancelled_; }
  // What cancelling does right now (the download sets and clears it).
  void setAction(std::function<void()> action) { action_ = std::move(action); }

 private:
  bool cancelled_ = false;
  std::function<void()> action_;
};

struct DownloadProgress {
  double fraction = 0;
  std::int64_t received = 0;
  std::int64_t total = 0;
};

// Lets a progress report through at most every 150 ms, the last one always; reports without
// a known total pass as they come.
class DownloadProgressFilter {
 public:
  static constexpr std::int64_t kIntervalMs = 150;
  std::optional<DownloadProgress> offer(std::int64_t received, std::int64_t total,
                                        std::int64_t nowMs);

 private:
  std::int64_t lastReportMs_ = 0;
};

// The SHA-256 of a held package as 64 lower-case hexadecimal digits, read through its
// descriptor on a worker thread; fails when it cannot be read.
QCoro::Task<QString> sha256OfPackage(std::shared_ptr<UpdatePackageFile> package);
// The manifest's signature in the form the digest is compared with, or none when it is not
// 64 hexadecimal digits.
std::optional<QString> normalisedSignature(const std::optional<QString>& signature);

class UpdateDownloader {
 public:
  static constexpr int kConnectMs = 30'000;
  static constexpr int kReceiveMs = 600'000;
  static inline const QByteArray kUserAgent = QByteArrayLiteral("TaviskoLumora-Updater/1.0");

  // `dataFolder` (the app's own, per user) holds the private "updates" folder.
  UpdateDownloader(QString dataFolder, std::shared_ptr<Clock> clock,
                   QString extraCaFile = QString::fromUtf8(build::kExtraCaFile));
  virtual ~UpdateDownloader() = default;

  const QString& updatesFolder() const { return folder_; }
  // The verified package, held open. Fails with UpdateHttpError for the download, and with
  // std::runtime_error for the folder, the file and the digest (the file is deleted then).
  virtual QCoro::Task<std::shared_ptr<UpdatePackageFile>> downloadUpdate(
      std::shared_ptr<UpdateCancelHandle> handle, UpdateManifest manifest,
      std::function<void(DownloadProgress)> receiver);

 private:
  QString folder_;
  std::shared_ptr<Clock> clock_;
  QString extraCaFile_;
};

// Starts a downloaded package and ends the application.
class PlatformInstaller {
 public:
  virtual ~PlatformInstaller() = default;
  // Fails when the file is missing or cannot be started.
  virtual QCoro::Task<void> launchInstaller(std::shared_ptr<UpdatePackageFile> package) = 0;
};

// The running platform's installer start: the shell's open on Windows; on Linux the held
// file itself is run as a program (never what its name may point to now), told where to
// write the version it installs.
class DesktopPlatformInstaller : public PlatformInstaller {
 public:
  // `exit` ends the application (the event loop's exit when empty).
  DesktopPlatformInstaller(std::shared_ptr<Clock> clock, QString versionFile = QString(),
                           std::function<void(int)> exit = {});
  QCoro::Task<void> launchInstaller(std::shared_ptr<UpdatePackageFile> package) override;

 private:
  std::shared_ptr<Clock> clock_;
  QString versionFile_;
  std::function<void(int)> exit_;
};

// The system notifications of the download: its progress and its completion.
class UpdateNotificationService {
 public:
  static constexpr int kProgressId = 4101;
  static constexpr int kCompleteId = 4102;
  using TapHandler = std::function<void(const QString& payload)>;

  explicit UpdateNotificationService(std::shared_ptr<LocalNotifier> notifier);
  bool initialized() const { return initialized_; }
  // `completionPayload` is what a tap on the completion notification hands the tap handler.
  void setCompletionPayload(QString payload) { completionPayload_ = std::move(payload); }

  QCoro::Task<void> initializeUpdateNotifications(std::optional<TapHandler> onTap);
  QCoro::Task<void> showDownloadProgressNotification(QString sizeText, int percent,
                                                     QString version);
  QCoro::Task<void> showDownloadCompleteNotification(QString version);
  QCoro::Task<void> cancelDownloadNotification();

 private:
  std::shared_ptr<LocalNotifier> notifier_;
  bool initialized_ = false;
  std::optional<TapHandler> onTap_;
  QString completionPayload_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct UpdateControllerParts {
  std::shared_ptr<UpdateRemoteDataSource> remote;
  std::shared_ptr<UpdateDownloader> downloader;
  std::shared_ptr<UpdateNotificationService> notifications;
  std::shared_ptr<PlatformInstaller> installer;
  std::shared_ptr<PlatformInfo> platform;
  std::shared_ptr<Clock> clock;
};

class UpdateController : public AppNotifier<UpdateUiState>,
                         public std::enable_shared_from_this<UpdateController> {
 public:
  explicit UpdateController(UpdateControllerParts parts);

  const UpdateUiState& updateState() const { return state(); }
  PlatformInfo& platform() const { return *parts_.platform; }

  QCoro::Task<void> checkForUpdates();
  QCoro::Task<void> startDownload();
  // Starts the verified package that the ready state holds, after checking its digest again;
  // a path from elsewhere (a notification) never chooses what starts.
  QCoro::Task<void> launchDownloadedInstaller(std::optional<QString> path = std::nullopt);
  void dismissUpdate();
  void disposeUpdateController();
  void dispose() override { disposeUpdateController(); }

 private:
  void set(UpdateUiState next) { publishState(std::move(next)); }
  void onDownloadProgress(const UpdateManifest& manifest, DownloadProgress progress);
  UpdateControllerParts parts_;
  std::shared_ptr<UpdateCancelHandle> cancel_;
  // The verified package of the ready state.
  std::shared_ptr<UpdatePackageFile> package_;
};

inline const Provider<LocalNotifier> localNotifierProvider("localNotifierProvider",
                                                           [](ProviderRef&) {
                                                             return makeDesktopLocalNotifier();
                                                           });

inline const Provider<UpdateController> updateControllerProvider(
    "updateControllerProvider", [](ProviderRef& ref) {
      UpdateControllerParts parts;
      parts.clock = ref.read(clockProvider);
      parts.remote = std::make_shared<UpdateRemoteDataSource>(ref.read(backendClientProvider));
      const QString dataFolder = ref.read(foldersProvider)->applicationSupport;
      const QString versionFile = QDir(dataFolder).filePath(kInstalledVersionFileName);
      parts.downloader = std::make_shared<UpdateDownloader>(dataFolder, parts.clock);
      parts.notifications =
          std::make_shared<UpdateNotificationService>(ref.read(localNotifierProvider));
      parts.installer = std::make_shared<DesktopPlatformInstaller>(parts.clock, versionFile);
      parts.platform = std::make_shared<PlatformInfo>(versionFile);
      auto controller = std::make_shared<UpdateController>(std::move(parts));
      std::weak_ptr<UpdateController> weak = controller;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->disposeUpdateController();
        }
      });
      return controller;
    });

}  // namespace lumora
