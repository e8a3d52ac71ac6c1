#pragma once

// The controller of one open essay set: loads the set and the drafts, keeps the answer being
// written for each prompt and saves it as a draft 350 ms after the last edit, moves between
// prompts, sends an answer for grading with one idempotency key per prompt, applies the
// result, and toggles a prompt's bookmark. Created and disposed by its screen.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essay_records.h"
#include "app/ai/essays/essays_store.h"
#include "app/core/app_notifier.h"
#include "app/core/clock.h"

namespace lumora::essays {

struct EssayPlayerState {
  bool loading = false;
  std::optional<QString> loadError;
  std::optional<EssaySet> essaySet;
  int currentIndex = 0;
  bool submitting = false;
  std::optional<QString> errorText;
  std::optional<QString> notice;
  bool bookmarkBusy = false;
  std::optional<QByteArray> attachedImage;
  std::optional<QString> attachedImageName;
  friend bool operator==(const EssayPlayerState&, const EssayPlayerState&) = default;
};

// The fields to replace; an optional field is cleared by an empty inner value.
struct EssayPlayerChanges {
  std::optional<bool> loading;
  std::optional<std::optional<QString>> loadError;
  std::optional<std::optional<EssaySet>> essaySet;
  std::optional<int> currentIndex;
  std::optional<bool> submitting;
  std::optional<std::optional<QString>> errorText;
  std::optional<std::optional<QString>> notice;
  std::optional<bool> bookmarkBusy;
  std::optional<std::optional<QByteArray>> attachedImage;
  std::optional<std::optional<QString>> attachedImageName;
};
EssayPlayerState copyEssayPlayerState(const EssayPlayerState& state, EssayPlayerChanges changes);

// The answer of one prompt the student touched.
struct EssayAnswerBuffer {
  QString text;
  std::optional<QByteArray> image;
  std::optional<QString> imageName;
};

class EssayPlayerController : public AppNotifier<EssayPlayerState>,
                              public std::enable_shared_from_this<EssayPlayerController> {
 public:
  static constexpr int kDraftDelayMs = 350;
  using GradedHook = std::function<void(const EssayGradingResult&)>;

  EssayPlayerController(std::int64_t setId, std::optional<std::int64_t> startQuestionId,
                        std::shared_ptr<EssaysStore> store,
                        std::shared_ptr<EssayGraderClient> grader, std::shared_ptr<Clock> clock,
                        GradedHook onGraded = {});

  QCoro::Task<void> loadEssayPlayer(bool force = false);
  std::optional<EssayQuestion> currentEssayQuestion() const;
  QString currentEssayAnswerText() const;

  void updateEssayAnswer(const QString& text);
  void attachEssayImage(const QByteArray& bytes, const QString& fileName);
  void removeEssayImage();
  void goToEssayQuestion(int index);
  // True when a grading result was applied.
  QCoro::Task<bool> submitEssayAnswer(QString answerText);
  QCoro::Task<void> toggleEssayQuestionBookmark();
  void disposeEssayPlayerController();
  void dispose() override { disposeEssayPlayerController(); }

  // The key a resend of the prompt would carry, if one is kept.
  std::optional<QString> idempotencyKeyOf(std::int64_t questionId) const;

 private:
  void publishChanges(EssayPlayerChanges changes);
  void discardKey(std::int64_t questionId) { keys_.erase(questionId); }
  void scheduleDraft(std::int64_t questionId);

  std::int64_t setId_;
  std::optional<std::int64_t> startQuestionId_;
  std::shared_ptr<EssaysStore> store_;
  std::shared_ptr<EssayGraderClient> grader_;
  std::shared_ptr<Clock> clock_;
  GradedHook onGraded_;
  std::map<std::int64_t, EssayAnswerBuffer> buffers_;
  std::map<std::int64_t, QString> keys_;
  std::map<std::int64_t, std::unique_ptr<ClockTimer>> draftTimers_;
};

}  // namespace lumora::essays
