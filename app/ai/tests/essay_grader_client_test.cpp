// The grading client against the local backend's grading service, and against a loopback
// server for the replies that service never sends.

#include "app/ai/essays/essay_grader_client.h"

#include "app/ai/essays/essay_image_check.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/tests/loopback_http_server.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/backend_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora::essays {
namespace {

// The PNG signature and 200 filler bytes, 208 in all. No decoder could read this as a picture, yet
// the tests expect image/png for it, so the type has to come from the leading bytes.
QByteArray pngBytes() {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes += QByteArray(200, 'p');
  return bytes;
}

// The coroutine reads `token` out of the closure, not out of its own frame, so the provider has to
// stay alive until a call to it has finished. The same value is handed out on each call, and no
// refresh takes place.
AccessTokenProvider fixedToken(std::optional<QString> token) {
  return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

// Runs a grading that is expected to fail and hands back the exception, so that callers can
// compare code and message. No file name is passed, which leaves the client to pick one for a
// photo. An exception of another type goes straight through and fails the test.
EssayGradingException gradingFailure(EssayGraderClient& client, QString text, QString key,
                                     std::optional<QByteArray> image, std::int64_t question) {
  try {
    waitForTask(client.gradeEssaySubmission(text, key, image, std::nullopt, question));
  } catch (const EssayGradingException& e) {
    return e;
  }
  // FAIL() would not compile in a function that returns a value. The failure is recorded here and
  // an empty exception returned, so the caller's own comparisons still run and show which case it
  // was.
  ADD_FAILURE() << "no grading error";
  return EssayGradingException({}, {});
}

// Gives each test its own backend process, a signed-in student and a grader that uses the
// student's token. Members are destroyed in reverse order, so the grader and the client go before
// the process they talk to.
class GraderDevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    // The backend runs as a separate process that this fake clock does not drive. Setting the
    // clock to the real time before the client is made keeps the two sides close when session
    // times are compared.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    QString why;
    // A fatal failure in SetUp skips the test body, and it also guards the dereference of
    // currentSession() just below.
    ASSERT_TRUE(lumora::testing::signInAsGoogleStudent(*client, *server, &why))
        << why.toStdString();
    // The two slashes added to the origin make every test on this fixture depend on the client
    // joining base and path properly. The token is read once here, so the grader keeps using it
    // even if the session changes later.
    grader = std::make_unique<EssayGraderClient>(server->origin() + QStringLiteral("//"),
                                                 fixedToken(client->currentSession()->accessToken),
                                                 EssayGraderClient::kLimits, server->caFile());
  }

  std::unique_ptr<lumora::testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::unique_ptr<EssayGraderClient> grader;
};

