#pragma once

// The state behind the essays browser screens: the catalogue and the saved lists loaded
// together, and the browser's navigation and filters.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essay_records.h"
#include "app/ai/essays/essays_store.h"
#include "app/core/app_notifier.h"

namespace lumora::essays {

enum class EssayStatusFilter { all, inProgress, completed };

struct EssayBrowserState {
  bool loading = false;
  std::optional<QString> error;
  EssayCatalog catalog = initialBrowserCatalog();
  SavedEssayLists savedLists;
  std::optional<QString> selectedSubject;  // trimmed, lower case
  bool subjectOpen = false;
  std::optional<QString> selectedGroup;
  QString searchText;
  EssayStatusFilter statusFilter = EssayStatusFilter::all;
  friend bool operator==(const EssayBrowserState&, const EssayBrowserState&) = default;
};

// The fields to replace; an optional field is cleared by an empty inner value.
struct EssayBrowserChanges {
  std::optional<bool> loading;
  std::optional<std::optional<QString>> error;
  std::optional<EssayCatalog> catalog;
  std::optional<SavedEssayLists> savedLists;
  std::optional<std::optional<QString>> selectedSubject;
  std::optional<bool> subjectOpen;
  std::optional<std::optional<QString>> selectedGroup;
  std::optional<QString> searchText;
  std::optional<EssayStatusFilter> statusFilter;
};
EssayBrowserState copyEssayBrowserState(const EssayBrowserState& state,
                                        EssayBrowserChanges changes);

class EssayBrowserController : public AppNotifier<EssayBrowserState>,
                               public std::enable_shared_from_this<EssayBrowserController> {
 public:
  // `grader` may be null; its stored photos are dropped when the user changes.
  EssayBrowserController(std::shared_ptr<EssaysStore> store,
                         std::shared_ptr<EssayGraderClient> grader);

  QCoro::Task<void> loadEssayBrowser(bool force = false);
  // The saved lists from the network; a failure leaves the state as it was.
  QCoro::Task<void> refreshSavedEssayList();
  void resetEssayBrowserFilters();
  void clearEssayBrowserSelection();
  // Opens the subject's page: no group, no search, every status.
  void selectEssaySubject(const QString& key);
  void selectEssayGroup(std::optional<QString> group);
  // Opens a folder of the subject page with an empty search.
  void selectEssayFolder(const QString& name);
  // The Essays tab tapped again: the open folder is closed, then the subject page left.
  void resetOnTabReselect();
  // One back step: closes the open folder, else leaves the subject page; false when there
  // was neither.
  bool handleBrowserBack();
  void setEssaySearchText(QString text);
  void setEssayStatusFilter(EssayStatusFilter filter);

  // The signed-in user as it is now (none: signed out). Another user than the remembered one
  // invalidates the store, empties the grader's photo cache and resets the filters.
  void signedInUserChanged(const std::optional<QString>& userId);

  bool loadedOnce() const { return loadedOnce_; }
  void dispose() override;

 private:
  void publishChanges(EssayBrowserChanges changes);

  std::shared_ptr<EssaysStore> store_;
  std::shared_ptr<EssayGraderClient> grader_;
  bool loadedOnce_ = false;
  bool userKnown_ = false;
  std::optional<QString> userId_;
};

}  // namespace lumora::essays
