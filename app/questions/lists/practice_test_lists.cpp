/*
 * Loads one subject's tests and the student's subjects through the study repository and publishes
 * them as provider state. For tests, a load settles the student's profile, fetches by split, keeps
 * the unmerged list in lastLoaded_ and lays the progress rows over it; a later repository refresh
 * or a change in the rows repeats that merge. Loads carry the mount number they began under, so
 * results arriving after a rebuild or dispose are dropped. The scoped loaders at the end drive
 * these controllers for an owner that may vanish during a wait.
 */
#include "app/questions/lists/practice_test_lists.h"

#include <unordered_map>

#include "app/data/student_features_repository.h"
#include "app/data/student_profile.h"
#include "app/data/student_profile_loader.h"
#include "app/questions/lists/provider_waits.h"

namespace lumora {
namespace {

const QString kUrt = QStringLiteral("urt");

TestList withoutUrt(TestList list) {
  std::erase_if(list, [](const TestListItem& item) { return item.splitKey == kUrt; });
  return list;
}

// A load's value, or the text form of its failure.
template <class T>
struct Settled {
  std::optional<T> value;
  QString error;
};

// Turns a throw from the awaited task into text, so that buildLoad, which nobody awaits, can
// publish the failure as state.
template <class T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> loading) {
  std::exception_ptr failure;
  try {
    T value = co_await loading;
    co_return Settled<T>{std::move(value), {}};
  } catch (...) {
    failure = std::current_exception();
  }
  co_return Settled<T>{std::nullopt, failureText(failure)};
}

[[noreturn]] void throwClosed() {
  throw CacheStateError(kStudySessionClosed);
}

// One set for the whole process, made on first use. Noting a key twice leaves a single entry.
std::set<SubjectTestListKey>& madeKeys() {
  static std::set<SubjectTestListKey> keys;
  return keys;
}

}  // namespace

std::vector<SubjectTestListKey> practiceTestListKeys() {
  // Hands out a copy, so keys noted while a caller walks the result don't disturb it.
  return {madeKeys().begin(), madeKeys().end()};
}

void notePracticeTestListKey(const SubjectTestListKey& key) {
  madeKeys().insert(key);
}

QString progressKeyOf(const TestListItem& item) {
  // The prefix keeps tests with equal ids apart: id "7" looks up "urt:7" in the urt split and
  // plain "7" in the others.
  return item.splitKey == kUrt ? QStringLiteral("urt:") + item.id : item.id;
}

TestList mergeTestProgress(const TestList& list, const ProgressRows& rows) {
  // Holds pointers into rows, which must stay unchanged until the merge ends. If two rows share a
  // testId, the later one wins.
  std::unordered_map<QString, const TocTestProgressTableData*> byKey;
  byKey.reserve(rows.size());
  for (const TocTestProgressTableData& row : rows) {
    byKey[row.testId] = &row;
  }
  TestList merged;
  merged.reserve(list.size());
  for (const TestListItem& item : list) {
    const auto it = byKey.find(progressKeyOf(item));
    // Without a row, or with nothing answered, the item passes through with whatever progress it
    // already carried.
    if (it == byKey.end() || it->second->answeredCount < 1) {
      merged.push_back(item);
      continue;
    }
    const TocTestProgressTableData& row = *it->second;
    // With 10 questions, 10 answers complete the test and 9 don't. A test listed with 0 questions
    // is not marked completed, however many answers its row has.
    const bool completed = item.questionCount >= 1 && row.answeredCount >= item.questionCount;
    merged.push_back(
        item.withTestProgress(row.answeredCount, row.correctCount, completed, row.scorePercent));
  }
  return merged;
}

// ---- PracticeTestListController ------------------------------------------------------------

AsyncValue<TestList> PracticeTestListController::build(ProviderRef& ref) {
  auto state = AsyncNotifier<TestList>::build(ref);
  scope_ = &ref.scope();
  ref.watch(studyRepositoryProvider);
  lastLoaded_.clear();
  // Set before the listener and the load start, because both capture it to recognise a later
  // rebuild.
  const std::uint64_t mount = ++mount_;
  ProviderScope* scope = scope_;
  scope->read(testProgressRowsProvider);
  // A weak pointer, so the listener doesn't keep the controller alive.
  std::weak_ptr<PracticeTestListController> weak = weak_from_this();
  const std::uint64_t id = scope->listen(testProgressRowsProvider, [weak, mount] {
    auto self = weak.lock();
    if (self && self->mounted(mount)) {
      self->applyProgressRows();
    }
  });
  ref.onDispose([scope, id] { scope->unlisten(id); });
  // A QCoro task starts at once and runs on after its handle is gone, so scope_ and mount_ must be
  // set by this point.
  auto loading = buildLoad(mount);  // not awaited
  return state;
}

