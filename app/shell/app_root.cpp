/*
 * Shows either the main shell or a single page outside it for the router's current route, and
 * keeps theme, locale and sign-in services in step with the settings and the auth gateway. Router
 * changes reach showRoute(), settings notifications reach applySettings(), and auth notifications
 * reach onAuthStateChanged(). A new theme is either shown at once or faded in, with themeBetween()
 * mixing the frames and showTheme() putting them on screen. The constructor also starts a launch
 * coroutine that can outlive the widget, so it checks a shared flag after waiting, and the
 * destructor takes things down in a fixed order.
 */
#include "app/shell/app_root.h"

#include "app/core/page_builders.h"

#include "app/core/core_providers.h"
#include "app/core/log.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/app_settings_store.h"
#include "app/shell/placeholder_screens.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/motion.h"
#include "app/ui/platform_brightness.h"

#include <QToolTip>
#include <QUrl>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Looks at scheme and host alone; the path and query are left to the gateway. QUrl lowercases both
// parts when parsing, so the case of the link's text does not matter.
bool isAuthLink(const QString& link) {
  const QUrl url(link);
  return url.scheme() == QLatin1String(DeepLinkSource::kScheme) &&
         url.host() == QLatin1String("auth");
}

// Mixes the four channels separately, alpha included, and rounds to the nearest step: 10 to 20 at
// t = 0.25 gives 12.5, stored as 13. The clamp keeps a channel valid should t leave 0 to 1.
QRgb lerpRgb(QRgb a, QRgb b, double t) {
  const auto channel = [t](int x, int y) {
    return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
  };
  return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
               channel(qBlue(a), qBlue(b)), channel(qAlpha(a), qAlpha(b)));
}

void lerpInto(QRgb& out, QRgb a, QRgb b, double t) {
  out = lerpRgb(a, b, t);
}

// Writes the colour alone. The other members stay as `out` has them, which in themeBetween() means
// those of the target theme.
void lerpInto(BorderSide& out, const BorderSide& a, const BorderSide& b, double t) {
  out.color = lerpRgb(a.color, b.color, t);
}

void lerpInto(TextStyle& out, const TextStyle& a, const TextStyle& b, double t) {
  out.color = lerpRgb(a.color, b.color, t);
}

void lerpInto(ButtonTheme& out, const ButtonTheme& a, const ButtonTheme& b, double t) {
  lerpInto(out.background, a.background, b.background, t);
  lerpInto(out.foreground, a.foreground, b.foreground, t);
  lerpInto(out.side, a.side, b.side, t);
  lerpInto(out.text, a.text, b.text, t);
}

