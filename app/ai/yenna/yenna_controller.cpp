/*
 * Runs the chat with the model and decides when the companion speaks up unasked. A send puts an
 * empty reply into the state, streams pieces into it and ends by settling the face or reporting an
 * error. Sends carry a generation number, and whatever ends a reply early raises it, so the
 * suspended send notices after its next wait and stops. Nudges come from answers, a timer on the
 * active question and an idle timer started by loadYennaSettings; they share one permission check
 * and one minimum gap. Coroutines that wait must check for disposal or staleness before touching
 * state again.
 */
#include "app/ai/yenna/yenna_controller.h"

#include "app/ai/yenna/yenna_context_block.h"
#include "app/ai/yenna/yenna_nudges.h"

namespace lumora {
namespace {

const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");

// Text without the placeholders comes back unchanged. With a streak of 3 and a next goal of 5,
// "{streak}/{next}" becomes "3/5".
QString replaced(QString text, int streak, int next) {
  text.replace(QStringLiteral("{streak}"), QString::number(streak));
  text.replace(QStringLiteral("{next}"), QString::number(next));
  return text;
}

// The send time in microseconds, moved past any time an id of the chat already carries, so a
// clock that stands still or steps back never gives a new message an id in use.
QString freshStamp(std::int64_t now, const std::vector<YennaChatMessage>& messages) {
  // After each step the time is later than every numeric id seen so far, so one pass is enough.
  // With ids 1000-u and 1000-a and a clock at 1000, the first raises it to 1001 and the second
  // leaves it there. Ids without a leading number are passed over.
  for (const YennaChatMessage& message : messages) {
    bool ok = false;
    const std::int64_t used = message.id.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    if (ok && used >= now) {
      now = used + 1;
    }
  }
  return QString::number(now);
}

}  // namespace

YennaController::YennaController(std::shared_ptr<YennaKeyStore> keyStore,
                                 std::shared_ptr<GeminiClient> client,
                                 std::shared_ptr<YennaImageCache> imageCache,
                                 std::shared_ptr<Clock> clock)
    : AppNotifier<YennaState>(YennaState{}),
      keyStore_(std::move(keyStore)),
      client_(std::move(client)),
      imageCache_(std::move(imageCache)),
      clock_(std::move(clock)) {}

YennaController::~YennaController() {
  if (!disposed()) {
    disposeYennaController();
  }
}

void YennaController::publish(YennaStateChanges changes) {
  publishState(copyYennaState(state(), std::move(changes)));
}

// ---- loading and disposal ----

QCoro::Task<void> YennaController::loadYennaSettings() {
  // Keeps the controller alive across the waits below; the object must therefore be owned by a
  // shared pointer.
  auto self = shared_from_this();
  // The values are collected in locals and applied together, so a failure in any of the three
  // reads changes nothing.
  std::optional<QString> key;
  bool enabled = true;
  bool proactive = false;
  try {
    auto readingKey = keyStore_->readYennaKey();
    key = co_await readingKey;
    auto readingEnabled = keyStore_->readYennaEnabledFlag();
    enabled = co_await readingEnabled;
    auto readingProactive = keyStore_->readYennaProactiveFlag();
    proactive = co_await readingProactive;
  } catch (const std::exception&) {
    co_return;  // the initial state stays: on, no key, no nudges
  }
  if (disposed()) {
    co_return;
  }
  key_ = key;
  // Loading again keeps the timer already running. The callback holds a weak pointer, so the timer
  // does not prolong the controller's life.
  if (!idleTimer_) {
    std::weak_ptr<YennaController> weak = weak_from_this();
    idleTimer_ = clock_->schedule(kIdleMs, true, [weak] {
      if (auto controller = weak.lock()) {
        controller->onYennaIdleTick();
      }
    });
  }
  // A stored key made only of blanks is published as no key.
  publish({.enabled = enabled, .hasKey = key && !key->trimmed().isEmpty(), .proactive = proactive});
}

void YennaController::disposeYennaController() {
  // Raised before the client's connections are closed, so a send woken by the closing finds itself
  // stale and leaves the state alone.
  ++sendGeneration_;
  idleTimer_.reset();
  stuckTimer_.reset();
  hideTimer_.reset();
  imageCache_->clear();
  client_->closeAll();
  AppNotifier<YennaState>::dispose();
}

// ---- conversation ----

QCoro::Task<void> YennaController::sendYennaChatText(QString text,
                                                     std::optional<YennaStudyContext> context) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    co_return;
  }
  // The same text serves as prompt and as visible message, so the student's words appear in the
  // chat.
  auto sending = sendYennaMessage(std::move(context), trimmed, trimmed);
  co_await sending;
}

