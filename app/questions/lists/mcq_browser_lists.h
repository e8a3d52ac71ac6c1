#pragma once

// The lists the MCQ browser shows, derived from its state at every rebuild: the tests of the
// active split after search and status filter, the folders by group name, the tests without
// a folder, the open folder and subject, whether the split tabs show, and the subject cards'
// summaries. Pure functions of the state; input order is kept.

#include <QString>

#include <optional>
#include <vector>

#include "app/questions/catalogue/student_subject.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {

inline const QString kGeneralPracticeFolder = QStringLiteral("General Practice");

struct TestFolder {
  QString name;
  TestList tests;

  int total() const { return int(tests.size()); }
  int completed() const;
  int remaining() const;
  bool allCompleted() const { return total() > 0 && completed() == total(); }
  double progress() const;
  std::int64_t questionSum() const;
};

TestList tocTests(const McqBrowserState& state);
TestList urtTests(const McqBrowserState& state);
TestList filteredTests(const McqBrowserState& state);
std::vector<TestFolder> testFolders(const McqBrowserState& state);
TestList directTests(const McqBrowserState& state);
std::vector<TestFolder> allTestFolders(const McqBrowserState& state);
std::optional<TestFolder> selectedTestFolder(const McqBrowserState& state);
std::optional<StudentSubject> openSubject(const McqBrowserState& state);
bool showsSplitTabs(const McqBrowserState& state);
std::vector<SubjectCardSummary> subjectCardSummaries(const McqBrowserState& state);

// The same groupings over a given list (the benchmark and the catalogue use them).
TestList filterTests(const TestList& tests, const QString& searchText, TestStatusFilter filter);
std::vector<TestFolder> groupTestFolders(const TestList& tests, bool withGeneralPractice);

}  // namespace lumora