// The frame between two themes: the palette from lerpAppPalette and every other colour
// interpolated the same way; fonts, sizes and direction are those of `to`.
AppTheme themeBetween(const AppTheme& from, const AppTheme& to, double t) {
  // Starting from a copy of the target means a colour that is not interpolated below jumps to its
  // final value on the first frame, so a new theme colour needs its own line here.
  AppTheme out = to;
  out.palette = lerpAppPalette(paletteOfTheme(from), paletteOfTheme(to), t);
  lerpInto(out.scaffoldBackground, from.scaffoldBackground, to.scaffoldBackground, t);
  lerpInto(out.primaryColor, from.primaryColor, to.primaryColor, t);

  const ColorScheme& a = from.colorScheme;
  const ColorScheme& b = to.colorScheme;
  ColorScheme& c = out.colorScheme;
  // Member pointers name the same field in the source, target and result, so the three cannot get
  // out of step.
  for (auto field : {&ColorScheme::primary,
                     &ColorScheme::onPrimary,
                     &ColorScheme::primaryContainer,
                     &ColorScheme::onPrimaryContainer,
                     &ColorScheme::secondary,
                     &ColorScheme::onSecondary,
                     &ColorScheme::secondaryContainer,
                     &ColorScheme::error,
                     &ColorScheme::onError,
                     &ColorScheme::surface,
                     &ColorScheme::onSurface,
                     &ColorScheme::surfaceContainerLowest,
                     &ColorScheme::surfaceContainerLow,
                     &ColorScheme::surfaceContainer,
                     &ColorScheme::surfaceContainerHigh,
                     &ColorScheme::surfaceContainerHighest,
                     &ColorScheme::outline,
                     &ColorScheme::outlineVariant,
                     &ColorScheme::onSurfaceVariant,
                     &ColorScheme::tertiaryContainer,
                     &ColorScheme::onTertiaryContainer,
                     &ColorScheme::onInverseSurface}) {
    lerpInto(c.*field, a.*field, b.*field, t);
  }

  const TextTheme& ta = from.textTheme;
  const TextTheme& tb = to.textTheme;
  TextTheme& tt = out.textTheme;
  for (auto field : {&TextTheme::displayLarge, &TextTheme::displayMedium, &TextTheme::headlineLarge,
                     &TextTheme::headlineMedium, &TextTheme::headlineSmall, &TextTheme::titleLarge,
                     &TextTheme::titleMedium, &TextTheme::titleSmall, &TextTheme::bodyLarge,
                     &TextTheme::bodyMedium, &TextTheme::bodySmall, &TextTheme::labelLarge,
                     &TextTheme::labelMedium, &TextTheme::labelSmall}) {
    lerpInto(tt.*field, ta.*field, tb.*field, t);
  }
  // This style may be absent. `tt` began as a copy of `tb`, so testing `tt` covers `tb` too; a
  // style that exists only in the target appears at once in its final colour.
  if (tt.displaySmall && ta.displaySmall) {
    lerpInto(*tt.displaySmall, *ta.displaySmall, *tb.displaySmall, t);
  }

  const ComponentThemes& ca = from.components;
  const ComponentThemes& cb = to.components;
  ComponentThemes& cc = out.components;
  lerpInto(cc.divider.color, ca.divider.color, cb.divider.color, t);
  lerpInto(cc.card.color, ca.card.color, cb.card.color, t);
  lerpInto(cc.card.side, ca.card.side, cb.card.side, t);
  lerpInto(cc.dialog.color, ca.dialog.color, cb.dialog.color, t);
  lerpInto(cc.dialog.side, ca.dialog.side, cb.dialog.side, t);
  lerpInto(cc.appBar.background, ca.appBar.background, cb.appBar.background, t);
  lerpInto(cc.appBar.foreground, ca.appBar.foreground, cb.appBar.foreground, t);
  lerpInto(cc.appBar.bottom, ca.appBar.bottom, cb.appBar.bottom, t);
  lerpInto(cc.appBar.title, ca.appBar.title, cb.appBar.title, t);
  lerpInto(cc.input.fill, ca.input.fill, cb.input.fill, t);
  lerpInto(cc.input.enabled, ca.input.enabled, cb.input.enabled, t);
  lerpInto(cc.input.focused, ca.input.focused, cb.input.focused, t);
  lerpInto(cc.input.error, ca.input.error, cb.input.error, t);
  lerpInto(cc.input.focusedError, ca.input.focusedError, cb.input.focusedError, t);
  lerpInto(cc.filled, ca.filled, cb.filled, t);
  lerpInto(cc.outlined, ca.outlined, cb.outlined, t);
  lerpInto(cc.text, ca.text, cb.text, t);
  lerpInto(cc.chip.background, ca.chip.background, cb.chip.background, t);
  lerpInto(cc.chip.selected, ca.chip.selected, cb.chip.selected, t);
  lerpInto(cc.chip.side, ca.chip.side, cb.chip.side, t);
  lerpInto(cc.chip.label, ca.chip.label, cb.chip.label, t);
  lerpInto(cc.snackBar.background, ca.snackBar.background, cb.snackBar.background, t);
  lerpInto(cc.snackBar.content, ca.snackBar.content, cb.snackBar.content, t);
  return out;
}

}  // namespace