QCoro::Task<void> YennaController::sendYennaPrompt(QString prompt,
                                                   std::optional<YennaStudyContext> context) {
  // Without a visible text the prompt reaches the model but does not appear in the chat.
  auto sending = sendYennaMessage(std::move(context), prompt.trimmed(), std::nullopt);
  co_await sending;
}

QCoro::Task<void> YennaController::sendYennaMessage(std::optional<YennaStudyContext> context,
                                                    QString prompt,
                                                    std::optional<QString> visibleText) {
  // One reply at a time: a send during streaming is dropped, not queued.
  if (disposed() || !holdsKey() || prompt.isEmpty() || state().streaming) {
    co_return;
  }
  auto self = shared_from_this();
  if (!context) {
    context = state().context;
  }
  // From here on, whoever raises the number also has to clear the streaming flag, because a stale
  // send returns without touching the state and a flag left set would block every later send.
  // Disposal is the exception, as no send follows it.
  const std::uint64_t generation = ++sendGeneration_;
  std::vector<YennaChatMessage> messages = state().messages;
  // Both messages share one stamp, such as 1700-u and 1700-a. The reply's id is how later pieces
  // find their message.
  const QString t = freshStamp(clock_->nowMicros(), messages);
  const QString replyId = t + QStringLiteral("-a");
  if (visibleText) {
    messages.push_back({t + QStringLiteral("-u"), kUser, *visibleText});
  }
  // An empty placeholder that the streamed pieces fill; failReply takes it out again if none
  // arrive.
  messages.push_back({replyId, kAssistant, QString()});
  publish({.streaming = true,
           .messages = messages,
           .expression = YennaExpression::inquisitive,
           .action = YennaAction::think,
           .clearError = true,
           .clearNudge = true});

  // Skipping empty messages leaves out the new placeholder. A chat of "Hi" and "Hello" followed by
  // a hidden prompt, with an active question, gives four turns: context, "Hi", "Hello", prompt.
  std::vector<YennaTurn> conversation;
  for (const YennaChatMessage& message : messages) {
    if (!message.content.isEmpty()) {
      conversation.push_back({message.role, message.content});
    }
  }
  if (!visibleText) {
    conversation.push_back({kUser, prompt});
  }
  // Built afresh for each request and not stored among the messages, so the chat does not show it
  // and an old question does not linger in the conversation.
  if (context) {
    conversation.insert(conversation.begin(), YennaTurn{kUser, buildYennaContextBlock(*context)});
  }

  bool received = false;
  std::optional<QString> failure;
  bool keyProblem = false;
  try {
    std::vector<YennaImagePart> images;
    if (context && !context->images.empty()) {
      auto preparing = client_->prepareYennaImages(imageCache_, context->images);
      images = co_await preparing;
    }
    // Preparing images may take a while, and the key may have been removed meanwhile. This check
    // has to stand before the key is dereferenced below.
    if (sendStale(generation)) {
      co_return;
    }
    auto stream = client_->streamGeminiChat(*key_, std::move(images), std::move(conversation));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      if (sendStale(generation)) {
        co_return;  // leaving the loop closes the stream
      }
      const QString piece = *it;
      if (piece.isEmpty()) {
        continue;
      }
      // The reply is looked up by id, not taken as the last message, because a nudge accepted
      // during streaming can add its own message after it.
      std::vector<YennaChatMessage> current = state().messages;
      for (YennaChatMessage& message : current) {
        if (message.id == replyId) {
          message.content += piece;
          YennaState next = state();
          next.messages = std::move(current);
          publishState(std::move(next));
          // The list was moved into the new state, so the loop must not continue over it.
          break;
        }
      }
      received = true;
    }
  } catch (const GeminiApiException& e) {
    failure = e.message();
    keyProblem = e.isKeyProblem();
  } catch (const std::exception&) {
    failure = kConnectFailedText;
  }
  // Failures are only recorded above and handled after this check, so the error of an overtaken
  // send does not land in a newer chat.
  if (sendStale(generation)) {
    co_return;
  }
  if (failure) {
    failReply(replyId, received, *failure, keyProblem);
    co_return;
  }
  if (received) {
    publish(
        {.streaming = false, .expression = YennaExpression::neutral, .action = YennaAction::none});
    co_return;
  }
  // The stream ended without an error but brought no text, which is shown as an error and not as
  // an empty reply.
  failReply(replyId, false, kNoReplyText, false);
}

