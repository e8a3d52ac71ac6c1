/*
 * Connects the provider scope to the callbacks of the root and the shell. rootServicesFor fills a
 * RootServices whose lambdas mostly look up their controller when they run, and the override
 * functions supply adapters for account, companion, sound, progress, catalogue and outbox. The
 * lambdas hold a plain pointer to the scope, which has to outlive them. Many ask exists first, so
 * that a reset or a back step does not create a controller nobody has used. The order of
 * assignments matters: the refreshTab wrappers and the shell's polling hooks copy what was
 * assigned before.
 */
#include "app/shell/signed_in_services.h"

#include <QPointer>

#include "app/shell/app_pages.h"
#include "app/shell/main_shell.h"
#include "app/shell/shell_first_frame.h"

#include "app/ai/essays/essay_providers.h"
#include "app/ai/yenna/yenna_launcher.h"
#include "app/ai/yenna/yenna_providers.h"
#include "app/auth/auth_providers.h"
#include "app/auth/sign_out.h"
#include "app/core/companion_cues.h"
#include "app/core/log.h"
#include "app/core/redact_secrets.h"
#include "app/core/study_services.h"
#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/home/student_card.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/statistics/statistics_controller.h"
#include "app/dashboard/study_adapters.h"
#include "app/dashboard/update/update_views.h"
#include "app/data/attempt_outbox.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile_loader.h"
#include "app/questions/catalogue/subjects_catalog_controller.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/question_bank_sign_out.h"

namespace lumora {

namespace {

// The settings screen's account over the sign-in service. Its sign-out first tries to send
// the outbox's rows, within the call limit, since the wipe deletes them.
class AuthSettingsAccount : public SettingsAccount {
 public:
  AuthSettingsAccount(std::shared_ptr<AuthService> auth, ProviderScope* scope)
      : auth_(std::move(auth)), scope_(scope) {}
  // A user is given only while the state is signed in, even if the state object still carries one.
  std::optional<BackendUser> signedInUser() const override {
    const AuthStatePtr& state = auth_->state();
    return state && state->isSignedIn() ? state->user : std::nullopt;
  }
  QCoro::Task<int> unsentAnswerCount() override {
    // Without a signed-in user the count is 0 and the outbox is not even looked up.
    if (!signedInUser()) {
      co_return 0;
    }
    const std::shared_ptr<AttemptOutbox> outbox = scope_->read(attemptOutboxProvider);
    auto counting = outbox->pendingAnswerCount();
    co_return co_await counting;
  }
  QCoro::Task<void> signOut() override {
    // The local copy keeps the service alive across the awaits, even if this account object is
    // destroyed meanwhile. After the first suspension the function no longer touches its members.
    const std::shared_ptr<AuthService> auth = auth_;
    // With nobody signed in, or a teardown already under way, the attempt to send is skipped and
    // the call goes straight to the service's sign-out.
    if (signedInUser() && !auth->isTearingDown()) {
      const std::shared_ptr<AttemptOutbox> outbox = scope_->read(attemptOutboxProvider);
      std::function<QCoro::Task<void>()> flush = [outbox]() -> QCoro::Task<void> {
        // A flush that is already running is waited for instead of starting a second one beside
        // it.
        if (outbox->isFlushing()) {
          auto waiting = outbox->waitForFlush();
          co_await waiting;
        } else {
          auto flushing = outbox->flushAttemptOutbox();
          co_await flushing;
        }
      };
      // A flush that fails or runs past the limit is only logged. Sign-out must still go ahead, so
      // nothing in this block may leave the function.
      try {
        auto limited = runWithinLimit(flush, scope_->read(clockProvider).get(),
                                      AuthService::kOperationLimitMs);
        if (!co_await limited) {
          logLine(QStringLiteral("[SignOut] The outbox flush did not end in time."));
        }
      } catch (...) {
        logFailure(QStringLiteral("[SignOut] Outbox flush"), failureText(std::current_exception()));
      }
    }
    auto signingOut = auth->signOut();
    co_await signingOut;
  }

