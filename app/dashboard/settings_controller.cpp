/*
 * Holds the settings screen's state and carries each change to the sound player, the local store
 * or the backend. Preferences are published first and then saved without waiting, while the
 * profile, the daily goal and feedback go through backend calls in coroutines. The daily progress
 * is linked both ways: its figures are copied into the state, and goals loaded or saved here are
 * passed on to it. The coroutines hold a shared pointer to the controller, so it must be owned by
 * one, and they check disposed() before publishing after a wait. An adapter at the end offers the
 * same controller and store as display settings.
 */
#include "app/dashboard/settings_controller.h"

#include <QDateTime>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/core/log.h"
#include "app/core/redact_secrets.h"

#ifndef LUMORA_APP_VERSION
// Keeps the code compiling when the build passes no version.
#define LUMORA_APP_VERSION ""
#endif

namespace lumora {

namespace {

// Offers the controller as DisplaySettings. Reads and the two update calls go through the
// controller and so through its state; setLocale() and markWelcomeSeen() go straight to the store
// and hand back its task, so the caller can wait for the write.
class ControllerDisplaySettings : public DisplaySettings {
 public:
  explicit ControllerDisplaySettings(std::shared_ptr<SettingsController> controller)
      : controller_(std::move(controller)) {}

  AppThemeMode themeMode() const override { return controller_->state().themeMode; }
  QString locale() const override { return controller_->state().locale; }
  void updateThemeMode(AppThemeMode mode) override { controller_->updateThemeMode(mode); }
  void updateLocale(const QString& locale) override { controller_->updateLocale(locale); }
  QCoro::Task<void> setLocale(QString locale) override {
    return controller_->store()->setLocale(std::move(locale));
  }
  QCoro::Task<void> markWelcomeSeen() override { return controller_->store()->markWelcomeSeen(); }

  ListenerId addListener(std::function<void()> callback) override {
    // Raised before use, so the first id is 1 and 0 stays free for "no listener".
    const ListenerId id = ++nextId_;
    // One subscription covers both sources, because a call such as setLocale() reaches the store
    // without passing through the controller. A change that touches both can run the callback more
    // than once, so it should read the values again and not count calls.
    Pair pair{id, controller_->addListener(callback), controller_->store()->addListener(callback)};
    pairs_.push_back(pair);
    return id;
  }
  void removeListener(ListenerId id) override {
    // Ends both registrations while the pair is being erased. An unknown id matches nothing, so
    // removing the same id twice does no harm.
    std::erase_if(pairs_, [&](const Pair& p) {
      if (p.id != id) {
        return false;
      }
      controller_->removeListener(p.controller);
      controller_->store()->removeListener(p.store);
      return true;
    });
  }

