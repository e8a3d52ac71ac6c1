// The essay player controller: gradings by the local backend's service, the key life against
// a loopback grader that records what it is sent, drafts on a fake clock.

#include "app/ai/essays/essay_player_controller.h"

#include "app/ai/tests/essay_test_fixture.h"
#include "app/ai/tests/loopback_http_server.h"

namespace lumora::essays {
namespace {

using testing::LoopbackHttpServer;
using testing::spinUntil;

QByteArray photo() {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  return bytes + QByteArray(64, 'x');
}

// The trim removes the blank after the last word, so the text holds exactly n words.
QString words(int n) {
  return QStringLiteral("word ").repeated(n).trimmed();
}

// Opens players on essay set 7, either with the backend's grader or with one that talks to the
// loopback server, where the replies are scripted and the requests can be read back.
class EssayPlayerTest : public testing::EssayBackendFixture {
 protected:
  // Waits for the load, so the returned player is ready to use. The text after the check is
  // evaluated only when the check fails, so loadError is not dereferenced after a good load.
  std::shared_ptr<EssayPlayerController> open(std::shared_ptr<EssayGraderClient> with,
                                              std::optional<std::int64_t> start = std::nullopt) {
    auto player = std::make_shared<EssayPlayerController>(
        7, start, store, with, clock, [this](const EssayGradingResult& r) { graded.push_back(r); });
    waitForTask(player->loadEssayPlayer());
    EXPECT_TRUE(player->state().essaySet.has_value()) << player->state().loadError->toStdString();
    return player;
  }
  std::shared_ptr<EssayGraderClient> loopbackGrader() {
    return std::make_shared<EssayGraderClient>(loopback.base(), token(), EssayGraderClient::kLimits,
                                               QString());
  }
  // at() throws if the request was not sent, which fails the test cleanly.
  QByteArray sentKey(std::size_t request) {
    return LoopbackHttpServer::formField(loopback.requests.at(request), "idempotency_key");
  }