// Three submissions to one prompt: a first grading, a replay under the same key, and a better
// answer under a new key. Their order matters, because the quota and the points depend on what was
// graded before.
TEST_F(GraderDevBackendTest, TypedAnswerIsGradedOnceForItsKey) {
  // Two organelles (cell wall, nucleus) and one function word (DNA), which gives the partial score
  // worked out below.
  const QString answer = QStringLiteral("The cell wall and the nucleus with its DNA.");
  const EssayGradingResult first =
      waitForTask(grader->gradeEssaySubmission(answer, QStringLiteral("k-1"), {}, {}, 701));
  EXPECT_FALSE(first.deduplicated);
  // Organelles: 2 of 4 keywords of 6 = 3; functions: 1 of 2 of 4 = 2.
  EXPECT_DOUBLE_EQ(first.attempt.scoreAwarded, 5.0);
  EXPECT_DOUBLE_EQ(first.attempt.maxScore, 10.0);
  EXPECT_FALSE(first.attempt.correct);
  EXPECT_EQ(first.attempt.aiModel, QStringLiteral("lumora-dev-grader"));
  // The feedback names a keyword that the answer lacks.
  EXPECT_TRUE(first.attempt.feedback.contains(QStringLiteral("chloroplast")));
  EXPECT_EQ(first.pointsAwarded, 5);
  EXPECT_TRUE(first.modelAnswer.has_value());
  EXPECT_EQ(first.quota, (EssayQuota{1, 50}));

  // The repeated key returns the stored grading: the attempt id is the same, the 5 points are
  // those already given, and the quota stays at 1 because nothing was graded again.
  const EssayGradingResult again =
      waitForTask(grader->gradeEssaySubmission(answer, QStringLiteral("k-1"), {}, {}, 701));
  EXPECT_TRUE(again.deduplicated);
  EXPECT_EQ(again.attempt.attemptId, first.attempt.attemptId);
  EXPECT_EQ(again.pointsAwarded, 5);
  EXPECT_EQ(again.quota, (EssayQuota{1, 50}));

  // A better answer earns only the rise of the best score.
  const EssayGradingResult better = waitForTask(grader->gradeEssaySubmission(
      answer + QStringLiteral(" Chloroplast, vacuole, photosynthesis."), QStringLiteral("k-2"), {},
      {}, 701));
  // The added words complete both groups, so 6 + 4 = 10. The best score was 5, hence 10 - 5 = 5
  // new points. The new key does use up quota, which goes from 1 to 2.
  EXPECT_DOUBLE_EQ(better.attempt.scoreAwarded, 10.0);
  EXPECT_TRUE(better.attempt.correct);
  EXPECT_EQ(better.pointsAwarded, 5);
  EXPECT_EQ(better.quota.usedToday, 2);
}

// Prompt 703 refuses typed text, as the refusal cases below show. The two blanks passed here must
// therefore count as no text, and the stored attempt has no answerText.
TEST_F(GraderDevBackendTest, PhotoIsGradedAndServedToItsOwner) {
  const QByteArray photo = pngBytes();
  const EssayGradingResult result = waitForTask(grader->gradeEssaySubmission(
      QStringLiteral("  "), QStringLiteral("p-1"), photo, QStringLiteral("drawing.png"), 703));
  EXPECT_DOUBLE_EQ(result.attempt.scoreAwarded, 4.0);  // half of each maximum
  EXPECT_EQ(result.attempt.answerImageMime, QStringLiteral("image/png"));
  EXPECT_EQ(result.attempt.answerText, std::nullopt);
  ASSERT_TRUE(result.attempt.answerImageKey.has_value());
  // The service's key has its own form, and the slash put in front checks that fetching accepts a
  // key with a leading slash too.
  const QString key = QStringLiteral("/") + *result.attempt.answerImageKey;
  // The first read goes to the backend and fills the cache, so it has to come before the server is
  // stopped.
  EXPECT_EQ(waitForTask(grader->fetchSubmissionImage(key)), photo);
  EXPECT_EQ(grader->cachedImageCount(), 1u);
  server->stop();  // later reads come from the cache, which keeps its bytes
  EXPECT_EQ(waitForTask(grader->fetchSubmissionImage(key)), photo);
  EXPECT_EQ(waitForTask(grader->fetchSubmissionImage(key)), photo);
}