void YennaController::failReply(const QString& replyId, bool received, QString text,
                                bool keyProblem) {
  std::vector<YennaChatMessage> messages = state().messages;
  // A reply that broke off halfway keeps the text it received; only an empty placeholder is
  // removed.
  if (!received) {
    std::erase_if(messages, [&](const YennaChatMessage& m) { return m.id == replyId; });
  }
  publish({.streaming = false,
           .messages = std::move(messages),
           .expression = YennaExpression::neutral,
           .action = YennaAction::none,
           .errorText = std::move(text),
           .keyProblem = keyProblem});
}

void YennaController::startNewYennaChat() {
  if (disposed()) {
    return;
  }
  // Makes a running reply stale, so its remaining pieces are not added to the emptied chat. The
  // key and the active question stay as they are.
  ++sendGeneration_;
  publish({.streaming = false,
           .draft = QString(),
           .messages = std::vector<YennaChatMessage>{},
           .expression = YennaExpression::neutral,
           .action = YennaAction::none,
           .clearError = true,
           .clearNudge = true});
}

void YennaController::setYennaDraft(const QString& text) {
  // Stored without a publish, so a change of the draft alone does not notify listeners.
  YennaState next = state();
  next.draft = text;
  storeStateQuietly(std::move(next));
}

// ---- switches and key ----

QCoro::Task<void> YennaController::setYennaEnabled(bool on) {
  auto self = shared_from_this();
  // Saved before the state changes: if saving throws, the error reaches the caller and the switch
  // stays as it was.
  auto saving = keyStore_->saveYennaEnabledFlag(on);
  co_await saving;
  if (disposed()) {
    co_return;
  }
  if (on) {
    publish({.enabled = true});
    co_return;
  }
  // Switching off ends a running reply and the nudges, but keeps the key, the messages and the
  // draft.
  ++sendGeneration_;
  cancelYennaNudgeTimers();
  publish({.enabled = false,
           .streaming = false,
           .expression = YennaExpression::neutral,
           .action = YennaAction::none,
           .clearNudge = true});
}

QCoro::Task<void> YennaController::setYennaProactive(bool on) {
  auto self = shared_from_this();
  auto saving = keyStore_->saveYennaProactiveFlag(on);
  co_await saving;
  if (disposed()) {
    co_return;
  }
  if (!on) {
    cancelYennaNudgeTimers();
    publish({.proactive = false, .clearNudge = true});
    co_return;
  }
  // Must come before the scheduling, because nudgeAllowed reads the published flag and would still
  // refuse.
  publish({.proactive = true});
  if (state().context && !panelOpen_) {
    scheduleStuckHint(*state().context);
  }
}

