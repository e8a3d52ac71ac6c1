/*
 * Grades answers, queues them with reports and goal progress, and checks what is sent, kept,
 * parked or dropped, using a real database file and a fake transport. The fixture's transport
 * records each call, then fails it by call index or refuses it by procedure name. Tests that need
 * a quiet queue fill it while FakeOnline says offline, then start a flush through a status change,
 * a probe or a direct call. The outcome is read from the outbox table, the recorded calls, the log
 * lines and the flush callback count. An outbox takes over api when it is made, so a test with its
 * own transport replaces api before makeOutbox.
 */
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

// Keeps the event loop running for a fixed time. It serves the checks that nothing happens, where
// there is no condition to wait for.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Online state driven by the test.
struct FakeOnline {
  bool online = true;
  // Keyed by subscription id, so each subscription can remove its own listener and no other.
  std::map<int, std::function<void(bool)>> listeners;
  // One counter serves both maps, so an id is not used twice.
  int next = 0;

  std::map<int, std::function<void(bool)>> probeListeners;

  // Builds a stream that puts its listener into the given map. The lambdas keep references to the
  // map and to this object, so a FakeOnline must stay in place for as long as its streams and
  // subscriptions live.
  Stream<bool> streamOf(std::map<int, std::function<void(bool)>>& to) {
    return Stream<bool>(
        [this, &to](std::function<void(bool)> onValue, std::function<void(QString)>) {
          const int id = next++;
          to[id] = std::move(onValue);
          // The subscription points at nothing and carries only a deleter, which takes the
          // listener with this id out of the map.
          return Stream<bool>::Subscription(nullptr, [&to, id](void*) { to.erase(id); });
        });
  }
  OnlineState state() {
    OnlineState s;
    // Reads the field at each call, so a test can change online after the outbox was made.
    s.isOnline = [this] { return online; };
    s.changes = streamOf(listeners);
    s.probes = streamOf(probeListeners);
    return s;
  }
  static void deliver(const std::map<int, std::function<void(bool)>>& to, bool value) {
    // Iterates over a copy, because a listener may end its own or another subscription while it
    // runs, and erasing from the map would break the loop.
    const auto copy = to;
    for (const auto& [id, listener] : copy) {
      listener(value);
    }
  }
  void set(bool value) {
    // Set before the delivery, so a listener that asks isOnline sees the new value.
    online = value;
    deliver(listeners, value);
  }
  // A probe that finds the status unchanged.
  void probe(bool value) {
    online = value;
    deliver(probeListeners, value);
  }
};

// One call as it reached the transport; the order in calls is the order of sending.
struct Call {
  QString name;
  Json params;
};

