/*
 * Holds the browser's state and publishes a whole new copy for each change: an action fills an
 * EssayBrowserChanges, which publishChanges lays over the current state. Loading takes its lists
 * both from awaited store results and from callbacks handed to the store. The controller must be
 * owned by a shared_ptr, since the loading coroutines call shared_from_this, and results that
 * arrive after disposal are dropped.
 */
#include "app/ai/essays/essay_browser_controller.h"

#include "app/data/student_features_repository.h"

namespace lumora::essays {

EssayBrowserState copyEssayBrowserState(const EssayBrowserState& state,
                                        EssayBrowserChanges changes) {
  // Starts from a full copy, so a field whose change is unset keeps its value. The changes are
  // taken by value, which lets the two large lists be moved out of them.
  EssayBrowserState next = state;
  if (changes.loading) {
    next.loading = *changes.loading;
  }
  if (changes.error) {
    next.error = *changes.error;
  }
  if (changes.catalog) {
    next.catalog = std::move(*changes.catalog);
  }
  if (changes.savedLists) {
    next.savedLists = std::move(*changes.savedLists);
  }
  if (changes.selectedSubject) {
    next.selectedSubject = *changes.selectedSubject;
  }
  if (changes.subjectOpen) {
    next.subjectOpen = *changes.subjectOpen;
  }
  if (changes.selectedGroup) {
    next.selectedGroup = *changes.selectedGroup;
  }
  if (changes.searchText) {
    next.searchText = *changes.searchText;
  }
  if (changes.statusFilter) {
    next.statusFilter = *changes.statusFilter;
  }
  return next;
}

EssayBrowserController::EssayBrowserController(std::shared_ptr<EssaysStore> store,
                                               std::shared_ptr<EssayGraderClient> grader)
    : AppNotifier<EssayBrowserState>(EssayBrowserState{}),
      store_(std::move(store)),
      grader_(std::move(grader)) {}

void EssayBrowserController::publishChanges(EssayBrowserChanges changes) {
  publishState(copyEssayBrowserState(state(), std::move(changes)));
}

QCoro::Task<void> EssayBrowserController::loadEssayBrowser(bool force) {
  // Keeps the controller alive while the coroutine is suspended, even if its last outside owner
  // lets go.
  auto self = shared_from_this();
  // A repeated call is skipped only when units are there to show; after a load that left none, the
  // next call tries again even without force.
  if (loadedOnce_ && !force && !state().catalog.units.empty()) {
    co_return;
  }
  loadedOnce_ = true;
  EssayBrowserChanges starting;
  starting.loading = true;
  // The typed empty optional matters: it sets the outer value with an empty inner one, which
  // clears the error. Assigning std::nullopt would leave the outer value unset and the old error
  // in place.
  starting.error = std::optional<QString>();
  publishChanges(std::move(starting));

  // The callbacks hold a weak pointer, so keeping them does not keep the controller alive, and a
  // call after its end or disposal does nothing.
  std::weak_ptr<EssayBrowserController> weak = self;
  auto catalogRefreshed = [weak](EssayCatalog catalog) {
    if (auto c = weak.lock(); c && !c->disposed()) {
      EssayBrowserChanges changes;
      changes.catalog = std::move(catalog);
      c->publishChanges(std::move(changes));
    }
  };
  auto savedRefreshed = [weak](SavedEssayLists lists) {
    if (auto c = weak.lock(); c && !c->disposed()) {
      EssayBrowserChanges changes;
      changes.savedLists = std::move(lists);
      c->publishChanges(std::move(changes));
    }
  };
  // Both loads start before either is awaited.
  auto catalogLoad = store_->loadEssayCatalog(force, catalogRefreshed);
  auto savedLoad = store_->loadSavedEssayLists(force, savedRefreshed);
  std::optional<EssayCatalog> catalog;
  std::optional<SavedEssayLists> saved;
  std::exception_ptr failure;
  try {
    catalog = co_await catalogLoad;
  } catch (...) {
    failure = std::current_exception();
  }
  // The second load is awaited even when the first has failed, so neither is left unobserved. If
  // both fail, the catalogue's failure is the one reported.
  try {
    saved = co_await savedLoad;
  } catch (...) {
    if (!failure) {
      failure = std::current_exception();
    }
  }
  // The controller may have been disposed during the waits; self keeps the object valid but does
  // not prevent that.
  if (disposed()) {
    co_return;
  }
  EssayBrowserChanges done;
  done.loading = false;
  // Both results are applied or neither. After a failure the lists already in the state remain,
  // including any that a callback published meanwhile.
  if (failure) {
    done.error = failureText(failure);
  } else {
    done.catalog = std::move(*catalog);
    done.savedLists = std::move(*saved);
  }
  publishChanges(std::move(done));
}

QCoro::Task<void> EssayBrowserController::refreshSavedEssayList() {
  auto self = shared_from_this();
  try {
    // Forces the load and passes no callback. Loading and error are not touched, so the screen's
    // load status does not change.
    auto loading = store_->loadSavedEssayLists(true);
    SavedEssayLists lists = co_await loading;
    if (!disposed()) {
      EssayBrowserChanges changes;
      changes.savedLists = std::move(lists);
      publishChanges(std::move(changes));
    }
  } catch (...) {
    // The lists shown stay.
  }
}

void EssayBrowserController::resetEssayBrowserFilters() {
  EssayBrowserChanges changes;
  changes.statusFilter = EssayStatusFilter::all;
  changes.searchText = QString();
  changes.selectedSubject = std::optional<QString>();
  changes.selectedGroup = std::optional<QString>();
  changes.subjectOpen = false;
  publishChanges(std::move(changes));
}

void EssayBrowserController::clearEssayBrowserSelection() {
  EssayBrowserChanges changes;
  changes.selectedGroup = std::optional<QString>();
  changes.searchText = QString();
  publishChanges(std::move(changes));
}

void EssayBrowserController::selectEssaySubject(const QString& key) {
  EssayBrowserChanges changes;
  // The key is normalized before it is stored because the list rules compare it directly with unit
  // slugs.
  changes.selectedSubject = normalizedSubjectKey(key);
  changes.subjectOpen = true;
  changes.selectedGroup = std::optional<QString>();
  changes.searchText = QString();
  changes.statusFilter = EssayStatusFilter::all;
  publishChanges(std::move(changes));
}

void EssayBrowserController::selectEssayGroup(std::optional<QString> group) {
  EssayBrowserChanges changes;
  changes.selectedGroup = std::move(group);
  publishChanges(std::move(changes));
}

void EssayBrowserController::selectEssayFolder(const QString& name) {
  EssayBrowserChanges changes;
  changes.selectedGroup = std::optional<QString>(name);
  changes.searchText = QString();
  publishChanges(std::move(changes));
}

void EssayBrowserController::resetOnTabReselect() {
  // Both steps can run in one call, unlike in handleBrowserBack. Clearing the selection leaves
  // subjectOpen alone, so the second test still sees the open page.
  if (state().selectedGroup) {
    clearEssayBrowserSelection();
  }
  if (state().subjectOpen) {
    resetEssayBrowserFilters();
  }
}

bool EssayBrowserController::handleBrowserBack() {
  // The folder is tested first because it lies above the subject page. With both open, the first
  // call closes the folder, the second leaves the page and the third returns false.
  if (state().selectedGroup) {
    clearEssayBrowserSelection();
    return true;
  }
  if (state().subjectOpen) {
    resetEssayBrowserFilters();
    return true;
  }
  return false;
}

void EssayBrowserController::setEssaySearchText(QString text) {
  EssayBrowserChanges changes;
  changes.searchText = std::move(text);
  publishChanges(std::move(changes));
}

void EssayBrowserController::setEssayStatusFilter(EssayStatusFilter filter) {
  EssayBrowserChanges changes;
  changes.statusFilter = filter;
  publishChanges(std::move(changes));
}

void EssayBrowserController::signedInUserChanged(const std::optional<QString>& userId) {
  // The first call only records a baseline, so learning who is signed in at start resets nothing.
  // A separate flag is needed because an empty userId_ is itself a valid value: signed out.
  if (!userKnown_) {
    userKnown_ = true;
    userId_ = userId;
    return;
  }
  if (userId == userId_) {
    return;
  }
  userId_ = userId;
  store_->invalidateEssaysStore();
  if (grader_) {
    grader_->clearGraderImageCache();
  }
  resetEssayBrowserFilters();
}

void EssayBrowserController::dispose() {
  ++generation_;
  AppNotifier<EssayBrowserState>::dispose();
}

}  // namespace lumora::essays
