// The application module's one exported entry: the host calls it with the start record.

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#include <csignal>
#endif

#include "app/auth/auth_providers.h"
#include "app/core/core_providers.h"
#include "app/core/deep_link_source.h"
#include "app/core/log.h"
#include "app/core/provider_scope.h"
#include "app/core/wait_for.h"
#include "app/data/backend_providers.h"
#include "app/data/session_store.h"
#include "app/data/tls_trust.h"
#include "app/shell/app_window.h"
#include "app/shell/auth_service_gateway.h"
#include "app/shell/signed_in_services.h"
#include "app/shell/startup.h"
#include "app/ui/app_fonts.h"
#include "app/ui/network_image.h"
#include "contract/lumora_host_abi.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

#if !defined(_WIN32)
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the module shuts down the normal way.
std::unique_ptr<QSocketNotifier> installStopSignals() {
  if (::pipe(stopPipe) != 0) {
    return nullptr;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  auto notifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
    char byte;
    [[maybe_unused]] const auto got = ::read(stopPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  return notifier;
}
#endif

DeepLinkSource* liveDeepLinks = nullptr;
QWidget* liveWindow = nullptr;

// The host calls these from any thread; the work is queued to the UI thread. The host calls
// them only between the first frame and the exit report, while the application exists.
int deliverDeepLink(void*, const char* link) {
  if (!link) {
    return 0;
  }
  const QString text = QString::fromUtf8(link);
  QMetaObject::invokeMethod(
      qApp,
      [text] {
        if (liveDeepLinks) {
          liveDeepLinks->deliver(text);
        }
      },
      Qt::QueuedConnection);
  return 1;
}

void activateWindow(void*) {
  QMetaObject::invokeMethod(
      qApp,
      [] {
        if (liveWindow) {
          if (liveWindow->isMinimized()) {
            liveWindow->showNormal();
          }
          liveWindow->raise();
          liveWindow->activateWindow();
        }
      },
      Qt::QueuedConnection);
}

int runModule(const LumoraStartRecord& start) {
  // Entry arguments never reach Qt's option parser: the application sees the program name only.
  static char programName[] = "lumora";
  static char* qtArguments[] = {programName, nullptr};
  static int qtArgumentCount = 1;
  // Read while the application connects to the display.
  loadFontConfigurationInBackground();
  QApplication application(qtArgumentCount, qtArguments);
  QApplication::setApplicationName(QStringLiteral("Lumora"));
  QApplication::setOrganizationName(QStringLiteral("Tavisko"));
  // Pictures come from the backend's origin too: they trust what the backend client trusts.
  NetworkImageLoader::shared().setSslConfiguration(
      trustedSslConfiguration(QString::fromUtf8(build::kExtraCaFile), QStringLiteral("images")));

  std::vector<QString> arguments;
  for (int i = 0; i < start.argument_count; ++i) {
    arguments.push_back(QString::fromUtf8(start.arguments[i] ? start.arguments[i] : ""));
  }
  auto deepLinks = std::make_shared<DeepLinkSource>();
  deepLinks->setInitialLink(DeepLinkSource::launchLinkFrom(arguments));
  liveDeepLinks = deepLinks.get();
  LumoraChannels* channels = start.channels;
  if (channels) {
    channels->deliver_deep_link = &deliverDeepLink;
    channels->activate = &activateWindow;
  }

#if !defined(_WIN32)
  const auto stopSignals = installStopSignals();
#endif

  // Everything before the first frame: configuration and the backend client.
  auto secureStorage = std::make_shared<KeychainSecureStorage>(QStringLiteral("lumora"));
  auto sessionStore = std::make_shared<SessionStore>(secureStorage);
  std::shared_ptr<BackendClient> backendClient;
  const BackendClientInitialiser initialise = [&](BackendConfig config) -> QCoro::Task<void> {
    backendClient = makeAppBackendClient(config, sessionStore, secureStorage);
    auto initialising = backendClient->initialize();
    co_await initialising;
  };
  const StartupResult startup = waitForTask(runStartup(initialise));
  if (startup.error) {
    backendClient.reset();  // a client whose start failed is never used
  }

  int exitCode = 0;
  {
    std::vector<ProviderOverride> overrides{
        backendConfigProvider.overrideWith(
            std::make_shared<std::optional<BackendConfig>>(startup.config)),
        startupErrorProvider.overrideWith(
            std::make_shared<std::optional<AuthError>>(startup.error)),
        deepLinkSourceProvider.overrideWith(deepLinks),
        secureStorageProvider.overrideWith(secureStorage),
        sessionStoreProvider.overrideWith(sessionStore),
        backendClientProvider.overrideWith(backendClient),
        attemptOutboxBackendOverride(),
    };
    for (ProviderOverride& o : dashboardServiceOverrides()) {
      overrides.push_back(std::move(o));
    }
    for (ProviderOverride& o : essayServiceOverrides()) {
      overrides.push_back(std::move(o));
    }
    for (ProviderOverride& o : companionServiceOverrides()) {
      overrides.push_back(std::move(o));
    }
    ProviderScope scope(std::move(overrides));
    AppWindow window(scope, std::make_shared<AuthServiceGateway>(scope.read(authServiceProvider)),
                     rootServicesFor(scope));
    window.setFirstFrameCallback([channels] {
      if (channels && channels->first_frame) {
        channels->first_frame(channels->host_context);
      }
    });
    liveWindow = &window;
#if defined(_WIN32)
    if (start.parent_window) {
      // Inside the host's window: its child, filling the client area the host keeps it at.
      window.winId();
      window.windowHandle()->setParent(QWindow::fromWinId(WId(start.parent_window)));
      window.setGeometry(0, 0, start.client_width, start.client_height);
      if (channels && channels->content_window) {
        channels->content_window(channels->host_context, std::uintptr_t(window.winId()));
      }
    } else {
      window.setGeometry(10, 10, 1280, 720);
    }
#else
    window.setGeometry(10, 10, 1280, 720);
#endif
    window.show();
    exitCode = QApplication::exec();
    liveWindow = nullptr;
  }
  // After the exit report the host calls nothing more; then the channels are cleared.
  if (channels && channels->exiting) {
    channels->exiting(channels->host_context, exitCode);
  }
  liveDeepLinks = nullptr;
  if (channels) {
    channels->deliver_deep_link = nullptr;
    channels->activate = nullptr;
  }
  return exitCode;
}

}  // namespace
}  // namespace lumora

extern "C" LUMORA_APP_EXPORT int lumora_app_main(const LumoraStartRecord* start) {
  if (!start || start->struct_size < sizeof(LumoraStartRecord) ||
      start->abi_version != LUMORA_HOST_ABI_VERSION) {
    lumora::logLine(QStringLiteral("[App] Refusing a start record of another host version."));
    return 1;
  }
  return lumora::runModule(*start);
}
