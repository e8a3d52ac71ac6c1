#pragma once

// The settings tab: the account card, the preferences (theme, sounds, language, auto-advance,
// app updates, what's new, licences), the companion's card, the daily learning goal, feedback,
// log-out and the footer. English or Arabic, following the app language; every control acts through
// the settings controller and the screen follows its state.

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/listener_list.h"

class QAbstractButton;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;

namespace lumora {

class AppButton;
class AppLocalizations;
class PageBuilderTable;
class ProviderScope;
class SettingsController;
class SoundCuePlayer;
class TextBlock;
class UpdateController;

// What the shell gives the screen from outside the dashboard; every hook may be empty.
struct SettingsScreenHooks {
  // The companion's settings card, shown between the preferences and the goal card.
  std::function<QWidget*(QWidget* parent)> makeCompanionCard;
  // Opens the announcement of what is new; its action runs `explore`.
  std::function<void(QWidget* context, std::function<void()> explore)> showWhatsNew;
  // Opens an address in the external browser (the desktop's when empty).
  std::function<void(const QUrl& url)> openWebsite;
};

class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxContentWidth = 760;
  static constexpr int kAccountRowWidth = 540;
  static constexpr int kSnackMs = 3000;

  // `updates` and `sounds` may be null.
  SettingsScreen(std::shared_ptr<SettingsController> controller,
                 std::shared_ptr<UpdateController> updates, std::shared_ptr<SoundCuePlayer> sounds,
                 SettingsScreenHooks hooks, QWidget* parent = nullptr);
  ~SettingsScreen() override;

  int selectedQuestionGoal() const { return selectedQuestions_; }
  int selectedPassageGoal() const { return selectedPassages_; }
  // The check of the "Check" button and the version chip, with its snack bar.
  QCoro::Task<void> checkUpdatesFromSettings();
  QPlainTextEdit* commentField() const { return comment_; }
  // Rebuilds every text and control from the controller's state.
  void sync();

 protected:
  void changeEvent(QEvent*) override;

 private:
  const AppLocalizations& texts() const;
  bool readingGoalApplies() const;
  void build();
  QWidget* buildHeader();
  QWidget* buildAccountCard();
  QWidget* buildPreferences();
  QWidget* buildGoalCard();
  QWidget* buildFeedbackCard();
  QWidget* buildLogOutCard();
  QWidget* buildFooter();
  void syncUpdateRow();
  void selectQuestionGoal(int goal, bool tapped);
  void selectPassageGoal(int goal, bool tapped);
  void copyGoalsFromController();
  // The confirmation; with answers not yet sent it says how many.
  void openLogOutDialog(int unsentAnswers = 0);
  // Every registered licence notice with its full text, over the screen.
  void openLicencesPage();

  std::shared_ptr<SettingsController> controller_;
  std::shared_ptr<UpdateController> updates_;
  std::shared_ptr<SoundCuePlayer> sounds_;
  SettingsScreenHooks hooks_;
  ListenerId settingsListener_ = 0;
  ListenerId updateListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  int selectedQuestions_ = 20;
  int selectedPassages_ = 1;

  // Texts and controls that follow the state.
  std::vector<std::function<void()>> syncers_;
  QWidget* updateTrailing_ = nullptr;
  TextBlock* updateSubtitle_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QSlider* questionSlider_ = nullptr;
  QSlider* passageSlider_ = nullptr;
  bool syncing_ = false;
};

// The companion's settings card as the shell makes it from the run's scope.
using CompanionCardMaker = std::function<QWidget*(ProviderScope& scope, QWidget* parent)>;

// The page of "/settings"; `companionCard`, when set, fills the hook of the same name.
void registerSettingsPages(PageBuilderTable& pages, SettingsScreenHooks hooks = {},
                           CompanionCardMaker companionCard = {});

}  // namespace lumora
