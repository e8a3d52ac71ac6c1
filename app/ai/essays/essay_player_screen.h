#pragma once

// The page of one essay set ("/essays/set/<id>?questionId="): one prompt at a time with its
// points, text and image, the answer composer, the prompt's graded attempts, the day's grading
// allowance and the bookmark, with chips and a bottom bar to move between the prompts. All
// data and actions go through the screen's own player controller.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/ai/essays/essay_browser_controller.h"
#include "app/ai/essays/essay_player_controller.h"
#include "app/core/study_services.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {
class AppButton;
class BarIconButton;
class ProviderScope;
}  // namespace lumora

namespace lumora::essays {

class EssayAnswerComposer;
class EssayAttemptCard;

struct EssayPlayerServices {
  std::shared_ptr<EssaysStore> store;
  std::shared_ptr<EssayGraderClient> grader;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<EssayBrowserController> browser;  // may be null
  std::shared_ptr<StudyProgressRecorder> progress;  // may be null
  std::shared_ptr<StudyCompanion> companion;        // may be null
  // Sends the current prompt and its answer to the companion with the screen as owner; run on
  // every change of the controller while the screen is shown. May be empty.
  std::function<void(const EssayPlayerController&, const void* owner)> pushContext;

  static EssayPlayerServices of(ProviderScope& scope);
  // The push through the companion's essay context (pushEssayContextToYenna); empty without a
  // companion.
  static std::function<void(const EssayPlayerController&, const void* owner)> companionPush(
      std::shared_ptr<StudyCompanion> companion);
};

// What a grading result sets off: the solved question (not for a deduplicated result), the
// companion's report, and a forced reload of the browser and the saved lists.
void runEssayGradedHooks(const EssayPlayerServices& services, const EssayGradingResult& result);

// The route's set id (0 when not a number) and start prompt (none when missing or not one).
std::int64_t essaySetIdOf(const QString& text);
std::optional<std::int64_t> essayQuestionIdOf(const std::optional<QString>& text);

class EssayPlayerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class View { loading, error, empty, prompt };

  EssayPlayerScreen(std::int64_t setId, std::optional<std::int64_t> startQuestionId,
                    EssayPlayerServices services, QWidget* parent = nullptr);
  ~EssayPlayerScreen() override;

  View view() const { return view_; }
  EssayPlayerController& controller() const { return *controller_; }
  const EssayPlayerState& state() const { return controller_->state(); }

  QLabel* titleLabel() const { return title_; }
  const QString& titleText() const { return titleText_; }
  QLabel* quotaPill() const { return quota_; }
  BarIconButton* bookmarkButton() const { return bookmark_; }
  BarIconButton* backButton() const { return back_; }
  AppButton* retryButton() const { return retry_; }
  QLabel* messageLabel() const { return message_; }
  QWidget* noticeBanner() const { return notice_; }
  QWidget* chipsRow() const { return chips_; }
  EssayAnswerComposer* composer() const { return composer_; }
  std::vector<EssayAttemptCard*> attemptCards() const;
  QAbstractButton* previousButton() const { return previous_; }
  QAbstractButton* nextButton() const { return next_; }
  QLabel* positionLabel() const { return position_; }
  QScrollArea* scrollArea() const { return scroll_; }
  bool bottomBarShown() const;
  bool quotaShownAsReached() const { return quotaReachedShown_; }

  // Chips, "Previous" and "Next": moves and, when the prompt changed, scrolls to the top.
  void moveTo(int index);

 protected:
  void changeEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void elideTitle();
  void render();
  void renderPrompt(const EssaySet& set, const EssayQuestion& question);
  void renderAttempts(const EssayQuestion& question);
  QWidget* buildPromptCard(const EssayQuestion& question, int position, int count);
  void rebuildChips(const EssaySet& set);
  bool busy() const;

  EssayPlayerServices services_;
  std::shared_ptr<EssayPlayerController> controller_;
  ListenerId listener_ = 0;
  View view_ = View::loading;
  bool quotaReachedShown_ = false;

  QWidget* header_;
  BarIconButton* back_;
  QLabel* title_;
  QString titleText_;
  QLabel* quota_;
  BarIconButton* bookmark_;
  QWidget* stateView_;
  QLabel* message_;
  QWidget* loadingView_;
  AppButton* retry_;
  QWidget* errorIcon_;
  QScrollArea* scroll_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  QWidget* chips_ = nullptr;
  QWidget* notice_;
  QLabel* noticeText_;
  QWidget* promptCard_ = nullptr;
  QString promptKey_;
  EssayAnswerComposer* composer_ = nullptr;
  std::int64_t composerQuestion_ = -1;
  QWidget* attempts_;
  QLabel* attemptsHeading_;
  QVBoxLayout* attemptsList_;
  std::map<std::int64_t, QPointer<EssayAttemptCard>> cards_;
  std::optional<std::pair<std::optional<QString>, std::optional<QString>>> cardsModel_;
  QWidget* bottom_;
  QAbstractButton* previous_;
  QAbstractButton* next_;
  QLabel* position_;
};

}  // namespace lumora::essays
