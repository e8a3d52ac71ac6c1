#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/shell/app_router.h"
#include "app/shell/main_shell.h"
#include "app/ui/app_theme.h"

class QVariantAnimation;

namespace lumora {

class AppLocalizationScope;
class AppSettingsStore;
class ProviderScope;
class SettingsController;

// What the root asks of the subsystems that are wired through seams.
struct RootServices {
  FeatureSource features;
  std::function<void()> startConnectivityPolling;
  std::function<void()> stopConnectivityPolling;
  // Starts the loads of the profile, the subjects and the features (not awaited).
  std::function<void()> warmProfile;
  std::function<void()> resetSignUpForm;
  // The full local wipe that sign-out runs.
  std::function<QCoro::Task<void>()> signOutWipe;
  // Told after every change of the sign-in state.
  std::function<void()> authStateChanged;
  ShellServices shell;
};

// The application's root view: the themes and locale of the settings controller's state, the
// router and what it shows (the sign-in routes, or the main shell), and the sign-in start.
class AppRoot : public QWidget {
  Q_OBJECT
 public:
  AppRoot(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, RootServices services,
          QWidget* parent = nullptr);
  ~AppRoot() override;

  AppRouter& router() { return *router_; }
  MainShell* shell() const { return shell_; }
  QWidget* page() const { return page_; }
  const AppTheme& theme() const { return appThemeOf(this); }
  // Finishes when the launch steps are done (tests await it).
  bool launchDone() const { return launchDone_; }
  // The 200 ms fade between the old and the new theme (0 to 1, linear); stopped when idle.
  QVariantAnimation* themeAnimation() const { return themeFade_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> startAuthAtLaunch();
  void onAuthStateChanged();
  void applySettings();
  void showTheme(const AppTheme& theme);
  void onThemeFrame(double t);
  void finishThemeFade();
  void showRoute();

  ProviderScope& scope_;
  std::shared_ptr<AuthGateway> auth_;
  RootServices services_;
  std::shared_ptr<AppSettingsStore> settings_;
  std::shared_ptr<SettingsController> controller_;
  AppRouter* router_;
  AppLocalizationScope* localization_;
  QPointer<MainShell> shell_;
  QPointer<QWidget> page_;
  QString pageKey_;
  bool lastSignedIn_ = false;
  bool launchDone_ = false;
  std::uint64_t authListener_ = 0;
  std::uint64_t settingsListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<QCoro::Task<void>> launch_;
  QString appliedKey_;
  QVariantAnimation* themeFade_;
  AppTheme fadeFrom_;                 // the theme shown when the fade started
  AppTheme fadeTo_;                   // the theme the settings ask for
  AppTheme shown_;                    // the theme on screen, in between while fading
  bool storedSettingsShown_ = false;  // themes before the stored settings switch at once
};

}  // namespace lumora
