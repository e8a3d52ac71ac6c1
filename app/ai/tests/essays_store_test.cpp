// The essays store and the browser controller against the local backend, a real database
// and a fake clock.

#include "app/ai/essays/essays_store.h"

#include "app/ai/essays/essay_browser_controller.h"
#include "app/ai/tests/essay_test_fixture.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache.h"

namespace lumora::essays {
namespace {

using testing::spinUntil;

class EssaysStoreTest : public testing::EssayBackendFixture {};

// Five minutes of freshness on one local day; a stale copy is handed out and refreshed.
TEST_F(EssaysStoreTest, FreshnessAndTheDayReset) {
  const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0));
  clock->set(noon.toMSecsSinceEpoch());
  waitForTask(
      grader->gradeEssaySubmission(QStringLiteral("nucleus"), QStringLiteral("k"), {}, {}, 701));
  const EssaySet first = waitForTask(store->loadEssaySet(7, false));
  EXPECT_EQ(first.title, QStringLiteral("Cell Biology"));
  EXPECT_EQ(first.groupName, QStringLiteral("Unit 1: Cells"));
  ASSERT_EQ(first.questions.size(), 3u);
  EXPECT_EQ(first.quota.usedToday, 1);

  int refreshed = 0;
  auto count = [&refreshed](EssaySet) { ++refreshed; };
  clock->advance(299'000);
  waitForTask(store->loadEssaySet(7, false, count));
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshed, 0) << "fresh at 299 s";

  clock->advance(1'000);
  waitForTask(store->loadEssaySet(7, false, count));
  EXPECT_TRUE(spinUntil([&] { return refreshed == 1; })) << "stale at 300 s";

  // A copy from an earlier local day shows no gradings used, and is refreshed.
  clock->set(QDateTime(QDate(2026, 3, 11), QTime(0, 1)).toMSecsSinceEpoch());
  std::optional<EssaySet> fromBackend;
  const EssaySet nextDay =
      waitForTask(store->loadEssaySet(7, false, [&](EssaySet set) { fromBackend = set; }));
  EXPECT_EQ(nextDay.quota, (EssayQuota{0, 50}));
  EXPECT_EQ(nextDay.questions, first.questions);
  EXPECT_TRUE(spinUntil([&] { return fromBackend.has_value(); }));

  // A second store reads the encrypted local copy without the network.
  server->stop();
  auto offline = makeStore();
  EXPECT_EQ(waitForTask(offline->loadEssaySet(7, false)).title, QStringLiteral("Cell Biology"));
}

TEST_F(EssaysStoreTest, MissesAndInvalidation) {
  server->stop();
  try {
    waitForTask(store->loadEssaySet(42, false));
    ADD_FAILURE() << "no error";
  } catch (const OfflineCacheMissException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Essay content \"42\" is not available offline."));
  }
}

TEST_F(EssaysStoreTest, UserSwitchDuringALoad) {
  auto browser = std::make_shared<EssayBrowserController>(store, grader);
  browser->signedInUserChanged(QStringLiteral("user-a"));
  answerNext("tolmi_get_essay_set_questions", BackendJson{{"essay_id", 7}}, 400);
  std::optional<QString> error;
  auto load = [&]() -> QCoro::Task<void> {
    try {
      co_await store->loadEssaySet(7, false);
    } catch (const CacheStateError& e) {
      error = e.message();
    }
  };
  auto loading = load();
  browser->selectEssaySubject(QStringLiteral(" Biology "));
  EXPECT_EQ(browser->state().selectedSubject, QStringLiteral("biology"));
  browser->signedInUserChanged(QStringLiteral("user-b"));
  EXPECT_EQ(browser->state().selectedSubject, std::nullopt);
  EXPECT_FALSE(browser->state().subjectOpen);
  ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, QStringLiteral("Essay cache invalidated"));
  browser->dispose();
}

TEST_F(EssaysStoreTest, DraftsAndBookmarks) {
  waitForTask(store->saveEssayDraft(QStringLiteral("  my start \n"), 7, 701));
  waitForTask(store->saveEssayDraft(QStringLiteral("second"), 7, 702));
  waitForTask(store->saveEssayDraft(QStringLiteral("other set"), 8, 801));
  waitForTask(store->saveEssayDraft(QStringLiteral(" \t "), 7, 702));  // blanks delete
  const auto drafts = waitForTask(store->readEssayDrafts(7));
  EXPECT_EQ(drafts, (std::map<std::int64_t, QString>{{701, QStringLiteral("  my start \n")}}));
  waitForTask(store->deleteEssayDraft(701));
  EXPECT_TRUE(waitForTask(store->readEssayDrafts(7)).empty());

  EXPECT_TRUE(waitForTask(store->toggleEssayBookmark(702)));
  const SavedEssayLists saved = waitForTask(store->loadSavedEssayLists(false));
  ASSERT_EQ(saved.flagged.size(), 1u);
  EXPECT_EQ(saved.flagged[0].questionId, 702);
  EXPECT_FALSE(waitForTask(store->toggleEssayBookmark(702)));
  // The saved lists are read again after a toggle (here: the stored copy).
  EXPECT_EQ(waitForTask(store->loadSavedEssayLists(false)).flagged.size(), 1u);
  answerNext("tolmi_toggle_essay_bookmark", BackendJson::array({true}));
  EXPECT_FALSE(waitForTask(store->toggleEssayBookmark(702))) << "not an object";
}

TEST_F(EssaysStoreTest, BrowserLoadsOnceUnlessForced) {
  auto browser = std::make_shared<EssayBrowserController>(store, grader);
  int published = 0;
  browser->addListener([&published] { ++published; });
  waitForTask(browser->loadEssayBrowser());
  EXPECT_FALSE(browser->state().loading);
  EXPECT_EQ(browser->state().error, std::nullopt);
  ASSERT_EQ(browser->state().catalog.units.size(), 3u);
  EXPECT_EQ(browser->state().catalog.mappings.size(), 4u);
  const int afterFirst = published;
  waitForTask(browser->loadEssayBrowser());
  EXPECT_EQ(published, afterFirst) << "loaded with units: nothing to do";

  server->stop();
  waitForTask(browser->loadEssayBrowser(true));
  ASSERT_TRUE(browser->state().error.has_value());
  EXPECT_TRUE(browser->state().error->startsWith(QStringLiteral("OfflineCacheMissException: ")));
  EXPECT_EQ(browser->state().catalog.units.size(), 3u) << "the catalogue shown stays";
  browser->dispose();
}

}  // namespace
}  // namespace lumora::essays
