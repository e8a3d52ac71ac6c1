/*
 * Runs the answering of one essay set: loads the set with its drafts, moves between prompts, keeps
 * text and photos, submits answers and toggles bookmarks. What the screen sees lives in an
 * immutable-style state, replaced through publishChanges, while texts, parked photos, request keys
 * and draft timers are kept beside it by question id. Loading comes first, because answering and
 * bookmarking need a current prompt. The coroutines hold the controller alive and test disposed()
 * after a wait before they publish again.
 */
#include "app/ai/essays/essay_player_controller.h"

#include "app/ai/essays/essay_composer_rules.h"
#include "app/ai/essays/essay_image_check.h"
#include "app/data/student_features_repository.h"

namespace lumora::essays {
namespace {

const QString kEmptyAnswer =
    QStringLiteral("Please write an answer or upload an image under 5 MB.");

// `set` with the prompt of `questionId` replaced by `change(prompt)`.
template <class Change>
EssaySet withQuestion(const EssaySet& set, std::int64_t questionId, Change change) {
  std::vector<EssayQuestion> questions = set.questions;
  // An id that is not in the set changes nothing.
  for (EssayQuestion& q : questions) {
    if (q.questionId == questionId) {
      q = change(q);
    }
  }
  // The second argument is the quota, left out because only the prompts change here.
  return copyEssaySet(set, std::nullopt, std::move(questions));
}

EssaySet withBookmark(const EssaySet& set, std::int64_t questionId, bool bookmarked) {
  return withQuestion(set, questionId, [bookmarked](const EssayQuestion& q) {
    EssayQuestionChanges changes;
    changes.bookmarked = bookmarked;
    return copyEssayQuestion(q, changes);
  });
}

}  // namespace

// A field left unset in `changes` keeps its old value. For fields that may themselves be empty
// there are two levels: an outer value holding an empty optional clears the field, which is why
// callers assign std::optional<QString>() to remove an error.
EssayPlayerState copyEssayPlayerState(const EssayPlayerState& state, EssayPlayerChanges changes) {
  EssayPlayerState next = state;
  if (changes.loading) {
    next.loading = *changes.loading;
  }
  if (changes.loadError) {
    next.loadError = *changes.loadError;
  }
  if (changes.essaySet) {
    next.essaySet = std::move(*changes.essaySet);
  }
  if (changes.currentIndex) {
    next.currentIndex = *changes.currentIndex;
  }
  if (changes.submitting) {
    next.submitting = *changes.submitting;
  }
  if (changes.errorText) {
    next.errorText = *changes.errorText;
  }
  if (changes.notice) {
    next.notice = *changes.notice;
  }
  if (changes.bookmarkBusy) {
    next.bookmarkBusy = *changes.bookmarkBusy;
  }
  if (changes.attachedImage) {
    next.attachedImage = std::move(*changes.attachedImage);
  }
  if (changes.attachedImageName) {
    next.attachedImageName = *changes.attachedImageName;
  }
  return next;
}

EssayPlayerController::EssayPlayerController(std::int64_t setId,
                                             std::optional<std::int64_t> startQuestionId,
                                             std::shared_ptr<EssaysStore> store,
                                             std::shared_ptr<EssayGraderClient> grader,
                                             std::shared_ptr<Clock> clock, GradedHook onGraded)
    : AppNotifier<EssayPlayerState>(EssayPlayerState{}),
      setId_(setId),
      startQuestionId_(startQuestionId),
      store_(std::move(store)),
      grader_(std::move(grader)),
      clock_(std::move(clock)),
      onGraded_(std::move(onGraded)) {}

// Starts from the state at the time of the call, so a coroutine that publishes after a wait keeps
// the changes made meanwhile to other fields.
void EssayPlayerController::publishChanges(EssayPlayerChanges changes) {
  publishState(copyEssayPlayerState(state(), std::move(changes)));
}

std::optional<QString> EssayPlayerController::idempotencyKeyOf(std::int64_t questionId) const {
  auto it = keys_.find(questionId);
  return it == keys_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> EssayPlayerController::loadEssayPlayer(bool force) {
  // Keeps the controller alive until the coroutine ends. The controller must be owned by a
  // shared_ptr, or this throws std::bad_weak_ptr.
  auto self = shared_from_this();
  EssayPlayerChanges starting;
  starting.loading = true;
  starting.loadError = std::optional<QString>();
  publishChanges(std::move(starting));

  std::weak_ptr<EssayPlayerController> weak = self;
  // Handed to the store for a set that arrives separately from the awaited result. It replaces
  // only the set, and holds the controller weakly so that a pending refresh does not prolong its
  // life.
  auto refreshed = [weak](EssaySet set) {
    if (auto c = weak.lock(); c && !c->disposed()) {
      EssayPlayerChanges changes;
      changes.essaySet = std::optional<EssaySet>(std::move(set));
      c->publishChanges(std::move(changes));
    }
  };
  // QCoro tasks start when they are called, so the set and the drafts load side by side and are
  // only collected below.
  auto setLoad = store_->loadEssaySet(setId_, force, refreshed);
  auto draftsLoad = store_->readEssayDrafts(setId_);
  std::optional<EssaySet> set;
  std::exception_ptr failure;
  try {
    set = co_await setLoad;
  } catch (...) {
    // Kept for later so that the drafts load is awaited on the failing path too.
    failure = std::current_exception();
  }
  const std::map<std::int64_t, QString> drafts = co_await draftsLoad;
  if (disposed()) {
    co_return;
  }
  if (failure) {
    EssayPlayerChanges failed;
    failed.loading = false;
    failed.loadError = failureText(failure);
    publishChanges(std::move(failed));
    co_return;
  }
  for (const auto& [questionId, text] : drafts) {
    EssayAnswerBuffer& buffer = buffers_[questionId];
    // Text already in the buffer wins over the stored draft, so a reload does not overwrite newer
    // typing.
    if (buffer.text.isEmpty()) {
      buffer.text = text;
    }
  }
  // Without a start prompt, or with one that is not in the set, the player opens at the first
  // prompt.
  int index = 0;
  if (startQuestionId_) {
    for (std::size_t i = 0; i < set->questions.size(); ++i) {
      if (set->questions[i].questionId == *startQuestionId_) {
        index = int(i);
        break;
      }
    }
  }
  EssayPlayerChanges ready;
  ready.loading = false;
  ready.essaySet = std::move(set);
  ready.currentIndex = index;
  publishChanges(std::move(ready));
}

std::optional<EssayQuestion> EssayPlayerController::currentEssayQuestion() const {
  const EssayPlayerState& s = state();
  // The upper bound also covers a set without prompts, where index 0 is already outside.
  if (!s.essaySet || s.currentIndex < 0 || s.currentIndex >= int(s.essaySet->questions.size())) {
    return std::nullopt;
  }
  return s.essaySet->questions[std::size_t(s.currentIndex)];
}

QString EssayPlayerController::currentEssayAnswerText() const {
  const std::optional<EssayQuestion> q = currentEssayQuestion();
  if (!q) {
    return QString();
  }
  auto it = buffers_.find(q->questionId);
  return it == buffers_.end() ? QString() : it->second.text;
}

void EssayPlayerController::updateEssayAnswer(const QString& text) {
  const std::optional<EssayQuestion> q = currentEssayQuestion();
  if (!q || disposed()) {
    return;
  }
  EssayAnswerBuffer& buffer = buffers_[q->questionId];
  // Only a real change discards the key, because a resend of the same answer should repeat it. The
  // draft timer is restarted in both cases.
  if (buffer.text != text) {
    buffer.text = text;
    discardKey(q->questionId);
  }
  scheduleDraft(q->questionId);
}

void EssayPlayerController::scheduleDraft(std::int64_t questionId) {
  std::weak_ptr<EssayPlayerController> weak = weak_from_this();
  // Storing the new timer replaces the prompt's earlier one, so steady typing leads to one save,
  // kDraftDelayMs after the last call. Timers are kept per prompt, so moving on does not cancel
  // the draft of the prompt just left.
  draftTimers_[questionId] = clock_->schedule(kDraftDelayMs, false, [weak, questionId] {
    auto self = weak.lock();
    if (!self) {
      return;
    }
    self->draftTimers_.erase(questionId);  // the clocks allow this from the callback
    if (self->disposed()) {
      return;
    }
    // The text is read when the timer fires, not when it was set, so the latest version is saved.
    auto it = self->buffers_.find(questionId);
    const QString text = it == self->buffers_.end() ? QString() : it->second.text;
    // The task is not awaited. It has already started and carries on after its handle is dropped.
    auto saving = self->store_->saveEssayDraft(text, self->setId_, questionId);  // never fails
  });
}

void EssayPlayerController::attachEssayImage(const QByteArray& bytes, const QString& fileName) {
  const EssayImageCheck check = checkEssayImage(bytes, fileName);
  // A refused photo leaves the one already attached, and the key, as they were.
  if (!check.ok) {
    EssayPlayerChanges refused;
    refused.errorText = check.message.value_or(QStringLiteral("Invalid image file."));
    publishChanges(std::move(refused));
    return;
  }
  // A different photo makes a different submission, so the next send must not reuse the old key.
  if (const std::optional<EssayQuestion> q = currentEssayQuestion()) {
    discardKey(q->questionId);
  }
  EssayPlayerChanges attached;
  attached.attachedImage = std::optional<QByteArray>(bytes);
  attached.attachedImageName = std::optional<QString>(fileName);
  attached.errorText = std::optional<QString>();
  publishChanges(std::move(attached));
}

void EssayPlayerController::removeEssayImage() {
  // Taking the photo away changes the submission just as attaching one does.
  if (const std::optional<EssayQuestion> q = currentEssayQuestion()) {
    discardKey(q->questionId);
  }
  EssayPlayerChanges removed;
  removed.attachedImage = std::optional<QByteArray>();
  removed.attachedImageName = std::optional<QString>();
  publishChanges(std::move(removed));
}

void EssayPlayerController::goToEssayQuestion(int index) {
  const EssayPlayerState& s = state();
  // Moving is blocked during a submission because a successful grading clears the photo in the
  // state, which must still be the one belonging to the graded prompt.
  if (s.submitting || s.bookmarkBusy || !s.essaySet || index < 0 ||
      index >= int(s.essaySet->questions.size()) || index == s.currentIndex) {
    return;
  }
  if (const std::optional<EssayQuestion> q = currentEssayQuestion()) {
    // The state holds only the current prompt's photo, so it is parked here before the target's
    // photo takes its place.
    EssayAnswerBuffer& parked = buffers_[q->questionId];
    parked.image = s.attachedImage;
    parked.imageName = s.attachedImageName;
  }
  const std::int64_t target = s.essaySet->questions[std::size_t(index)].questionId;
  auto it = buffers_.find(target);
  EssayPlayerChanges moved;
  moved.currentIndex = index;
  moved.errorText = std::optional<QString>();
  moved.notice = std::optional<QString>();
  // The conditional yields an optional, so a prompt without a photo publishes an empty value and
  // clears the picture. Leaving the field unset would carry the previous prompt's photo over.
  moved.attachedImage = it == buffers_.end() ? std::nullopt : it->second.image;
  moved.attachedImageName = it == buffers_.end() ? std::nullopt : it->second.imageName;
  publishChanges(std::move(moved));
}

// Returns true only when a grading was received and applied. Local refusals, service refusals,
// failures and a disposal during the grading request all give false; the text for the student goes
// into errorText, except where nothing could be published.
QCoro::Task<bool> EssayPlayerController::submitEssayAnswer(QString answerText) {
  auto self = shared_from_this();
  const std::optional<EssayQuestion> question = currentEssayQuestion();
  // The submitting flag is set before the first wait, so a second call made meanwhile ends here.
  if (!question || !state().essaySet || state().submitting || disposed()) {
    co_return false;
  }
  const std::int64_t questionId = question->questionId;
  const QString text = answerText.trimmed();
  // Copies, so that later changes to the state do not alter what is sent.
  const std::optional<QByteArray> image = state().attachedImage;
  const std::optional<QString> imageName = state().attachedImageName;
  if (text.isEmpty() && !image) {
    EssayPlayerChanges refused;
    refused.errorText = kEmptyAnswer;
    publishChanges(std::move(refused));
    co_return false;
  }
  const int words = countEssayWords(text);
  // With a minimum of 150, an answer of 149 words is refused and one of 150 is sent. An attached
  // photo lifts the minimum, and a minimum of 0 means there is none.
  if (!image && question->minWords >= 1 && words < question->minWords) {
    EssayPlayerChanges refused;
    refused.errorText = QStringLiteral(
                            "Please write at least %1 words (or attach a photo of your "
                            "written answer).")
                            .arg(question->minWords);
    publishChanges(std::move(refused));
    co_return false;
  }
  EssayPlayerChanges sending;
  sending.submitting = true;
  sending.errorText = std::optional<QString>();
  sending.notice = std::optional<QString>();
  publishChanges(std::move(sending));

  // The key is made on the first send and reused while it remains in keys_. After a network error
  // the same answer thus goes out under the same UUID, which lets the service recognise the
  // repeat.
  auto key = keys_.find(questionId);
  if (key == keys_.end()) {
    key = keys_.emplace(questionId, newUuidV4()).first;
  }
  const QString idempotencyKey = key->second;

  std::optional<EssayGradingResult> result;
  std::optional<EssayGradingException> refusal;
  std::exception_ptr failure;
  // The outcome is only recorded here, because C++ does not allow co_await inside a catch handler
  // and the handling below has to wait for the store.
  try {
    auto grading =
        grader_->gradeEssaySubmission(text, idempotencyKey, image, imageName, questionId);
    result = co_await grading;
  } catch (const EssayGradingException& e) {
    refusal = e;
  } catch (...) {
    failure = std::current_exception();
  }
  if (disposed()) {
    co_return false;
  }

  if (result) {
    // Applied to the set as it is now, so changes made meanwhile are kept.
    const EssaySet current = state().essaySet.value_or(EssaySet{});
    EssaySet updated = withQuestion(current, questionId, [&result](const EssayQuestion& q) {
      EssayQuestionChanges changes;
      // The new attempt goes in front of the earlier ones.
      std::vector<EssayAttempt> attempts{result->attempt};
      attempts.insert(attempts.end(), q.attempts.begin(), q.attempts.end());
      changes.attempts = std::move(attempts);
      // Points are added to those already earned: 5 earned and 3 awarded give 8. An award of 0
      // leaves the field untouched.
      if (result->pointsAwarded > 0) {
        changes.pointsEarned = q.pointsEarned + result->pointsAwarded;
      }
      // A reply without a model answer or explanation keeps the one the prompt already has.
      if (result->modelAnswer) {
        changes.modelAnswer = result->modelAnswer;
      }
      if (result->explanation) {
        changes.explanation = result->explanation;
      }
      return copyEssayQuestion(q, changes);
    });
    updated = copyEssaySet(updated, result->quota);
    // A pending timer would otherwise write the draft again after its deletion below. Dropping the
    // buffer and the key makes the next answer to this prompt start empty and under a new key.
    draftTimers_.erase(questionId);
    buffers_.erase(questionId);
    keys_.erase(questionId);
    EssayPlayerChanges graded;
    graded.submitting = false;
    graded.essaySet = std::optional<EssaySet>(updated);
    graded.attachedImage = std::optional<QByteArray>();
    graded.attachedImageName = std::optional<QString>();
    graded.notice =
        result->pointsAwarded >= 1
            ? std::optional<QString>(QStringLiteral("+%1 pts awarded!").arg(result->pointsAwarded))
            : std::optional<QString>();
    // Published before the store is touched, so the student sees the grading without waiting for
    // it to be written.
    publishChanges(std::move(graded));
    try {
      auto deleting = store_->deleteEssayDraft(questionId);
      co_await deleting;
    } catch (...) {
      // The draft row goes with the next save of the prompt.
    }
    auto persisting = store_->persistEssaySet(updated);
    co_await persisting;
    // The hook runs after the updated set was handed to the store and awaited, and is skipped if
    // the controller was disposed meanwhile.
    if (onGraded_ && !disposed()) {
      onGraded_(*result);
    }
    co_return true;
  }

  if (refusal) {
    // Other codes keep the key, so sending the unchanged answer again counts as the same request.
    if (isDefinitiveGradingCode(refusal->code())) {
      keys_.erase(questionId);
    }
    EssayPlayerChanges refused;
    refused.submitting = false;
    refused.errorText = refusal->message();
    if (refusal->code() == QLatin1String("RATE_LIMITED") && state().essaySet) {
      const EssaySet& current = *state().essaySet;
      // Raises today's use to the limit, so 3 of 10 becomes 10 of 10. A count already above the
      // limit stays as it is.
      const EssayQuota quota{std::max(current.quota.usedToday, current.quota.dailyLimit),
                             current.quota.dailyLimit};
      const EssaySet limited = copyEssaySet(current, quota);
      refused.essaySet = std::optional<EssaySet>(limited);
      // The message and the used-up quota appear in one step, ahead of the write to the store.
      publishChanges(std::move(refused));
      auto persisting = store_->persistEssaySet(limited);
      co_await persisting;
      co_return false;
    }
    publishChanges(std::move(refused));
    co_return false;
  }

  // Reached only with `failure` set, as neither a result nor a refusal came back. The key is kept
  // for a resend.
  EssayPlayerChanges failed;
  failed.submitting = false;
  failed.errorText = failureText(failure);
  publishChanges(std::move(failed));
  co_return false;
}

QCoro::Task<void> EssayPlayerController::toggleEssayQuestionBookmark() {
  auto self = shared_from_this();
  const std::optional<EssayQuestion> question = currentEssayQuestion();
  if (!question || !state().essaySet || state().bookmarkBusy || disposed()) {
    co_return;
  }
  const std::int64_t questionId = question->questionId;
  const bool before = question->bookmarked;
  EssayPlayerChanges busy;
  // The flag flips at once, before the store answers, and bookmarkBusy holds off a second toggle
  // and a change of prompt until it does.
  busy.essaySet = std::optional<EssaySet>(withBookmark(*state().essaySet, questionId, !before));
  busy.bookmarkBusy = true;
  publishChanges(std::move(busy));

  std::optional<bool> saved;
  try {
    auto toggling = store_->toggleEssayBookmark(questionId);
    saved = co_await toggling;
  } catch (...) {
    saved.reset();
  }
  if (disposed()) {
    co_return;
  }
  // Only the prompt's flag changes, so a grading applied meanwhile is kept.
  const EssaySet current = state().essaySet.value_or(EssaySet{});
  // The value the store reports wins over the assumed one. After a failure the flag returns to
  // what it was before.
  const EssaySet next = withBookmark(current, questionId, saved.value_or(before));
  EssayPlayerChanges done;
  done.essaySet = std::optional<EssaySet>(next);
  done.bookmarkBusy = false;
  publishChanges(std::move(done));
  // A failed toggle is undone only in the state, so there is nothing to write.
  if (saved) {
    auto persisting = store_->persistEssaySet(next);
    co_await persisting;
  }
}

// A repeated call does nothing. Coroutines under way are not stopped: they keep the object alive
// and find disposed() true after their next wait.
void EssayPlayerController::disposeEssayPlayerController() {
  if (disposed()) {
    return;
  }
  draftTimers_.clear();  // cancelled, not run
  keys_.clear();
  ++generation_;
  AppNotifier<EssayPlayerState>::dispose();
}

}  // namespace lumora::essays
