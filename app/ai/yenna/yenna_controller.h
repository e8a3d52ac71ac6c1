#pragma once

// The one owner of the study companion Yenna: its switches and the student's key, the
// conversation streamed from the generative-language API, the face shown beside it, the
// active question reported by the players, and the nudges it offers on its own. Screens read
// its state and call its operations; every asynchronous step checks the disposed flag and the
// send generation after each wait, so a cancelled or replaced reply never changes the state.

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_key_store.h"
#include "app/ai/yenna/yenna_state.h"
#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/core/study_services.h"

namespace lumora {

class YennaController : public AppNotifier<YennaState>,
                        public StudyCompanion,
                        public std::enable_shared_from_this<YennaController> {
 public:
  static constexpr int kIdleMs = 300'000;
  static constexpr int kHideMs = 9'000;
  static constexpr std::int64_t kNudgeGapMs = 60'000;
  static constexpr int kTocStuckMs = 60'000;
  static constexpr int kOtherStuckMs = 90'000;
  static constexpr int kHintedKeys = 60;

  static inline const QString kNoReplyText =
      QStringLiteral("Yenna did not receive a reply from Google AI Studio. Please try again.");
  static inline const QString kConnectFailedText = QStringLiteral(
      "Yenna could not connect right now. Check your internet connection and API key.");

  YennaController(std::shared_ptr<YennaKeyStore> keyStore, std::shared_ptr<GeminiClient> client,
                  std::shared_ptr<YennaImageCache> imageCache, std::shared_ptr<Clock> clock);
  ~YennaController() override;

  // Reads the key and the switches, then starts the idle timer; a storage failure leaves the
  // initial state and no timer.
  QCoro::Task<void> loadYennaSettings();

  // Conversation.
  QCoro::Task<void> sendYennaChatText(QString text, std::optional<YennaStudyContext> context);
  QCoro::Task<void> sendYennaPrompt(QString prompt, std::optional<YennaStudyContext> context);
  QCoro::Task<void> sendYennaMessage(std::optional<YennaStudyContext> context, QString prompt,
                                     std::optional<QString> visibleText);
  void startNewYennaChat();
  void setYennaDraft(const QString& text);

  // Switches and key; each fails with the storage's failure (the key save also with
  // GeminiApiException) and then changes nothing.
  QCoro::Task<void> setYennaEnabled(bool on);
  QCoro::Task<void> setYennaProactive(bool on);
  QCoro::Task<void> saveYennaKey(QString key);
  QCoro::Task<void> removeYennaKey();

  // The active question (StudyCompanion).
  void setYennaStudyContext(const YennaStudyContext& context, const void* owner) override;
  void clearYennaStudyContext(const void* owner) override;
  void reportAnswerToYenna(bool correct) override;

  // The chat panel.
  void setYennaPanelOpen(bool open);
  bool panelOpen() const { return panelOpen_; }

  // Nudges.
  void scheduleStuckHint(const YennaStudyContext& context);
  // True when the nudge went on display.
  bool showYennaNudge(const YennaNudge& nudge, bool force = false);
  void hideYennaNudge();
  void acceptYennaNudge();
  void cancelYennaNudgeTimers();
  void onYennaIdleTick();

  void disposeYennaController();
  void dispose() override { disposeYennaController(); }

  // For tests and tools.
  bool holdsKey() const { return key_.has_value() && !key_->trimmed().isEmpty(); }
  bool idleTimerRunning() const { return idleTimer_ != nullptr; }
  bool stuckTimerRunning() const { return stuckTimer_ != nullptr; }
  const YennaImageCache& imageCache() const { return *imageCache_; }

 private:
  bool nudgeAllowed() const;
  bool sendStale(std::uint64_t generation) const {
    return disposed() || generation != sendGeneration_;
  }
  void publish(YennaStateChanges changes);
  // Listeners are told only when `tell` is set.
  void storeOrPublish(YennaState next, bool tell);
  YennaNudge buildNudge(YennaNudgeKind kind, int streak = 0);
  // Drops a stuck hint on display (with its hide timer); true when one was dropped.
  bool takeStuckHint();
  void onStuckTimer(const QString& key);
  void failReply(const QString& replyId, bool received, QString text, bool keyProblem);

  std::shared_ptr<YennaKeyStore> keyStore_;
  std::shared_ptr<GeminiClient> client_;
  std::shared_ptr<YennaImageCache> imageCache_;
  std::shared_ptr<Clock> clock_;
  std::optional<QString> key_;
  const void* contextOwner_ = nullptr;
  bool panelOpen_ = false;
  std::uint64_t sendGeneration_ = 0;

  int nudgeCounter_ = 0;
  int correctStreak_ = 0;
  int missCount_ = 0;
  std::optional<std::int64_t> lastNudgeAt_;
  std::optional<QString> lastContextKey_;
  QSet<QString> hinted_;
  std::map<YennaNudgeKind, std::size_t> rotation_;
  bool nextIdleIsTip_ = true;
  std::unique_ptr<ClockTimer> idleTimer_;
  std::unique_ptr<ClockTimer> stuckTimer_;
  std::unique_ptr<ClockTimer> hideTimer_;
};

}  // namespace lumora