// Leaves making the outbox to each test, which may first set the online state or put another
// transport in place.
class AttemptOutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    api = std::make_shared<ApiClient>(
        [this](QString name, Json params) -> QCoro::Task<Json> {
          // The index is taken before the call is added, so it counts from zero: failingCalls =
          // {1} hits the second call. Failed and refused calls are recorded too and count in
          // calls.size().
          const int index = int(calls.size());
          calls.push_back({name, params});
          if (failingCalls.count(index) > 0) {
            // Stands for an unreachable backend, after which the row stays pending and the flush
            // stops.
            throw BackendNetworkException(QStringLiteral("unreachable"));
          }
          if (refusedCalls.count(name) > 0) {
            // Status 400 with code P0001 is a refusal by rule, after which the row is parked and
            // the flush goes on.
            throw TolmiRpcException(QStringLiteral("refused"), std::nullopt,
                                    QStringLiteral("P0001"), std::nullopt, std::nullopt, 400);
          }
          co_return Json::object();
        },
        clock);
    setLogSink([this](const QString& line) { logs << line; });
  }
  void TearDown() override {
    if (outbox) {
      // Disposed first and then awaited, so no flush is still using the fixture when the members
      // are destroyed.
      outbox->disposeAttemptOutbox();
      waitForTask(outbox->waitForFlush());
    }
    setLogSink({});
  }

  // Creates an outbox over the current db and api. Without the monitor no online state is given,
  // and a queued answer then starts a flush by itself. A second call replaces the outbox but keeps
  // the database, which is how a test plays a later run of the app.
  std::shared_ptr<AttemptOutbox> makeOutbox(bool withMonitor = true) {
    AttemptOutboxOptions options;
    options.database = db;
    options.api = api;
    if (withMonitor) {
      options.online = online.state();
    }
    // Looked up through the fixture when needed, so userId may be set after the outbox exists.
    options.currentUserId = [this] { return userId; };
    options.onFlushed = [this] { ++flushedCallbacks; };
    options.clock = clock;
    outbox = AttemptOutbox::create(options);
    return outbox;
  }

  // Makes a question whose right choice is "b", both by the mark on the choice and by
  // correctChoiceId; "a" is wrong.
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

  // Records one answer, waits for a flush it may have started, then loads the stored progress back
  // into the caller's object. The next answer therefore builds on what the database holds, as it
  // would in a running app.
  AnswerResult answer(AttemptProgress& progress, const AttemptQuestion& q, QString choice) {
    const AnswerResult result =
        waitForTask(outbox->recordTocAnswer(progress, q, 0, choice, QStringLiteral("math")));
    waitForTask(outbox->waitForFlush());
    const auto row = readProgress(progress.key);
    // With no stored row the caller's progress stays as it was.
    if (row) {
      progress.correctCount = row->correctCount;
      // Emptied first, so the map ends up with exactly the stored answers.
      progress.answers.clear();
      const Json saved = Json::parse(row->answersJson.toStdString());
      for (const auto& [k, v] : saved.items()) {
        progress.answers[QString::fromStdString(k)] = QString::fromStdString(v.get<std::string>());
      }
    }
    return result;
  }

  // Sorted by id, which is the order of queueing, so index 0 is the oldest row.
  std::vector<QuestionBankAttemptOutboxTableData> outboxRows() {
    return waitForTask(db->select(db->questionBankAttemptOutboxTable(), {}, {{"id", false}}));
  }
  // Gives the progress row stored under this key, or nothing when no answer was recorded for it.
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
  std::set<int> failingCalls;      // by call index: network failures
  std::set<QString> refusedCalls;  // by procedure: refused by the backend's rules
  FakeOnline online;
  // Without a value there is no user, and reading-passage answers are then not queued.
  std::optional<QString> userId;
  // Counts flushes that reported back, not rows sent.
  int flushedCallbacks = 0;
  QStringList logs;
  // Declared last and so destroyed first, while the online state, the database and the transport
  // it refers to still exist.
  std::shared_ptr<AttemptOutbox> outbox;
};