AppRoot::AppRoot(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, RootServices services,
                 QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      auth_(std::move(auth)),
      services_(std::move(services)),
      themeFade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("AppRoot"));
  themeFade_->setStartValue(0.0);
  themeFade_->setEndValue(1.0);
  themeFade_->setDuration(durations::kThemeChange);
  themeFade_->setEasingCurve(QEasingCurve::Linear);
  connect(themeFade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { onThemeFrame(v.toDouble()); });
  // Qt emits this when the fade runs to its end, not when stop() cuts it short, so code that stops
  // a fade must show the theme it wants itself.
  connect(themeFade_, &QVariantAnimation::finished, this, [this] { showTheme(fadeTo_); });
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this](bool reduced) {
    if (reduced) {
      finishThemeFade();
    }
  });
  setWindowTitle(QStringLiteral("Lumora"));
  settings_ = scope_.read(appSettingsStoreProvider);
  controller_ = scope_.read(settingsControllerProvider);
  // Must exist before applySettings(), which hands it the locale.
  localization_ = new AppLocalizationScope(this, QLocale(controller_->state().locale));
  applySettings();
  router_ = new AppRouter(*auth_, services_.features, settings_.get(), this);
  Navigator::install(this, router_);
  // showRoute() passes this scope to the page builders, so a caller that leaves it unset gets the
  // root's own.
  if (!services_.shell.scope) {
    services_.shell.scope = &scope_;
  }
  // The router opened its start location in its constructor, before this connection existed; the
  // direct showRoute() call below makes up for that missed signal.
  connect(router_, &AppRouter::changed, this, [this] { showRoute(); });
  authListener_ = auth_->addListener([this] { onAuthStateChanged(); });
  settingsListener_ = controller_->addListener([this] { applySettings(); });
  showRoute();
  // The coroutine runs right away up to its first real wait, so it comes last, when the members it
  // uses are set.
  launch_.emplace(startAuthAtLaunch());
}

AppRoot::~AppRoot() {
  *alive_ = false;
  // Cut off before stopping, so that no frame or finish signal reaches a half-destroyed root.
  themeFade_->disconnect(this);
  themeFade_->stop();
  if (auto links = scope_.read(deepLinkSourceProvider)) {
    links->setListener({});
  }
  auth_->removeListener(authListener_);
  controller_->removeListener(settingsListener_);
  // The shell was built with a reference to the router and has to go first. The router is deleted
  // by hand because its destructor unregisters from the gateway and the settings store; left to
  // QWidget's child cleanup, it would run after auth_ and settings_ had been released.
  delete shell_;
  Navigator::install(this, nullptr);
  delete router_;
}

// Brings up settings, links and session in that order. Failures in loading, links or restoring are
// swallowed, so one failing step does not stop the next. The flag is copied into the coroutine's
// frame because `this` may be gone after a co_await.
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
  controller_->applyLoadedSettings(*settings_);
  // Installed before the session is restored, so a sign-out from then on finds the wipe in place.
  if (services_.signOutWipe) {
    auth_->setSignOutWipe(services_.signOutWipe);
  }
  // Called before the link handling but awaited after it, so a launch link is dealt with before
  // this coroutine waits for the restore.
  auto restore = auth_->restoreSession();
  // The listener and the code after the next wait use this copy instead of auth_, so neither
  // touches the root.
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
  // No alive check is needed before this wait, since `restore` is a local; the check follows it,
  // before members are used again.
  try {
    co_await restore;
  } catch (...) {
  }
  if (!*alive) {
    co_return;
  }
  auth_->followBackendSignOut();
  // This does not look at lastSignedIn_, so if the restore also notified onAuthStateChanged(),
  // warmProfile runs twice during launch.
  if (auth_->snapshot().signedIn() && services_.warmProfile) {
    services_.warmProfile();
  }
  launchDone_ = true;
}

// Acts on the edges between signed out and signed in by comparing with lastSignedIn_. Polling and
// warming start on the way in, and polling stops on the way out; a repeated notification in the
// same state does neither.
void AppRoot::onAuthStateChanged() {
  const bool signedIn = auth_->snapshot().signedIn();
  if (shell_) {
    shell_->setAccountEmail(auth_->snapshot().email.value_or(QString()));
  }
  // Changes between two signed-out states, such as moving on to e-mail verification, skip this and
  // so keep what the form holds.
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
  // Updated before the callback below, so a notification raised from inside it compares with the
  // new state.
  lastSignedIn_ = signedIn;
  if (services_.authStateChanged) {
    services_.authStateChanged();
  }
}

