/*
 * Turns user actions, shared-provider updates and finished loads into new McqBrowserState values.
 * Changes are merged by copyMcqBrowserState and published as a whole state, so listeners do not
 * see half a change. build() must run before a load, since it sets the scope and installs the
 * loaders and the provider listeners. The loading coroutines hold a shared pointer to the
 * controller and check again after a wait, before they publish, whether it was disposed.
 */
#include "app/questions/lists/mcq_browser_controller.h"

#include <exception>

#include "app/data/student_features_repository.h"
#include "app/questions/passages/urt_eligibility.h"

namespace lumora {
namespace {

const QString kToc = QStringLiteral("toc");
const QString kUrt = QStringLiteral("urt");

TestList withoutUrt(TestList list) {
  std::erase_if(list, [](const TestListItem& item) { return item.splitKey == kUrt; });
  return list;
}

bool holdsUrt(const TestList& list) {
  return std::any_of(list.begin(), list.end(),
                     [](const TestListItem& item) { return item.splitKey == kUrt; });
}

}  // namespace

// An absent field keeps the old value, but errorText is taken over as given: a caller that leaves
// it out clears the error, and one that must keep the message passes state().errorText.
// selectedFolder is a function so that "leave it" (no function) differs from "close it" (a
// function that returns nothing).
McqBrowserState copyMcqBrowserState(const McqBrowserState& state, McqBrowserChanges c) {
  McqBrowserState next = state;
  if (c.isLoading)
    next.isLoading = *c.isLoading;
  next.errorText = std::move(c.errorText);
  if (c.subjects)
    next.subjects = std::move(*c.subjects);
  if (c.selectedSubject)
    next.selectedSubject = std::move(*c.selectedSubject);
  if (c.subjectOpen)
    next.subjectOpen = *c.subjectOpen;
  if (c.selectedFolder)
    next.selectedFolder = c.selectedFolder();
  if (c.tests)
    next.tests = std::move(*c.tests);
  if (c.testsBySubject)
    next.testsBySubject = std::move(*c.testsBySubject);
  if (c.searchText)
    next.searchText = std::move(*c.searchText);
  if (c.statusFilter)
    next.statusFilter = *c.statusFilter;
  if (c.urtAvailable)
    next.urtAvailable = *c.urtAvailable;
  // Decided last, from the new urtAvailable. With the old split "urt" and a change that sets
  // urtAvailable to false, the result is "toc" even if the caller named no split.
  const QString split = c.activeSplit ? *c.activeSplit : state.activeSplit;
  next.activeSplit = next.urtAvailable && split == kUrt ? kUrt : kToc;
  return next;
}

McqBrowserState McqBrowserController::build(ProviderRef& ref) {
  stopFollowing();
  scope_ = &ref.scope();
  ProviderScope* scope = scope_;
  repository_ = ref.read(studyRepositoryProvider);
  const bool urt = readUrtEligibility(*scope);
  std::weak_ptr<McqBrowserController> weak = weak_from_this();
  // The listeners hold the controller weakly, so they do not keep it alive. The scope is captured
  // as a plain pointer and has to outlive them.
  const std::uint64_t urtListen = scope->listen(urtEligibilityProvider, [weak, scope] {
    auto self = weak.lock();
    // No follow once the repository is gone (sign-out).
    if (!self || self->disposed() || !scope->exists(studyRepositoryProvider)) {
      return;
    }
    self->onUrtEligibilityChanged(readUrtEligibility(*scope));
  });
  std::weak_ptr<ScopedListOwner> owner = weak_from_this();
  subjectsLoader_ = [scope, owner](bool force) { return loadScopedSubjects(scope, owner, force); };
  const std::uint64_t subjectsListen = scope->listen(studentSubjectsProvider, [weak, scope] {
    auto self = weak.lock();
    if (!self || self->disposed() || !scope->exists(studentSubjectsProvider)) {
      return;
    }
    const auto subjects = scope->read(studentSubjectsProvider);
    // Loading, failed and empty results are passed over, so the subjects already shown stay.
    if (subjects.kind == decltype(subjects)::Kind::data && subjects.value &&
        !subjects.value->empty()) {
      self->setBrowserSubjects(*subjects.value);
    }
  });
  testsLoader_ = [scope, owner](QString subject, bool force) {
    return loadScopedSubjectTests(scope, owner, std::move(subject), force);
  };
  ref.onDispose([scope, urtListen, subjectsListen] {
    scope->unlisten(urtListen);
    scope->unlisten(subjectsListen);
  });
  // Starts from the current state, so a rebuild keeps the subject, the lists and the filters. The
  // error text is passed along because the copy would otherwise clear it.
  McqBrowserChanges start;
  start.urtAvailable = urt;
  start.errorText = state().errorText;
  publishState(copyMcqBrowserState(state(), std::move(start)));
  return AppNotifier<McqBrowserState>::build(ref);
}

void McqBrowserController::dispose() {
  // Moved on first, so a test load that is still waiting is stale when it resumes.
  ++generation_;
  stopFollowing();
  AppNotifier<McqBrowserState>::dispose();
}

QCoro::Task<void> McqBrowserController::loadBrowserSubjects(bool force) {
  auto self = shared_from_this();
  if (disposed() || (!force && subjectsRequested_)) {
    co_return;
  }
  // Set before the wait, so a second unforced call returns at once while the first is still
  // running.
  subjectsRequested_ = true;
  std::vector<StudentSubject> loaded;
  try {
    auto loading = subjectsLoader_(force);
    for (StudentSubject& subject :
         studentSubjectsFromJson(studentSubjectsToJson(co_await loading))) {
      loaded.push_back(std::move(subject));
    }
  } catch (...) {
    loaded.clear();  // a failing load counts as an empty list
  }
  if (disposed()) {
    co_return;
  }
  // An empty or failed load keeps the subjects already shown. The selection is read after the
  // wait, since it may have changed meanwhile; if its slug is not in the list, the first subject
  // takes its place. With "math" selected and "bio" and "chem" loaded, "bio" becomes the
  // selection.
  std::vector<StudentSubject> subjects = loaded.empty() ? state().subjects : std::move(loaded);
  std::optional<QString> selected = state().selectedSubject;
  const bool present =
      selected && std::any_of(subjects.begin(), subjects.end(),
                              [&](const StudentSubject& s) { return s.slug == *selected; });
  if (!present) {
    selected = subjects.empty() ? std::nullopt : std::optional<QString>(subjects.front().slug);
  }
  McqBrowserChanges c;
  c.subjects = std::move(subjects);
  c.selectedSubject = selected;
  publish(std::move(c));
  if (selected) {
    auto loadingTests = loadBrowserTests(false);
    co_await loadingTests;
  }
}

// Takes over a list that has already been loaded elsewhere. Unlike loadBrowserSubjects it keeps
// the error text and starts no test load.
void McqBrowserController::setBrowserSubjects(std::vector<StudentSubject> subjects) {
  if (subjects.empty()) {
    return;
  }
  std::optional<QString> selected = state().selectedSubject;
  const bool present =
      selected && std::any_of(subjects.begin(), subjects.end(),
                              [&](const StudentSubject& s) { return s.slug == *selected; });
  if (!present) {
    selected = subjects.front().slug;
  }
  McqBrowserChanges c;
  c.subjects = std::move(subjects);
  c.selectedSubject = selected;
  c.errorText = state().errorText;
  publish(std::move(c));
}

QCoro::Task<void> McqBrowserController::selectBrowserSubject(QString slug) {
  auto self = shared_from_this();
  const bool changed = state().selectedSubject != slug;
  TestList tests;
  // A newly selected subject shows its cached list at once, or nothing if it has none. A load
  // follows for a changed subject even with a cached list, but for the same subject only when it
  // has no tests.
  if (changed) {
    const auto it = state().testsBySubject.find(slug);
    if (it != state().testsBySubject.end()) {
      tests = it->second;
    }
  } else {
    tests = state().tests;
  }
  const bool empty = tests.empty();
  McqBrowserChanges c;
  c.selectedSubject = slug;
  c.subjectOpen = true;
  c.selectedFolder = [] { return std::nullopt; };
  c.searchText = QString();
  c.activeSplit = kToc;
  c.tests = std::move(tests);
  publish(std::move(c));
  if (changed || empty) {
    auto loading = loadBrowserTests(false);
    co_await loading;
  }
}

QCoro::Task<void> McqBrowserController::loadBrowserTests(bool force) {
  auto self = shared_from_this();
  if (!state().selectedSubject || disposed()) {
    co_return;
  }
  // Claims the newest generation before the wait and notes the subject. A load that was overtaken
  // returns below without touching the state, so it cannot replace a newer list with an older one.
  const std::uint64_t generation = ++generation_;
  const QString subject = *state().selectedSubject;
  McqBrowserChanges loading;
  loading.isLoading = true;
  publish(std::move(loading));
  std::optional<TestList> list;
  std::exception_ptr failure;
  try {
    auto fetching = testsLoader_(subject, force);
    list = co_await fetching;
  } catch (...) {
    failure = std::current_exception();
  }
  if (isStale(generation) || state().selectedSubject != subject) {
    co_return;
  }
  McqBrowserChanges c;
  c.isLoading = false;
  if (list) {
    // Eligibility is read after the wait, so a list requested while it was on is still stripped if
    // it has been turned off since.
    TestList tests = state().urtAvailable ? std::move(*list) : withoutUrt(std::move(*list));
    std::map<QString, TestList> bySubject = state().testsBySubject;
    bySubject[subject] = tests;
    c.tests = std::move(tests);
    c.testsBySubject = std::move(bySubject);
  } else {
    c.errorText = failureText(failure);
  }
  publish(std::move(c));
}

void McqBrowserController::openBrowserFolder(QString name) {
  McqBrowserChanges c;
  c.subjectOpen = true;
  c.selectedFolder = [name] { return std::optional<QString>(name); };
  publish(std::move(c));
}

void McqBrowserController::closeMcqBrowserFolder() {
  McqBrowserChanges c;
  c.selectedFolder = [] { return std::nullopt; };
  publish(std::move(c));
}

// Leaves the subject's page but keeps the selected subject, its tests, the status filter and the
// split.
void McqBrowserController::resetMcqBrowserFilters() {
  McqBrowserChanges c;
  c.subjectOpen = false;
  c.selectedFolder = [] { return std::nullopt; };
  c.searchText = QString();
  publish(std::move(c));
}

void McqBrowserController::setBrowserStatusFilter(TestStatusFilter filter) {
  if (filter == state().statusFilter) {
    return;
  }
  McqBrowserChanges c;
  c.statusFilter = filter;
  publish(std::move(c));
}

void McqBrowserController::setBrowserSearchText(QString text) {
  if (text == state().searchText) {
    return;
  }
  McqBrowserChanges c;
  c.searchText = std::move(text);
  publish(std::move(c));
}

void McqBrowserController::selectBrowserSplit(QString split) {
  if (disposed()) {
    return;
  }
  const QString wanted = state().urtAvailable && split == kUrt ? kUrt : kToc;
  if (wanted == state().activeSplit) {
    return;
  }
  McqBrowserChanges c;
  c.activeSplit = wanted;
  c.selectedFolder = [] { return std::nullopt; };
  c.searchText = QString();
  c.errorText = state().errorText;
  publish(std::move(c));
}

void McqBrowserController::applyBrowserTestList(const QString& subject, TestList list) {
  if (disposed()) {
    return;
  }
  TestList tests = state().urtAvailable ? std::move(list) : withoutUrt(std::move(list));
  std::map<QString, TestList> bySubject = state().testsBySubject;
  bySubject[subject] = tests;
  const bool selected = state().selectedSubject == subject;
  McqBrowserChanges c;
  // Checked before tests is moved below. Without it the user could stay on a split that has no
  // tests and whose tabs are no longer shown.
  if (selected && state().activeSplit == kUrt && !holdsUrt(tests)) {
    c.activeSplit = kToc;
  }
  c.tests = selected ? std::move(tests) : state().tests;
  c.testsBySubject = std::move(bySubject);
  c.errorText = state().errorText;
  publish(std::move(c));
}

void McqBrowserController::onUrtEligibilityChanged(bool next) {
  // Read before applyUrtEligibility overwrites it; afterwards it would equal next and the reload
  // would be skipped.
  const bool before = state().urtAvailable;
  applyUrtEligibility(next);
  if (next == before || !state().selectedSubject || disposed()) {
    return;
  }
  // Invalidated first, so the unforced load need not settle for the entry made under the old
  // eligibility. The coroutine keeps the controller alive itself, and dropping its QCoro task does
  // not cancel it.
  scope_->invalidate(practiceTestListProvider(SubjectTestListKey{*state().selectedSubject}));
  auto loading = loadBrowserTests(false);  // not awaited
}

void McqBrowserController::applyUrtEligibility(bool value) {
  if (disposed() || value == state().urtAvailable) {
    return;
  }
  McqBrowserChanges c;
  c.urtAvailable = value;
  c.errorText = state().errorText;
  // Losing eligibility strips the current list and the cached ones at once. Gaining it changes
  // just the flag, as the stripped tests can come back only with a new load.
  if (!value) {
    std::map<QString, TestList> bySubject;
    for (const auto& [slug, list] : state().testsBySubject) {
      bySubject.emplace(slug, withoutUrt(list));
    }
    c.tests = withoutUrt(state().tests);
    c.testsBySubject = std::move(bySubject);
    c.activeSplit = kToc;
    c.selectedFolder = [] { return std::nullopt; };
  }
  publish(std::move(c));
}

bool McqBrowserController::handleBrowserBack() {
  if (disposed()) {
    return false;
  }
  if (state().selectedFolder) {
    closeMcqBrowserFolder();
    return true;
  }
  if (state().subjectOpen) {
    resetMcqBrowserFilters();
    return true;
  }
  return false;
}

void McqBrowserController::resetOnTabReselect() {
  if (disposed()) {
    return;
  }
  // Both checks read the state afresh, so with a folder and a subject open one call takes both
  // steps, where handleBrowserBack returns after the first.
  if (state().selectedFolder) {
    closeMcqBrowserFolder();
  }
  if (state().subjectOpen) {
    resetMcqBrowserFilters();
  }
}

}  // namespace lumora