QCoro::Task<void> YennaController::saveYennaKey(QString key) {
  auto self = shared_from_this();
  const QString trimmed = key.trimmed();
  // Format check, verification and storing run in this order, and each can throw. The key in use
  // changes only after all three succeed.
  if (const std::optional<QString> problem = validateStudioApiKey(trimmed)) {
    throw GeminiApiException(GeminiErrorKind::invalidKeyFormat, *problem);
  }
  auto verifying = client_->verifyYennaKey(trimmed);
  co_await verifying;
  if (disposed()) {
    co_return;
  }
  auto writing = keyStore_->writeYennaKey(trimmed);
  co_await writing;
  if (disposed()) {
    co_return;
  }
  // A first key, or the same key entered again, does not count as a change, so a running reply
  // continues. A different key stops the reply and empties the image cache.
  const bool changed = key_.has_value() && *key_ != trimmed;
  if (changed) {
    ++sendGeneration_;
    imageCache_->clear();
  }
  key_ = trimmed;
  YennaStateChanges changes{.hasKey = true, .clearError = true};
  if (changed) {
    changes.streaming = false;
    changes.expression = YennaExpression::neutral;
    changes.action = YennaAction::none;
  }
  publish(std::move(changes));
}

QCoro::Task<void> YennaController::removeYennaKey() {
  auto self = shared_from_this();
  // If deleting the key throws, nothing after it runs and the chat stays usable with the old key.
  auto deleting = keyStore_->deleteYennaKey();
  co_await deleting;
  try {
    auto deletingLegacy = keyStore_->deleteLegacyGroqKey();
    co_await deletingLegacy;
  } catch (const std::exception&) {
    // The earlier provider's entry is best effort.
  }
  imageCache_->clear();
  if (disposed()) {
    co_return;
  }
  // No wait lies between dropping the key and raising the generation, so a resumed send cannot
  // find the key gone while still counting as current.
  key_.reset();
  ++sendGeneration_;
  cancelYennaNudgeTimers();
  publish({.hasKey = false,
           .streaming = false,
           .draft = QString(),
           .messages = std::vector<YennaChatMessage>{},
           .expression = YennaExpression::neutral,
           .action = YennaAction::none,
           .clearError = true,
           .clearNudge = true});
}

// ---- active question ----

bool YennaController::takeStuckHint() {
  // Stops only the hide timer. The nudge itself stays in the state until the caller clears it,
  // which it must do when this returns true.
  if (state().nudge && state().nudge->kind == YennaNudgeKind::stuckHint) {
    hideTimer_.reset();
    return true;
  }
  return false;
}

void YennaController::setYennaStudyContext(const YennaStudyContext& context, const void* owner) {
  if (disposed()) {
    return;
  }
  // The latest caller becomes the owner. The pointer serves only for comparison and is not
  // dereferenced.
  contextOwner_ = owner;
  const QString key = yennaContextKey(context);
  bool dropped = false;
  // Handing over the same ungraded question again leaves its timer running, so repeated updates do
  // not postpone the hint. A different or graded question cancels it.
  if (key != lastContextKey_ || context.graded) {
    stuckTimer_.reset();
    dropped = takeStuckHint();
  }
  lastContextKey_ = key;
  // Listeners are told only when a visible hint disappears; otherwise the context changes quietly.
  storeOrPublish(copyYennaState(state(), {.context = context, .clearNudge = dropped}), dropped);
  if (!context.graded) {
    scheduleStuckHint(context);
  }
}

void YennaController::clearYennaStudyContext(const void* owner) {
  // A screen that closes late cannot clear the context another screen has set since. With no owner
  // recorded, any caller may clear it.
  if (disposed() || (contextOwner_ && contextOwner_ != owner)) {
    return;
  }
  contextOwner_ = nullptr;
  lastContextKey_.reset();
  stuckTimer_.reset();
  const bool dropped = takeStuckHint();
  storeOrPublish(copyYennaState(state(), {.clearContext = true, .clearNudge = dropped}), dropped);
}

void YennaController::storeOrPublish(YennaState next, bool tell) {
  if (tell) {
    publishState(std::move(next));
  } else {
    storeStateQuietly(std::move(next));
  }
}

// ---- panel ----

