#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"

namespace lumora {
namespace {

using Json = nlohmann::ordered_json;

// Online state driven by the test.
struct FakeOnline {
  bool online = true;
  std::map<int, std::function<void(bool)>> listeners;
  int next = 0;

  OnlineState state() {
    OnlineState s;
    s.isOnline = [this] { return online; };
    s.changes =
        Stream<bool>([this](std::function<void(bool)> onValue, std::function<void(QString)>) {
          const int id = next++;
          listeners[id] = std::move(onValue);
          return Stream<bool>::Subscription(nullptr, [this, id](void*) { listeners.erase(id); });
        });
    return s;
  }
  void set(bool value) {
    online = value;
    const auto copy = listeners;
    for (const auto& [id, listener] : copy) {
      listener(value);
    }
  }
};

struct Call {
  QString name;
  Json params;
};

class AttemptOutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    api = std::make_shared<ApiClient>(
        [this](QString name, Json params) -> QCoro::Task<Json> {
          const int index = int(calls.size());
          calls.push_back({name, params});
          if (failingCalls.count(index) > 0) {
            throw TolmiRpcException(QStringLiteral("refused"), std::nullopt,
                                    QStringLiteral("P0001"), std::nullopt, std::nullopt);
          }
          co_return Json::object();
        },
        clock);
    setLogSink([this](const QString& line) { logs << line; });
  }
  void TearDown() override {
    if (outbox) {
      outbox->disposeAttemptOutbox();
      waitForTask(outbox->waitForFlush());
    }
    setLogSink({});
  }

  std::shared_ptr<AttemptOutbox> makeOutbox(bool withMonitor = true) {
    AttemptOutboxOptions options;
    options.database = db;
    options.api = api;
    if (withMonitor) {
      options.online = online.state();
    }
    options.currentUserId = [this] { return userId; };
    options.onFlushed = [this] { ++flushedCallbacks; };
    options.clock = clock;
    outbox = AttemptOutbox::create(options);
    return outbox;
  }

  static AttemptQuestion question(QString id, std::int64_t points = 10) {
    AttemptQuestion q;
    q.id = id;
    q.testId = QStringLiteral("t1");
    q.points = points;
    q.choices = {{QStringLiteral("a"), false}, {QStringLiteral("b"), true}};
    q.correctChoiceId = QStringLiteral("b");
    q.snapshot = {{"id", id.toStdString()}, {"question_text", "2 + 2?"}};
    return q;
  }

  AnswerResult answer(AttemptProgress& progress, const AttemptQuestion& q, QString choice) {
    const AnswerResult result =
        waitForTask(outbox->recordTocAnswer(progress, q, 0, choice, QStringLiteral("math")));
    waitForTask(outbox->waitForFlush());
    const auto row = readProgress(progress.key);
    if (row) {
      progress.correctCount = row->correctCount;
      progress.answers.clear();
      const Json saved = Json::parse(row->answersJson.toStdString());
      for (const auto& [k, v] : saved.items()) {
        progress.answers[QString::fromStdString(k)] = QString::fromStdString(v.get<std::string>());
      }
    }
    return result;
  }

  std::vector<QuestionBankAttemptOutboxTableData> outboxRows() {
    return waitForTask(db->select(db->questionBankAttemptOutboxTable(), {}, {{"id", false}}));
  }
  std::optional<TocTestProgressTableData> readProgress(const QString& key) {
    auto rows =
        waitForTask(db->select(db->tocTestProgressTable(), SqlWhere().equals("test_id", key)));
    if (rows.empty()) {
      return std::nullopt;
    }
    return rows.front();
  }
  std::vector<TestbankWrongAnswersTableData> mistakes() {
    return waitForTask(db->select(db->testbankWrongAnswersTable()));
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<LocalDatabase> db;
  std::shared_ptr<ApiClient> api;
  std::vector<Call> calls;
  std::set<int> failingCalls;
  FakeOnline online;
  std::optional<QString> userId;
  int flushedCallbacks = 0;
  QStringList logs;
  std::shared_ptr<AttemptOutbox> outbox;
};

TEST_F(AttemptOutboxTest, AwardsPointsOncePerQuestionAndCountsARightAnswerOnce) {
  online.online = false;
  makeOutbox();
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};