TEST_F(AttemptOutboxTest, AwardsPointsOncePerQuestionAndCountsARightAnswerOnce) {
  online.online = false;
  makeOutbox();
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};

  const AnswerResult first = answer(progress, question("1"), "b");
  const AnswerResult second = answer(progress, question("1"), "b");
  EXPECT_EQ(first, (AnswerResult{true, 10, 10, QStringLiteral("b")}));
  // The repeat is right but earns 0, because the first answer already claimed the points of
  // question 1.
  EXPECT_EQ(second, (AnswerResult{true, 0, 10, QStringLiteral("b")}));
  auto row = readProgress("t1");
  ASSERT_TRUE(row);
  // Both answers were to one question, so it counts once: 1 right of 1 answered gives 100 percent.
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
  // A later answer replaces the earlier one under the same question id, so "2" holds "b" and not
  // "a".
  EXPECT_EQ(row->answersJson, R"({"1":"b","2":"b"})");

  // Right, then wrong: the count goes down again.
  answer(progress, question("1"), "a");
  row = readProgress("t1");
  EXPECT_EQ(row->correctCount, 1);
  // Question 1 is wrong now and question 2 right: 1 of 2 gives 50 percent.
  EXPECT_DOUBLE_EQ(row->scorePercent, 50.0);

  const auto rows = outboxRows();
  // Each answer queues a row, repeats included: two for question 1, two for question 2 and one
  // more for question 1.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].estimatedPoints, 10);
  EXPECT_EQ(rows[0].pointKeysJson, R"(["toc:1"])");
  // The repeat still names the key toc:1 but estimates 0 points, so the points are not counted
  // twice.
  EXPECT_EQ(rows[1].estimatedPoints, 0);
  EXPECT_EQ(rows[1].pointKeysJson, R"(["toc:1"])");
  for (const auto& r : rows) {
    EXPECT_EQ(r.rpc, kCheckUserTestAttempt);
    EXPECT_EQ(r.status, "pending");
  }
  EXPECT_TRUE(calls.empty());

  // Wrong answers land among the mistakes with their snapshot; right ones change nothing.
  const auto wrongs = mistakes();
  // Two of the five answers were wrong: "a" to question 2 and "a" to question 1.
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
  // A marked choice is right even if the correct id names another, and a matching correct id is
  // enough without a marked choice. With neither, the answer is wrong, and an empty choice list is
  // no error.
  const Case cases[] = {
      {{{"a", false}, {"c", true}}, QStringLiteral("b"), "c", true},  // marked, other correct id
      {{{"a", false}}, QStringLiteral("x"), "x", true},               // correct id, no choice
      {{{"a", false}, {"b", false}}, std::nullopt, "b", false},
      {{}, std::nullopt, "a", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a question id of its own, from 100 to 103, so no earlier answer or claim
    // plays into it. As n is raised here, a failure of the first case prints 1.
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
  // An id that is not a plain number, to show below that it is sent as text while "12" becomes a
  // number.
  answer(progress, question("q7"), "a");
  waitForTask(outbox->queueQuestionReport("typo", false, "12", "wrong_answer"));
  EXPECT_TRUE(calls.empty());

  // The change to online starts the flush; no direct call is needed.
  online.set(true);
  waitForTask(outbox->waitForFlush());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, kCheckUserTestAttempt);
  EXPECT_EQ(calls[0].params["p_question_id"], Json(12));
  EXPECT_EQ(calls[0].params["p_option_id"], Json("b"));
  EXPECT_TRUE(calls[0].params["p_idempotency_key"].get<std::string>().starts_with("toc:12:b:"));
  EXPECT_EQ(calls[1].params["p_question_id"], Json("q7"));
  EXPECT_EQ(calls[2].name, kSubmitQuestionReport);
  EXPECT_TRUE(calls[2].params["p_idempotency_key"].get<std::string>().starts_with("report:12:"));
  // The end of the key differs from run to run, so the key is checked by its beginning and removed
  // before the whole object is compared.
  calls[2].params.erase("p_idempotency_key");
  // The false given when queueing puts the question id under p_toc_question and leaves
  // p_passage_question null.
  EXPECT_EQ(calls[2].params, (Json{{"p_toc_question", 12},
                                   {"p_passage_question", nullptr},
                                   {"p_cause", "wrong_answer"},
                                   {"p_note", "typo"}}));
  EXPECT_TRUE(outboxRows().empty());
  // One callback for the flush as a whole, though it sent three rows.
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
  // Index 1 is the second call, so the first row goes out, the second fails and the third is not
  // tried: one row sent, two calls made.
  failingCalls = {1};

  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 1);
  ASSERT_EQ(calls.size(), 2u);
  const auto after = outboxRows();
  ASSERT_EQ(after.size(), 2u);
  // The failed row keeps its id and its place ahead of the later one, so the order of answers
  // survives the failure.
  EXPECT_EQ(after[0].id, before[1].id);
  EXPECT_EQ(after[1].id, before[2].id);
  EXPECT_EQ(after[0].status, "pending");
  EXPECT_EQ(after[1].status, "pending");
  // The callback runs for a flush that stalled, too, here after one row had been sent.
  EXPECT_EQ(flushedCallbacks, 1);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].startsWith(
      QStringLiteral("Outbox replay stalled at attempt #%1: ").arg(before[1].id)))
      << logs[0].toStdString();
  EXPECT_TRUE(logs[0].contains("BackendNetworkException: unreachable")) << logs[0].toStdString();

  // The next trigger sends the rest.
  failingCalls.clear();
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 2);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_EQ(flushedCallbacks, 2);
}

