/*
 * Derives what the browser's pages show from a McqBrowserState without changing it. The active
 * split is first narrowed by search text and status, and the folder functions group that result,
 * while the split tabs and the subject cards work from unfiltered tests. Results are computed anew
 * and returned as copies, so a caller that needs one more than once should keep it in a local.
 */
#include "app/questions/lists/mcq_browser_lists.h"

#include <algorithm>
#include <unordered_map>

namespace lumora {
namespace {

const QString kUrt = QStringLiteral("urt");

QString trimmedGroupOf(const TestListItem& item) {
  return item.groupName ? item.groupName->trimmed() : QString();
}

bool isUrt(const TestListItem& item) {
  return item.splitKey == kUrt;
}

}  // namespace

int TestFolder::completed() const {
  return int(std::count_if(tests.begin(), tests.end(),
                           [](const TestListItem& t) { return t.isCompleted; }));
}

int TestFolder::remaining() const {
  return std::clamp(total() - completed(), 0, total());
}

double TestFolder::progress() const {
  // An empty folder gives 0 instead of a division by zero; 3 of 4 completed gives 0.75.
  return total() < 1 ? 0.0 : std::clamp(double(completed()) / total(), 0.0, 1.0);
}

std::int64_t TestFolder::questionSum() const {
  std::int64_t sum = 0;
  for (const TestListItem& t : tests) {
    sum += t.questionCount;
  }
  return sum;
}

// Whatever is not marked "urt" counts here, so an item with another split key is not lost.
TestList tocTests(const McqBrowserState& state) {
  TestList list;
  std::copy_if(state.tests.begin(), state.tests.end(), std::back_inserter(list),
               [](const TestListItem& t) { return !isUrt(t); });
  return list;
}

TestList urtTests(const McqBrowserState& state) {
  TestList list;
  if (state.urtAvailable) {
    std::copy_if(state.tests.begin(), state.tests.end(), std::back_inserter(list), isUrt);
  }
  return list;
}

TestList filterTests(const TestList& tests, const QString& searchText, TestStatusFilter filter) {
  // Trimmed first, so a search of blanks alone counts as no search.
  const QString query = searchText.trimmed().toLower();
  TestList list;
  list.reserve(tests.size());
  for (const TestListItem& t : tests) {
    if (!query.isEmpty() && !t.title.toLower().contains(query) &&
        !(t.groupName && t.groupName->toLower().contains(query))) {
      continue;
    }
    // An unfinished test without answers passes only under "all". A completed one is kept out of
    // inProgress however many answers it has.
    const bool keep =
        filter == TestStatusFilter::all ||
        (filter == TestStatusFilter::inProgress && t.answeredCount >= 1 && !t.isCompleted) ||
        (filter == TestStatusFilter::completed && t.isCompleted);
    if (keep) {
      list.push_back(t);
    }
  }
  return list;
}

TestList filteredTests(const McqBrowserState& state) {
  const bool urt = state.urtAvailable && state.activeSplit == kUrt;
  return filterTests(urt ? urtTests(state) : tocTests(state), state.searchText, state.statusFilter);
}

std::vector<TestFolder> groupTestFolders(const TestList& tests, bool withGeneralPractice) {
  std::vector<TestFolder> folders;
  // Maps a trimmed name to its position in folders; positions stay valid when the vector grows,
  // where pointers would not. The groups "A", "B" and "A " give folder A with two tests, then B
  // with one.
  std::unordered_map<QString, std::size_t> index;
  for (const TestListItem& t : tests) {
    QString name = trimmedGroupOf(t);
    if (name.isEmpty()) {
      if (!withGeneralPractice) {
        continue;
      }
      name = kGeneralPracticeFolder;
    }
    auto [it, added] = index.try_emplace(name, folders.size());
    if (added) {
      folders.push_back(TestFolder{name, {}});
    }
    folders[it->second].tests.push_back(t);
  }
  return folders;
}

std::vector<TestFolder> testFolders(const McqBrowserState& state) {
  return groupTestFolders(filteredTests(state), false);
}

TestList directTests(const McqBrowserState& state) {
  TestList list;
  for (const TestListItem& t : filteredTests(state)) {
    if (trimmedGroupOf(t).isEmpty()) {
      list.push_back(t);
    }
  }
  return list;
}

std::vector<TestFolder> allTestFolders(const McqBrowserState& state) {
  return groupTestFolders(filteredTests(state), true);
}

std::optional<TestFolder> selectedTestFolder(const McqBrowserState& state) {
  if (!state.selectedFolder) {
    return std::nullopt;
  }
  const TestList filtered = filteredTests(state);
  // Real groups are tried first. The second pass also puts the tests without a group under
  // kGeneralPracticeFolder, so that name opens them when no group is called that.
  for (bool general : {false, true}) {
    for (TestFolder& folder : groupTestFolders(filtered, general)) {
      if (folder.name == *state.selectedFolder) {
        return std::move(folder);
      }
    }
  }
  return std::nullopt;
}

std::optional<StudentSubject> openSubject(const McqBrowserState& state) {
  if (!state.selectedSubject) {
    return std::nullopt;
  }
  for (const StudentSubject& s : state.subjects) {
    if (s.slug == *state.selectedSubject) {
      return s;
    }
  }
  // A slug missing from the list still yields a subject, so the page keeps a title.
  StudentSubject placeholder;
  placeholder.slug = *state.selectedSubject;
  placeholder.name = QStringLiteral("Subject");
  placeholder.nameAr = QStringLiteral("Subject");
  return placeholder;
}

bool showsSplitTabs(const McqBrowserState& state) {
  // Looks at the unfiltered list, so a search that matches nothing does not hide the tabs.
  return state.urtAvailable && !urtTests(state).empty();
}

std::vector<SubjectCardSummary> subjectCardSummaries(const McqBrowserState& state) {
  std::vector<SubjectCardSummary> summaries;
  summaries.reserve(state.subjects.size());
  for (const StudentSubject& s : state.subjects) {
    const TestList* tests = nullptr;
    const TestList none;
    // The cache comes first; the current tests stand in for a selected subject without a cache
    // entry; other subjects count as 0 of 0.
    if (const auto it = state.testsBySubject.find(s.slug); it != state.testsBySubject.end()) {
      tests = &it->second;
    } else if (state.selectedSubject == s.slug) {
      tests = &state.tests;
    } else {
      tests = &none;
    }
    SubjectCardSummary summary{s, 0, 0};
    for (const TestListItem& t : *tests) {
      if (!state.urtAvailable && isUrt(t)) {
        continue;
      }
      ++summary.itemCount;
      summary.completedCount += t.isCompleted ? 1 : 0;
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace lumora