// Each row is one submission that must end in the given code. The prompts differ in what they
// accept: 702 wants a minimum length unless there is a photo, 703 takes no text, and 999999 does
// not exist.
TEST_F(GraderDevBackendTest, RefusalsCarryTheServiceCodes) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QByteArray> image;
    std::int64_t question;
    QString code;
  };
  // Twenty words, which is below the minimum of prompt 702.
  const QString twenty = QStringLiteral("word ").repeated(20);
  const std::vector<Case> cases = {
      {"short without photo", twenty, {}, 702, QStringLiteral("ANSWER_TOO_SHORT")},
      {"text on a photo prompt",
       QStringLiteral("my answer"),
       {},
       703,
       QStringLiteral("TEXT_NOT_ALLOWED")},
      {"unknown prompt", QStringLiteral("text"), {}, 999999, QStringLiteral("NOT_FOUND")},
      {"blank", QStringLiteral(" \n "), {}, 701, QStringLiteral("EMPTY_SUBMISSION")},
      {"bad photo", {}, QByteArray("not an image"), 701, QStringLiteral("INVALID_IMAGE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh key for each row keeps one case from being answered with the stored outcome of
    // another.
    const EssayGradingException e =
        gradingFailure(*grader, c.text, newUuidV4(), c.image, c.question);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_FALSE(e.message().isEmpty());
  }
  // Short with a photo is graded.
  EXPECT_NO_THROW(
      waitForTask(grader->gradeEssaySubmission(twenty, newUuidV4(), pngBytes(), {}, 702)));

  // A second client with a made-up token, so the fixture's grader keeps its valid one. The same CA
  // file is passed, so the connection itself succeeds and the refusal is about the token.
  EssayGraderClient stranger(server->origin(), fixedToken(QStringLiteral("not-a-token")),
                             EssayGraderClient::kLimits, server->caFile());
  EXPECT_EQ(gradingFailure(stranger, QStringLiteral("text"), QStringLiteral("k"), {}, 701).code(),
            QStringLiteral("UNAUTHORIZED"));
}

// Four bases that must count as not configured: blank, plain http to a remote host, a scheme other
// than http or https, and a URL with a user name and password. The last part uses a usable base
// with a blank token.
TEST(GraderClientTest, NoBaseOrUnsafeBaseSendsNothing) {
  // Records what arrives, so that an empty request list proves the refusal was made before
  // sending. The client without a token is the one that points here.
  testing::LoopbackHttpServer loopback;
  const QString plainRemote = QStringLiteral("http://grader.example.com");
  for (const QString& base : {QStringLiteral("   "), plainRemote, QStringLiteral("ftp://127.0.0.1"),
                              QStringLiteral("https://user:pw@grader.example.com")}) {
    SCOPED_TRACE(base.toStdString());
    EssayGraderClient client(base, fixedToken(QStringLiteral("t")), EssayGraderClient::kLimits, {});
    // The answer is empty as well, yet the code speaks of the backend. The base is therefore
    // checked before the content of the submission.
    EXPECT_EQ(gradingFailure(client, QString(), QStringLiteral("k"), {}, 1).code(),
              QStringLiteral("BACKEND_NOT_CONFIGURED"));
    // Fetching an image has to fail in the same way. It is checked by its message, and an
    // exception of another type would escape and fail the test.
    try {
      waitForTask(client.fetchSubmissionImage(QStringLiteral("a")));
      ADD_FAILURE();
    } catch (const EssayGradingException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Web backend URL is not configured."));
    }
  }
  // Plain http is accepted for a loopback address, so the base passes and the token is what stops
  // the call. The two blanks are trimmed to nothing and treated like a missing token.
  EssayGraderClient noToken(loopback.base(), fixedToken(QStringLiteral("  ")),
                            EssayGraderClient::kLimits, {});
  const EssayGradingException e =
      gradingFailure(noToken, QStringLiteral("x"), QStringLiteral("k"), {}, 1);
  EXPECT_EQ(e.code(), QStringLiteral("UNAUTHORIZED"));
  EXPECT_EQ(e.message(), QStringLiteral("Please sign in again to submit essay answers."));
  EXPECT_TRUE(loopback.requests.empty());
}

// First maps five failing replies to codes and messages, then inspects the form that was sent, and
// last sends a photo without text. A JSON error body wins over the status. Without one, a 502
// becomes NETWORK_ERROR with its number, while a 400 or an unreadable 200 becomes GRADING_FAILED.
TEST(GraderClientTest, FormOrderAndReplyMapping) {
  testing::LoopbackHttpServer loopback;
  using S = testing::LoopbackHttpServer;
  struct Case {
    const char* name;
    QByteArray reply;
    QString code;
    QString message;
  };
  const std::vector<Case> cases = {
      {"429",
       S::reply(429, R"({"error":"RATE_LIMITED","message":"Come back tomorrow."})",
                "application/json"),
       QStringLiteral("RATE_LIMITED"), QStringLiteral("Come back tomorrow.")},
      {"400 empty", S::reply(400, "", ""), QStringLiteral("GRADING_FAILED"),
       QStringLiteral("Unable to grade essay right now.")},
      {"502 without body", S::reply(502, "<html>bad gateway</html>", "text/html"),
       QStringLiteral("NETWORK_ERROR"), QStringLiteral("Essay grader returned HTTP 502.")},
      {"503 error only", S::reply(503, R"({"error":"X"})", "application/json"), QStringLiteral("X"),
       QStringLiteral("Unable to reach AI essay grader.")},
      {"200 not JSON", S::reply(200, "ok", "text/plain"), QStringLiteral("GRADING_FAILED"),
       QStringLiteral("Unable to grade essay right now.")},
  };
  // Three trailing slashes and a padded token. The request checked below must have a single slash
  // before "api" and the bare "tok".
  EssayGraderClient client(loopback.base() + QStringLiteral("///"),
                           fixedToken(QStringLiteral(" tok ")), EssayGraderClient::kLimits, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is queued before the call that will use it, one for each submission.
    loopback.replies.push_back(c.reply);
    const EssayGradingException e = gradingFailure(client, QStringLiteral("  An answer  "),
                                                   QStringLiteral("key-1"), pngBytes(), 42);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.message);
  }
  // front() on an empty container is undefined, so the test stops here if nothing was sent.
  ASSERT_FALSE(loopback.requests.empty());
  // All five cases send the same form, so looking at the first request is enough.
  const QByteArray request = loopback.requests.front();
  EXPECT_TRUE(request.startsWith("POST /api/essays/grade HTTP/1.1\r\n"));
  EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer tok\r\n"));
  const qsizetype id = request.indexOf("name=\"question_id\"");
  const qsizetype key = request.indexOf("name=\"idempotency_key\"");
  const qsizetype text = request.indexOf("name=\"answer_text\"");
  // No file name was given, so the client falls back to submission.jpg although the bytes are PNG.
  // The part's Content-Type, checked below, comes from the bytes and not from that name.
  const qsizetype image = request.indexOf("name=\"image\"; filename=\"submission.jpg\"");
  // indexOf returns -1 for a missing field. With id above 0 and each position greater than the one
  // before, this single check proves that all four fields exist and that they come in this order.
  EXPECT_TRUE(id > 0 && id < key && key < text && text < image) << request.left(2000).toStdString();
  // The empty line ends the part's headers, so this matches the field's value and shows that the
  // blanks around the answer were trimmed.
  EXPECT_TRUE(request.contains("\r\n\r\nAn answer\r\n"));
  EXPECT_TRUE(request.contains("Content-Type: image/png"));

  // A photo alone sends no text field.
  loopback.replies.push_back(
      S::reply(200, R"({"deduplicated":true,"attempt":{"attempt_id":3},"points_awarded":2})",
               "application/json"));
  // The reply has no quota and hardly any attempt fields, and it must still be read. The file name
  // is trimmed, and its quotes are sent as %22, since a bare quote would end the quoted filename
  // early.
  const EssayGradingResult dedup = waitForTask(client.gradeEssaySubmission(
      QString(), QStringLiteral("k2"), pngBytes(), QStringLiteral(" my \"photo\".png "), 42));
  EXPECT_TRUE(dedup.deduplicated);
  EXPECT_EQ(dedup.attempt.attemptId, 3);
  EXPECT_EQ(dedup.pointsAwarded, 2);
  EXPECT_FALSE(loopback.requests.back().contains("answer_text"));
  EXPECT_TRUE(loopback.requests.back().contains("filename=\"my %22photo%22.png\""));
}