// A row refused by the backend's rules would hold back everything behind it for good: it is
// parked, logged once, and the queue goes on.
TEST_F(AttemptOutboxTest, ParksARowRefusedByTheBackendsRulesAndSendsTheRest) {
  online.online = false;
  makeOutbox();
  // Queued first, so that the refused row stands ahead of the three answers.
  waitForTask(outbox->queueQuestionReport("typo", false, "12", "wrong_answer"));
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};
  for (int i = 1; i <= 3; ++i) {
    answer(progress, question(QString::number(i)), "b");
  }
  const auto queued = outboxRows();
  ASSERT_EQ(queued.size(), 4u);
  refusedCalls = {kSubmitQuestionReport};

  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 3);
  // Four calls for three sent rows, as the refused call reached the transport as well.
  ASSERT_EQ(calls.size(), 4u);
  const auto left = outboxRows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, queued[0].id);
  EXPECT_EQ(left[0].status, kOutboxParked);
  // Parking changes the status and leaves the payload as it was queued.
  EXPECT_EQ(left[0].payloadJson, queued[0].payloadJson);
  EXPECT_EQ(flushedCallbacks, 1);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].startsWith(
      QStringLiteral("Outbox parked attempt #%1 (submit_question_report), refused with code P0001")
          .arg(queued[0].id)))
      << logs[0].toStdString();

  // Never sent again, not even once the backend would take it, and never logged again.
  refusedCalls.clear();
  // Still offline, so the new answer only waits in the queue and the next flush is the one that
  // sends it.
  answer(progress, question("4"), "b");
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 1);
  // Four earlier calls and one for question 4; a second try of the parked report would make six.
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls.back().name, kCheckUserTestAttempt);
  EXPECT_EQ(outboxRows().size(), 1u);
  EXPECT_EQ(logs.size(), 1);
}

TEST(AttemptRefusalTest, OnlyRuleRefusalsArePermanent) {
  // isRefusedByRule takes an exception pointer, so each pair of code and status is wrapped the way
  // a caught failure would arrive.
  const auto refused = [](std::optional<QString> code, std::optional<int> status) {
    return isRefusedByRule(std::make_exception_ptr(TolmiRpcException(
        QStringLiteral("m"), std::nullopt, std::move(code), std::nullopt, std::nullopt, status)));
  };
  EXPECT_TRUE(refused(QStringLiteral("P0001"), 400));
  EXPECT_TRUE(refused(QStringLiteral("23505"), 409));
  EXPECT_TRUE(refused(QStringLiteral("PGRST202"), 404));
  EXPECT_TRUE(refused(std::nullopt, 422));
  // Without a status the code alone decides.
  EXPECT_TRUE(refused(QStringLiteral("P0001"), std::nullopt));
  EXPECT_TRUE(refused(QStringLiteral("22023"), std::nullopt));
  // These statuses win over the code: even P0001 does not make the failure permanent. Parking such
  // a row would lose an answer that a later try could deliver.
  for (int status : {401, 403, 408, 429, 500, 502, 503}) {
    EXPECT_FALSE(refused(QStringLiteral("P0001"), status)) << status;
  }
  // An unlisted code or no information at all counts as passing, so the row stays in the queue.
  EXPECT_FALSE(refused(QStringLiteral("PGRST000"), std::nullopt));
  EXPECT_FALSE(refused(std::nullopt, std::nullopt));
  EXPECT_FALSE(isRefusedByRule(std::make_exception_ptr(BackendNetworkException("down"))));
  EXPECT_FALSE(isRefusedByRule(std::make_exception_ptr(BackendAuthException("expired"))));
}