void PracticeTestListController::dispose() {
  // Raised first, so loads still waiting find their number outdated.
  ++mount_;
  AsyncNotifier<TestList>::dispose();
}

QCoro::Task<void> PracticeTestListController::buildLoad(std::uint64_t mount) {
  // Keeps the controller alive across the suspension; the coroutine itself holds just a raw this.
  auto self = shared_from_this();
  auto settling = settle(loadSubjectTestList(false));
  Settled<TestList> loaded = co_await settling;
  if (mounted(mount)) {
    loaded.value ? publishData(std::move(*loaded.value)) : publishError(loaded.error);
  }
}

// Repository failures leave as exceptions, while a failed profile lookup merely falls back to the
// profile at hand. Callers must check the mount again before publishing, since the last wait here
// has no check after it.
QCoro::Task<TestList> PracticeTestListController::loadSubjectTestList(bool forceRefresh) {
  auto self = shared_from_this();
  ProviderScope* scope = scope_;
  const std::uint64_t mount = mount_;
  std::shared_ptr<StudyRepository> repository = scope->read(studyRepositoryProvider);
  std::optional<StudentProfile> profile;
  try {
    auto waiting = settledState(scope, studentProfileProvider);
    const auto settled = co_await waiting;
    profile = settled.value ? *settled.value : std::nullopt;
  } catch (...) {
    // With no profile to fall back on, urt tests count as disabled.
    if (scope->exists(studentProfileProvider)) {
      const auto current = scope->read(studentProfileProvider);
      profile = current.value ? *current.value : std::nullopt;
    }
  }
  const bool urtEnabled = profile && isUrtEligible(*profile);
  if (!mounted(mount)) {
    // The empty list is a placeholder; the callers' own mount check keeps it from being published.
    co_return TestList();
  }
  std::weak_ptr<PracticeTestListController> weak = self;
  // The refresh may come long after this load has returned, so it carries the eligibility and
  // mount of the load that asked for it.
  std::function<void(TestList)> onRefreshed = [weak, urtEnabled, mount](TestList refreshed) {
    if (auto s = weak.lock()) {
      s->applyUpdatedTestList(std::move(refreshed), urtEnabled, mount);
    }
  };
  TestList list;
  // An ineligible student asking for "urt" gets an empty list without a fetch. Any split other
  // than "urt" and "toc", such as the "all" used by the scoped loader, loads the subject's tests
  // together.
  if (key_.split == kUrt) {
    if (urtEnabled) {
      auto fetching = repository->fetchUrtTestList(key_.subject, forceRefresh, onRefreshed);
      list = co_await fetching;
    }
  } else if (key_.split == QStringLiteral("toc")) {
    auto fetching = repository->fetchTocTestList(key_.subject, forceRefresh, onRefreshed);
    list = co_await fetching;
  } else {
    auto loading =
        repository->loadSubjectTests(key_.subject, forceRefresh, urtEnabled, onRefreshed);
    list = co_await loading;
  }
  if (!mounted(mount)) {
    // Leaves before lastLoaded_ is written, so an outdated load can't replace the list of a newer
    // build.
    co_return list;
  }
  if (!urtEnabled) {
    list = withoutUrt(std::move(list));
  }
  // Stored before the wait for progress: if a refresh replaces lastLoaded_ meanwhile, the merge
  // below uses the newer list.
  lastLoaded_ = list;
  auto waiting = settledStream(scope, testProgressRowsProvider);
  const AsyncValue<ProgressRows> rows = co_await waiting;
  co_return mergeTestProgress(lastLoaded_, rows.value.value_or(ProgressRows()));
}

// Unlike buildLoad, this lets a failure reach the caller and leaves the published state as it was.
QCoro::Task<void> PracticeTestListController::reload(bool force) {
  auto self = shared_from_this();
  const std::uint64_t mount = mount_;
  auto loading = loadSubjectTestList(force);
  TestList list = co_await loading;
  if (mounted(mount)) {
    publishData(std::move(list));
  }
}

