/*
 * Loads practice test content and a subject's test lists, going to the backend by RPC and through
 * the study content cache. A list travels from loadSubjectTests through fetchTocTestList or
 * fetchUrtTestList into fetchTestList, which wraps the matching request in a fetch function and
 * hands it to the cache along with the JSON converters. Backend rows become items in readRows, and
 * the two lists meet in mergeTestLists. Two flags carry the end of a session: closed_ turns away
 * new content reads, while open_ can be watched by change streams that outlive the repository.
 */
#include "app/questions/lists/study_repository.h"

#include <exception>
#include <optional>

#include "app/core/log.h"
#include "app/data/student_features_repository.h"
#include "app/questions/player/test_content_fetchers.h"

namespace lumora {
namespace {

const QString kSubjectTests = QStringLiteral("subject_tests");
const QString kTest = QStringLiteral("test");

using RowReader = TestListItem (*)(const QuestionJson&, const QString&);

// An answer that is not an array reads as an empty list, but one row that is not an object rejects
// the whole list, so a partly read list is not returned.
TestList readRows(const BackendJson& answer, const QString& subject, RowReader read) {
  TestList list;
  if (!answer.is_array()) {
    return list;
  }
  list.reserve(answer.size());
  for (const BackendJson& row : answer) {
    if (!row.is_object()) {
      throwNotAMap(QStringLiteral("a test list answer"));
    }
    list.push_back(read(row, subject));
  }
  return list;
}

// The first procedure, and on any failure the second.
QCoro::Task<BackendJson> callWithFallback(std::shared_ptr<ApiClient> api, QString first,
                                          QString second, BackendJson params) {
  // C++ does not allow co_await inside a catch handler, so the empty optional carries the failure
  // out of it and the second call follows below. An empty array from the first procedure is still
  // an answer and does not lead to the second.
  std::optional<BackendJson> answer;
  try {
    auto calling = api->callRpc(first, params);
    answer = co_await calling;
  } catch (...) {
    // The other name is the last attempt.
  }
  if (!answer) {
    // There is no handler around this call: when the second name fails too, its exception reaches
    // the caller.
    auto calling = api->callRpc(second, params);
    answer = co_await calling;
  }
  co_return std::move(*answer);
}

// A list fetch whose failure is logged and counts as an empty list.
QCoro::Task<TestList> listOrEmpty(QCoro::Task<TestList> fetching, QString label, QString subject) {
  // Everything thrown by the fetch ends here, the closed-session error included, so one failing
  // list cannot take the other one down with it in loadSubjectTests.
  std::exception_ptr failure;
  try {
    TestList list = co_await fetching;
    co_return list;
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(label + QStringLiteral(" failed for ") + subject + QStringLiteral(": ") +
          failureText(failure));
  co_return TestList();
}

}  // namespace

StudyRepository::StudyRepository(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.api) {
    parts_.api = ApiClient::notConfigured();
  }
  if (!parts_.clock) {
    parts_.clock = std::make_shared<SystemClock>();
  }
}

QCoro::Task<PracticeTest> StudyRepository::loadTocTestContent(QString testId, QString subject,
                                                              QString title) {
  // A member coroutine keeps only a raw this pointer; the local shared pointer keeps the
  // repository alive across the wait. It also means the object must already be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  std::shared_ptr<ApiClient> api = parts_.api;
  std::function<QCoro::Task<PracticeTest>()> fetch = [api, testId, subject, title] {
    return fetchTocTestContent(api, testId, subject, title);
  };
  // The prefix keeps tests and passages apart under one content type: id 12 is "toc:12" here and
  // "urt:12" in loadUrtTestContent. Subject and title are not part of the key.
  auto reading = fetchStudyContent<PracticeTest>(kTest, QStringLiteral("toc:") + testId, false,
                                                 fetch, practiceTestToJson, practiceTestFromJson);
  PracticeTest test = co_await reading;
  co_return test;
}

QCoro::Task<PracticeTest> StudyRepository::loadUrtTestContent(QString passageId, QString subject) {
  auto self = shared_from_this();
  std::shared_ptr<ApiClient> api = parts_.api;
  std::function<QCoro::Task<PracticeTest>()> fetch = [api, passageId, subject] {
    return fetchUrtTestContent(api, passageId, subject);
  };
  auto reading = fetchStudyContent<PracticeTest>(kTest, QStringLiteral("urt:") + passageId, false,
                                                 fetch, practiceTestToJson, practiceTestFromJson);
  PracticeTest test = co_await reading;
  co_return test;
}

QCoro::Task<TestList> StudyRepository::requestTocTestList(QString subject) {
  auto self = shared_from_this();
  auto calling = callWithFallback(parts_.api, QStringLiteral("get_user_toc_tests_json_v2"),
                                  QStringLiteral("get_user_toc_tests_json"),
                                  BackendJson{{"p_subject", utf8(subject)}});
  const BackendJson answer = co_await calling;
  co_return readRows(answer, subject, tocTestListItemFromJson);
}

QCoro::Task<TestList> StudyRepository::requestUrtTestList(QString subject) {
  auto self = shared_from_this();
  // The order is the reverse of the TOC request: the plain name is tried first and the v2 name is
  // the fallback.
  auto calling = callWithFallback(parts_.api, QStringLiteral("get_user_urt_tests_json"),
                                  QStringLiteral("get_user_urt_tests_json_v2"),
                                  BackendJson{{"p_subject", utf8(subject)}});
  const BackendJson answer = co_await calling;
  co_return readRows(answer, subject, urtTestListItemFromJson);
}

QCoro::Task<TestList> StudyRepository::fetchTestList(QString keyPrefix, TestListRequest request,
                                                     QString subject, bool forceRefresh,
                                                     std::function<void(TestList)> onRefreshed) {
  auto self = shared_from_this();
  // The fetch function holds the repository weakly, so a copy kept elsewhere does not prolong its
  // life. Once the repository is gone, the fetch fails with the closed-session error.
  std::weak_ptr<StudyRepository> weak = self;
  std::function<QCoro::Task<TestList>()> fetch = [weak, request,
                                                  subject]() -> QCoro::Task<TestList> {
    auto repository = weak.lock();
    if (!repository) {
      throw CacheStateError(kStudySessionClosed);
    }
    // This lambda is a coroutine whose captures live in the closure, not in its frame. They are
    // read before the first wait, and the request takes its own copy of the subject; after a wait,
    // rely on locals only.
    auto requesting = ((*repository).*request)(subject);
    co_return co_await requesting;
  };
  auto reading =
      fetchStudyContent<TestList>(kSubjectTests, keyPrefix + subject, forceRefresh, fetch,
                                  testListToJson, testListFromJson, std::move(onRefreshed));
  TestList list = co_await reading;
  co_return list;
}

QCoro::Task<TestList> StudyRepository::fetchTocTestList(QString subject, bool forceRefresh,
                                                        std::function<void(TestList)> onRefreshed) {
  // Prefix and request must stay paired: "physics" is cached as "toc:physics" here and as
  // "urt:physics" below, and a swap would store one kind of list under the other's key.
  return fetchTestList(QStringLiteral("toc:"), &StudyRepository::requestTocTestList,
                       std::move(subject), forceRefresh, std::move(onRefreshed));
}

QCoro::Task<TestList> StudyRepository::fetchUrtTestList(QString subject, bool forceRefresh,
                                                        std::function<void(TestList)> onRefreshed) {
  return fetchTestList(QStringLiteral("urt:"), &StudyRepository::requestUrtTestList,
                       std::move(subject), forceRefresh, std::move(onRefreshed));
}

QCoro::Task<TestList> StudyRepository::loadSubjectTests(QString subject, bool forceRefresh,
                                                        bool includeUrt,
                                                        std::function<void(TestList)> onRefreshed) {
  auto self = shared_from_this();
  struct Latest {
    TestList toc;
    TestList urt;
  };
  // Refresh callbacks may run after this coroutine has returned, so both halves live in shared
  // storage. Each callback replaces its own half and reports the merge with the other: 3 TOC tests
  // and 2 passages, then a refresh to 4 TOC tests, report 6 items if no keys repeat.
  auto latest = std::make_shared<Latest>();
  std::function<void(TestList)> tocRefreshed;
  std::function<void(TestList)> urtRefreshed;
  if (onRefreshed) {
    tocRefreshed = [latest, onRefreshed](TestList list) {
      latest->toc = std::move(list);
      onRefreshed(mergeTestLists(latest->toc, latest->urt));
    };
    urtRefreshed = [latest, onRefreshed](TestList list) {
      latest->urt = std::move(list);
      onRefreshed(mergeTestLists(latest->toc, latest->urt));
    };
  }
  auto toc = listOrEmpty(fetchTocTestList(subject, forceRefresh, tocRefreshed),
                         QStringLiteral("loadTocTests"), subject);
  // Without passages the list still goes through the merge, which drops repeated items.
  if (!includeUrt) {
    latest->toc = co_await toc;
    co_return mergeTestLists(latest->toc, TestList());
  }
  // QCoro tasks start when called, so both fetches are under way before the first wait below and
  // the lists need not load one after the other.
  auto urt = listOrEmpty(fetchUrtTestList(subject, forceRefresh, urtRefreshed),
                         QStringLiteral("loadUrtTests"), subject);
  latest->toc = co_await toc;
  latest->urt = co_await urt;
  co_return mergeTestLists(latest->toc, latest->urt);
}

Stream<QString> StudyRepository::changes() const {
  std::shared_ptr<StudyContentCache> cache = parts_.cache;
  // The stream owns the cache but only watches the flag, so it may outlive the repository; an
  // expired flag and a false one both mean closed.
  std::weak_ptr<bool> open = open_;
  return Stream<QString>(
      [cache, open](std::function<void(QString)> onValue, std::function<void(QString)> onError) {
        auto alive = open.lock();
        if (!alive || !*alive || !onValue) {
          return Stream<QString>::Subscription();
        }
        return cache->changes().listen(
            [open, onValue](QString key) {
              // The flag is checked again for each key, because the repository may be disposed
              // after the subscription began.
              auto flag = open.lock();
              if (flag && *flag) {
                onValue(std::move(key));
              }
            },
            std::move(onError));
      });
}

void StudyRepository::clearStudyCaches() {
  parts_.cache->clearMemory();
}

void StudyRepository::disposeStudyRepository() {
  if (closed_) {
    return;
  }
  // Set before the caches are cleared, so a content read started during the clearing is already
  // refused. A repeated dispose stops at the check above.
  closed_ = true;
  clearStudyCaches();
  *open_ = false;
}

QCoro::Task<void> StudyRepository::waitForWrites() {
  // Neither flag is consulted, so pending writes can still be awaited after the repository has
  // been disposed.
  auto self = shared_from_this();
  auto waiting = parts_.cache->waitForWrites();
  co_await waiting;
}

}  // namespace lumora
