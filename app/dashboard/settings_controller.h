#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/display_settings.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/sound_cue_player.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/app_settings_store.h"
#include "app/data/backend_client.h"
#include "app/data/student_profile.h"

namespace lumora {

struct SettingsState {
  AppThemeMode themeMode = AppThemeMode::light;
  QString locale = QStringLiteral("en");
  bool soundEnabled = true;
  int soundVolume = 75;
  bool autoAdvance = false;
  int dailyGoalQuestions = 20;
  int dailyGoalUrtTests = 1;  // reading passages
  int todayQuestionsSolved = 0;
  int todayUrtTestsCompleted = 0;
  bool isSavingGoal = false;
  bool goalSaved = false;
  StudentProfile profile;
  int feedbackRating = 0;
  QString feedbackComment;
  bool isSubmittingFeedback = false;
  bool feedbackSent = false;
  std::optional<QString> feedbackError;
  QString platformName = QStringLiteral("Unknown");
  bool isLoggingOut = false;
  std::optional<QString> logoutError;
  QString appVersion = QStringLiteral("1.0.0");
  LUMORA_VALUE(SettingsState, themeMode, locale, soundEnabled, soundVolume, autoAdvance,
               dailyGoalQuestions, dailyGoalUrtTests, todayQuestionsSolved, todayUrtTestsCompleted,
               isSavingGoal, goalSaved, profile, feedbackRating, feedbackComment,
               isSubmittingFeedback, feedbackSent, feedbackError, platformName, isLoggingOut,
               logoutError, appVersion)
};

// The signed-in account as the settings screen needs it; the shell fills it from the sign-in
// service.
class SettingsAccount {
 public:
  virtual ~SettingsAccount() = default;
  // The signed-in user; none while signed out.
  virtual std::optional<BackendUser> signedInUser() const = 0;
  // Ends the session and wipes the student's data; fails when the sign-out failed.
  virtual QCoro::Task<void> signOut() = 0;
  // The answers recorded on this device that the backend has not received yet.
  virtual QCoro::Task<int> unsentAnswerCount() { co_return 0; }
};

inline const Provider<SettingsAccount> settingsAccountProvider(
    "settingsAccountProvider", [](ProviderRef&) { return std::shared_ptr<SettingsAccount>(); });

// The daily progress controller as the settings follow it: the current one (none when the
// scope holds none), and a subscription to its changes that survives its replacement.
struct DailyProgressLink {
  std::function<std::shared_ptr<DailyProgressController>()> current;
  // Returns the function that ends the subscription.
  std::function<std::function<void()>(std::function<void()>)> listen;
};

DailyProgressLink dailyProgressLinkOf(std::shared_ptr<DailyProgressController> controller);
// The scope's controller once something has created it; reading never creates it.
DailyProgressLink dailyProgressLinkOf(ProviderScope& scope);

// The version shown on the settings screen and sent with feedback ("1.0.0+1").
QString lumoraAppVersion();

struct SettingsControllerParts {
  std::shared_ptr<AppSettingsStore> store;
  std::shared_ptr<SoundCuePlayer> sounds;    // may be null
  std::shared_ptr<SettingsAccount> account;  // may be null
  std::shared_ptr<ApiClient> api;            // may be null or not configured
  DailyProgressLink dailyProgress;           // may be empty
  std::shared_ptr<Clock> clock;              // the system clock when null
};

// The settings screen's state: preferences (written back through the store, applied to the
// sound cues), the daily goal in step with the daily progress, the student's account data,
// the feedback form and the sign-out. The app root builds its theme and locale from it.
class SettingsController : public AppNotifier<SettingsState>,
                           public std::enable_shared_from_this<SettingsController> {
 public:
  static constexpr int kGoalSavedMillis = 3000;
  static constexpr int kMinDailyGoal = 5;
  static constexpr int kMaxDailyGoal = 80;
  static constexpr int kMaxUrtGoal = 20;

  explicit SettingsController(SettingsControllerParts parts);
  explicit SettingsController(std::shared_ptr<AppSettingsStore> store);
  ~SettingsController() override;

  const std::shared_ptr<AppSettingsStore>& store() const { return store_; }

  // The store's loaded values: the sound cues' switch and volume, then the state.
  void applyLoadedSettings(const AppSettingsStore& store);
  // The settings screen's start: version, preferences, the account's user and the goal at
  // once, then the student record and the goal status from the backend.
  QCoro::Task<void> loadSettingsProfile();
  QCoro::Task<void> loadStudentProfile();
  QCoro::Task<void> loadDailyGoalStatus();

  // When the mode differs: the new mode, and the store saves it (not awaited).
  void updateThemeMode(AppThemeMode mode);
  // The new locale, and the store saves it (not awaited).
  void updateLocale(const QString& locale);
  void setAutoAdvanceFromSettings(bool on);
  // Switching on plays the test sound.
  void setSoundEnabledFromSettings(bool on);
  // 0..100.
  void setCueVolumeFromSettings(int volume);
  // 5..80; the daily progress follows locally (nothing is saved).
  void setDailyGoal(int questions);
  // 0..20.
  void setUrtGoal(int passages);
  // Saves both targets; the reading target is 0 for a student without the reading goal.
  QCoro::Task<void> saveDailyGoal(int questions, int passages);
  // 0..5, with the tap cue.
  void setFeedbackRating(int rating);
  void setFeedbackComment(const QString& comment);
  // False without a rating, while one runs, or when the backend refused it.
  QCoro::Task<bool> submitFeedback();
  QCoro::Task<void> logOut();
  // The account's answers not yet sent (0 without an account or when it cannot tell).
  QCoro::Task<int> unsentAnswerCount();

  void dispose() override;

 private:
  // Every change clears a shown feedback or sign-out error unless `change` sets it again.
  void update(const std::function<void(SettingsState&)>& change);
  std::shared_ptr<DailyProgressController> dailyProgress() const;
  // The call wrapper when it can reach a backend (the loads are skipped otherwise).
  const ApiClient* backend() const;
  // The call wrapper for the saves; without a backend it fails them, so nothing unsent is
  // reported as saved or sent.
  std::shared_ptr<ApiClient> caller() const;
  void syncGoalFromDailyProgress();
  void applySoundSettings(bool enabled, int volume);

  std::shared_ptr<AppSettingsStore> store_;
  std::shared_ptr<SoundCuePlayer> sounds_;
  std::shared_ptr<SettingsAccount> account_;
  std::shared_ptr<ApiClient> api_;
  DailyProgressLink dailyProgress_;
  std::shared_ptr<Clock> clock_;
  std::function<void()> stopListening_;
  std::unique_ptr<ClockTimer> goalSavedTimer_;
};

// The settings controller and the store as the sign-in screens see them.
std::shared_ptr<DisplaySettings> makeDisplaySettings(
    std::shared_ptr<SettingsController> controller);

inline const Provider<SettingsController> settingsControllerProvider(
    "settingsControllerProvider", [](ProviderRef& ref) {
      SettingsControllerParts parts;
      parts.store = ref.read(appSettingsStoreProvider);
      parts.sounds = ref.read(soundCuePlayerProvider);
      parts.account = ref.read(settingsAccountProvider);
      parts.api = ref.read(apiClientProvider);
      parts.dailyProgress = dailyProgressLinkOf(ref.scope());
      parts.clock = ref.read(clockProvider);
      auto controller = std::make_shared<SettingsController>(std::move(parts));
      std::weak_ptr<SettingsController> weak = controller;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->dispose();
        }
      });
      return controller;
    });

}  // namespace lumora