 private:
  std::shared_ptr<AuthService> auth_;
  ProviderScope* scope_;
};

// The players' companion: each call goes to the scope's controller of the moment.
class CurrentCompanion : public StudyCompanion {
 public:
  // Only the scope is kept. The sign-out wipe invalidates yennaControllerProvider, so a controller
  // stored here could be one the scope has already let go.
  explicit CurrentCompanion(ProviderScope* scope) : scope_(scope) {}
  void setYennaStudyContext(const YennaStudyContext& context, const void* owner) override {
    scope_->read(yennaControllerProvider)->setYennaStudyContext(context, owner);
  }
  void reportAnswerToYenna(bool right) override {
    scope_->read(yennaControllerProvider)->reportAnswerToYenna(right);
  }
  void clearYennaStudyContext(const void* owner) override {
    scope_->read(yennaControllerProvider)->clearYennaStudyContext(owner);
  }

 private:
  ProviderScope* scope_;
};

class PlayerCompanionCues : public CompanionCues {
 public:
  explicit PlayerCompanionCues(std::shared_ptr<SoundCuePlayer> player)
      : player_(std::move(player)) {}
  void playCompanionCue(CompanionCue cue) override {
    // Maps each companion cue to its sound one to one. There is no default label, so a compiler
    // with switch warnings can report a new cue without a sound.
    switch (cue) {
      case CompanionCue::greet:
        player_->playSoundCue(LumoraSoundCue::yennaGreet);
        break;
      case CompanionCue::think:
        player_->playSoundCue(LumoraSoundCue::yennaThink);
        break;
      case CompanionCue::aha:
        player_->playSoundCue(LumoraSoundCue::yennaAha);
        break;
      case CompanionCue::encourage:
        player_->playSoundCue(LumoraSoundCue::yennaEncourage);
        break;
      case CompanionCue::alert:
        player_->playSoundCue(LumoraSoundCue::yennaAlert);
        break;
      case CompanionCue::talk:
        player_->playSoundCue(LumoraSoundCue::yennaTalk);
        break;
    }
  }