QCoro::Task<void> PracticeTestListController::reloadSubjectTestList() {
  return reload(false);
}

QCoro::Task<void> PracticeTestListController::refreshSubjectTestList() {
  return reload(true);
}

void PracticeTestListController::applyUpdatedTestList(TestList list, bool urtEnabled,
                                                      std::uint64_t mount) {
  if (!mounted(mount)) {
    return;
  }
  lastLoaded_ = urtEnabled ? std::move(list) : withoutUrt(std::move(list));
  // Takes the rows as they stand instead of waiting; if none have arrived, the list goes out
  // unmerged and applyProgressRows merges it later.
  const AsyncValue<ProgressRows> rows = scope_->read(testProgressRowsProvider);
  publishData(mergeTestProgress(lastLoaded_, rows.value.value_or(ProgressRows())));
}

void PracticeTestListController::applyProgressRows() {
  if (disposed() || !scope_->exists(testProgressRowsProvider)) {
    return;
  }
  const AsyncValue<ProgressRows> rows = scope_->read(testProgressRowsProvider);
  // Until a list has been published there is nothing to update, and publishing here would show an
  // empty list in place of the loading state.
  if (!rows.value || !state().value) {
    return;
  }
  // Merges over the unmerged list, because items without a row pass through unchanged and would
  // otherwise keep progress whose row has gone.
  publishData(mergeTestProgress(lastLoaded_, *rows.value));
}

// ---- StudentSubjectsNotifier ---------------------------------------------------------------

AsyncValue<std::vector<StudentSubject>> StudentSubjectsNotifier::build(ProviderRef& ref) {
  auto state = AsyncNotifier<std::vector<StudentSubject>>::build(ref);
  scope_ = &ref.scope();
  ref.watch(studyRepositoryProvider);
  const std::uint64_t mount = ++mount_;
  auto loading = buildLoad(mount);  // not awaited
  return state;
}

void StudentSubjectsNotifier::dispose() {
  ++mount_;
  AsyncNotifier<std::vector<StudentSubject>>::dispose();
}

QCoro::Task<void> StudentSubjectsNotifier::buildLoad(std::uint64_t mount) {
  auto self = shared_from_this();
  auto settling = settle(loadStudentSubjectsList(false));
  Settled<std::vector<StudentSubject>> loaded = co_await settling;
  // The first load publishes even an empty list, which reload and the refresh callback do only
  // while the state has no value.
  if (mounted(mount)) {
    loaded.value ? publishData(std::move(*loaded.value)) : publishError(loaded.error);
  }
}

QCoro::Task<std::vector<StudentSubject>> StudentSubjectsNotifier::loadStudentSubjectsList(
    bool forceRefresh) {
  auto self = shared_from_this();
  std::shared_ptr<StudyRepository> repository = scope_->read(studyRepositoryProvider);
  std::weak_ptr<StudentSubjectsNotifier> weak = self;
  const std::uint64_t mount = mount_;
  auto loading = loadStudentSubjects(repository, forceRefresh, [weak, mount](SubjectObjects o) {
    if (auto s = weak.lock()) {
      s->applyUpdatedStudentSubjects(o, mount);
    }
  });
  const SubjectObjects objects = co_await loading;
  co_return studentSubjectsFromJson(objects);
}

QCoro::Task<void> StudentSubjectsNotifier::reload(bool force) {
  auto self = shared_from_this();
  const std::uint64_t mount = mount_;
  auto loading = loadStudentSubjectsList(force);
  std::vector<StudentSubject> list = co_await loading;
  // An empty answer doesn't wipe out subjects already shown.
  if (!mounted(mount) || (list.empty() && state().value)) {
    co_return;
  }
  publishData(std::move(list));
}

QCoro::Task<void> StudentSubjectsNotifier::reloadStudentSubjects() {
  return reload(false);
}

QCoro::Task<void> StudentSubjectsNotifier::refreshStudentSubjects() {
  return reload(true);
}