void AppRoot::applySettings() {
  // True until a call has seen the stored settings loaded. The constructor's call and the first
  // one after loading therefore switch at once, and later ones may fade. The flag is set before
  // the early return below, so stored settings equal to the defaults count as shown too.
  const bool first = !storedSettingsShown_;
  storedSettingsShown_ = settings_->settingsLoaded();
  const QString language = controller_->state().locale;
  const QLocale locale(language);
  registerStartupAppFonts(locale);
  const AppThemeMode mode = controller_->state().themeMode;
  const Brightness brightness = mode == AppThemeMode::dark     ? Brightness::dark
                                : mode == AppThemeMode::system ? PlatformBrightness::current()
                                                               : Brightness::light;
  // Language and brightness are what the theme is built from, so other setting changes stop here.
  // The key is not empty, so the first call always gets past the comparison.
  const QString key = language + QString::number(int(brightness));
  if (key == appliedKey_) {
    return;
  }
  appliedKey_ = key;
  const AppTheme target = buildAppTheme(brightness, locale);
  // Both tests need the old state and must come before fadeTo_ is overwritten.
  const bool fading = themeFade_->state() != QAbstractAnimation::Stopped;
  const bool newColours = target.brightness != fadeTo_.brightness;
  fadeTo_ = target;
  if (first || MotionWatch::reduced()) {
    // The themes until the stored settings are shown, and every theme under reduced motion,
    // are set at once.
    themeFade_->stop();
    showTheme(target);
  } else if (newColours) {
    // A fade already under way continues from the frame on screen.
    fadeFrom_ = shown_;
    // start() does nothing on a running animation, hence the stop() first. Switching back halfway
    // through a fade starts from the half-mixed colours and takes the full duration again.
    themeFade_->stop();
    themeFade_->start();
    onThemeFrame(0.0);
  } else if (fading) {
    // A language change alone keeps the running fade, with the new fonts.
    onThemeFrame(themeFade_->currentValue().toDouble());
  } else {
    showTheme(target);
  }
  localization_->setLocale(locale);
  setLocale(locale);
}

// Ignores a value that arrives while the animation is stopped; it would paint a mixed theme over
// the final one.
void AppRoot::onThemeFrame(double t) {
  if (themeFade_->state() == QAbstractAnimation::Stopped) {
    return;
  }
  showTheme(themeBetween(fadeFrom_, fadeTo_, t));
}

void AppRoot::finishThemeFade() {
  if (themeFade_->state() != QAbstractAnimation::Stopped) {
    themeFade_->stop();
    showTheme(fadeTo_);
  }
}

// The one place that records and applies a theme, for fade frames as well as final ones. Tooltips
// are windows of their own, so their palette is set application-wide.
void AppRoot::showTheme(const AppTheme& theme) {
  shown_ = theme;
  setAppTheme(this, theme);
  QToolTip::setPalette(theme.qpalette());
  update();
  // Covers descendants at every depth, so widgets that read the theme while painting are redrawn
  // with it.
  for (QWidget* w : findChildren<QWidget*>()) {
    w->update();
  }
}

// No layout manages the shell or the page, so their size is set here and again when they are
// created.
void AppRoot::resizeEvent(QResizeEvent*) {
  if (shell_) {
    shell_->setGeometry(rect());
  }
  if (page_) {
    page_->setGeometry(rect());
  }
}

// Route changes inside the branches leave an existing shell alone, since it holds the router
// itself. Leaving the branches destroys it, and a later return builds a new one. The QPointers
// turn null on delete, which the checks here rely on.
void AppRoot::showRoute() {
  const RouteMatch& m = router_->current();
  if (m.branch >= 0) {
    if (page_) {
      delete page_;
      pageKey_.clear();
    }
    if (!shell_) {
      shell_ = new MainShell(*router_, services_.shell, this);
      shell_->setAccountEmail(auth_->snapshot().email.value_or(QString()));
      shell_->setGeometry(rect());
      shell_->show();
    }
    return;
  }
  if (shell_) {
    delete shell_;  // signing out ends the shell and its history
  }
  if (page_ && pageKey_ == m.pageKey()) {
    // One page serves the routes of its key (the six sign-in routes): it keeps its state.
    if (auto* routed = dynamic_cast<RoutedPage*>(page_.data())) {
      routed->setRoute(m);
      return;
    }
  }
  if (page_) {
    delete page_;  // a placeholder shows the route it was opened with
  }
  page_ = pageOrPlaceholder(m, services_.shell.pages.get(), services_.shell.scope);
  page_->setParent(this);
  pageKey_ = m.pageKey();
  page_->setGeometry(rect());
  page_->show();
}

}  // namespace lumora
