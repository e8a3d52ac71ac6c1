/*
 * Checks how statistics are fetched, read, calculated and kept fresh, using a fake backend and a
 * fake clock. The repository asks up to three sources in turn, moving on when one fails or its
 * reply cannot be read, and ends with zero figures if none will do. A reply is read either as a
 * ready overview or as lists of attempts that are counted by subject and by local date. The
 * controller on top decides whether a load is due and which result may be published. Dates are
 * local throughout, so the daylight saving test sets its own time zone before building them.
 */
#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <time.h>
#include <ctime>
#include <map>

#include "app/core/wait_for.h"
#include "app/dashboard/statistics/statistics_controller.h"
#include "app/dashboard/tests/fake_rpc_backend.h"

namespace lumora::statistics_tests {
namespace {

using FakeBackend = testing::FakeRpcBackend;

// The three sources in the order they are asked; the expected call lists below depend on it.
constexpr const char* kOverview = "web_get_my_statistics_payload";
constexpr const char* kLegacy = "get_my_statistics_payload_subject_legacy";
constexpr const char* kEvents = "get_my_statistics_events";

BackendJson json(const char* text) {
  return BackendJson::parse(text);
}

// The text carries no offset, so it is read in the time zone in force at the time of the call.
QDateTime local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// Sets TZ for one test and puts it back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : saved_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    // A null value means TZ was not set at all, which differs from set but empty, so the variable
    // is removed instead of being written back as an empty one.
    if (saved_.isNull()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", saved_);
    }
    tzset();
  }

 private:
  QByteArray saved_;
};

// Wires controller, repository and API client to one fake backend at noon on Monday 9 March 2026.
// The backend starts without answers, and a source without an answer fails, so a test lists only
// the replies it needs.
class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->set(local("2026-03-09T12:00").toMSecsSinceEpoch());
    api = std::make_shared<ApiClient>(backend.runner(), clock);
    repository = std::make_shared<StatisticsRepository>(api, clock);
    controller = std::make_shared<StatisticsController>(repository);
  }
  void TearDown() override { controller->dispose(); }

  // Runs pending events for a bounded number of rounds. It serves where there is no task to wait
  // for, and where a test must show that nothing was started.
  void spin() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  int overviewCalls() const { return backend.count(kOverview); }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeBackend backend;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<StatisticsRepository> repository;
  std::shared_ptr<StatisticsController> controller;
};