void YennaController::setYennaPanelOpen(bool open) {
  // Set before anything else because scheduleStuckHint asks nudgeAllowed, which refuses while the
  // panel counts as open.
  panelOpen_ = open;
  if (disposed()) {
    return;
  }
  if (open) {
    stuckTimer_.reset();
    hideYennaNudge();
  } else if (state().context) {
    scheduleStuckHint(*state().context);
  }
}

// ---- nudges ----

bool YennaController::nudgeAllowed() const {
  // Asked both when a hint is planned and when it is due, since each of these conditions can
  // change in between.
  const YennaState& s = state();
  return !disposed() && s.enabled && s.hasKey && s.proactive && !s.streaming && !panelOpen_;
}

YennaNudge YennaController::buildNudge(YennaNudgeKind kind, int streak) {
  const YennaNudgeLook& look = yennaNudgeLook(kind);
  // Each kind keeps its own place in its texts: with three texts the order is 0, 1, 2, 0. The
  // remainder requires at least one text. The place advances even if the nudge is then refused.
  std::size_t& index = rotation_[kind];
  QString text = look.texts[index % look.texts.size()];
  index = (index + 1) % look.texts.size();
  if (kind == YennaNudgeKind::streak) {
    // Where yennaStreakGoal gives none, the next goal is five further on, so 12 leads to 17.
    text = replaced(text, streak, yennaStreakGoal(streak).value_or(streak + 5));
  }
  return YennaNudge{QStringLiteral("nudge-%1").arg(++nudgeCounter_),
                    kind,
                    text,
                    look.expression,
                    look.action,
                    look.hiddenPrompt};
}

void YennaController::reportAnswerToYenna(bool correct) {
  // While nudges are not allowed, answers do not count towards the streaks either.
  if (!nudgeAllowed()) {
    return;
  }
  stuckTimer_.reset();
  if (correct) {
    missCount_ = 0;
    ++correctStreak_;
    // Stored quietly because a publish follows in either case, from the nudge or at the end, so
    // listeners hear of the answer once.
    storeStateQuietly(copyYennaState(
        state(), {.expression = YennaExpression::happy, .action = YennaAction::celebrate}));
    // The streak nudge is forced past the minimum gap, unlike the encouragement below.
    if (yennaStreakGoal(correctStreak_) &&
        showYennaNudge(buildNudge(YennaNudgeKind::streak, correctStreak_), true)) {
      return;
    }
  } else {
    // Read before the reset, since losing a streak matters by its length. Two right answers and
    // then a miss bring encouragement at once; after a single right answer it takes a second miss.
    const int remembered = correctStreak_;
    correctStreak_ = 0;
    ++missCount_;
    storeStateQuietly(copyYennaState(state(), {.expression = YennaExpression::inquisitive,
                                               .action = YennaAction::focusQuestion}));
    if ((remembered >= 2 || missCount_ >= 2) &&
        showYennaNudge(buildNudge(YennaNudgeKind::encouragement))) {
      return;
    }
  }
  // No nudge went up: the face still changed.
  publishState(state());
}

void YennaController::scheduleStuckHint(const YennaStudyContext& context) {
  if (!nudgeAllowed() || context.graded) {
    return;
  }
  const QString key = yennaContextKey(context);
  // One hint per question and one timer at a time; a timer already running is not restarted.
  if (hinted_.contains(key) || stuckTimer_) {
    return;
  }
  std::weak_ptr<YennaController> weak = weak_from_this();
  stuckTimer_ = clock_->schedule(
      context.sourceKind == QLatin1String("toc") ? kTocStuckMs : kOtherStuckMs, false, [weak, key] {
        if (auto controller = weak.lock()) {
          controller->onStuckTimer(key);
        }
      });
}