  const AnswerResult first = answer(progress, question("1"), "b");
  const AnswerResult second = answer(progress, question("1"), "b");
  EXPECT_EQ(first, (AnswerResult{true, 10, 10, QStringLiteral("b")}));
  EXPECT_EQ(second, (AnswerResult{true, 0, 10, QStringLiteral("b")}));
  auto row = readProgress("t1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->answeredCount, 1);
  EXPECT_EQ(row->correctCount, 1);
  EXPECT_DOUBLE_EQ(row->scorePercent, 100.0);

  // Wrong first, then right: the claim was spent on the wrong answer.
  const AnswerResult wrong = answer(progress, question("2"), "a");
  const AnswerResult right = answer(progress, question("2"), "b");
  EXPECT_FALSE(wrong.right);
  EXPECT_EQ(wrong.pointsAwarded, 0);
  EXPECT_TRUE(right.right);
  EXPECT_EQ(right.pointsAwarded, 0);
  row = readProgress("t1");
  EXPECT_EQ(row->answeredCount, 2);
  EXPECT_EQ(row->correctCount, 2);
  EXPECT_EQ(row->answersJson, R"({"1":"b","2":"b"})");

  // Right, then wrong: the count goes down again.
  answer(progress, question("1"), "a");
  row = readProgress("t1");
  EXPECT_EQ(row->correctCount, 1);
  EXPECT_DOUBLE_EQ(row->scorePercent, 50.0);

  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].estimatedPoints, 10);
  EXPECT_EQ(rows[0].pointKeysJson, R"(["toc:1"])");
  EXPECT_EQ(rows[1].estimatedPoints, 0);
  EXPECT_EQ(rows[1].pointKeysJson, R"(["toc:1"])");
  for (const auto& r : rows) {
    EXPECT_EQ(r.rpc, kCheckUserTestAttempt);
    EXPECT_EQ(r.status, "pending");
  }
  EXPECT_TRUE(calls.empty());

  // Wrong answers land among the mistakes with their snapshot; right ones change nothing.
  const auto wrongs = mistakes();
  ASSERT_EQ(wrongs.size(), 2u);
  EXPECT_EQ(wrongs[0].contentType, "toc");
  EXPECT_EQ(wrongs[0].subjectSlug, "math");
  EXPECT_EQ(wrongs[0].testId, "t1");
}

TEST_F(AttemptOutboxTest, GradesByTheMarkedChoiceOrTheCorrectId) {
  online.online = false;
  makeOutbox();
  struct Case {
    std::vector<AttemptChoice> choices;
    std::optional<QString> correct;
    QString chosen;
    bool right;
  };
  const Case cases[] = {
      {{{"a", false}, {"c", true}}, QStringLiteral("b"), "c", true},  // marked, other correct id
      {{{"a", false}}, QStringLiteral("x"), "x", true},               // correct id, no choice
      {{{"a", false}, {"b", false}}, std::nullopt, "b", false},
      {{}, std::nullopt, "a", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    AttemptQuestion q = question(QString::number(100 + n++), 5);
    q.choices = c.choices;
    q.correctChoiceId = c.correct;
    AttemptProgress progress{QStringLiteral("g"), {}, 0};
    EXPECT_EQ(answer(progress, q, c.chosen).right, c.right) << n;
  }
}

TEST_F(AttemptOutboxTest, SendsRowsQueuedOfflineInOrderWhenOnline) {
  online.online = false;
  makeOutbox();
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};
  answer(progress, question("12"), "b");
  answer(progress, question("q7"), "a");
  waitForTask(outbox->queueQuestionReport("typo", false, "12", "wrong_answer"));
  EXPECT_TRUE(calls.empty());

  online.set(true);
  waitForTask(outbox->waitForFlush());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, kCheckUserTestAttempt);
  EXPECT_EQ(calls[0].params["p_question_id"], Json(12));
  EXPECT_EQ(calls[0].params["p_option_id"], Json("b"));
  EXPECT_TRUE(calls[0].params["p_idempotency_key"].get<std::string>().starts_with("toc:12:b:"));
  EXPECT_EQ(calls[1].params["p_question_id"], Json("q7"));
  EXPECT_EQ(calls[2].name, kSubmitQuestionReport);
  EXPECT_EQ(calls[2].params, (Json{{"p_toc_question", 12},
                                   {"p_passage_question", nullptr},
                                   {"p_cause", "wrong_answer"},
                                   {"p_note", "typo"}}));
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_EQ(flushedCallbacks, 1);

  // Online: every queued row starts a flush of its own.
  answer(progress, question("13"), "b");
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_EQ(flushedCallbacks, 2);
}

TEST_F(AttemptOutboxTest, AFailingRowStopsTheFlushAndStaysPending) {
  online.online = false;
  makeOutbox();
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};
  answer(progress, question("1"), "b");
  answer(progress, question("2"), "b");
  answer(progress, question("3"), "b");
  const auto before = outboxRows();
  failingCalls = {1};

  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 1);
  ASSERT_EQ(calls.size(), 2u);
  const auto after = outboxRows();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, before[1].id);
  EXPECT_EQ(after[1].id, before[2].id);
  EXPECT_EQ(after[0].status, "pending");
  EXPECT_EQ(after[1].status, "pending");
  EXPECT_EQ(flushedCallbacks, 1);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].startsWith(
      QStringLiteral("Outbox replay stalled at attempt #%1: ").arg(before[1].id)))
      << logs[0].toStdString();
  EXPECT_TRUE(logs[0].contains("TolmiRpcException: refused")) << logs[0].toStdString();

  // The next trigger sends the rest.
  failingCalls.clear();
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 2);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_EQ(flushedCallbacks, 2);
}