  LoopbackHttpServer loopback;
  std::vector<EssayGradingResult> graded;
};

// Grades a typed answer and then a photo in one session, and reads the set through a second store
// to prove that both were saved.
TEST_F(EssayPlayerTest, TypedAndPhotographedAnswersAreGraded) {
  auto player = open(grader, 701);
  // Three of the four organelle words and no function word: 3 / 4 of 6 = 4.5. The points are whole
  // numbers, so 4 are earned.
  player->updateEssayAnswer(QStringLiteral("cell wall, chloroplast and nucleus"));
  EXPECT_TRUE(waitForTask(player->submitEssayAnswer(player->currentEssayAnswerText())));
  const EssayQuestion first = *player->currentEssayQuestion();
  ASSERT_EQ(first.attempts.size(), 1u);
  EXPECT_DOUBLE_EQ(first.attempts[0].scoreAwarded, 4.5);
  EXPECT_EQ(first.pointsEarned, 4);
  EXPECT_TRUE(first.modelAnswer.has_value());
  EXPECT_EQ(player->state().notice, QStringLiteral("+4 pts awarded!"));
  EXPECT_EQ(player->state().essaySet->quota.usedToday, 1);
  EXPECT_EQ(player->currentEssayAnswerText(), QString()) << "the buffer goes";
  ASSERT_EQ(graded.size(), 1u);

  // The photo-only prompt, with a photo; the stored set carries both gradings.
  player->goToEssayQuestion(2);
  player->attachEssayImage(photo(), QStringLiteral("drawing.png"));
  EXPECT_TRUE(waitForTask(player->submitEssayAnswer(QString())));
  EXPECT_EQ(player->state().attachedImage, std::nullopt);
  EXPECT_EQ(player->currentEssayQuestion()->attempts.at(0).answerImageMime,
            QStringLiteral("image/png"));
  EXPECT_EQ(graded.size(), 2u);
  // A new store has to read what was saved and cannot lean on the first store's memory.
  auto reopened = makeStore();
  const EssaySet stored = waitForTask(reopened->loadEssaySet(7, false));
  EXPECT_EQ(stored.quota.usedToday, 2);
  EXPECT_EQ(stored.questions[0].attempts.size(), 1u);
  EXPECT_EQ(stored.questions[2].attempts.size(), 1u);
  player->disposeEssayPlayerController();
}

// Four attempts on prompt 702, from refused to accepted. Each of the first three sets its own
// error text.
TEST_F(EssayPlayerTest, MinimumWordsApplyWithoutAPhoto) {
  auto player = open(grader, 702);
  EXPECT_FALSE(waitForTask(player->submitEssayAnswer(words(20))));
  EXPECT_EQ(player->state().errorText,
            QStringLiteral("Please write at least 150 words (or attach a photo of your written "
                           "answer)."));
  // Blank text is also under 150 words but gets a different message, so emptiness is tested before
  // the word count.
  EXPECT_FALSE(waitForTask(player->submitEssayAnswer(QStringLiteral("   "))));
  EXPECT_EQ(player->state().errorText,
            QStringLiteral("Please write an answer or upload an image under 5 MB."));
  // A refused image is not kept, so a later submission cannot send it by mistake.
  player->attachEssayImage(QByteArray("GIF89a"), QStringLiteral("x.gif"));
  EXPECT_EQ(player->state().errorText,
            QStringLiteral("Unsupported format. Upload JPEG, PNG, or WebP."));
  EXPECT_EQ(player->state().attachedImage, std::nullopt);
  player->attachEssayImage(photo(), QStringLiteral("page.png"));
  // The same 20 words that were refused above pass once a photo is attached.
  EXPECT_TRUE(waitForTask(player->submitEssayAnswer(words(20))));
  player->disposeEssayPlayerController();
}

// A key stands for one unchanged submission whose outcome is still unknown. After a NETWORK_ERROR
// the service may have graded the answer, so the resend must carry the same key or it could be
// graded twice. An edit, a new photo or a definitive refusal ends the key.
TEST_F(EssayPlayerTest, KeyLife) {
  auto player = open(loopbackGrader(), 701);
  const QByteArray badGateway = LoopbackHttpServer::reply(502, "", "");
  // One 502 for each of the first four submissions, whose keys are requests 0 to 3.
  for (int i = 0; i < 4; ++i) {
    loopback.replies.push_back(badGateway);
  }
  player->updateEssayAnswer(QStringLiteral("an answer"));
  EXPECT_FALSE(waitForTask(player->submitEssayAnswer(QStringLiteral("an answer"))));
  EXPECT_EQ(player->state().errorText, QStringLiteral("Essay grader returned HTTP 502."));
  EXPECT_FALSE(waitForTask(player->submitEssayAnswer(QStringLiteral("an answer"))));
  EXPECT_EQ(sentKey(0), sentKey(1)) << "a resend after NETWORK_ERROR reuses the key";

  player->updateEssayAnswer(QStringLiteral("an answer, edited"));
  waitForTask(player->submitEssayAnswer(QStringLiteral("an answer, edited")));
  EXPECT_NE(sentKey(2), sentKey(1)) << "an edit makes a new key";
  player->attachEssayImage(photo(), QStringLiteral("p.png"));
  waitForTask(player->submitEssayAnswer(QStringLiteral("an answer, edited")));
  EXPECT_NE(sentKey(3), sentKey(2)) << "a photo makes a new key";

  // The fifth submission gets a real answer from the service, so there is nothing left to resend.
  loopback.replies.push_back(LoopbackHttpServer::reply(
      400, R"({"error":"TEXT_NOT_ALLOWED","message":"No text."})", "application/json"));
  waitForTask(player->submitEssayAnswer(QStringLiteral("an answer, edited")));
  EXPECT_EQ(player->state().errorText, QStringLiteral("No text."));
  EXPECT_EQ(player->idempotencyKeyOf(701), std::nullopt) << "a definitive code drops the key";
  player->disposeEssayPlayerController();
}

// Uses up the day's 50 gradings through the grader directly, so the player's stored quota does not
// know about them. The refusal then has to correct it.
TEST_F(EssayPlayerTest, RateLimitedShowsTheQuotaReached) {
  for (int i = 0; i < 50; ++i) {
    // Each key is different, because a repeated one would be answered from the stored grading and
    // would not use up quota.
    waitForTask(grader->gradeEssaySubmission(QStringLiteral("nucleus"),
                                             QStringLiteral("q%1").arg(i), {}, {}, 701));
  }
  struct Case {
    EssayQuota stored;
    EssayQuota shown;
  };
  // A stored 48 of 50 is raised to 50 of 50. With a limit of 0 there is no number to raise it to,
  // so 0 of 0 stays and does not count as reached.
  for (const Case& c : {Case{{48, 50}, {50, 50}}, Case{{0, 0}, {0, 0}}}) {
    SCOPED_TRACE(c.stored.usedToday);
    EssaySet set = waitForTask(store->loadEssaySet(7, false));
    // Saved before the player opens, since the player takes its quota from the store. In the
    // second round this also overwrites the 50 of 50 left by the first.
    waitForTask(store->persistEssaySet(copyEssaySet(set, c.stored)));
    auto player = open(grader, 701);
    EXPECT_EQ(player->state().essaySet->quota, c.stored);
    EXPECT_FALSE(waitForTask(player->submitEssayAnswer(QStringLiteral("nucleus and DNA"))));
    EXPECT_EQ(player->state().essaySet->quota, c.shown);
    EXPECT_EQ(player->state().essaySet->quota.reached(), c.shown.dailyLimit > 0);
    EXPECT_TRUE(player->state().errorText->contains(QStringLiteral("50 AI gradings")));
    EXPECT_EQ(player->idempotencyKeyOf(701), std::nullopt);
    auto reopened = makeStore();
    // The corrected quota must have been saved too, not just shown.
    EXPECT_EQ(waitForTask(reopened->loadEssaySet(7, false)).quota, c.shown);
    player->disposeEssayPlayerController();
  }
}

// The result must be merged into the question as it is when the reply arrives. Writing back a copy
// taken at submission would lose the bookmark set in between.
TEST_F(EssayPlayerTest, BookmarkToggledDuringAGradingIsKept) {
  auto player = open(loopbackGrader(), 701);
  loopback.replies.push_back(QByteArray());  // held until released
  bool applied = false;
  // The lambda outlives the coroutine that refers to its captures.
  auto submit = [&]() -> QCoro::Task<void> {
    applied = co_await player->submitEssayAnswer(QStringLiteral("my answer"));
  };
  // Started but not waited for, so the test can act while the grading is open. The spin below ends
  // once the request has reached the server.
  auto submitting = submit();
  ASSERT_TRUE(spinUntil([&] { return loopback.requests.size() == 1; }));
  EXPECT_TRUE(player->state().submitting);
  player->goToEssayQuestion(1);
  EXPECT_EQ(player->state().currentIndex, 0) << "no moving while submitting";
  waitForTask(player->toggleEssayQuestionBookmark());
  EXPECT_TRUE(player->currentEssayQuestion()->bookmarked);
  // The attempt scores 6 but awards 0 points, so pointsEarned has to follow the awarded points and
  // not the score.
  loopback.release(LoopbackHttpServer::reply(
      200,
      R"({"attempt":{"attempt_id":9,"score_awarded":6,"max_score":10},"points_awarded":0,
          "quota":{"used_today":3,"daily_limit":50}})",
      "application/json"));
  ASSERT_TRUE(spinUntil([&] { return applied; }));
  const EssayQuestion q = *player->currentEssayQuestion();
  EXPECT_TRUE(q.bookmarked);
  EXPECT_EQ(q.attempts.at(0).attemptId, 9);
  EXPECT_EQ(q.pointsEarned, 0);
  EXPECT_EQ(player->state().notice, std::nullopt) << "no points, no notice";
  player->disposeEssayPlayerController();
}