 private:
  std::shared_ptr<SoundCuePlayer> player_;
};

}  // namespace

std::vector<ProviderOverride> companionServiceOverrides() {
  return {
      studyCompanionProvider.overrideWithCreate(
          [](ProviderRef& ref) { return std::make_shared<CurrentCompanion>(&ref.scope()); }),
      companionCuesProvider.overrideWithCreate([](ProviderRef& ref) {
        return std::make_shared<PlayerCompanionCues>(ref.read(soundCuePlayerProvider));
      }),
  };
}

std::vector<ProviderOverride> dashboardServiceOverrides() {
  return {
      settingsAccountProvider.overrideWithCreate([](ProviderRef& ref) {
        return std::make_shared<AuthSettingsAccount>(ref.read(authServiceProvider), &ref.scope());
      }),
      studySoundCuesProvider.overrideWithCreate(
          [](ProviderRef& ref) { return makeStudySoundCues(ref.read(soundCuePlayerProvider)); }),
      studyProgressRecorderProvider.overrideWithCreate([](ProviderRef& ref) {
        ProviderScope* scope = &ref.scope();
        // The recorder receives a function rather than the notifier, so the lookup happens when it
        // is called and follows a notifier that has been replaced in the scope.
        return makeStudyProgressRecorder(
            [scope] { return scope->notifier(dailyProgressNotifierProvider); });
      }),
  };
}

std::vector<ProviderOverride> essayServiceOverrides() {
  return {
      studyEssayCatalogueProvider.overrideWithCreate([](ProviderRef& ref) {
        return essays::makeStudyEssayCatalogue(ref.read(essays::essaysStoreProvider));
      }),
  };
}

std::function<void()> essayUserFollower(ProviderScope& scope,
                                        std::function<std::optional<QString>()> currentUser) {
  // What the follower remembers between calls: the user of the last call, and the browser told
  // last. The browser is held weakly, so remembering it does not keep it alive.
  struct Followed {
    std::optional<QString> user;
    std::weak_ptr<essays::EssayBrowserController> told;
  };
  auto followed = std::make_shared<Followed>();
  return [s = &scope, currentUser = std::move(currentUser), followed] {
    std::optional<QString> user = currentUser();
    // A browser that does not exist yet is not created just to be told about a user.
    if (s->exists(essays::essayBrowserProvider)) {
      const auto browser = s->notifier(essays::essayBrowserProvider);
      // A browser not seen before first hears of the previous user and then of the current one, so
      // it sees the change itself. If A was noted while no browser existed and B is signed in at
      // the next call, a browser made in between is told A, then B. An expired weak pointer locks
      // to null and so also counts as a different browser.
      if (followed->told.lock() != browser) {
        browser->signedInUserChanged(followed->user);
        followed->told = browser;
      }
      browser->signedInUserChanged(user);
    }
    // Stored even when no browser exists, since the next new browser needs it as its starting
    // user.
    followed->user = std::move(user);
  };
}

// The session's user comes first and the loaded profile is the fallback. An id of nothing but
// spaces counts as missing, but an accepted id is returned untrimmed.
std::optional<QString> currentStudentId(ProviderScope& scope) {
  const std::shared_ptr<AuthService> auth = scope.read(authServiceProvider);
  if (const AuthStatePtr& state = auth->state();
      state && state->user && !state->user->id.trimmed().isEmpty()) {
    return state->user->id;
  }
  // The profile is consulted only if something else has already created its provider, so asking
  // for the id does not start a load.
  if (scope.exists(studentProfileProvider)) {
    const auto profile = scope.read(studentProfileProvider);
    // Three things can be absent in turn: the loaded value, the student inside it, and the
    // student's id. Each is tested before the next is read.
    if (profile.value && *profile.value && (*profile.value)->id &&
        !(*profile.value)->id->trimmed().isEmpty()) {
      return *(*profile.value)->id;
    }
  }
  return std::nullopt;
}

// Probes the network, then asks the outbox to send. It ends early when offline or when no outbox
// has been created. A failed flush is logged and goes no further, because the shell's hook starts
// this without awaiting it.
QCoro::Task<void> checkConnectivityAndFlush(ProviderScope* scope) {
  const std::shared_ptr<ConnectivityMonitor> monitor = scope->read(connectivityMonitorProvider);
  auto checking = monitor->checkConnectivity();
  const bool online = co_await checking;
  if (!online || !scope->exists(attemptOutboxProvider)) {
    co_return;
  }
  const std::shared_ptr<AttemptOutbox> outbox = scope->read(attemptOutboxProvider);
  std::exception_ptr failure;
  try {
    auto flushing = outbox->requestOutboxFlush();
    co_await flushing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The failure text passes through redactSecrets before it reaches the log.
    logLine(QStringLiteral("Outbox flush after the foreground check failed: ") +
            redactSecrets(failureText(failure)));
  }
}

ProviderOverride attemptOutboxBackendOverride() {
  return attemptOutboxBackendProvider.overrideWithCreate([](ProviderRef& ref) {
    auto backend = std::make_shared<AttemptOutboxBackend>();
    const std::shared_ptr<AuthService> auth = ref.read(authServiceProvider);
    // When the sign-in service has no client the backend gets the notConfigured one, so the
    // fallback is chosen here and not at each use.
    backend->api = auth->api() ? auth->api() : ApiClient::notConfigured();
    ProviderScope* scope = &ref.scope();
    // The id is looked up at each call, so the outbox follows a change of student without being
    // rebuilt.
    backend->currentUserId = [scope] { return currentStudentId(*scope); };
    // Statistics reload when they were loaded; the leaderboard once it has loaded.
    backend->onFlushed = [scope] {
      // Each part is touched only if it exists: a controller created later has no old figures to
      // mark as stale.
      if (scope->exists(dailyProgressNotifierProvider)) {
        scope->notifier(dailyProgressNotifierProvider)->markDailyProgressStale();
      }
      if (scope->exists(statisticsStateProvider)) {
        scope->notifier(statisticsStateProvider)->markStatisticsStale();
      }
      if (scope->exists(leaderboardControllerProvider)) {
        const auto leaderboard = scope->read(leaderboardControllerProvider);
        // A disposed leaderboard, or one that has not loaded yet, is left alone; the Statistics
        // tab loads it in its own time.
        if (!leaderboard->disposed() && leaderboard->loadedOnce()) {
          auto loading = leaderboard->loadLeaderboard(true);
        }
      }
    };
    return backend;
  });
}

RootServices rootServicesFor(ProviderScope& scope) {
  ProviderScope* s = &scope;
  RootServices services;
  services.features = [s] {
    FeatureSnapshot snapshot;
    // Before anything has read the flags this returns a default snapshot and starts no load;
    // warmProfile is what reads them first.
    if (!s->exists(featureFlagsProvider)) {
      return snapshot;
    }
    const AsyncValue<FeatureFlags> flags = s->read(featureFlagsProvider);
    snapshot.hasValue = flags.hasValue();
    // Stricter than hasValue: while flags are reloading or have failed with an older value at
    // hand, hasValue is true and loaded is false. The older flags are still copied below.
    snapshot.loaded = flags.hasValue() && !flags.isLoading() && !flags.hasError();
    if (flags.value) {
      for (const FeatureFlag& flag : flags.value->features) {
        snapshot.features.emplace_back(flag.key, flag.enabled);
      }
    }
    return snapshot;
  };
  // After a start that signed in offline, the first probe or change that finds the network
  // completes the check of the session.
  auto admissionWatch = std::make_shared<Stream<bool>::Subscription>();
  // The outbox follows the probes from the start of the signed-in run: the first online one
  // sends what an earlier run left queued.
  services.startConnectivityPolling = [s, admissionWatch] {
    // The result is unused. Reading the provider creates the outbox before polling begins, so it
    // is there for the first probe.
    s->read(attemptOutboxProvider);
    const std::shared_ptr<ConnectivityMonitor> monitor = s->read(connectivityMonitorProvider);
    monitor->startConnectivityPolling();
    // A normal sign-in needs no completion, so a subscription left from an earlier offline start
    // is dropped.
    if (!s->read(authServiceProvider)->isOfflineAdmission()) {
      admissionWatch->reset();
      return;
    }
    // A probe that ends after the services (and the scope with them) are gone does nothing.
    const std::weak_ptr<Stream<bool>::Subscription> alive = admissionWatch;
    const auto completeIfOnline = [s, alive](bool online) {
      if (!alive.lock()) {
        return;
      }
      const std::shared_ptr<AuthService> auth = s->read(authServiceProvider);
      // Asked again at the moment of the report, since the listener and the direct probe below can
      // both report online and the admission may be complete by then.
      if (online && auth->isOfflineAdmission()) {
        auto checking = auth->completeOfflineAdmission();  // not awaited
      }
    };
    *admissionWatch = monitor->statusChanges().listen(completeIfOnline, [](QString) {});
    // The listener above hears of reports from now on; this probe covers a network that is already
    // up. The monitor and the callback are passed as parameters, so the coroutine frame owns them
    // after the lambda has gone.
    auto probing = [](std::shared_ptr<ConnectivityMonitor> m,
                      std::function<void(bool)> then) -> QCoro::Task<void> {
      auto checking = m->checkConnectivity();
      then(co_await checking);
    }(monitor, completeIfOnline);
  };
  services.stopConnectivityPolling = [s] {
    // Stopping does not create a monitor that was never started.
    if (s->exists(connectivityMonitorProvider)) {
      s->read(connectivityMonitorProvider)->stopConnectivityPolling();
    }
  };
  services.resetSignUpForm = [s] { s->read(profileFormControllerProvider)->resetSignUpForm(); };
  services.warmProfile = [s] {
    // The values are ignored; the reads serve to have the three providers created and their
    // loading under way before a screen asks.
    s->read(studentProfileProvider);
    s->read(studentSubjectsProvider);
    s->read(featureFlagsProvider);
  };
  services.signOutWipe = [s]() -> QCoro::Task<void> {
    // The client is fetched before the wipe starts invalidating entries of the scope, and
    // ownership moves into the wipe.
    std::shared_ptr<BackendClient> client = s->read(authServiceProvider)->backendClient();
    // The hooks hand the wipe what it cannot reach by itself: stopping open test sessions,
    // resetting the companion, and invalidating the entries of each feature area. A new area that
    // keeps student data in the scope needs its entries invalidated here too, or they stay for the
    // next student.
    FullLocalWipeHooks hooks;
    hooks.disposeOpenTestSessions = [s] { return stopQuestionBankSessions(s); };
    hooks.resetCompanionController = [](ProviderScope& scope) {
      scope.invalidate(yennaControllerProvider);
    };
    hooks.invalidateQuestionBankEntries = [](ProviderScope& scope) {
      invalidateQuestionBankEntries(scope);
    };
    hooks.invalidateLaterEntries = [](ProviderScope& scope) {
      invalidateQuestionBankLaterEntries(scope);
      invalidateDashboardEntries(scope);
      invalidateNotificationsEntries(scope);
      invalidateStatisticsEntries(scope);
      invalidateLeaderboardEntries(scope);
    };
    auto wiping = runFullLocalWipe(s, std::move(client), std::move(hooks));
    co_await wiping;
  };
  // Unlike currentStudentId this does not fall back on the profile: a signed-out state must give
  // no user, or the essay browser would miss the sign-out.
  services.authStateChanged = essayUserFollower(scope, [s]() -> std::optional<QString> {
    const AuthStatePtr& state = s->read(authServiceProvider)->state();
    if (state && state->isSignedIn() && state->user) {
      return state->user->id;
    }
    return std::nullopt;
  });
  services.shell.watchFeatures = [s](std::function<void()> changed) -> std::function<void()> {
    // The returned action holds the id of this one registration, so several watchers can end
    // independently. Until it is run, the scope may go on calling the given function.
    const std::uint64_t id = s->listen(featureFlagsProvider, std::move(changed));
    return [s, id] { s->unlisten(id); };
  };
  services.shell.watchProfile = [s](std::function<void()> changed) -> std::function<void()> {
    const std::uint64_t id = s->listen(studentProfileProvider, std::move(changed));
    return [s, id] { s->unlisten(id); };
  };
  // A re-tap of the MCQs tab closes the open folder, then leaves the open subject; the back
  // action does one of the two.
  services.shell.resetMcqBrowser = [s] {
    if (s->exists(mcqBrowserControllerProvider)) {
      s->notifier(mcqBrowserControllerProvider)->resetOnTabReselect();
    }
  };
  services.shell.mcqBrowserBack = [s] {
    // Without a browser the answer is false, which tells the shell that no back step was taken
    // here.
    return s->exists(mcqBrowserControllerProvider) &&
           s->notifier(mcqBrowserControllerProvider)->handleBrowserBack();
  };
  // The Essays tab: a re-tap closes the open folder and leaves the open subject; the back
  // action does one of the two.
  services.shell.resetEssayBrowser = [s] {
    if (s->exists(essays::essayBrowserProvider)) {
      s->notifier(essays::essayBrowserProvider)->resetOnTabReselect();
    }
  };
  services.shell.essayBrowserBack = [s] {
    return s->exists(essays::essayBrowserProvider) &&
           s->notifier(essays::essayBrowserProvider)->handleBrowserBack();
  };
  services.shell.urtEligible = [s]() -> std::optional<bool> {
    const auto profile = s->read(studentProfileProvider);
    // The value is tested before the loading state, so a reload that still has the old profile
    // keeps its answer and does not bring back the spinner. With no value, loading gives no answer
    // yet, while a load that ended without one gives false.
    if (!profile.hasValue()) {
      return profile.isLoading() ? std::nullopt : std::optional<bool>(false);
    }
    // A loaded value can still hold no student; that also gives false.
    return *profile.value && isUrtEligible(**profile.value);
  };
  // Home: the catalogue and the daily progress, each unless fresh.
  services.shell.refreshTab = [s](int index) {
    if (index != 0) {
      return;
    }
    // Both refreshes are started before either is awaited, so they overlap. The scope is a
    // parameter because captures of the temporary lambda would not survive the first suspension.
    auto refreshing = [](ProviderScope* sc) -> QCoro::Task<void> {
      try {
        auto catalogue = sc->read(subjectsCatalogControllerProvider)->refreshSubjectsCatalog(false);
        auto progress = sc->read(dailyProgressControllerProvider)->refreshDailyProgress(false);
        co_await catalogue;
        co_await progress;
      } catch (...) {
        // Each controller keeps its own failure.
      }
    }(s);
    Q_UNUSED(refreshing);
  };
  // MCQs: the browser's tests, unless it already holds them.
  services.shell.refreshTab = [s, earlier = services.shell.refreshTab](int index) {
    if (earlier) {
      earlier(index);
    }
    if (index == 1) {
      // There is no exists test here, in contrast to the reset and back hooks: showing the tab
      // needs the browser, so it may be created now.
      auto loading = s->notifier(mcqBrowserControllerProvider)->loadBrowserTests(false);
    }
  };
  // Essays: the browser, unless it already holds units.
  services.shell.refreshTab = [s, earlier = services.shell.refreshTab](int index) {
    if (earlier) {
      earlier(index);
    }
    if (index == 2) {
      auto loading = s->notifier(essays::essayBrowserProvider)->loadEssayBrowser(false);
    }
  };
  // Statistics: the figures and the daily progress unless fresh; the leaderboard once loaded.
  services.shell.refreshTab = [s, earlier = services.shell.refreshTab](int index) {
    if (earlier) {
      earlier(index);
    }
    if (index != 3) {
      return;
    }
    auto refreshing = [](ProviderScope* sc) -> QCoro::Task<void> {
      // The statistics and the daily progress are both under way before the first await, so one
      // does not hold up the start of the other.
      auto statistics = sc->notifier(statisticsStateProvider)->loadStatistics(false);
      auto progress = sc->read(dailyProgressControllerProvider)->refreshDailyProgress(false);
      const auto leaderboard = sc->read(leaderboardControllerProvider);
      if (leaderboard->loadedOnce()) {
        auto loading = leaderboard->loadLeaderboard(false);
      }
      co_await statistics;
      try {
        co_await progress;
      } catch (...) {
        // The controller keeps its own failure.
      }
    }(s);
    Q_UNUSED(refreshing);
  };
  services.shell.sidebarNotifications = [s](MainShell&, QWidget* parent) -> QWidget* {
    // The entry is handed its parent at once and, as a Qt child, is deleted with it.
    return new SidebarNotificationsEntry(notificationsPanelServices(*s), parent);
  };
  services.shell.sidebarStudentCard = [s](MainShell& shell, QWidget* parent) -> QWidget* {
    // The card's two actions may run after the shell has gone, so they hold it through a QPointer
    // and then do nothing. They open tab 3 and tab 4.
    QPointer<MainShell> guard(&shell);
    return makeSidebarStudentCard(
        *s, false,
        [guard] {
          if (guard) {
            guard->openTab(3);
          }
        },
        [guard] {
          if (guard) {
            guard->openTab(4);
          }
        },
        parent);
  };
  services.shell.sidebarSlotCollapsed = [](QWidget* slot, bool collapsed) {
    // One hook serves both sidebar slots, so the widget's type decides how the state is passed on.
    // A widget of another type, or null, is ignored.
    if (auto* entry = qobject_cast<SidebarNotificationsEntry*>(slot)) {
      entry->setCollapsed(collapsed);
    } else if (auto* card = qobject_cast<StudentCard*>(slot)) {
      // The card is given new inputs only when the state differs, and the copy keeps the rest of
      // its inputs as they are.
      if (card->inputs().compact != collapsed) {
        StudentCardInputs in = card->inputs();
        in.compact = collapsed;
        card->setInputs(in);
      }
    }
  };
  services.shell.updateBanner = [s](MainShell& shell, QWidget* parent) -> QWidget* {
    // The minimised flag lives in the shell; the banner reads it through the first function and
    // can only set it to true through the second. With the shell gone it reads as false.
    QPointer<MainShell> guard(&shell);
    return new UpdateBanner(
        s->read(updateControllerProvider),
        [guard] { return guard && guard->updateBannerMinimised(); },
        [guard] {
          if (guard) {
            guard->setUpdateBannerMinimised(true);
          }
        },
        parent);
  };
  services.shell.companionOverlay = [s](MainShell&, QWidget* parent) -> QWidget* {
    yenna::YennaPanelServices panel;
    panel.controller = s->read(yennaControllerProvider);
    panel.cues = s->read(companionCuesProvider);
    panel.clock = s->read(clockProvider);
    return new yenna::YennaCompanionOverlay(std::move(panel), parent);
  };
  // The steps are built once, when the services are made, and each shell that uses these services
  // runs the same set.
  services.shell.firstFrame = [steps = shellFirstFrameSteps(scope)](MainShell& shell) {
    runShellFirstFrame(shell, steps);
  };
  // One constant table is built here and shared by pointer, so copies of the services do not copy
  // the builders.
  services.shell.pages = std::make_shared<const PageBuilderTable>(appPageBuilders());
  services.shell.scope = s;
  // These copies must follow the assignments above, or the shell would get empty functions. Both
  // copies share admissionWatch, so a start through either one replaces the same subscription.
  services.shell.startConnectivityPolling = services.startConnectivityPolling;
  services.shell.stopConnectivityPolling = services.stopConnectivityPolling;
  // The task is not awaited. The coroutine takes the scope pointer as a parameter, so it does not
  // depend on this lambda while suspended.
  services.shell.checkConnectivity = [s] { auto checking = checkConnectivityAndFlush(s); };
  return services;
}

}  // namespace lumora
