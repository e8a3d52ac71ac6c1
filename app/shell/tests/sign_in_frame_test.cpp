/*
 * Starts the app root with nobody signed in and checks the frame that holds the auth pages.
 * SignedOutRoot owns the scope, the gateway and the root; the tests steer its router or click the
 * switches of the AuthStageView, then read the result from the settings store and from the theme
 * the frame shows. Reduced motion and the platform brightness are process-wide, so the harness
 * sets them before the root starts and puts them back after it is gone. The last test only writes
 * pictures for a person to look at.
 */
#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/auth/auth_stage_view.h"
#include "app/auth/sign_in_page.h"
#include "app/core/core_providers.h"
#include "app/core/wait_for.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/app_settings_store.h"
#include "app/shell/app_pages.h"
#include "app/shell/app_root.h"
#include "app/ui/brand_views.h"
#include "app/ui/motion.h"
#include "app/ui/platform_brightness.h"

namespace lumora {
namespace {

// The app root signed out, with the pages of the features.
struct SignedOutRoot {
  SignedOutRoot()
      : scope({preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))))}) {
    MotionWatch::setReduced(true);
    // Pins the platform's brightness, so that the System mode gives the same theme on a dark
    // desktop as on a light one.
    PlatformBrightness::setForTesting(Brightness::light);
    RootServices services;
    services.shell.pages = std::make_shared<const PageBuilderTable>(appPageBuilders());
    // The shell keeps a bare pointer to the scope, so the root has to be destroyed first, as the
    // destructor does.
    services.shell.scope = &scope;
    root = std::make_unique<AppRoot>(scope, auth, std::move(services));
    root->resize(1280, 800);
    root->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->launchDone(); }, 10000));
  }
  ~SignedOutRoot() {
    root.reset();
    PlatformBrightness::setForTesting(std::nullopt);
    MotionWatch::setReduced(false);
  }
  // Null when the root shows something other than a sign-in page.
  SignInPage* page() const { return qobject_cast<SignInPage*>(root->page()); }

  QTemporaryDir dir;
  ProviderScope scope;
  std::shared_ptr<ManualAuthGateway> auth = std::make_shared<ManualAuthGateway>();
  std::unique_ptr<AppRoot> root;
};

TEST(SignInFrameTest, EveryAuthRouteStandsInOneFrame) {
  SignedOutRoot h;
  SignInPage* page = h.page();
  ASSERT_NE(page, nullptr);
  // Signed out before the welcome was seen: the welcome route.
  EXPECT_EQ(page->route().id, h.root->router().current().id);
  EXPECT_TRUE(page->route().isAuth());
  for (const char* path :
       {"/auth/signup", "/auth/forgot-password", "/auth/check-email", "/auth/callback", "/auth"}) {
    // The pointer comparison is the point of the loop: a page rebuilt for the new route would show
    // the right content and still fail here.
    h.root->router().go(QString::fromLatin1(path));
    // The same page, told the new route: the lockup's entrance is not played again.
    EXPECT_EQ(h.page(), page) << path;
    EXPECT_EQ(page->route().id, h.root->router().current().id) << path;
  }
  EXPECT_EQ(SignInPage::modeOf(RouteId::authCheckEmail), QStringLiteral("check-email"));
  EXPECT_EQ(SignInPage::modeOf(RouteId::auth), QStringLiteral("login"));
  EXPECT_TRUE(page->stage()->lockup()->isVisible());
  EXPECT_TRUE(page->stage()->showcase()->isVisible());  // 1280 wide
}

TEST(SignInFrameTest, TheSwitchesChangeTheStoredThemeAndLanguage) {
  SignedOutRoot h;
  auto settings = h.scope.read(appSettingsStoreProvider);
  AuthStageView* stage = h.page()->stage();
  EXPECT_EQ(settings->themeMode(), AppThemeMode::light);
  EXPECT_EQ(stage->themeSwitch()->toolTip(), QStringLiteral("Theme: Light"));
  // light, dark, system, light
  for (const auto& [mode, label] : std::initializer_list<std::pair<AppThemeMode, const char*>>{
           {AppThemeMode::dark, "Theme: Dark"},
           {AppThemeMode::system, "Theme: System"},
           {AppThemeMode::light, "Theme: Light"}}) {
    // The tooltip names the mode now in force, not the one the next click brings.
    stage->themeSwitch()->click();
    EXPECT_EQ(settings->themeMode(), mode);
    EXPECT_EQ(stage->themeSwitch()->toolTip(), QString::fromLatin1(label));
  }
  // The loop ended on light, so one more click gives dark, and the frame's colours must follow the
  // stored mode.
  stage->themeSwitch()->click();
  EXPECT_TRUE(appThemeOf(stage).isDark());
  EXPECT_EQ(stage->lockup()->colors().c5, 0xFFF59E0Bu);

  // The language switch names the language it would change to: Arabic while the app is in English,
  // and English after the click.
  EXPECT_EQ(stage->languageSwitch()->text(), QString::fromUtf8("العربية"));
  stage->languageSwitch()->click();
  EXPECT_EQ(settings->locale(), QStringLiteral("ar"));
  EXPECT_EQ(stage->layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(appThemeOf(stage).arabic);
  EXPECT_EQ(stage->languageSwitch()->text(), QStringLiteral("English"));
  EXPECT_EQ(stage->languageSwitch()->accessibleName(), QString::fromUtf8("تغيير اللغة"));
  // The frame's own theme over the app's: the sign-in buttons.
  EXPECT_EQ(appThemeOf(stage).components.filled.minHeight, 50);
  EXPECT_EQ(h.root->theme().components.filled.minHeight, 40);
  stage->languageSwitch()->click();
  EXPECT_EQ(settings->locale(), QStringLiteral("en"));
  EXPECT_EQ(stage->layoutDirection(), Qt::LeftToRight);
}

// Saves 2 languages x 2 themes x 3 widths = 12 files, for example `signin-frame-en-dark-wide.png`.
// Nothing is compared with earlier pictures; the test fails only when a file cannot be written.
TEST(SignInFrameTest, Screenshots) {
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  SignedOutRoot h;
  auto settings = h.scope.read(settingsControllerProvider);
  for (const char* lang : {"en", "ar"}) {
    for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
      settings->updateLocale(QString::fromLatin1(lang));
      settings->updateThemeMode(mode);
      for (const auto& [width, name] : std::initializer_list<std::pair<int, const char*>>{
               {1280, "wide"}, {720, "medium"}, {390, "narrow"}}) {
        h.root->resize(width, 800);
        // Lets the layout and repaint that follow the resize happen before the window is grabbed.
        QTest::qWait(5);
        const QString file =
            QStringLiteral("%1/signin-frame-%2-%3-%4.png")
                .arg(out, QString::fromLatin1(lang),
                     mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                     QString::fromLatin1(name));
        ASSERT_TRUE(h.root->grab().save(file)) << file.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace lumora
