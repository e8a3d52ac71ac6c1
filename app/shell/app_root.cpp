#include "app/shell/app_root.h"

#include "app/dashboard/app_settings_store.h"
#include "app/shell/core/core_providers.h"
#include "app/shell/core/log.h"
#include "app/shell/placeholder_screens.h"
#include "app/shell/ui/app_fonts.h"
#include "app/shell/ui/app_localizations.h"
#include "app/shell/ui/platform_brightness.h"

#include <QToolTip>
#include <QUrl>

namespace lumora {

namespace {

bool isAuthLink(const QString& link) {
  const QUrl url(link);
  return url.scheme() == QLatin1String(DeepLinkSource::kScheme) &&
         url.host() == QLatin1String("auth");
}

}  // namespace

AppRoot::AppRoot(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, RootServices services,
                 QWidget* parent)
    : QWidget(parent), scope_(scope), auth_(std::move(auth)), services_(std::move(services)) {
  setObjectName(QStringLiteral("AppRoot"));
  setWindowTitle(QStringLiteral("Lumora"));
  registerAppFonts();
  settings_ = scope_.read(appSettingsStoreProvider);
  localization_ = new AppLocalizationScope(this, QLocale(settings_->locale()));
  applySettings();
  router_ = new AppRouter(*auth_, services_.features, settings_.get(), this);
  connect(router_, &AppRouter::changed, this, [this] { showRoute(); });
  authListener_ = auth_->addListener([this] { onAuthStateChanged(); });
  settingsListener_ = settings_->addListener([this] { applySettings(); });
  showRoute();
  launch_.emplace(startAuthAtLaunch());
}

AppRoot::~AppRoot() {
  *alive_ = false;
  if (auto links = scope_.read(deepLinkSourceProvider)) {
    links->setListener({});
  }
  auth_->removeListener(authListener_);
  settings_->removeListener(settingsListener_);
  delete shell_;
  delete router_;
}

QCoro::Task<void> AppRoot::startAuthAtLaunch() {
  const std::shared_ptr<bool> alive = alive_;
  try {
    auto load = settings_->loadSettings();
    co_await load;
  } catch (...) {
    // The defaults stay in force.
  }
  if (!*alive) {
    co_return;
  }
  // applyLoadedSettings of the settings controller belongs to the settings subsystem.
  if (services_.signOutWipe) {
    auth_->setSignOutWipe(services_.signOutWipe);
  }
  auto restore = auth_->restoreSession();
  std::shared_ptr<AuthGateway> auth = auth_;
  try {
    auto links = scope_.read(deepLinkSourceProvider);
    links->setListener([auth](const QString& link) {
      if (isAuthLink(link)) {
        auto handled = auth->handleAuthCallbackLink(link);
        Q_UNUSED(handled);
      }
    });
    if (const auto launch = links->takeInitialLink(); launch && isAuthLink(*launch)) {
      auto handled = auth->handleAuthCallbackLink(*launch);
      co_await handled;
    }
  } catch (...) {
    // Sign-in works without links.
  }
  try {
    co_await restore;
  } catch (...) {
  }
  if (!*alive) {
    co_return;
  }
  auth_->followBackendSignOut();
  if (auth_->snapshot().signedIn() && services_.warmProfile) {
    services_.warmProfile();
  }
  launchDone_ = true;
}

void AppRoot::onAuthStateChanged() {
  const bool signedIn = auth_->snapshot().signedIn();
  if ((signedIn || lastSignedIn_) && services_.resetSignUpForm) {
    services_.resetSignUpForm();
  }
  if (signedIn && !lastSignedIn_) {
    if (services_.startConnectivityPolling) {
      services_.startConnectivityPolling();
    }
    if (services_.warmProfile) {
      services_.warmProfile();
    }
  } else if (!signedIn && lastSignedIn_ && services_.stopConnectivityPolling) {
    services_.stopConnectivityPolling();
  }
  lastSignedIn_ = signedIn;
}

void AppRoot::applySettings() {
  const QLocale locale(settings_->locale());
  const AppThemeMode mode = settings_->themeMode();
  const Brightness brightness = mode == AppThemeMode::dark     ? Brightness::dark
                                : mode == AppThemeMode::system ? PlatformBrightness::current()
                                                               : Brightness::light;
  const QString key = settings_->locale() + QString::number(int(brightness));
  if (key == appliedKey_) {
    return;
  }
  appliedKey_ = key;
  const AppTheme theme = buildAppTheme(brightness, locale);
  setAppTheme(this, theme);
  QToolTip::setPalette(theme.qpalette());
  localization_->setLocale(locale);
  setLocale(locale);
  update();
  for (QWidget* w : findChildren<QWidget*>()) {
    w->update();
  }
}

void AppRoot::resizeEvent(QResizeEvent*) {
  if (shell_) {
    shell_->setGeometry(rect());
  }
  if (page_) {
    page_->setGeometry(rect());
  }
}

void AppRoot::showRoute() {
  const RouteMatch& m = router_->current();
  if (m.branch >= 0) {
    if (page_) {
      delete page_;
      pageKey_.clear();
    }
    if (!shell_) {
      shell_ = new MainShell(*router_, services_.shell, this);
      shell_->setGeometry(rect());
      shell_->show();
    }
    return;
  }
  if (shell_) {
    delete shell_;  // signing out ends the shell and its history
  }
  if (page_) {
    delete page_;  // the sign-in placeholder shows the mode it was opened with
  }
  page_ = new PlaceholderScreen(screenNameOf(m.id), m, this);
  pageKey_ = m.pageKey();
  page_->setGeometry(rect());
  page_->show();
}

}  // namespace lumora
