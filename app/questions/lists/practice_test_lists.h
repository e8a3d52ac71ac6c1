#pragma once

// A subject's practice tests with the student's own progress: one entry per (subject, split)
// that loads the list through the study repository, lays the rows of toc_test_progress_table
// over it and follows every change of that table, so an answer recorded in the player shows
// in the lists without a backend call. Also the loaders the MCQ browser and the subjects
// catalogue install (they share the entries).
//
//   auto& entry = practiceTestListProvider(SubjectTestListKey{"physics", "all"});
//   scope.listen(entry, [&] { AsyncValue<TestList> tests = scope.read(entry); ... });

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/core/async_value.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {

struct SubjectTestListKey {
  QString subject;
  QString split = QStringLiteral("all");  // "toc", "urt" or "all"
  LUMORA_VALUE(SubjectTestListKey, subject, split)
  friend bool operator<(const SubjectTestListKey& a, const SubjectTestListKey& b) {
    return std::tie(a.subject, a.split) < std::tie(b.subject, b.split);
  }
};

using ProgressRows = std::vector<TocTestProgressTableData>;

// Every row of toc_test_progress_table, at once and after every change of the table.
inline const StreamProvider<ProgressRows> testProgressRowsProvider(
    "testProgressRowsProvider", [](ProviderRef& ref) {
      std::shared_ptr<LocalDatabase> database = ref.watch(localDatabaseProvider);
      const TableHandle<TocTestProgressTable> table = database->tocTestProgressTable();
      return database->watch<ProgressRows>({table.name()},
                                           [table](DatabaseSession& s) { return s.select(table); });
    });

// The local rows over a fetched list: a row with at least one answer replaces the item's
// counts, score and completion (completed: questionCount >= 1 and answered >= questionCount);
// a row without answers (a test only opened) leaves the backend's values.
TestList mergeTestProgress(const TestList& list, const ProgressRows& rows);

// The progress key of an item: "urt:" + id for a passage, else the id.
QString progressKeyOf(const TestListItem& item);

class PracticeTestListController : public AsyncNotifier<TestList>,
                                   public std::enable_shared_from_this<PracticeTestListController> {
 public:
  explicit PracticeTestListController(SubjectTestListKey key) : key_(std::move(key)) {}

  const SubjectTestListKey& key() const { return key_; }
  AsyncValue<TestList> build(ProviderRef& ref) override;
  void dispose() override;

  QCoro::Task<TestList> loadSubjectTestList(bool forceRefresh);
  // Load without and with force; the value becomes the list while still mounted. Failures
  // pass to the caller and leave the value.
  QCoro::Task<void> reloadSubjectTestList();
  QCoro::Task<void> refreshSubjectTestList();
  void applyUpdatedTestList(TestList list, bool urtEnabled, std::uint64_t mount);
  void applyProgressRows();
  const TestList& lastLoaded() const { return lastLoaded_; }

 private:
  QCoro::Task<void> buildLoad(std::uint64_t mount);
  QCoro::Task<void> reload(bool force);
  bool mounted(std::uint64_t mount) const { return !disposed() && mount == mount_; }

  SubjectTestListKey key_;
  ProviderScope* scope_ = nullptr;
  TestList lastLoaded_;
  std::uint64_t mount_ = 0;
};

// The keys of every member the family has made (sign-out invalidates them all).
std::vector<SubjectTestListKey> practiceTestListKeys();
void notePracticeTestListKey(const SubjectTestListKey& key);

inline const ProviderFamily<NotifierProvider<PracticeTestListController>, SubjectTestListKey>
    practiceTestListProvider([](const SubjectTestListKey& key) {
      notePracticeTestListKey(key);
      return std::make_unique<NotifierProvider<PracticeTestListController>>(
          "practiceTestListProvider",
          [key](ProviderRef&) { return std::make_shared<PracticeTestListController>(key); });
    });

// The student's subjects; its build loads them through the repository's cache.
class StudentSubjectsNotifier : public AsyncNotifier<std::vector<StudentSubject>>,
                                public std::enable_shared_from_this<StudentSubjectsNotifier> {
 public:
  AsyncValue<std::vector<StudentSubject>> build(ProviderRef& ref) override;
  void dispose() override;

  QCoro::Task<std::vector<StudentSubject>> loadStudentSubjectsList(bool forceRefresh);
  // An empty list never replaces a shown one.
  QCoro::Task<void> reloadStudentSubjects();
  QCoro::Task<void> refreshStudentSubjects();
  void applyUpdatedStudentSubjects(const SubjectObjects& objects, std::uint64_t mount);

 private:
  QCoro::Task<void> buildLoad(std::uint64_t mount);
  QCoro::Task<void> reload(bool force);
  bool mounted(std::uint64_t mount) const { return !disposed() && mount == mount_; }

  ProviderScope* scope_ = nullptr;
  std::uint64_t mount_ = 0;
};

inline const NotifierProvider<StudentSubjectsNotifier> studentSubjectsProvider(
    "studentSubjectsProvider",
    [](ProviderRef&) { return std::make_shared<StudentSubjectsNotifier>(); });

// What the MCQ browser and the catalogue are to their loaders: whether they are still the
// live entry, the keys they follow and their listener of a test list entry.
class ScopedListOwner {
 public:
  virtual ~ScopedListOwner() = default;
  virtual bool ownerMounted() const = 0;
  virtual void onScopedTestList(const QString& subject, const TestList& list) = 0;

  // Ends every follow (the owner's dispose calls it).
  void stopFollowing();

 private:
  friend QCoro::Task<TestList> loadScopedSubjectTests(ProviderScope*,
                                                      std::weak_ptr<ScopedListOwner>, QString,
                                                      bool);
  std::set<SubjectTestListKey> listenedKeys_;
  std::vector<std::uint64_t> listenIds_;
  ProviderScope* scope_ = nullptr;
};

// The (subject, "all") entry, followed by the owner from its first use on; fails with
// "Study session closed" when the owner is gone after a wait.
QCoro::Task<TestList> loadScopedSubjectTests(ProviderScope* scope,
                                             std::weak_ptr<ScopedListOwner> owner, QString subject,
                                             bool force);
QCoro::Task<std::vector<StudentSubject>> loadScopedSubjects(ProviderScope* scope,
                                                            std::weak_ptr<ScopedListOwner> owner,
                                                            bool force);

}  // namespace lumora