TEST_F(AttemptOutboxTest, DropsARowWhosePayloadCannotBeRead) {
  makeOutbox(false);
  const std::int64_t good =
      waitForTask(outbox->insertAttemptOutboxRow(R"({"p_note":"x"})", kSubmitQuestionReport));
  const std::int64_t bad =
      waitForTask(outbox->insertAttemptOutboxRow("{not json", kSubmitQuestionReport));
  const std::int64_t list =
      waitForTask(outbox->insertAttemptOutboxRow("[1]", kSubmitQuestionReport));
  waitForTask(outbox->insertAttemptOutboxRow(R"({"p_note":"y"})", kSubmitQuestionReport));
  EXPECT_LT(good, bad);

  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 2);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(outboxRows().empty());
  ASSERT_EQ(logs.size(), 2);
  EXPECT_TRUE(logs[0].startsWith(QStringLiteral("Outbox dropped attempt #%1").arg(bad)));
  EXPECT_TRUE(logs[1].startsWith(QStringLiteral("Outbox dropped attempt #%1").arg(list)));
}

TEST_F(AttemptOutboxTest, ReadingPassageAnswersNeedAUser) {
  makeOutbox(false);
  AttemptProgress progress{QStringLiteral("u1"), {}, 0};
  const AnswerResult local = waitForTask(
      outbox->recordUrtAnswer(progress, question("40"), 0, "a", QStringLiteral("english")));
  EXPECT_FALSE(local.right);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(readProgress("u1"));
  ASSERT_EQ(mistakes().size(), 1u);
  EXPECT_EQ(mistakes()[0].contentType, "urt");

  userId = QStringLiteral("  user-1 ");
  const AnswerResult sent = waitForTask(
      outbox->recordUrtAnswer(progress, question("41"), 1, "b", QStringLiteral("english")));
  EXPECT_EQ(sent.pointsAwarded, 10);
  waitForTask(outbox->waitForFlush());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, kSubmitUrtAttempts);
  EXPECT_EQ(
      calls[0].params,
      (Json{{"p_user_id", "user-1"},
            {"p_attempts", Json::array({{{"question_id", "41"}, {"selected_option_id", "b"}}})}}));
}

TEST_F(AttemptOutboxTest, RunsOneFlushAtATime) {
  bool release = false;
  api = std::make_shared<ApiClient>(
      [&release](QString, Json) -> QCoro::Task<Json> {
        while (!release) {
          QEventLoop loop;
          QTimer::singleShot(1, &loop, &QEventLoop::quit);
          loop.exec();
        }
        co_return Json::object();
      },
      clock);
  makeOutbox(false);
  waitForTask(outbox->insertAttemptOutboxRow("{}", kSubmitQuestionReport));
  auto first = outbox->flushAttemptOutbox();
  EXPECT_TRUE(outbox->isFlushing());
  EXPECT_EQ(waitForTask(outbox->requestOutboxFlush()), 0);
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 0);
  release = true;
  EXPECT_EQ(waitForTask(std::move(first)), 1);
}

TEST(AttemptKeyTest, HasTheQuestionChoiceTimeAndRandomParts) {
  const QString key = makeLocalAttemptId("5", "9");
  ASSERT_TRUE(key.startsWith("toc:5:9:")) << key.toStdString();
  const QStringList parts = key.split(':');
  ASSERT_EQ(parts.size(), 5);
  bool ok = false;
  EXPECT_GT(parts[3].toULongLong(&ok, 36), 1'600'000'000'000'000ull);
  EXPECT_TRUE(ok);
  EXPECT_EQ(parts[3], parts[3].toLower());
  ASSERT_EQ(parts[4].size(), 16);
  for (const QChar c : parts[4]) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key.toStdString();
  }
  EXPECT_NE(makeLocalAttemptId("5", "9"), key);
}

TEST(AttemptKeyTest, IdsParseAsIntegersOnlyWhenPlain) {
  const std::pair<const char*, Json> cases[] = {
      {"12", Json(12)},
      {"-3", Json(-3)},
      {"q12", Json("q12")},
      {"12a", Json("12a")},
      {"", Json("")},
      {"-", Json("-")},
      {" 1", Json(" 1")},
      {"1.5", Json("1.5")},
      {"99999999999999999999", Json("99999999999999999999")},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(idParameter(QString::fromUtf8(text)), expected) << text;
  }
}

}  // namespace
}  // namespace lumora