// Every kind of queued call carries its own idempotency key, made when it was queued and sent
// unchanged, so that the backend knows a repeat after a lost answer.
TEST_F(AttemptOutboxTest, EveryQueuedCallCarriesAKeyMadeWhenQueued) {
  online.online = false;
  makeOutbox();
  // Set before the reading-passage answer, which would not be queued without a user.
  userId = QStringLiteral("user-1");
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};
  answer(progress, question("7"), "b");
  waitForTask(outbox->recordUrtAnswer(progress, question("8"), 1, "a", QStringLiteral("english")));
  waitForTask(outbox->queueQuestionReport("typo", true, "8", "other"));
  waitForTask(outbox->queueDailyGoalProgress(1));
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 4u);
  const std::pair<QString, QString> expected[] = {
      {kCheckUserTestAttempt, "toc:7:b:"},
      {kSubmitUrtAttempts, "urt:8:a:"},
      {kSubmitQuestionReport, "report:8:"},
      {kRecordDailyGoalProgress, "goal:"},
  };
  std::set<std::string> keys;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rpc, expected[i].first);
    const Json payload = Json::parse(rows[i].payloadJson.toStdString());
    const QString key = QString::fromStdString(payload["p_idempotency_key"].get<std::string>());
    EXPECT_TRUE(key.startsWith(expected[i].second)) << key.toStdString();
    // The part after the last colon has 16 characters for every kind of call, whatever stands
    // before it.
    EXPECT_EQ(key.section(':', -1).size(), 16) << key.toStdString();
    keys.insert(key.toStdString());
  }
  // The set drops equal keys, so four entries mean that all four differ.
  EXPECT_EQ(keys.size(), 4u);

  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 4);
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(calls[i].name, rows[i].rpc);
    // The parameters sent equal the stored payload, key included, so the key is not made anew at
    // sending.
    EXPECT_EQ(calls[i].params, Json::parse(rows[i].payloadJson.toStdString()));
  }
  EXPECT_EQ(calls[3].params["p_questions_increment"], 1);
  EXPECT_EQ(calls[3].params["p_urt_tests_increment"], 1);
}

// Rows an earlier run left wait for no new answer: the first probe that finds the device
// online sends them; later probes do not flush again.
TEST_F(AttemptOutboxTest, TheFirstOnlineProbeSendsWhatAnEarlierRunLeft) {
  {
    online.online = false;
    makeOutbox();
    AttemptProgress progress{QStringLiteral("t1"), {}, 0};
    answer(progress, question("1"), "b");
    answer(progress, question("2"), "b");
    // Ends the first run, so that only the outbox made next answers the probes below.
    outbox->disposeAttemptOutbox();
  }
  // Changes the field without telling any listener, so the new outbox starts online but has seen
  // no change and no probe.
  online.online = true;
  makeOutbox();
  spinFor(20);
  EXPECT_TRUE(calls.empty()) << "nothing flushes at start";
  // A probe that finds the device offline neither sends nor uses up the one flush that a probe may
  // start.
  online.probe(false);
  spinFor(20);
  EXPECT_TRUE(calls.empty());

  online.probe(true);
  waitForTask(outbox->waitForFlush());
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(outboxRows().empty());

  // Inserting a row directly starts no flush, so only the probe that follows could send it.
  waitForTask(outbox->insertAttemptOutboxRow(R"({"p_note":"x"})", kSubmitQuestionReport));
  online.probe(true);
  spinFor(20);
  EXPECT_EQ(calls.size(), 2u) << "only the first online probe flushes";
  EXPECT_EQ(outboxRows().size(), 1u);
}

// An answer's goal progress is queued right behind it, while the answer's own flush runs: the
// running flush takes it in one more pass.
TEST_F(AttemptOutboxTest, AFlushAskedForWhileOneRunsMakesOneMorePass) {
  bool release = false;
  // Holds each call until release is set, so the flush is still running when the second row is
  // queued.
  api = std::make_shared<ApiClient>(
      [this, &release](QString name, Json params) -> QCoro::Task<Json> {
        calls.push_back({name, params});
        while (!release) {
          QEventLoop loop;
          QTimer::singleShot(1, &loop, &QEventLoop::quit);
          loop.exec();
        }
        co_return Json::object();
      },
      clock);
  makeOutbox(false);
  AttemptProgress progress{QStringLiteral("t1"), {}, 0};
  waitForTask(outbox->recordTocAnswer(progress, question("1"), 0, "b", QStringLiteral("math")));
  ASSERT_TRUE(outbox->isFlushing());
  // The request for this row arrives during the first flush. If it were simply dropped, the row
  // would wait for some later trigger.
  waitForTask(outbox->queueDailyGoalProgress(0));
  release = true;
  waitForTask(outbox->waitForFlush());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].name, kRecordDailyGoalProgress);
  EXPECT_TRUE(outboxRows().empty());
  // Both rows went out in one flush, so there is one callback for two calls.
  EXPECT_EQ(flushedCallbacks, 1);
}

