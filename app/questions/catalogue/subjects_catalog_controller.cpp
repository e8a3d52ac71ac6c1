/*
 * Loads the catalogue in steps, publishing as it goes: subjects, then their tests in batches, then
 * special events, then the essay catalogue. build has to run first, because it sets the repository
 * and the loaders that a refresh uses. Each new load gets a generation number, and results are
 * dropped once isStale rejects that number. Test lists, essay sets and the URT flag live outside
 * the published state; rebuildSubjectSummaries derives the counts and continue cards from them
 * after each change.
 */
#include "app/questions/catalogue/subjects_catalog_controller.h"

#include <algorithm>
#include <exception>

#include "app/questions/passages/urt_eligibility.h"

namespace lumora {
namespace {

constexpr std::size_t kBatchSize = 4;
const QString kEventsKey = kSpecialEventsContentType + QLatin1Char(':') + kCurrentContentId;

}  // namespace

SubjectsCatalogState SubjectsCatalogController::build(ProviderRef& ref) {
  stopFollowing();
  scope_ = &ref.scope();
  ProviderScope* scope = scope_;
  repository_ = ref.read(studyRepositoryProvider);
  std::weak_ptr<SubjectsCatalogController> weak = weak_from_this();
  // This read gives the starting value; the listener below keeps it up to date.
  setCatalogUrtEnabled(readUrtEligibility(*scope));
  const std::uint64_t urtListen = scope->listen(urtEligibilityProvider, [weak, scope] {
    auto self = weak.lock();
    if (self && !self->disposed() && scope->exists(studyRepositoryProvider)) {
      self->setCatalogUrtEnabled(readUrtEligibility(*scope));
    }
  });
  std::weak_ptr<ScopedListOwner> owner = weak_from_this();
  subjectsLoader_ = [scope, owner](bool force) { return loadScopedSubjects(scope, owner, force); };
  testsLoader_ = [scope, owner](QString subject, bool force) {
    return loadScopedSubjectTests(scope, owner, std::move(subject), force);
  };
  std::shared_ptr<StudyEssayCatalogue> essays = ref.read(studyEssayCatalogueProvider);
  // Without an essay catalogue the loader is not set here, and loadSubjectsCatalog skips the essay
  // step when it is empty. Later essay refreshes arrive through the callback, outside any
  // generation check.
  if (essays) {
    essayCatalogLoader_ = [essays, weak](bool force) {
      return essays->loadEssayCatalog(force, [weak](EssayCatalog catalogue) {
        if (auto self = weak.lock()) {
          self->applyEssayCatalogToSubjects(catalogue);
        }
      });
    };
  }
  changes_ = repository_->changes().listen(
      [weak](QString key) {
        auto self = weak.lock();
        // The stream reports other content as well, so only the key of the special events passes.
        // When nothing is remembered under it, the shown events stay.
        if (!self || self->disposed() || key != kEventsKey) {
          return;
        }
        if (auto events = self->repository_->rememberedStudyContent<SpecialEvents>(
                kSpecialEventsContentType, kCurrentContentId)) {
          self->publishWith([&](SubjectsCatalogState& s) { s.events = std::move(*events); });
        }
      },
      {});
  ref.onDispose([scope, urtListen] { scope->unlisten(urtListen); });
  return AppNotifier<SubjectsCatalogState>::build(ref);
}

void SubjectsCatalogController::dispose() {
  // Raising the number makes a load that is still suspended find itself stale when it resumes, so
  // it publishes nothing more.
  ++generation_;
  changes_.reset();
  runningLoad_.reset();
  stopFollowing();
  AppNotifier<SubjectsCatalogState>::dispose();
}

// Works on a copy of the current state, so fields that the change does not touch carry over. The
// change runs before this returns, which lets callers capture locals by reference.
void SubjectsCatalogController::publishWith(
    const std::function<void(SubjectsCatalogState&)>& change) {
  SubjectsCatalogState next = state();
  change(next);
  publishState(std::move(next));
}

QCoro::Task<void> SubjectsCatalogController::refreshSubjectsCatalog(bool force) {
  if (disposed() || !repository_) {
    co_return;
  }
  auto self = shared_from_this();
  std::shared_ptr<SharedResult<void>> running = runningLoad_;
  std::uint64_t generation = 0;
  // An unforced call joins the load in progress. A forced one always starts anew: while load 3
  // runs it becomes load 4, and whatever 3 still delivers is dropped.
  if (force || !running) {
    generation = ++generation_;
    running = shareTask<void>(loadSubjectsCatalog(force, generation));
    // A load that finished without suspending is not stored, or later unforced calls would join a
    // finished load.
    if (running->done()) {
      co_return;
    }
    runningLoad_ = running;
  }
  auto waiting = running->wait();
  co_await waiting;
  // Only the caller that started the newest load clears it: callers that joined have generation 0,
  // and a superseded starter no longer matches generation_.
  if (generation != 0 && generation == generation_ && runningLoad_ == running) {
    runningLoad_.reset();
  }
}

QCoro::Task<void> SubjectsCatalogController::loadSubjectsCatalog(bool force,
                                                                 std::uint64_t generation) {
  auto self = shared_from_this();
  auto current = [this, generation] { return !isStale(generation); };
  std::exception_ptr failure;
  std::vector<StudentSubject> subjects;
  try {
    publishWith([](SubjectsCatalogState& s) {
      s.loading = true;
      s.error.reset();
    });
    auto loading = subjectsLoader_(force);
    subjects = co_await loading;
    if (!current()) {
      co_return;
    }
    // The new subjects must be published before the rebuild, which takes its subjects from the
    // published summaries. Test lists kept from an earlier load then fill the counts while new
    // ones are on their way.
    publishWith([&subjects](SubjectsCatalogState& s) {
      s.summaries.clear();
      for (const StudentSubject& subject : subjects) {
        s.summaries.push_back(SubjectCardSummary{subject, 0, 0});
      }
    });
    rebuildSubjectSummaries();
    for (std::size_t start = 0; start < subjects.size(); start += kBatchSize) {
      std::vector<QCoro::Task<void>> batch;
      // The calls start their work at once, so the loads of a batch overlap and the loop below
      // only waits for them. Ten subjects give batches of 4, 4 and 2, the last one cut by min(10,
      // 12).
      for (std::size_t i = start; i < std::min(subjects.size(), start + kBatchSize); ++i) {
        batch.push_back(loadCatalogSubjectTests(subjects[i].slug, force, generation));
      }
      for (QCoro::Task<void>& load : batch) {
        co_await load;
      }
      if (!current()) {
        co_return;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A superseded load must not show its error over the newer one. Failed test lists do not lead
    // here, since loadCatalogSubjectTests swallows them.
    if (current()) {
      publishWith([](SubjectsCatalogState& s) {
        s.loading = false;
        s.error = kCatalogueRefreshFailed;
      });
    }
    co_return;
  }
  try {
    std::weak_ptr<SubjectsCatalogController> weak = self;
    auto loading = loadSpecialEvents(
        repository_, force, studentSubjectsToJson(subjects),
        [weak, generation](SpecialEvents events) {
          auto s = weak.lock();
          if (s && !s->isStale(generation)) {
            s->publishWith([&](SubjectsCatalogState& st) { st.events = std::move(events); });
          }
        });
    SpecialEvents events = co_await loading;
    if (current()) {
      publishWith([&](SubjectsCatalogState& s) { s.events = std::move(events); });
    }
  } catch (...) {
    // The previous events stay.
  }
  if (!current()) {
    co_return;
  }
  if (essayCatalogLoader_) {
    try {
      auto loading = essayCatalogLoader_(force);
      std::optional<EssayCatalog> catalogue = co_await loading;
      if (current() && catalogue) {
        applyEssayCatalogToSubjects(*catalogue);
      }
    } catch (...) {
      // The previous essay sets stay.
    }
  }
  // The loading flag stays on through the events and essays. A stale load leaves it alone, as it
  // then belongs to the newer load.
  if (current()) {
    publishWith([](SubjectsCatalogState& s) { s.loading = false; });
  }
}

// The slug is taken by value because the coroutine still needs it after the await.
QCoro::Task<void> SubjectsCatalogController::loadCatalogSubjectTests(QString slug, bool force,
                                                                     std::uint64_t generation) {
  auto self = shared_from_this();
  try {
    auto loading = testsLoader_(slug, force);
    TestList list = co_await loading;
    if (!isStale(generation)) {
      setSubjectTests(slug, std::move(list));
    }
  } catch (...) {
    // One subject's failure is ignored; its previous list stays.
  }
}

void SubjectsCatalogController::setSubjectTests(const QString& slug, TestList list) {
  if (disposed()) {
    return;
  }
  testsBySubject_[slug] = std::move(list);
  // Rebuilding per list lets the counts fill in as lists arrive, in whatever order they finish.
  rebuildSubjectSummaries();
}

void SubjectsCatalogController::applyEssayCatalogToSubjects(const EssayCatalog& catalogue) {
  if (disposed()) {
    return;
  }
  essaySets_ = catalogue.mappings;
  rebuildSubjectSummaries();
}

void SubjectsCatalogController::setCatalogUrtEnabled(bool enabled) {
  if (disposed() || enabled == urtEnabled_) {
    return;
  }
  // The stored lists keep their URT tests, so switching the flag only needs a recount, not a
  // reload.
  urtEnabled_ = enabled;
  rebuildSubjectSummaries();
}

// The flag outlasts refreshes, since no update in this controller clears it.
void SubjectsCatalogController::hideContinueCard() {
  publishWith([](SubjectsCatalogState& s) { s.continueHidden = true; });
}

void SubjectsCatalogController::rebuildSubjectSummaries() {
  std::vector<SubjectCardSummary> summaries;
  TestList sequence;
  for (const SubjectCardSummary& old : state().summaries) {
    SubjectCardSummary summary{old.subject, 0, 0};
    if (const auto it = testsBySubject_.find(old.subject.slug); it != testsBySubject_.end()) {
      for (const TestListItem& test : it->second) {
        // Skipped before counting, so a hidden test affects neither the totals nor the continue
        // card. With the flag off, three tests of which one is URT and another is completed give 2
        // items, 1 completed.
        if (!urtEnabled_ && test.splitKey == QStringLiteral("urt")) {
          continue;
        }
        ++summary.itemCount;
        summary.completedCount += test.isCompleted ? 1 : 0;
        sequence.push_back(test);
      }
    }
    summaries.push_back(std::move(summary));
  }
  std::optional<TestListItem> continueTest;
  // The first started but unfinished test in subject order wins, even over a completed one before
  // it. Failing that, the first completed test is taken; if no test was begun there is none.
  const auto inProgress = std::find_if(sequence.begin(), sequence.end(), [](const auto& t) {
    return t.answeredCount >= 1 && !t.isCompleted;
  });
  if (inProgress != sequence.end()) {
    continueTest = *inProgress;
  } else if (const auto done = std::find_if(sequence.begin(), sequence.end(),
                                            [](const auto& t) { return t.isCompleted; });
             done != sequence.end()) {
    continueTest = *done;
  }
  std::optional<EssayCatalogEntry> continueEssay;
  if (const auto it = std::find_if(essaySets_.begin(), essaySets_.end(), isEssaySetInProgress);
      it != essaySets_.end()) {
    continueEssay = *it;
  } else if (const auto done =
                 std::find_if(essaySets_.begin(), essaySets_.end(), isEssaySetCompleted);
             done != essaySets_.end()) {
    continueEssay = *done;
  }
  // Counts and both continue cards go out in one publication, so listeners never see new counts
  // beside old cards.
  publishWith([&](SubjectsCatalogState& s) {
    s.summaries = std::move(summaries);
    s.continueTest = std::move(continueTest);
    s.continueEssay = std::move(continueEssay);
  });
}

}  // namespace lumora