// A parser that recurses once per level without a bound would run out of stack on these bodies,
// and that would end the whole test program. The client has to report them like any reply that is
// not JSON.
TEST(GraderClientTest, DeeplyNestedRepliesAreNotJson) {
  testing::LoopbackHttpServer loopback;
  using S = testing::LoopbackHttpServer;
  EssayGraderClient client(loopback.base(), fixedToken(QStringLiteral("t")),
                           EssayGraderClient::kLimits, {});
  for (const int depth : {1'000, 100'000, 1'000'000}) {
    SCOPED_TRACE(depth);
    // The brackets balance, so the body is twice the depth: 1,000,000 levels make 2,000,000 bytes.
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    loopback.replies.push_back(S::reply(200, deep, "application/json"));
    const EssayGradingException e =
        gradingFailure(client, QStringLiteral("text"), QStringLiteral("k"), {}, 1);
    EXPECT_EQ(e.code(), QStringLiteral("GRADING_FAILED"));
    EXPECT_EQ(e.message(), QStringLiteral("Unable to grade essay right now."));
  }
}

TEST(GraderClientTest, StalledReplyTimesOut) {
  testing::LoopbackHttpServer loopback;
  loopback.replies.push_back(QByteArray());  // read the request, never answer
  // The third limit is the wait for the reply, as the 150 in the expected message shows. The other
  // two are far longer, so that they do not expire first on a slow machine.
  EssayGraderClient client(loopback.base(), fixedToken(QStringLiteral("t")),
                           HttpPhaseLimits{2000, 2000, 150}, {});
  const EssayGradingException e =
      gradingFailure(client, QStringLiteral("text"), QStringLiteral("k"), {}, 1);
  EXPECT_EQ(e.code(), QStringLiteral("NETWORK_ERROR"));
  EXPECT_EQ(e.message(), QStringLiteral("Waiting for the reply timed out after 150 ms"));
}