TEST_F(AttemptOutboxTest, DropsARowWhosePayloadCannotBeRead) {
  makeOutbox(false);
  const std::int64_t good =
      waitForTask(outbox->insertAttemptOutboxRow(R"({"p_note":"x"})", kSubmitQuestionReport));
  // Unreadable rows stand between two good ones, to show that they do not stop the flush.
  const std::int64_t bad =
      waitForTask(outbox->insertAttemptOutboxRow("{not json", kSubmitQuestionReport));
  // This one is valid JSON, but a list: the payload has to be an object, so it is dropped as well.
  const std::int64_t list =
      waitForTask(outbox->insertAttemptOutboxRow("[1]", kSubmitQuestionReport));
  waitForTask(outbox->insertAttemptOutboxRow(R"({"p_note":"y"})", kSubmitQuestionReport));
  EXPECT_LT(good, bad);

  // Only the two sent rows count. The dropped ones are deleted too, each with a log line, so the
  // table ends up empty.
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
  // Without a user the answer is still graded, and progress and the mistake are stored locally,
  // but no row is queued.
  const AnswerResult local = waitForTask(
      outbox->recordUrtAnswer(progress, question("40"), 0, "a", QStringLiteral("english")));
  EXPECT_FALSE(local.right);
  EXPECT_TRUE(outboxRows().empty());
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(readProgress("u1"));
  ASSERT_EQ(mistakes().size(), 1u);
  EXPECT_EQ(mistakes()[0].contentType, "urt");

  // The blanks around the id are removed before it is sent, as the expected p_user_id shows.
  userId = QStringLiteral("  user-1 ");
  const AnswerResult sent = waitForTask(
      outbox->recordUrtAnswer(progress, question("41"), 1, "b", QStringLiteral("english")));
  EXPECT_EQ(sent.pointsAwarded, 10);
  waitForTask(outbox->waitForFlush());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, kSubmitUrtAttempts);
  EXPECT_TRUE(calls[0].params["p_idempotency_key"].get<std::string>().starts_with("urt:41:b:"));
  calls[0].params.erase("p_idempotency_key");
  // The question id stays text inside p_attempts, unlike p_question_id of a toc answer, where "12"
  // becomes a number.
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
  // An empty object is a readable payload, so the row is sent and not dropped.
  waitForTask(outbox->insertAttemptOutboxRow("{}", kSubmitQuestionReport));
  // The task is kept without waiting for it, so the flush is under way during the next checks.
  auto first = outbox->flushAttemptOutbox();
  EXPECT_TRUE(outbox->isFlushing());
  // Either way of asking returns 0 at once while a flush runs, and starts no second one that would
  // send the same row twice.
  EXPECT_EQ(waitForTask(outbox->requestOutboxFlush()), 0);
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 0);
  release = true;
  // The row is counted by the flush that sent it.
  EXPECT_EQ(waitForTask(std::move(first)), 1);
}

TEST(AttemptKeyTest, HasTheQuestionChoiceTimeAndRandomParts) {
  const QString key = makeLocalAttemptId("5", "9");
  ASSERT_TRUE(key.startsWith("toc:5:9:")) << key.toStdString();
  const QStringList parts = key.split(':');
  ASSERT_EQ(parts.size(), 5);
  bool ok = false;
  // The fourth part reads as a base-36 number. Milliseconds since 1970 would be far below this
  // bound, so the time is counted more finely than that.
  EXPECT_GT(parts[3].toULongLong(&ok, 36), 1'600'000'000'000'000ull);
  EXPECT_TRUE(ok);
  EXPECT_EQ(parts[3], parts[3].toLower());
  ASSERT_EQ(parts[4].size(), 16);
  for (const QChar c : parts[4]) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key.toStdString();
  }
  // The same question and choice give a new key each time, so two separate answers are not taken
  // for one repeated call.
  EXPECT_NE(makeLocalAttemptId("5", "9"), key);
}

TEST(AttemptKeyTest, IdsParseAsIntegersOnlyWhenPlain) {
  // An optional minus and digits that fit give a number; everything else goes through unchanged as
  // text. The last case has 20 digits, more than a 64-bit integer holds, and must stay text
  // instead of being cut or rounded.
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