// Which source answers and how its reply is read.
TEST_F(StatisticsTest, SourcesAndReading) {
  // Sources missing from `answers` fail. `asked` is the exact sequence of calls, so it also shows
  // that asking stops at the first usable reply.
  struct Case {
    const char* name;
    std::map<std::string, const char*> answers;
    int solved;
    double accuracy;
    std::vector<std::string> asked;
  };
  const std::vector<std::string> all = {kOverview, kLegacy, kEvents};
  // A wrong type in a field that matters rejects the whole reply, while an unusable list entry is
  // only skipped. In the case with three lists, the 7 is dropped and four attempts remain; only
  // the two with a real `true` are correct, which gives 50 %.
  const Case cases[] = {
      {"only subjects, even null, reads as an overview",
       {{kOverview, R"({"subjects":null})"}},
       0,
       0.0,
       {kOverview}},
      {"accuracy falls back to accuracy_percentage",
       {{kOverview,
         R"({"total_questions_solved":30,"overall_accuracy":null,"accuracy_percentage":55.5})"}},
       30,
       55.5,
       {kOverview}},
      {"accuracy from the correct total",
       {{kOverview, R"({"total_questions_solved":30,"total_correct_answers":12})"}},
       30,
       40.0,
       {kOverview}},
      {"a real count is truncated",
       {{kOverview, R"({"total_questions_solved":7.9})"}},
       7,
       0.0,
       {kOverview}},
      {"a count sent as digits fails over to the legacy lists",
       {{kOverview, R"({"total_questions_solved":"12"})"},
        {kLegacy, R"({"sa_tests_question_attempts":[{"is_correct":true}]})"}},
       1,
       100.0,
       {kOverview, kLegacy}},
      {"none of the three keys: the reply's attempt lists",
       {{kOverview, R"({"question_attempts":[{"is_correct":true},{"is_correct":false}]})"}},
       2,
       50.0,
       {kOverview}},
      {"is_correct 1 and \"true\" are wrong; non-objects skipped",
       {{kLegacy,
         R"({"sa_tests_question_attempts":[{"is_correct":1},{"is_correct":"true"},7],
             "sa_urt_question_attempts":[{"is_correct":true}],
             "question_attempts":[{"is_correct":true}]})"}},
       4,
       50.0,
       {kOverview, kLegacy}},
      {"a list of the wrong kind fails over to the events",
       {{kLegacy, R"({"sa_urt_question_attempts":{"is_correct":true}})"},
        {kEvents, R"({"question_attempts":[{"is_correct":false}]})"}},
       1,
       0.0,
       all},
      {"a created_at that is not a text fails over",
       {{kEvents, R"({"question_attempts":[{"is_correct":true,"created_at":17}]})"}},
       0,
       0.0,
       all},
      {"a reply that is not an object fails over",
       {{kOverview, "[1,2]"}, {kLegacy, "null"}, {kEvents, R"({"question_attempts":[{}]})"}},
       1,
       0.0,
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The repository is shared by the cases, so both the replies and the recorded calls have to be
    // cleared.
    backend.answers.clear();
    backend.calls.clear();
    for (const auto& [name, reply] : c.answers) {
      backend.answers[name] = json(reply);
    }
    const StatisticsData data = waitForTask(repository->fetchStatistics());
    EXPECT_EQ(data.totalSolved, c.solved);
    EXPECT_DOUBLE_EQ(data.overallAccuracy, c.accuracy);
    std::vector<std::string> asked;
    for (const auto& [name, params] : backend.calls) {
      asked.push_back(name);
      // The overview is sent its parameter as an explicit null; the other two sources get an empty
      // object.
      EXPECT_EQ(params,
                name == kOverview ? json(R"({"p_admission_lease":null})") : BackendJson::object());
    }
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(StatisticsTest, AllSourcesFailingGiveZeroFigures) {
  const StatisticsData data = waitForTask(repository->fetchStatistics());
  EXPECT_EQ(data, emptyStatistics(clock->now()));
  ASSERT_EQ(data.series.size(), 7u);
  EXPECT_EQ(data.series.front().label, QStringLiteral("Tue"));  // 3 March
  EXPECT_EQ(data.series.back().label, QStringLiteral("Mon"));   // 9 March
  EXPECT_EQ(data.advice, std::vector<QString>{QStringLiteral(
                             "Solve your first question set to view your performance metrics!")});
  waitForTask(controller->loadStatistics());
  // The repository has already turned the failures into zero figures, so for the controller this
  // is a finished load and not an error.
  EXPECT_EQ(controller->state().error, std::nullopt);
  EXPECT_TRUE(controller->hasLoaded());
}

TEST_F(StatisticsTest, OverviewSeriesAndSubjects) {
  BackendJson series = BackendJson::array();
  // Day 1 is 23 February and day 14 is 8 March. Only the last seven entries are kept, so the
  // result starts with day 8, which is 2 March with 8 solved and 4 correct. The window follows the
  // reply and is not moved to the clock's 9 March.
  for (int day = 1; day <= 14; ++day) {
    series.push_back(
        {{"date", QDate(2026, 2, 23).addDays(day - 1).toString(Qt::ISODate).toStdString()},
         {"solved", day},
         {"correct", day / 2}});
  }
  // Index 12 becomes index 5 of the kept seven. A day that is not a date serves as its own label,
  // and the missing correct count reads as 0.
  series[12] = json(R"({"day":"yesterday","solved":3})");
  BackendJson reply = {{"total_questions_solved", 9}, {"daily_series_14d", series}};
  // Without a correct count it is worked out from the accuracy: 66.7 % of 9 is about 6. A blank
  // subject_name gives "General" and does not fall back to unit_name, which is used only when
  // subject_name is absent. The two "General" rows stay separate.
  reply["subjects"] = json(R"([
      {"subject_name":"  Physics ","accuracy":66.7,"solved_count":9},
      {"subject_name":"","unit_name":"Unit"},
      {"unit_name":"Chemistry","solved":4,"correct":1},
      {"solved":2.5,"accuracy":50},
      "skipped"])");
  const StatisticsData data = parseStatisticsOverview(reply, clock->now());
  ASSERT_EQ(data.series.size(), 7u);
  EXPECT_EQ(data.series[0], (DailySeriesPoint{QStringLiteral("Mon"), 8, 4}));  // 2 March
  EXPECT_EQ(data.series[5], (DailySeriesPoint{QStringLiteral("yesterday"), 3, 0}));
  EXPECT_EQ(data.series[6], (DailySeriesPoint{QStringLiteral("Sun"), 14, 7}));
  const std::vector<SubjectStat> subjects = {{QStringLiteral("Physics"), 9, 6},
                                             {QStringLiteral("General"), 0, 0},
                                             {QStringLiteral("Chemistry"), 4, 1},
                                             {QStringLiteral("General"), 2, 1}};
  EXPECT_EQ(data.subjects, subjects);

  // No series at all: the seven zero days ending today; a short one is not padded.
  EXPECT_EQ(parseStatisticsOverview(json(R"({"subjects":[]})"), clock->now()).series,
            emptyStatistics(clock->now()).series);
  EXPECT_EQ(
      parseStatisticsOverview(json(R"({"series_14_day":[{"date":"2026-03-09"}]})"), clock->now())
          .series.size(),
      1u);
}

TEST_F(StatisticsTest, Advice) {
  struct Case {
    const char* name;
    double overall;
    std::vector<SubjectStat> subjects;
    std::vector<QString> lines;
  };
  const QString review = QStringLiteral("Review your flagged questions to reinforce key concepts.");
  // A subject needs enough answers to become a target: "Big" with two is passed over despite its 0
  // %, while three are enough. Limits are compared before rounding, so 139 of 200, or 69.5 %, is
  // below 70 and still named, though the text shows 70. An overall accuracy of 80 or more replaces
  // the review line.
  const Case cases[] = {
      {"a tie at 33.3 % names the first",
       50,
       {{QStringLiteral("Big"), 2, 0},
        {QStringLiteral("Algebra"), 3, 1},
        {QStringLiteral("Optics"), 3, 1}},
       {QStringLiteral("Target practice on Algebra (currently 33% accuracy)."), review}},
      {"exactly 70 % is no target", 79.9, {{QStringLiteral("Algebra"), 10, 7}}, {review}},
      {"exactly 80 % overall is the top tier",
       80,
       {{QStringLiteral("Algebra"), 10, 8}},
       {QStringLiteral("High overall accuracy (80%)! You are in the top tier of your cohort.")}},
      {"69.5 % rounds to 70 in the target line",
       85,
       {{QStringLiteral("Optics"), 200, 139}},
       {QStringLiteral("Target practice on Optics (currently 70% accuracy)."),
        QStringLiteral("High overall accuracy (85%)! You are in the top tier of your cohort.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statisticsAdvice(false, c.overall, c.subjects), c.lines);
  }
  EXPECT_EQ(statisticsAdvice(true, 0, {}),
            std::vector<QString>{
                QStringLiteral("Start practicing questions to build your statistics overview!")});
}

// The week steps by calendar dates and an answer counts on the local date of its time.
TEST_F(StatisticsTest, WindowAcrossDaylightSavingChange) {
  // Must come before the first call of local(), which reads the time zone.
  ScopedTimeZone berlin("Europe/Berlin");
  // 29 March 2026 has 23 hours; half past midnight on the 30th.
  const QDateTime now = local("2026-03-30T00:30");
  // Berlin is at UTC+1 until the morning of 29 March and at UTC+2 after it. So 22:40 UTC on the
  // 29th is 00:40 on the 30th, and 23:30 UTC on the 23rd is 00:30 on the 24th. Stepping back 24
  // hours from `now` would land at 23:30 on the 28th and lose the 29th.
  const BackendJson reply = json(R"({"question_attempts":[
      {"created_at":"2026-03-29T22:40:00Z","is_correct":true,"subject":"Physics"},
      {"created_at":"2026-03-29T12:00:00","is_correct":false,"course_subject":"Maths"},
      {"created_at":"2026-03-24 09:00:00+00","is_correct":true},
      {"created_at":"2026-03-23T23:30:00+00:00","is_correct":true},
      {"created_at":"2026-03-23T12:00:00Z","is_correct":true,"subject":""},
      {"created_at":"not a date","is_correct":true,"subject":"Physics"},
      {"is_correct":false}]})");
  const StatisticsData data = computeStatisticsFromAttempts(reply, now);
  const std::vector<DailySeriesPoint> series = {
      {QStringLiteral("Tue"), 2, 2},  // 24 March, one of them 23:30 UTC on the 23rd
      {QStringLiteral("Wed"), 0, 0}, {QStringLiteral("Thu"), 0, 0}, {QStringLiteral("Fri"), 0, 0},
      {QStringLiteral("Sat"), 0, 0}, {QStringLiteral("Sun"), 1, 0},  // 29 March
      {QStringLiteral("Mon"), 1, 1},                                 // 30 March: 00:40 local
  };
  EXPECT_EQ(data.series, series);
  // All seven attempts count here although the series adds up to four: one is older than the
  // window, and two have no usable date.
  EXPECT_EQ(data.totalSolved, 7);
  // Subjects appear in the order they are first met. A missing subject is counted under "General",
  // but an empty one stays a group of its own, unlike in the overview.
  const std::vector<SubjectStat> subjects = {{QStringLiteral("Physics"), 2, 2},
                                             {QStringLiteral("Maths"), 1, 0},
                                             {QStringLiteral("General"), 3, 2},
                                             {QString(), 1, 1}};
  EXPECT_EQ(data.subjects, subjects);
  // 25 October has 25 hours: at 23:30 the seven days are still seven dates.
  const std::vector<QDate> window = statisticsWindow(local("2026-10-25T23:30"));
  EXPECT_EQ(window.front(), QDate(2026, 10, 19));
  EXPECT_EQ(window.back(), QDate(2026, 10, 25));
}

TEST_F(StatisticsTest, FreshnessAndStale) {
  backend.answers[kOverview] = json(R"({"total_questions_solved":3})");
  // Nothing loaded yet: going stale starts nothing.
  controller->markStatisticsStale();
  spin();
  EXPECT_EQ(overviewCalls(), 0);

  waitForTask(controller->loadStatistics());
  waitForTask(controller->loadStatistics());
  EXPECT_EQ(overviewCalls(), 1);
  // Figures stay fresh for less than 300,000 ms: at 299,999 the load is skipped, and one more
  // millisecond makes it due. The skipped loads do not restart the count.
  clock->advance(299'999);
  waitForTask(controller->loadStatistics());
  EXPECT_EQ(overviewCalls(), 1);
  clock->advance(1);
  waitForTask(controller->loadStatistics());
  EXPECT_EQ(overviewCalls(), 2);
  waitForTask(controller->loadStatistics(true));
  EXPECT_EQ(overviewCalls(), 3);

  backend.answers[kOverview] = json(R"({"total_questions_solved":4})");
  controller->markStatisticsStale();
  // The clock has not moved since the last load, so this reload comes from the stale mark alone.
  spin();
  EXPECT_EQ(overviewCalls(), 4);
  EXPECT_EQ(controller->state().data.totalSolved, 4);
}

TEST_F(StatisticsTest, LoadingKeepsFiguresAndOnlyTheNewestPublishes) {
  backend.answers[kOverview] = json(R"({"total_questions_solved":3})");
  waitForTask(controller->loadStatistics());
  backend.held = kOverview;
  // The request starts with the call itself, before anything waits on the task, so the loading
  // flag is already set on the next line.
  auto first = controller->loadStatistics(true);
  EXPECT_TRUE(controller->state().loading);
  EXPECT_EQ(controller->state().data.totalSolved, 3);
  // Not forced while loading: skipped.
  waitForTask(controller->loadStatistics());
  EXPECT_EQ(overviewCalls(), 2);
  // A newer forced load answers first; the older answer that comes later is dropped.
  backend.answers[kOverview] = json(R"({"total_questions_solved":5})");
  // Clearing `held` lets the next request through while the first stays parked until release().
  backend.held.clear();
  waitForTask(controller->loadStatistics(true));
  EXPECT_EQ(controller->state().data.totalSolved, 5);
  backend.answers[kOverview] = json(R"({"total_questions_solved":9})");
  backend.release();
  waitForTask(std::move(first));
  EXPECT_FALSE(controller->state().loading);
  // Neither the earlier 3 nor the 9 set just before the release may replace the 5 from the newer
  // load.
  EXPECT_EQ(controller->state().data.totalSolved, 5);

  // A result after disposal changes nothing.
  backend.held = kOverview;
  auto late = controller->loadStatistics(true);
  // TearDown disposes the controller again, so a second dispose has to be harmless. After the
  // first one the state is back to its default, and the late reply must leave it so.
  controller->dispose();
  backend.release();
  waitForTask(std::move(late));
  EXPECT_EQ(controller->state(), StatisticsState{});
}

}  // namespace
}  // namespace lumora::statistics_tests