void YennaController::onStuckTimer(const QString& key) {
  stuckTimer_.reset();
  if (!nudgeAllowed()) {
    return;
  }
  const std::optional<YennaStudyContext>& context = state().context;
  // The student may have moved on or been graded during the wait, so the hint appears only if the
  // same question is still open.
  if (!context || context->graded || yennaContextKey(*context) != key) {
    return;
  }
  // The memory is emptied in one go when full, which bounds its size but lets earlier questions
  // receive a hint again.
  if (hinted_.size() >= kHintedKeys) {
    hinted_.clear();
  }
  hinted_.insert(key);
  showYennaNudge(buildNudge(YennaNudgeKind::stuckHint));
}

void YennaController::onYennaIdleTick() {
  if (!nudgeAllowed()) {
    return;
  }
  YennaNudgeKind kind = YennaNudgeKind::lateNightRest;
  // At night the rest reminder takes over and the alternation pauses; otherwise tips and return
  // nudges take turns.
  if (!isYennaLateNight(clock_->now().time())) {
    kind = nextIdleIsTip_ ? YennaNudgeKind::appTip : YennaNudgeKind::idleReturn;
    nextIdleIsTip_ = !nextIdleIsTip_;
  }
  showYennaNudge(buildNudge(kind));
}

bool YennaController::showYennaNudge(const YennaNudge& nudge, bool force) {
  if (!nudgeAllowed()) {
    return false;
  }
  const std::int64_t now = clock_->nowMillis();
  // A forced nudge skips the gap but still records its time, so it delays the unforced ones after
  // it.
  if (!force && lastNudgeAt_ && now - *lastNudgeAt_ < kNudgeGapMs) {
    return false;
  }
  lastNudgeAt_ = now;
  hideTimer_.reset();
  publish({.expression = nudge.expression, .action = nudge.action, .nudge = nudge});
  std::weak_ptr<YennaController> weak = weak_from_this();
  // The timer remembers the id so that it clears only its own nudge and not one that replaced it.
  const QString id = nudge.id;
  hideTimer_ = clock_->schedule(kHideMs, false, [weak, id] {
    auto controller = weak.lock();
    if (!controller || controller->disposed()) {
      return;
    }
    controller->hideTimer_.reset();
    if (controller->state().nudge && controller->state().nudge->id == id) {
      controller->publish({.clearNudge = true});
    }
  });
  return true;
}

void YennaController::hideYennaNudge() {
  hideTimer_.reset();
  if (!disposed() && state().nudge) {
    publish({.clearNudge = true});
  }
}

void YennaController::acceptYennaNudge() {
  if (disposed() || !state().nudge) {
    return;
  }
  hideTimer_.reset();
  stuckTimer_.reset();
  // Copied because the publish below clears the nudge from the state.
  const YennaNudge nudge = *state().nudge;
  // A hidden prompt is sent only when a key is held and no reply is streaming; otherwise the
  // nudge's text goes into the chat instead.
  if (nudge.hiddenPrompt && !nudge.hiddenPrompt->trimmed().isEmpty() && holdsKey() &&
      !state().streaming) {
    publish({.expression = nudge.expression, .action = nudge.action, .clearNudge = true});
    auto sending = sendYennaPrompt(*nudge.hiddenPrompt, state().context);
    Q_UNUSED(sending);  // runs on; the reply streams into the chat
    return;
  }
  std::vector<YennaChatMessage> messages = state().messages;
  // Skips the message when the chat already ends with the same text, so accepting a repeated nudge
  // does not double it.
  if (messages.empty() || messages.back().role != kAssistant ||
      messages.back().content != nudge.text) {
    messages.push_back({freshStamp(clock_->nowMicros(), messages) + QStringLiteral("-nudge-a"),
                        kAssistant, nudge.text});
  }
  publish({.messages = std::move(messages),
           .expression = nudge.expression,
           .action = nudge.action,
           .clearNudge = true});
}

void YennaController::cancelYennaNudgeTimers() {
  stuckTimer_.reset();
  hideTimer_.reset();
  // Besides the timers, the streaks, the gap and the hinted questions are forgotten, so nudges
  // start afresh when allowed again. The text rotation carries on.
  correctStreak_ = 0;
  missCount_ = 0;
  lastNudgeAt_.reset();
  hinted_.clear();
}

}  // namespace lumora