void StudentSubjectsNotifier::applyUpdatedStudentSubjects(const SubjectObjects& objects,
                                                          std::uint64_t mount) {
  std::vector<StudentSubject> list;
  try {
    list = studentSubjectsFromJson(objects);
  } catch (...) {
    return;  // an unreadable refresh keeps the shown list
  }
  if (!mounted(mount) || (list.empty() && state().value)) {
    return;
  }
  publishData(std::move(list));
}

// ---- The scoped loaders --------------------------------------------------------------------

void ScopedListOwner::stopFollowing() {
  // The loader sets scope_ when it adds the first listener, so null means there is nothing to
  // remove. Clearing the keys lets a later load listen again.
  if (scope_) {
    for (std::uint64_t id : listenIds_) {
      scope_->unlisten(id);
    }
  }
  listenIds_.clear();
  listenedKeys_.clear();
}

// Brings the subject's "all" list up to date and returns it, throwing CacheStateError when the
// owner is gone or the provider ends without a value.
QCoro::Task<TestList> loadScopedSubjectTests(ProviderScope* scope,
                                             std::weak_ptr<ScopedListOwner> owner, QString subject,
                                             bool force) {
  const SubjectTestListKey key{subject, QStringLiteral("all")};
  // This reference is used after suspensions and inside the listener, so the provider object must
  // outlive both.
  const auto& entry = practiceTestListProvider(key);
  {
    // The strong pointer lives in this block alone, so the waits below don't keep the owner alive.
    auto o = owner.lock();
    if (!o || !o->ownerMounted()) {
      throwClosed();
    }
    // insert reports true for a new key, so loading the same subject twice adds one listener, not
    // two.
    if (o->listenedKeys_.insert(key).second) {
      o->scope_ = scope;
      std::weak_ptr<ScopedListOwner> weak = owner;
      o->listenIds_.push_back(scope->listen(entry, [scope, &entry, weak, subject] {
        auto self = weak.lock();
        if (!self || !self->ownerMounted() || !scope->exists(entry)) {
          return;
        }
        const AsyncValue<TestList> value = scope->read(entry);
        // Loading and error states are not passed on, even when they still carry an older value.
        if (value.kind == AsyncValue<TestList>::Kind::data && value.value) {
          self->onScopedTestList(subject, *value.value);
        }
      }));
    }
  }
  {
    // Lets the provider's own first load finish before reloading. Its outcome is ignored, as the
    // reload below gives a failed load another try.
    auto waiting = settledState(scope, entry);
    const AsyncValue<TestList> first = co_await waiting;
    Q_UNUSED(first);
  }
  auto mountedOwner = [&owner] {
    auto o = owner.lock();
    return o && o->ownerMounted();
  };
  if (!mountedOwner()) {
    throwClosed();
  }
  std::shared_ptr<PracticeTestListController> controller = scope->notifier(entry);
  {
    auto loading =
        force ? controller->refreshSubjectTestList() : controller->reloadSubjectTestList();
    co_await loading;
  }
  if (!mountedOwner()) {
    throwClosed();
  }
  // The reload returns no list, so the result is read back from the provider's state.
  auto waiting = settledState(scope, entry);
  const AsyncValue<TestList> value = co_await waiting;
  if (value.hasError() || !value.value) {
    throw CacheStateError(value.error);
  }
  co_return *value.value;
}

// Works like the tests loader but adds no listener: the owner gets this one result and no later
// updates.
QCoro::Task<std::vector<StudentSubject>> loadScopedSubjects(ProviderScope* scope,
                                                            std::weak_ptr<ScopedListOwner> owner,
                                                            bool force) {
  auto mountedOwner = [&owner] {
    auto o = owner.lock();
    return o && o->ownerMounted();
  };
  {
    auto waiting = settledState(scope, studentSubjectsProvider);
    const auto first = co_await waiting;
    Q_UNUSED(first);
  }
  if (!mountedOwner()) {
    throwClosed();
  }
  {
    std::shared_ptr<StudentSubjectsNotifier> notifier = scope->notifier(studentSubjectsProvider);
    auto loading = force ? notifier->refreshStudentSubjects() : notifier->reloadStudentSubjects();
    co_await loading;
  }
  if (!mountedOwner()) {
    throwClosed();
  }
  const auto current = scope->read(studentSubjectsProvider);
  // A state without a value gives an empty list here, not an exception; a failure thrown by the
  // reload itself still reaches the caller.
  co_return current.value.value_or(std::vector<StudentSubject>());
}

}  // namespace lumora