 private:
  struct Pair {
    // The id handed out, then the ids the controller and the store gave for the same callback; the
    // three are numbered separately and must not be mixed.
    ListenerId id, controller, store;
  };
  std::shared_ptr<SettingsController> controller_;
  std::vector<Pair> pairs_;
  ListenerId nextId_ = 0;
};

// A text member, none when absent, null or blank.
std::optional<QString> textMember(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  // The type is checked first because get<std::string>() throws on any other kind of value; a
  // number under the key counts as absent.
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The first key's number, else the second's.
std::optional<std::int64_t> numberOf(const BackendJson& object, const char* first,
                                     const char* second) {
  auto value = profileNumberAt(object, first);
  // Tests whether a number was found, not its value, so a 0 under the first key still wins over
  // the second.
  return value ? value : profileNumberAt(object, second);
}

// What the account's user record gives the settings screen's profile.
StudentProfile profileOfUser(const BackendUser& user) {
  StudentProfile profile;
  // A named empty object that `meta` can refer to without a copy. When the metadata is absent or
  // not an object, the lookups below simply find nothing.
  const BackendJson none = BackendJson::object();
  const auto metadata = user.json.find("user_metadata");
  const BackendJson& meta = metadata != user.json.end() && metadata->is_object() ? *metadata : none;
  profile.id = user.id;
  profile.name = textMember(meta, "full_name");
  if (!profile.name) {
    profile.name = textMember(meta, "name");
  }
  if (!user.email.isEmpty()) {
    profile.email = user.email;
  }
  profile.mobile_number = textMember(meta, "phone");
  // The metadata's number wins; the one at the top of the user record is only the fallback.
  if (!profile.mobile_number) {
    profile.mobile_number = textMember(user.json, "phone");
  }
  return profile;
}

QString errorText(const std::exception& e) {
  return QString::fromUtf8(e.what());
}

}  // namespace

// The link holds the controller weakly and so does not keep it alive. Once it is gone, current()
// gives null and the stop function does nothing. Listening without a controller still returns a
// callable function, so the caller needs no special case.
DailyProgressLink dailyProgressLinkOf(std::shared_ptr<DailyProgressController> controller) {
  std::weak_ptr<DailyProgressController> weak = controller;
  DailyProgressLink link;
  link.current = [weak] { return weak.lock(); };
  link.listen = [weak](std::function<void()> callback) -> std::function<void()> {
    auto c = weak.lock();
    if (!c) {
      return [] {};
    }
    const ListenerId id = c->addListener(std::move(callback));
    return [weak, id] {
      if (auto still = weak.lock()) {
        still->removeListener(id);
      }
    };
  };
  return link;
}

DailyProgressLink dailyProgressLinkOf(ProviderScope& scope) {
  // Held as a plain pointer: the scope must outlive the link and the stop functions it returns.
  ProviderScope* s = &scope;
  DailyProgressLink link;
  link.current = [s]() -> std::shared_ptr<DailyProgressController> {
    // Answers null when the notifier does not exist yet, instead of asking the scope for it.
    if (!s->exists(dailyProgressNotifierProvider)) {
      return nullptr;
    }
    return s->notifier(dailyProgressNotifierProvider);
  };
  link.listen = [s](std::function<void()> callback) -> std::function<void()> {
    const std::uint64_t id = s->listen(dailyProgressNotifierProvider, std::move(callback));
    return [s, id] { s->unlisten(id); };
  };
  return link;
}

QString lumoraAppVersion() {
  // QStringLiteral needs a string literal, so the macro must expand to quoted text.
  const QString version = QStringLiteral(LUMORA_APP_VERSION);
  return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

// Runs on the store alone: no sounds and no daily progress, the backend loads return early,
// log-out does nothing, and the clock is the system's.
SettingsController::SettingsController(std::shared_ptr<AppSettingsStore> store)
    : SettingsController(SettingsControllerParts{std::move(store), {}, {}, {}, {}, {}}) {}

SettingsController::SettingsController(SettingsControllerParts parts)
    : AppNotifier<SettingsState>([&] {
        SettingsState initial;
        initial.themeMode = parts.store->themeMode();
        initial.locale = parts.store->locale();
        initial.soundVolume = parts.store->soundVolume();
        initial.autoAdvance = parts.store->autoAdvance();
        return initial;
      }()),
      store_(std::move(parts.store)),
      sounds_(std::move(parts.sounds)),
      account_(std::move(parts.account)),
      api_(std::move(parts.api)),
      dailyProgress_(std::move(parts.dailyProgress)),
      clock_(parts.clock ? std::move(parts.clock) : std::make_shared<SystemClock>()) {
  if (dailyProgress_.listen) {
    // The callback holds a bare `this`, so the subscription has to end before the controller does;
    // dispose() and the destructor both see to it.
    stopListening_ = dailyProgress_.listen([this] { syncGoalFromDailyProgress(); });
  }
}

// Covers a controller destroyed without dispose(). After dispose() the function is empty and is
// not run again.
SettingsController::~SettingsController() {
  if (stopListening_) {
    stopListening_();
  }
}

void SettingsController::dispose() {
  if (stopListening_) {
    // Empties the member before running the function, so a second dispose() or the destructor
    // cannot stop the same subscription twice.
    std::exchange(stopListening_, {})();
  }
  goalSavedTimer_.reset();
  AppNotifier<SettingsState>::dispose();
}

// Changes a copy of the state and publishes it whole. Both error texts are cleared before `change`
// runs, so a change can set one itself, as submitFeedback() does, and the next update of any kind
// removes it again.
void SettingsController::update(const std::function<void(SettingsState&)>& change) {
  SettingsState next = state();
  next.feedbackError.reset();
  next.logoutError.reset();
  change(next);
  publishState(std::move(next));
}

// Gives null for a disposed controller too, so callers need only one check. Ask again after each
// wait instead of keeping the result, since the daily progress may have gone in the meantime.
std::shared_ptr<DailyProgressController> SettingsController::dailyProgress() const {
  if (!dailyProgress_.current) {
    return nullptr;
  }
  auto controller = dailyProgress_.current();
  return controller && !controller->disposed() ? controller : nullptr;
}

// Null without a configured client, which makes the loads return early. The bare pointer is good
// only while api_ holds the client, one reason the loads keep `self`.
const ApiClient* SettingsController::backend() const {
  return api_ && api_->isConfigured() ? api_.get() : nullptr;
}

// Unlike backend(), this gives a client in every case, so saving a goal or sending feedback goes
// through the call and its outcome instead of being skipped.
std::shared_ptr<ApiClient> SettingsController::caller() const {
  return api_ ? api_ : ApiClient::notConfigured();
}

void SettingsController::applySoundSettings(bool enabled, int volume) {
  if (sounds_) {
    sounds_->setCuesEnabled(enabled);
    // The settings count in whole percent, the player in fractions: 35 becomes 0.35.
    sounds_->setCueVolume(volume / 100.0);
  }
}

// Brings the player and the state in line with what the store holds and writes nothing back. A
// stored volume of 130 is played and shown as 100.
void SettingsController::applyLoadedSettings(const AppSettingsStore& store) {
  const int volume = std::clamp(store.soundVolume(), 0, 100);
  applySoundSettings(store.soundEnabled(), volume);
  update([&](SettingsState& s) {
    s.soundVolume = volume;
    s.soundEnabled = store.soundEnabled();
    s.autoAdvance = store.autoAdvance();
    s.themeMode = store.themeMode();
    s.locale = store.locale();
  });
}

void SettingsController::syncGoalFromDailyProgress() {
  const auto progress = dailyProgress();
  if (disposed() || !progress) {
    return;
  }
  const int goal = progress->state().dailyGoalQuestions;
  const int solved = progress->state().solvedToday;
  // Publishes only when a figure differs, so a notification set off by this controller's own
  // setDailyGoalTarget() need not cause another update. A goal of 0 or less is not taken over, and
  // the solved count is then skipped with it.
  if (goal <= 0 || (goal == state().dailyGoalQuestions && solved == state().todayQuestionsSolved)) {
    return;
  }
  update([&](SettingsState& s) {
    s.dailyGoalQuestions = goal;
    s.todayQuestionsSolved = solved;
  });
}

// Publishes what is known locally first, so the screen has values before the backend answers. The
// two loads then run one after the other; the goal status comes last, so its goals replace those
// of the student record.
QCoro::Task<void> SettingsController::loadSettingsProfile() {
  const auto self = shared_from_this();
  const QString version = lumoraAppVersion();
  // The store keeps a value outside 0..100 as read; the state holds the volume it plays at.
  const int volume = std::clamp(store_->soundVolume(), 0, 100);
  applySoundSettings(store_->soundEnabled(), volume);
  std::optional<StudentProfile> profile;
  if (account_) {
    if (const auto user = account_->signedInUser()) {
      profile = profileOfUser(*user);
    }
  }
  // Starting from the present figures leaves them unchanged when there is no daily progress.
  int goal = state().dailyGoalQuestions;
  int solved = state().todayQuestionsSolved;
  if (const auto progress = dailyProgress()) {
    if (progress->state().dailyGoalQuestions > 0) {
      goal = progress->state().dailyGoalQuestions;
    }
    // Taken even when the goal above is not: 0 solved is a real count, while a goal of 0 is no
    // goal.
    solved = progress->state().solvedToday;
  }
  if (disposed()) {
    co_return;
  }
  update([&](SettingsState& s) {
    s.platformName = QStringLiteral("Windows");
    s.appVersion = version;
    s.autoAdvance = store_->autoAdvance();
    s.soundEnabled = store_->soundEnabled();
    s.soundVolume = volume;
    if (profile) {
      s.profile = *profile;
    }
    s.dailyGoalQuestions = goal;
    s.todayQuestionsSolved = solved;
  });
  auto student = loadStudentProfile();
  co_await student;
  auto goalStatus = loadDailyGoalStatus();
  co_await goalStatus;
}

QCoro::Task<void> SettingsController::loadStudentProfile() {
  const auto self = shared_from_this();
  const ApiClient* api = backend();
  if (!api) {
    co_return;
  }
  try {
    auto calling = api->callRpc(QStringLiteral("get_student_info"));
    const BackendJson answer = co_await calling;
    // The answer may be a list of rows, of which the first is used, or a single object. Null, an
    // empty list or any other kind of value leaves the state as it is.
    if (answer.is_null()) {
      co_return;
    }
    BackendJson record = BackendJson::object();
    if (answer.is_array()) {
      if (!answer.empty()) {
        if (!answer.front().is_object()) {
          // Caught below and logged like a failed call.
          throw std::runtime_error("the student record is not an object");
        }
        record = answer.front();
      }
    } else if (answer.is_object()) {
      record = answer;
    }
    if (record.empty() || disposed()) {
      co_return;
    }
    const StudentProfile profile = studentProfileFromJson(record);
    const auto questions = profileNumberAt(record, "daily_goal_questions");
    const auto passages = profileNumberAt(record, "daily_goal_urt_tests");
    update([&](SettingsState& s) {
      // Replaces the whole profile, including the one made from the account's user record.
      s.profile = profile;
      // A question goal below 1 is ignored and the old one kept. The passage goal may be 0, which
      // the goal card treats as no reading goal.
      if (questions && *questions >= 1) {
        s.dailyGoalQuestions = clampToIntRange(*questions);
      }
      if (passages) {
        s.dailyGoalUrtTests = clampToIntRange(*passages);
      }
    });
    // Passed on after the update above, so if the daily progress notifies at once,
    // syncGoalFromDailyProgress() finds this goal already in the state.
    if (questions && *questions > 0) {
      if (const auto progress = dailyProgress()) {
        progress->setDailyGoalTarget(clampToIntRange(*questions));
      }
    }
  } catch (const JsonTypeError& e) {
    logFailure(QStringLiteral("SettingsController.loadStudentProfile"), e.toString());
  } catch (const std::exception& e) {
    // The failure ends here, so loadSettingsProfile() still goes on to the goal status.
    logFailure(QStringLiteral("SettingsController.loadStudentProfile"), errorText(e));
  }
}

QCoro::Task<void> SettingsController::loadDailyGoalStatus() {
  const auto self = shared_from_this();
  const ApiClient* api = backend();
  if (!api) {
    co_return;
  }
  try {
    auto calling = api->callRpc(QStringLiteral("get_my_daily_goal_status"));
    const BackendJson answer = co_await calling;
    if (!answer.is_object() || disposed()) {
      co_return;
    }
    const auto goal = numberOf(answer, "daily_goal_questions", "goal_questions");
    const auto urtGoal = numberOf(answer, "daily_goal_urt_tests", "goal_urt_tests");
    const auto solved = numberOf(answer, "today_questions_solved", "questions_solved");
    const auto urtDone = numberOf(answer, "today_urt_tests_completed", "urt_tests_completed");
    // Only the figures present in the answer are replaced. Counts and the passage goal accept 0;
    // the question goal must be at least 1.
    update([&](SettingsState& s) {
      if (goal && *goal >= 1) {
        s.dailyGoalQuestions = clampToIntRange(*goal);
      }
      if (urtGoal) {
        s.dailyGoalUrtTests = clampToIntRange(*urtGoal);
      }
      if (solved) {
        s.todayQuestionsSolved = clampToIntRange(*solved);
      }
      if (urtDone) {
        s.todayUrtTestsCompleted = clampToIntRange(*urtDone);
      }
    });
    if (goal && *goal > 0) {
      if (const auto progress = dailyProgress()) {
        progress->setDailyGoalTarget(clampToIntRange(*goal));
      }
    }
  } catch (const std::exception&) {
    // The state stays as it was.
  }
}

void SettingsController::updateThemeMode(AppThemeMode mode) {
  // Choosing the mode already in use neither publishes nor saves.
  if (mode == state().themeMode) {
    return;
  }
  update([&](SettingsState& s) { s.themeMode = mode; });
  // The save is not waited for, and its result is not looked at. Dropping a QCoro task does not
  // cancel it, so the write goes on after `saving` leaves scope; the other preference setters rely
  // on the same.
  auto saving = store_->setThemeMode(mode);
  Q_UNUSED(saving);
}

void SettingsController::updateLocale(const QString& locale) {
  update([&](SettingsState& s) { s.locale = locale; });
  auto saving = store_->setLocale(locale);
  Q_UNUSED(saving);
}

void SettingsController::setAutoAdvanceFromSettings(bool on) {
  update([&](SettingsState& s) { s.autoAdvance = on; });
  auto saving = store_->setAutoAdvance(on);
  Q_UNUSED(saving);
}

void SettingsController::setSoundEnabledFromSettings(bool on) {
  // The player is switched first, so it already has the new setting when the test sound is asked
  // for at the end.
  if (sounds_) {
    sounds_->setCuesEnabled(on);
  }
  update([&](SettingsState& s) { s.soundEnabled = on; });
  auto saving = store_->setSoundEnabled(on);
  Q_UNUSED(saving);
  // Switching on gives an audible sample; switching off plays nothing.
  if (on && sounds_) {
    sounds_->playTestSound();
  }
}

void SettingsController::setCueVolumeFromSettings(int volume) {
  // Clamped once so that player, state and store agree: 120 is kept as 100 and played at 1.0.
  const int v = std::clamp(volume, 0, 100);
  if (sounds_) {
    sounds_->setCueVolume(v / 100.0);
  }
  update([&](SettingsState& s) { s.soundVolume = v; });
  auto saving = store_->setSoundVolume(v);
  Q_UNUSED(saving);
}

void SettingsController::setDailyGoal(int questions) {
  // Only the settings screen's choice: the daily progress (and Home) follows a saved goal.
  const int goal = std::clamp(questions, kMinDailyGoal, kMaxDailyGoal);
  update([&](SettingsState& s) { s.dailyGoalQuestions = goal; });
}

void SettingsController::setUrtGoal(int passages) {
  // The lower bound is 0, which switches the reading goal off. As with the question goal, only the
  // state changes until saveDailyGoal() runs.
  const int goal = std::clamp(passages, 0, kMaxUrtGoal);
  update([&](SettingsState& s) { s.dailyGoalUrtTests = goal; });
}

// Sends both targets in one call. Success copies them to the daily progress and the state; a
// failure leaves the goals as they were and only ends the saving mark.
QCoro::Task<void> SettingsController::saveDailyGoal(int questions, int passages) {
  const auto self = shared_from_this();
  const int q = std::clamp(questions, kMinDailyGoal, kMaxDailyGoal);
  // Without eligibility, or with a negative count, the passage target is saved as 0, whatever the
  // screen still had selected.
  const int p =
      !isUrtEligible(state().profile) || passages < 0 ? 0 : std::min(passages, kMaxUrtGoal);
  update([](SettingsState& s) { s.isSavingGoal = true; });
  if (sounds_) {
    sounds_->playTapCue();
  }
  try {
    const std::shared_ptr<ApiClient> api = caller();
    auto saving = api->callRpc(QStringLiteral("set_my_daily_goal"),
                               BackendJson{{"p_questions_target", q}, {"p_urt_target", p}});
    co_await saving;
    // Both targets are saved; the daily progress follows locally.
    if (const auto progress = dailyProgress()) {
      progress->setDailyGoalTarget(q);
      progress->setKnownPassageTarget(p);
    }
    // Checked only after the daily progress has been told: the backend has the targets by now,
    // whether or not this controller is still in use.
    if (disposed()) {
      co_return;
    }
    update([&](SettingsState& s) {
      s.dailyGoalQuestions = q;
      s.dailyGoalUrtTests = p;
      s.isSavingGoal = false;
      s.goalSaved = true;
    });
    // Held weakly so that a waiting timer does not keep the controller alive; the callback also
    // checks disposed(), as the object can outlast its use.
    const std::weak_ptr<SettingsController> weak = self;
    goalSavedTimer_ = clock_->schedule(kGoalSavedMillis, false, [weak] {
      if (auto c = weak.lock(); c && !c->disposed()) {
        c->update([](SettingsState& s) { s.goalSaved = false; });
      }
    });
  } catch (const std::exception& e) {
    // A failed save puts no error text in the state, so the log is the only place that tells why.
    logLine(QStringLiteral("saveDailyGoal error: ") + redactSecrets(errorText(e)));
    if (!disposed()) {
      update([](SettingsState& s) { s.isSavingGoal = false; });
    }
  }
}

void SettingsController::setFeedbackRating(int rating) {
  // 0 stands for no rating, which submitFeedback() refuses to send.
  const int r = std::clamp(rating, 0, 5);
  update([&](SettingsState& s) { s.feedbackRating = r; });
  if (sounds_) {
    sounds_->playTapCue();
  }
}

void SettingsController::setFeedbackComment(const QString& comment) {
  update([&](SettingsState& s) { s.feedbackComment = comment; });
}

QCoro::Task<bool> SettingsController::submitFeedback() {
  const auto self = shared_from_this();
  // Needs a rating and no send under way, so a double click sends once.
  if (state().feedbackRating <= 0 || state().isSubmittingFeedback) {
    co_return false;
  }
  update([](SettingsState& s) { s.isSubmittingFeedback = true; });
  const SettingsState& now = state();
  // Everything is copied out of the state before the wait, so typing while the call runs does not
  // alter what is sent. The submission id is built from the clock: at 5000 ms it is
  // "feedback_5000".
  const BackendJson params{
      {"p_submission_id",
       (QStringLiteral("feedback_") + QString::number(clock_->nowMillis())).toStdString()},
      {"p_rating", now.feedbackRating},
      {"p_comment", now.feedbackComment.trimmed().toStdString()},
      {"p_source", "settings"},
      {"p_app_version", now.appVersion.toStdString()},
      {"p_runtime", "qt-widgets"},
      {"p_platform", now.platformName.toLower().toStdString()},
      {"p_context", {{"locale", languageCodeOf(now.locale).toStdString()}}},
  };
  std::optional<QString> failure;
  try {
    const std::shared_ptr<ApiClient> api = caller();
    auto sending = api->callRpc(QStringLiteral("submit_student_app_feedback"), params);
    co_await sending;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (disposed()) {
    // Nothing is published any more, but the caller still learns whether the call succeeded.
    co_return !failure;
  }
  if (failure) {
    // The rating and the comment stay in place after a failure, so the student can send them
    // again; only success clears them.
    update([&](SettingsState& s) {
      s.isSubmittingFeedback = false;
      s.feedbackError = failure;
    });
    co_return false;
  }
  update([](SettingsState& s) {
    s.isSubmittingFeedback = false;
    s.feedbackSent = true;
    s.feedbackRating = 0;
    s.feedbackComment.clear();
  });
  co_return true;
}

QCoro::Task<void> SettingsController::logOut() {
  const auto self = shared_from_this();
  if (!account_) {
    co_return;
  }
  // Raised only when there is an account to sign out of. After a successful sign-out it stays set
  // here; a failure lowers it again.
  update([](SettingsState& s) { s.isLoggingOut = true; });
  try {
    auto signingOut = account_->signOut();
    co_await signingOut;
  } catch (const std::exception& e) {
    if (!disposed()) {
      const QString text = errorText(e);
      update([&](SettingsState& s) {
        s.isLoggingOut = false;
        // Set inside the update, after it has cleared the old errors; the text lasts until the
        // next update.
        s.logoutError = text;
      });
    }
  }
}

QCoro::Task<int> SettingsController::unsentAnswerCount() {
  const auto self = shared_from_this();
  if (!account_) {
    co_return 0;
  }
  try {
    auto counting = account_->unsentAnswerCount();
    // Awaited inside the try block, so a failure during the count is caught here and does not
    // reach the caller through the task.
    co_return co_await counting;
  } catch (...) {
    co_return 0;  // the warning is left out; the sign-out itself still tries a flush
  }
}

// The result shares ownership, so the controller lives at least as long as the display settings.
// It must not be null, since the adapter uses it unchecked.
std::shared_ptr<DisplaySettings> makeDisplaySettings(
    std::shared_ptr<SettingsController> controller) {
  return std::make_shared<ControllerDisplaySettings>(std::move(controller));
}

}  // namespace lumora
