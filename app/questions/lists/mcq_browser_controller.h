#pragma once

// The question-bank tab's controller: the student's subjects, the selected subject, its open
// page and folder, the subject's tests (with local progress, through the shared test list
// entries), a per-subject cache of lists, search, status filter and split. Every test load
// carries a generation; only the newest load of the selected subject publishes.
//
//   std::shared_ptr<McqBrowserController> browser = scope.read(mcqBrowserProvider);
//   auto loading = browser->loadBrowserSubjects(false);

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {

enum class TestStatusFilter { all, inProgress, completed };

struct McqBrowserState {
  bool isLoading = false;
  std::optional<QString> errorText;
  std::vector<StudentSubject> subjects;
  std::optional<QString> selectedSubject;
  bool subjectOpen = false;
  std::optional<QString> selectedFolder;
  TestList tests;
  std::map<QString, TestList> testsBySubject;
  QString searchText;
  TestStatusFilter statusFilter = TestStatusFilter::all;
  bool urtAvailable = false;
  QString activeSplit = QStringLiteral("toc");

  LUMORA_VALUE(McqBrowserState, isLoading, errorText, subjects, selectedSubject, subjectOpen,
               selectedFolder, tests, testsBySubject, searchText, statusFilter, urtAvailable,
               activeSplit)
};

// The state's copy: every field given replaces the current one; the error becomes the given
// one or none; the split is "urt" only while the resulting urtAvailable is true.
struct McqBrowserChanges {
  std::optional<bool> isLoading;
  std::optional<QString> errorText;
  std::optional<std::vector<StudentSubject>> subjects;
  std::optional<std::optional<QString>> selectedSubject;
  std::optional<bool> subjectOpen;
  std::function<std::optional<QString>()> selectedFolder;
  std::optional<TestList> tests;
  std::optional<std::map<QString, TestList>> testsBySubject;
  std::optional<QString> searchText;
  std::optional<TestStatusFilter> statusFilter;
  std::optional<bool> urtAvailable;
  std::optional<QString> activeSplit;
};
McqBrowserState copyMcqBrowserState(const McqBrowserState& state, McqBrowserChanges changes);

class McqBrowserController : public AppNotifier<McqBrowserState>,
                             public ScopedListOwner,
                             public std::enable_shared_from_this<McqBrowserController> {
 public:
  using SubjectsLoader = std::function<QCoro::Task<std::vector<StudentSubject>>(bool force)>;
  using TestsLoader = std::function<QCoro::Task<TestList>(QString subject, bool force)>;

  McqBrowserController() : AppNotifier<McqBrowserState>(McqBrowserState()) {}

  McqBrowserState build(ProviderRef& ref) override;
  void dispose() override;
  // Replaces the loaders the build installed (tests drive the order of results with it).
  void installLoaders(SubjectsLoader subjects, TestsLoader tests) {
    subjectsLoader_ = std::move(subjects);
    testsLoader_ = std::move(tests);
  }

  QCoro::Task<void> loadBrowserSubjects(bool force = false);
  void setBrowserSubjects(std::vector<StudentSubject> subjects);
  QCoro::Task<void> selectBrowserSubject(QString slug);
  QCoro::Task<void> loadBrowserTests(bool force = false);
  void openBrowserFolder(QString name);
  void closeMcqBrowserFolder();
  void resetMcqBrowserFilters();
  // The other name of resetMcqBrowserFilters.
  void closeMcqBrowserSubject() { resetMcqBrowserFilters(); }
  void setBrowserStatusFilter(TestStatusFilter filter);
  void setBrowserSearchText(QString text);
  void selectBrowserSplit(QString split);

  void applyBrowserTestList(const QString& subject, TestList list);
  void onUrtEligibilityChanged(bool next);
  void applyUrtEligibility(bool value);

  // The shell's back step inside the tab: closes an open folder, else leaves an open subject;
  // false when neither was open.
  bool handleBrowserBack();
  // A re-tap of the active tab: closes the folder, then leaves an open subject.
  void resetOnTabReselect();

  // ScopedListOwner
  bool ownerMounted() const override { return !disposed(); }
  void onScopedTestList(const QString& subject, const TestList& list) override {
    applyBrowserTestList(subject, list);
  }

  std::uint64_t generation() const { return generation_; }

 private:
  void publish(McqBrowserChanges changes) {
    publishState(copyMcqBrowserState(state(), std::move(changes)));
  }

  ProviderScope* scope_ = nullptr;
  std::shared_ptr<StudyRepository> repository_;
  SubjectsLoader subjectsLoader_;
  TestsLoader testsLoader_;
  bool subjectsRequested_ = false;
};

inline const NotifierProvider<McqBrowserController> mcqBrowserControllerProvider(
    "mcqBrowserControllerProvider",
    [](ProviderRef&) { return std::make_shared<McqBrowserController>(); });

// The controller; whoever watches it is told on every published state.
inline const ControllerProvider<McqBrowserController> mcqBrowserProvider(
    "mcqBrowserProvider", mcqBrowserControllerProvider);

}  // namespace lumora