// Fills the image cache past its 24 entries and counts requests to tell a cached read from a new
// one. Each step relies on the replies and requests of the steps before it.
TEST(GraderClientTest, ImageKeysAreEncodedAndCachedTwentyFour) {
  testing::LoopbackHttpServer loopback;
  using S = testing::LoopbackHttpServer;
  EssayGraderClient client(loopback.base(), fixedToken(QStringLiteral("t")),
                           EssayGraderClient::kLimits, {});
  loopback.replies.push_back(S::reply(200, "bytes-0", "image/png"));
  // The blank and the slash in front are dropped, the inner slash stays a path separator, and the
  // spaces become %20.
  EXPECT_EQ(waitForTask(client.fetchSubmissionImage(QStringLiteral(" /u 1/my photo.png"))),
            QByteArray("bytes-0"));
  EXPECT_TRUE(loopback.requests[0].startsWith("GET /api/essays/submissions/u%201/my%20photo.png "));
  // Together with the first image this makes 25 different keys. The cache holds 24, so k1 to k24
  // stay and the first one goes.
  for (int i = 1; i <= 24; ++i) {
    loopback.replies.push_back(S::reply(200, "bytes-" + QByteArray::number(i), "image/png"));
    waitForTask(client.fetchSubmissionImage(QStringLiteral("k%1").arg(i)));
  }
  EXPECT_EQ(client.cachedImageCount(), 24u);
  EXPECT_EQ(loopback.requests.size(), 25u);
  // No reply is queued here. If this were not served from the cache, the request count would rise
  // to 26.
  waitForTask(client.fetchSubmissionImage(QStringLiteral("k24")));  // cached
  EXPECT_EQ(loopback.requests.size(), 25u);
  loopback.replies.push_back(S::reply(200, "again", "image/png"));
  // The reply differs from the first one on purpose: "bytes-0" here would mean that the old entry
  // had survived.
  EXPECT_EQ(waitForTask(client.fetchSubmissionImage(QStringLiteral("u 1/my photo.png"))),
            QByteArray("again"))
      << "the first key was evicted";
  loopback.replies.push_back(S::reply(404, "{}", "application/json"));
  // A failed fetch throws HttpCallError, whereas a missing base throws EssayGradingException, so
  // callers of fetchSubmissionImage have to expect both.
  EXPECT_THROW(waitForTask(client.fetchSubmissionImage(QStringLiteral("missing"))), HttpCallError);
  client.clearGraderImageCache();
  EXPECT_EQ(client.cachedImageCount(), 0u);
}

}  // namespace
}  // namespace lumora::essays
