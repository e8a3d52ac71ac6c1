/*
 * Adapts the sound player and the daily progress controller to the small study interfaces: the cue
 * adapter forwards straight to one shared player, while the recorder looks its controller up again
 * for each solved question.
 */
#include "app/dashboard/study_adapters.h"

#include "app/core/cue_suppression.h"

namespace lumora {

namespace {

class PlayerStudySoundCues : public StudySoundCues, public CueSuppression {
 public:
  explicit PlayerStudySoundCues(std::shared_ptr<SoundCuePlayer> player)
      : player_(std::move(player)) {}
  void playTestSound() override { player_->playTestSound(); }
  void playErrorCue() override { player_->playErrorCue(); }
  void setCuesSuppressed(bool suppressed) override { player_->setCuesSuppressed(suppressed); }

 private:
  std::shared_ptr<SoundCuePlayer> player_;
};

class DailyProgressRecorder : public StudyProgressRecorder {
 public:
  explicit DailyProgressRecorder(std::function<std::shared_ptr<DailyProgressController>()> current)
      : current_(std::move(current)) {}

  QCoro::Task<void> recordSolvedQuestion(std::int64_t pointsAwarded,
                                         int passagesCompleted) override {
    // The local shared pointer keeps this controller alive until its recording ends, even if
    // current_ gives another one meanwhile. An empty function or a null controller ends the task
    // without recording.
    const std::shared_ptr<DailyProgressController> controller = current_ ? current_() : nullptr;
    if (!controller) {
      co_return;
    }
    auto recording = controller->recordSolvedQuestion(pointsAwarded, passagesCompleted);
    co_await recording;
  }

 private:
  std::function<std::shared_ptr<DailyProgressController>()> current_;
};

}  // namespace

// The object also implements CueSuppression, though the returned type shows only its
// StudySoundCues side.
std::shared_ptr<StudySoundCues> makeStudySoundCues(std::shared_ptr<SoundCuePlayer> player) {
  return std::make_shared<PlayerStudySoundCues>(std::move(player));
}

std::shared_ptr<StudyProgressRecorder> makeStudyProgressRecorder(
    std::function<std::shared_ptr<DailyProgressController>()> current) {
  return std::make_shared<DailyProgressRecorder>(std::move(current));
}

}  // namespace lumora