// Draft saving waits for 350 ms without an edit: nothing is stored at 349, and one more
// millisecond starts the save.
TEST_F(EssayPlayerTest, DraftsFollowTheLastEditAndPhotosStayWithTheirPrompt) {
  auto player = open(grader);
  player->updateEssayAnswer(QStringLiteral("first draft"));
  clock->advance(349);
  EXPECT_TRUE(waitForTask(store->readEssayDrafts(7)).empty());
  clock->advance(1);
  // The save runs asynchronously after the timer fires, so the test polls for it.
  ASSERT_TRUE(spinUntil([&] { return !waitForTask(store->readEssayDrafts(7)).empty(); }));

  player->attachEssayImage(photo(), QStringLiteral("a.png"));
  // Leaving the prompt hides its photo, and coming back restores it, so a photo cannot be sent
  // with another prompt.
  player->goToEssayQuestion(1);
  EXPECT_EQ(player->state().attachedImage, std::nullopt);
  player->goToEssayQuestion(0);
  EXPECT_EQ(player->state().attachedImage, photo());

  player->updateEssayAnswer(QStringLiteral("second draft"));
  // Only 200 of the 350 ms have passed when the player is disposed. The pending save is dropped,
  // so another 1000 ms write nothing and the first draft remains.
  clock->advance(200);
  player->disposeEssayPlayerController();
  clock->advance(1000);
  EXPECT_EQ(waitForTask(store->readEssayDrafts(7)),
            (std::map<std::int64_t, QString>{{701, QStringLiteral("first draft")}}));

  // Reopened, the draft fills the prompt's answer.
  auto again = open(grader);
  EXPECT_EQ(again->currentEssayAnswerText(), QStringLiteral("first draft"));
  again->disposeEssayPlayerController();
}

// A start question that is not in the set falls back to the first prompt, and 703 opens at index
// 2.
TEST_F(EssayPlayerTest, StartQuestionAndLoadFailure) {
  auto missing = open(grader, 123456);
  EXPECT_EQ(missing->state().currentIndex, 0);
  missing->disposeEssayPlayerController();
  auto third = open(grader, 703);
  EXPECT_EQ(third->state().currentIndex, 2);
  third->disposeEssayPlayerController();

  // Built directly, because open() expects a set to load. A failed load must also end the loading
  // state, or the screen would keep waiting.
  auto unknown = std::make_shared<EssayPlayerController>(99, std::nullopt, store, grader, clock);
  waitForTask(unknown->loadEssayPlayer());
  ASSERT_TRUE(unknown->state().loadError.has_value());
  EXPECT_TRUE(unknown->state().loadError->contains(QStringLiteral("essay_set_not_found")));
  EXPECT_FALSE(unknown->state().loading);
  unknown->disposeEssayPlayerController();
}

}  // namespace
}  // namespace lumora::essays
