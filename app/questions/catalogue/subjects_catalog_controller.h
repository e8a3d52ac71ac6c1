#pragma once

// The home screen's view of the student's study material: one summary per subject (tests and
// completed tests), the special events and the two continue-learning choices. A refresh loads
// the subjects, then their test lists four at a time, then the events and the essay sets; the
// generation is checked after every wait, so a superseded refresh stops publishing.
//
//   std::shared_ptr<SubjectsCatalogController> catalogue =
//       scope.read(subjectsCatalogControllerProvider);
//   auto refreshing = catalogue->refreshSubjectsCatalog(false);

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/async_value.h"
#include "app/core/provider_scope.h"
#include "app/core/study_services.h"
#include "app/data/content_cache_shared_result.h"
#include "app/questions/catalogue/special_events.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/lists/mcq_browser_lists.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/lists/study_repository.h"

namespace lumora {

inline const QString kCatalogueRefreshFailed =
    QStringLiteral("Unable to refresh your subjects. Please try again.");

struct SubjectsCatalogState {
  bool loading = false;
  std::vector<SubjectCardSummary> summaries;
  SpecialEvents events;
  std::optional<TestListItem> continueTest;
  std::optional<EssayCatalogEntry> continueEssay;
  bool continueHidden = false;
  std::optional<QString> error;
};

bool isEssaySetCompleted(const EssayCatalogEntry& set);
bool isEssaySetInProgress(const EssayCatalogEntry& set);

class SubjectsCatalogController : public AppNotifier<SubjectsCatalogState>,
                                  public ScopedListOwner,
                                  public std::enable_shared_from_this<SubjectsCatalogController> {
 public:
  using SubjectsLoader = std::function<QCoro::Task<std::vector<StudentSubject>>(bool force)>;
  using TestsLoader = std::function<QCoro::Task<TestList>(QString subject, bool force)>;
  using EssayCatalogLoader = std::function<QCoro::Task<std::optional<EssayCatalog>>(bool force)>;

  SubjectsCatalogController() : AppNotifier<SubjectsCatalogState>(SubjectsCatalogState()) {}

  SubjectsCatalogState build(ProviderRef& ref) override;
  void dispose() override;
  // Replaces the loaders the build installed (tests drive the order of results with it).
  void installLoaders(SubjectsLoader subjects, TestsLoader tests) {
    subjectsLoader_ = std::move(subjects);
    testsLoader_ = std::move(tests);
  }

  // Shares a running refresh unless forced.
  QCoro::Task<void> refreshSubjectsCatalog(bool force = false);
  void setSubjectTests(const QString& slug, TestList list);
  void applyEssayCatalogToSubjects(const EssayCatalog& catalogue);
  void setCatalogUrtEnabled(bool enabled);
  void rebuildSubjectSummaries();
  // The home screen's dismissal of the continue card.
  void hideContinueCard();

  bool ownerMounted() const override { return !disposed(); }
  void onScopedTestList(const QString& subject, const TestList& list) override {
    setSubjectTests(subject, list);
  }

  std::uint64_t generation() const { return generation_; }
  const std::map<QString, TestList>& testsBySubject() const { return testsBySubject_; }

 private:
  QCoro::Task<void> loadSubjectsCatalog(bool force, std::uint64_t generation);
  QCoro::Task<void> loadCatalogSubjectTests(QString slug, bool force, std::uint64_t generation);
  void publishWith(const std::function<void(SubjectsCatalogState&)>& change);

  ProviderScope* scope_ = nullptr;
  std::shared_ptr<StudyRepository> repository_;
  SubjectsLoader subjectsLoader_;
  TestsLoader testsLoader_;
  EssayCatalogLoader essayCatalogLoader_;
  std::map<QString, TestList> testsBySubject_;
  std::vector<EssayCatalogEntry> essaySets_;
  bool urtEnabled_ = false;
  std::shared_ptr<SharedResult<void>> runningLoad_;
  Stream<QString>::Subscription changes_;
};

inline const NotifierProvider<SubjectsCatalogController> subjectsCatalogProvider(
    "subjectsCatalogProvider",
    [](ProviderRef&) { return std::make_shared<SubjectsCatalogController>(); });

inline const ControllerProvider<SubjectsCatalogController> subjectsCatalogControllerProvider(
    "subjectsCatalogControllerProvider", subjectsCatalogProvider);

}  // namespace lumora
