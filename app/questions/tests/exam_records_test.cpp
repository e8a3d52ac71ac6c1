// The timed exams' records: the ISO-8601 times, the lenient readers with their defaults, the
// effective status at its boundaries and the texts of the exam screens.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "app/core/app_exception.h"
#include "app/data/backend_exceptions.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_records.h"

namespace lumora {
namespace exam_records_cases {

// Pins the functions that turn backend JSON into exam records and those records into on-screen
// text, without widgets, a clock or a backend. Time runs through the tests as microseconds since
// 1970, written as offsets from one fixed moment with a seconds factor. The parsers are handed
// their "now" as an argument, so a default that falls back to the time of parsing can be compared
// exactly. Most checks are tables with one row per boundary, and the failing row is usually
// printed with the message. The tests share constants but no changing state, so their order does
// not matter.
constexpr std::int64_t kS = 1'000'000;
// 2026-12-16T10:00:00Z
constexpr std::int64_t kTen = 1'797'415'200 * kS;

// Builds parser input from literal text, which lets a case hold shapes that a typed builder would
// hardly produce, such as a bare 3 or null in place of the answer object.
ExamJson json(const char* text) {
  return ExamJson::parse(text);
}

TEST(ExamTimeTest, ParsesIsoTexts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> micros;
  };
  // The rows with offsets name the same instant in other zones: 12:30 at +02:30 and 07:00 at -0300
  // are both 10:00 UTC. Digits past the sixth are cut, not rounded, so .999999999 gives 999'999
  // and does not carry into the next second. An impossible date such as 29 February 2023, hour 24,
  // an empty fraction or trailing text yields no value instead of a corrected time.
  const Case cases[] = {
      {"2026-12-16T10:00:00Z", kTen},
      {"2026-12-16T10:00:00.5Z", kTen + 500'000},
      {"2026-12-16T10:00:00.123456Z", kTen + 123'456},
      {"2026-12-16T10:00:00.000001+00:00", kTen + 1},
      {"2026-12-16 12:30:00+02:30", kTen},
      {"2026-12-16T07:00:00-0300", kTen},
      {"2026-12-16T13:00:00+03", kTen},
      {"2026-12-16T10:00Z", kTen},
      {"1969-12-31T23:59:59.999999Z", -1},
      {"2024-02-29T00:00:00Z", 1'709'164'800 * kS},
      {"2026-12-16T10:00:00.1234567Z", kTen + 123'456},  // past the microseconds: dropped
      {"2026-12-16T10:00:00.999999999+01:00", kTen - 3600 * kS + 999'999},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-16T24:00:00Z", std::nullopt},
      {"2026-12-16T10:00:00.Z", std::nullopt},
      {"2026-12-16T10:00:00Zjunk", std::nullopt},
      {"2026-12-16T10:00:00+2400", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parseIsoTime(std::string_view(c.text));
    // Has to be fatal: when just one side holds a value, the comparison below would dereference an
    // empty optional.
    ASSERT_EQ(parsed.has_value(), c.micros.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->micros(), *c.micros) << c.text;
    }
  }
  // Without an offset the time is local.
  const QDateTime local(QDate(2026, 12, 16), QTime(10, 0, 0), Qt::LocalTime);
  // The expected value goes through Qt's local zone, so the check holds on a machine in any time
  // zone. The fraction .25 adds 250'000 microseconds.
  EXPECT_EQ(parseIsoTime(std::string_view("2026-12-16T10:00:00.25"))->micros(),
            local.toMSecsSinceEpoch() * 1000 + 250'000);
}

TEST(ExamTimeTest, WritesTheUtcAndLocalForms) {
  struct Case {
    std::int64_t micros;
    const char* utc;
  };
  // Whole milliseconds are written with three digits and anything finer with six: 123'000 becomes
  // .123, while 7 becomes .000007. The row with -1 shows that a time before 1970 borrows from the
  // previous second and is not written with a negative fraction.
  const Case cases[] = {
      {kTen, "2026-12-16T10:00:00.000Z"},
      {kTen + 123'000, "2026-12-16T10:00:00.123Z"},
      {kTen + 123'456, "2026-12-16T10:00:00.123456Z"},
      {kTen + 7, "2026-12-16T10:00:00.000007Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {0, "1970-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoUtcText(UtcTime::fromMicros(c.micros)), QString::fromLatin1(c.utc));
    // Reads the written text back, so writer and parser must agree to the microsecond. A change to
    // the number of digits in one has to suit the other.
    EXPECT_EQ(parseIsoTime(QString::fromLatin1(c.utc))->micros(), c.micros) << c.utc;
  }
  // The student reads local dates the way the app writes them elsewhere, without seconds.
  const QRegularExpression written(
      QStringLiteral("^[A-Z][a-z]{2} [0-9]{1,2}, [0-9]{1,2}:[0-9]{2} (AM|PM)$"));
  // The second moment adds less than one second and the third 13 hours and 44 seconds. Neither the
  // fraction nor the seconds may show up, because the pattern ends right after the minutes and AM
  // or PM.
  for (const std::int64_t micros : std::initializer_list<std::int64_t>{
           kTen, kTen + 787'741, kTen + 13 * 3'600'000'000LL + 44'000'000}) {
    const QString text = localTimeText(UtcTime::fromMicros(micros));
    EXPECT_TRUE(written.match(text).hasMatch()) << text.toStdString();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    EXPECT_TRUE(text.contains(QString::number(local.date().day()) + u',')) << text.toStdString();
    // Tens and ones are written separately to keep the leading zero: minute 5 gives "05". The
    // space after them ties the match to the end of the time. In zones that are off by a half or
    // quarter hour the minutes are not 00, hence no fixed text.
    EXPECT_TRUE(text.contains(QString::number(local.time().minute() / 10) +
                              QString::number(local.time().minute() % 10) + u' '))
        << text.toStdString();
  }
}

TEST(ExamRecordsTest, ListEntriesTakeTheirDefaults) {
  const UtcTime now = UtcTime::fromMicros(kTen);
  // The array mixes an empty object, two entries that are no objects, one entry with numbers sent
  // as text and one with values of the wrong kind. The three objects keep their order, so they
  // land at the indexes 0, 1 and 2.
  const ExamListResponse list = parseExamListResponse(
      json(R"({"exams": [{}, 7, "x", {"id": "12", "title": null, "time_limit_seconds": "90",
         "starts_at": "2026-12-16T11:00:00Z", "ends_at": "not a time", "rank": "abc",
         "score_percent": "72.5", "instructions": "  Go  ", "availability_status": "submitted",
         "results_released_at": "2026-12-17T10:00:00Z"},
         {"rank": null, "score_percent": true, "question_count": 12.9,
          "time_limit_seconds": "90.5", "starts_at": "2024-03-01T09:00:00.1234567Z"}]})"),
      now);
  EXPECT_EQ(list.serverNow, now) << "a missing server time is the time of parsing";
  ASSERT_EQ(list.exams.size(), 3u) << "entries that are not objects are skipped";
  const ExamListItem& empty = list.exams[0];
  EXPECT_EQ(empty.id, 0);
  EXPECT_EQ(empty.title, QStringLiteral("Timed Exam"));
  EXPECT_FALSE(empty.instructions);
  EXPECT_EQ(empty.subject, QString());
  // Missing start and end times both become the time of parsing, which leaves a window of zero
  // length. Together with the default status "closed", an entry without data cannot look open.
  EXPECT_EQ(empty.startsAt, now);
  EXPECT_EQ(empty.endsAt, now);
  EXPECT_EQ(empty.timeLimitSeconds, 600);
  EXPECT_EQ(empty.questionCount, 0);
  EXPECT_FALSE(empty.resultsReleasedAt);
  EXPECT_EQ(empty.availabilityStatus, exam_status::closed);
  EXPECT_FALSE(empty.attemptDeadlineAt);
  EXPECT_FALSE(empty.scorePercent);
  EXPECT_FALSE(empty.rank);

  const ExamListItem& full = list.exams[1];
  EXPECT_EQ(full.id, 12);
  EXPECT_EQ(full.title, QStringLiteral("Timed Exam"));
  EXPECT_EQ(full.timeLimitSeconds, 90);
  EXPECT_EQ(full.startsAt.micros(), kTen + 3600 * kS);
  EXPECT_EQ(full.endsAt, now);
  // A value that is present but unreadable differs from one that is absent: "abc" becomes 0,
  // whereas the null rank of the third entry stays empty. The screens rely on empty to leave the
  // rank out.
  EXPECT_EQ(full.rank, std::optional<std::int64_t>(0));
  EXPECT_EQ(full.scorePercent, std::optional<double>(72.5));
  EXPECT_EQ(full.instructions, std::optional<QString>(QStringLiteral("  Go  ")));
  EXPECT_EQ(list.exams[2].rank, std::nullopt);
  // A boolean does not count as a number here, so true gives no score instead of 1.
  EXPECT_EQ(list.exams[2].scorePercent, std::nullopt);
  // A real number is cut to its whole part, 12.9 to 12, but the text "90.5" below is not read as
  // 90: it falls back to the default of 600.
  EXPECT_EQ(list.exams[2].questionCount, 12);
  EXPECT_EQ(list.exams[2].timeLimitSeconds, 600) << "a text that is no integer";
  EXPECT_EQ(list.exams[2].startsAt, parseIsoTime(std::string_view("2024-03-01T09:00:00.123456Z")))
      << "seven fraction digits are a time, not the time of parsing";

  // An answer that is no object at all gives an empty list stamped with the time of parsing. The
  // reader does not throw on it.
  for (const char* shape : {"[]", "null", "\"exams\"", "3"}) {
    const ExamListResponse other = parseExamListResponse(json(shape), now);
    EXPECT_TRUE(other.exams.empty()) << shape;
    EXPECT_EQ(other.serverNow, now);
  }
}

TEST(ExamRecordsTest, StartAnswerDefaultsAndTheMissingDeadline) {
  const UtcTime now = UtcTime::fromMicros(kTen);
  // Here "exam" is a number, not an object, so the title and the time limit inside it fall back to
  // their defaults just as if the key were absent.
  const TimedExamSession bare = parseTimedExamSession(json(R"({"exam": 5})"), now);
  EXPECT_EQ(bare.attemptId, 0);
  EXPECT_FALSE(bare.attemptSessionToken);
  EXPECT_EQ(bare.title, QStringLiteral("Timed Exam"));
  EXPECT_EQ(bare.timeLimitSeconds, 600);
  EXPECT_EQ(bare.maxFocusViolations, 3);
  EXPECT_EQ(bare.focusGraceSeconds, 3);
  // Without a deadline the attempt still gets its time limit, not an end at once.
  EXPECT_EQ(bare.serverDeadlineAt.micros(), kTen + 600 * kS);
  // With neither an end nor a deadline in the answer, the window end takes the computed deadline,
  // ten minutes after the start, so the two cannot contradict each other.
  EXPECT_EQ(bare.examEndsAt, bare.serverDeadlineAt);

  struct Case {
    const char* answer;
    std::int64_t deadline;  // seconds after ten
    std::int64_t ends;
  };
  // Without a deadline, the earlier of the time limit and the window end is used: a limit of 1200
  // s in a window of 300 s gives 300, in a window of 7200 s it gives 1200. A deadline that was
  // sent is kept, and it also stands in for a missing window end, as in the third row.
  const Case cases[] = {
      {R"({"server_now": "2026-12-16T10:00:00Z", "exam": {"time_limit_seconds": 1200},
           "exam_ends_at": "2026-12-16T10:05:00Z"})",
       300, 300},
      {R"({"server_now": "2026-12-16T10:00:00Z", "exam": {"time_limit_seconds": 1200},
           "exam_ends_at": "2026-12-16T12:00:00Z"})",
       1200, 7200},
      {R"({"server_now": "2026-12-16T10:00:00Z", "server_deadline_at": "2026-12-16T10:10:00Z"})",
       600, 600},
      {R"({"server_now": "2026-12-16T10:00:00Z", "server_deadline_at": "2026-12-16T10:10:00Z",
           "exam_ends_at": "2026-12-16T11:00:00Z"})",
       600, 3600},
  };
  for (const Case& c : cases) {
    // The time of parsing is set to 1970 on purpose. These answers carry their own server time, so
    // a reader that used the parsing time instead would miss the expected deadline by decades.
    const TimedExamSession s = parseTimedExamSession(json(c.answer), UtcTime::fromMicros(0));
    EXPECT_EQ(s.serverDeadlineAt.micros(), kTen + c.deadline * kS) << c.answer;
    EXPECT_EQ(s.examEndsAt.micros(), kTen + c.ends * kS) << c.answer;
  }

  // The stray 1 among the questions and the 5 among the options are dropped, leaving two of each.
  // Missing points count as 1, and points sent as the text "3" are read as 3.
  const TimedExamSession full = parseTimedExamSession(
      json(R"({"attempt_id": 4, "attempt_session_token": "tok", "questions": [{"id": 9,
        "options": [{"id": 1, "is_correct": "true"}, {"id": 2, "is_correct": true}, 5]}, 1,
        {"question_image": "https://x/y.png", "points": "3"}]})"),
      now);
  ASSERT_EQ(full.questions.size(), 2u);
  EXPECT_EQ(full.questions[0].points, 1);
  ASSERT_EQ(full.questions[0].options.size(), 2u);
  EXPECT_EQ(full.questions[0].options[0].isCorrect, std::nullopt) << "a text is not a boolean";
  EXPECT_EQ(full.questions[0].options[1].isCorrect, std::optional<bool>(true));
  EXPECT_EQ(full.questions[1].points, 3);
  EXPECT_EQ(full.questions[1].questionImage, std::optional<QString>("https://x/y.png"));
}

TEST(ExamRecordsTest, ResultAndSubmitAnswers) {
  // Both sections have the wrong shape and are treated as missing. The default title differs from
  // the one used for the list and the session.
  const ExamResult empty = parseExamResult(json(R"({"exam": [], "attempt": "x"})"));
  EXPECT_EQ(empty.title, QStringLiteral("Exam Results"));
  EXPECT_EQ(empty.scorePercent, 0);
  EXPECT_EQ(empty.earnedPoints, 0);
  EXPECT_FALSE(empty.rank);
  EXPECT_FALSE(empty.rankedCount);
  EXPECT_FALSE(empty.timeTakenSeconds);
  EXPECT_TRUE(empty.review.empty());

  const ExamResult r = parseExamResult(json(R"({"exam": {"title": "Mechanics"},
      "attempt": {"score_percent": "66.5", "earned_points": 8, "total_points": 10,
                  "rank": 2, "ranked_count": "40", "time_taken_seconds": "abc"},
      "review": [{"id": 1, "selected_option_id": null, "is_correct": "true"},
                 {"id": 2, "selected_option_id": "x", "is_correct": true, "explanation": " "}]})"));
  EXPECT_EQ(r.title, QStringLiteral("Mechanics"));
  EXPECT_EQ(r.scorePercent, 66.5);
  EXPECT_EQ(r.rank, std::optional<std::int64_t>(2));
  EXPECT_EQ(r.rankedCount, std::optional<std::int64_t>(40));
  // Same rule as for the rank in the list: a value that is there but unreadable becomes 0, and
  // empty is kept for absent or null.
  EXPECT_EQ(r.timeTakenSeconds, std::optional<std::int64_t>(0));
  ASSERT_EQ(r.review.size(), 2u);
  EXPECT_EQ(r.review[0].selectedOptionId, std::nullopt);
  // In the review the flag is a plain boolean, so the text "true" ends up as false. An option of a
  // running session keeps "unknown" as a third state for the same input.
  EXPECT_FALSE(r.review[0].isCorrect) << "only the boolean true is right";
  EXPECT_EQ(r.review[1].selectedOptionId, std::optional<std::int64_t>(0));
  EXPECT_TRUE(r.review[1].isCorrect);

  // Absent and null both mean that no time was reported; the text "?" is a reported but unreadable
  // value and becomes 0.
  EXPECT_EQ(parseExamSubmitResult(json("{}")).timeTakenSeconds, std::nullopt);
  EXPECT_EQ(parseExamSubmitResult(json(R"({"time_taken_seconds": null})")).timeTakenSeconds,
            std::nullopt);
  EXPECT_EQ(parseExamSubmitResult(json(R"({"time_taken_seconds": "?"})")).timeTakenSeconds,
            std::optional<std::int64_t>(0));
  EXPECT_EQ(parseExamSubmitResult(json(R"({"time_taken_seconds": 312})")).timeTakenSeconds,
            std::optional<std::int64_t>(312));
}

TEST(ExamRecordsTest, EffectiveStatusAtItsBoundaries) {
  ExamListItem item;
  item.startsAt = UtcTime::fromMicros(kTen);
  item.endsAt = UtcTime::fromMicros(kTen + 3600 * kS);
  const UtcTime release = UtcTime::fromMicros(kTen + 7200 * kS);
  const UtcTime deadline = UtcTime::fromMicros(kTen + 600 * kS);
  struct Case {
    const char* backend;
    bool withRelease;
    bool withDeadline;
    std::int64_t nowMicros;
    const QString& expected;
  };
  // The window includes its start and excludes its end: at kTen the exam is available, 3600 s
  // later it is closed. The times overrule a backend status of "upcoming" or "closed", but
  // "results_released" stands even before the start. A submitted exam turns into released exactly
  // at the release time, and one in progress turns into submitted exactly at its deadline. Without
  // those times both keep their status however late it is.
  const Case cases[] = {
      {"", false, false, kTen - 1, exam_status::upcoming},
      {"", false, false, kTen - kS, exam_status::upcoming},
      {"", false, false, kTen, exam_status::available},
      {"available", false, false, kTen + 3600 * kS - 1, exam_status::available},
      {"upcoming", false, false, kTen + 3600 * kS, exam_status::closed},
      {"closed", false, false, kTen + 60 * kS, exam_status::available},
      {"results_released", false, false, kTen - 1, exam_status::resultsReleased},
      {"submitted", true, false, kTen + 7200 * kS - 1, exam_status::submitted},
      {"submitted", true, false, kTen + 7200 * kS, exam_status::resultsReleased},
      {"submitted", false, false, kTen + 99999 * kS, exam_status::submitted},
      {"in_progress", false, true, kTen + 600 * kS - 1, exam_status::inProgress},
      {"in_progress", false, true, kTen + 600 * kS, exam_status::submitted},
      {"in_progress", false, false, kTen + 99999 * kS, exam_status::inProgress},
  };
  for (const Case& c : cases) {
    // Works on a copy, so the release time or deadline of one row cannot carry over into the next.
    ExamListItem e = item;
    e.availabilityStatus = QString::fromLatin1(c.backend);
    e.resultsReleasedAt = c.withRelease ? std::optional<UtcTime>(release) : std::nullopt;
    e.attemptDeadlineAt = c.withDeadline ? std::optional<UtcTime>(deadline) : std::nullopt;
    EXPECT_EQ(effectiveExamStatus(e, UtcTime::fromMicros(c.nowMicros)), c.expected)
        << c.backend << " at " << c.nowMicros - kTen;
  }
}

TEST(ExamRecordsTest, ReleasePendingAndPersonalTimer) {
  const UtcTime now = UtcTime::fromMicros(kTen);
  // Ten years of 365 days in microseconds: 3650 days of 86'400 s are 315'360'000 s. A release date
  // further away than this counts as "not set yet"; exactly this far still counts as a real date.
  constexpr std::int64_t kTenYears = 315'360'000'000'000;
  EXPECT_TRUE(isResultsReleasePending(std::nullopt, now));
  EXPECT_TRUE(isResultsReleasePending(now + std::chrono::microseconds(kTenYears + 1), now));
  EXPECT_FALSE(isResultsReleasePending(now + std::chrono::microseconds(kTenYears), now));
  EXPECT_FALSE(isResultsReleasePending(now + std::chrono::hours(24), now));
  EXPECT_FALSE(isResultsReleasePending(now - std::chrono::hours(24), now));

  ExamListItem item;
  item.timeLimitSeconds = 1200;
  struct Case {
    std::int64_t endsInMicros;
    std::int64_t expected;
  };
  // The result is the smaller of the time limit and the whole seconds left in the window. Parts of
  // a second are cut, so 999'999 microseconds give 0, and a window that has already closed gives
  // 0, not a negative time.
  const Case cases[] = {{300 * kS, 300}, {7200 * kS, 1200}, {300 * kS + 999'999, 300}, {999'999, 0},
                        {0, 0},          {-5 * kS, 0}};
  for (const Case& c : cases) {
    item.endsAt = now + std::chrono::microseconds(c.endsInMicros);
    EXPECT_EQ(personalTimerSeconds(item, now), c.expected) << c.endsInMicros;
  }
}

TEST(ExamFormatTest, CountdownsDurationsAndNumbers) {
  // Hours appear from 3600 s on and may grow past two digits, as 360000 s is 100 hours. Negative
  // input is shown as zero.
  const std::pair<std::int64_t, const char*> countdowns[] = {
      {0, "00:00"},       {-5, "00:00"},      {59, "00:59"},        {61, "01:01"},
      {3600, "01:00:00"}, {3661, "01:01:01"}, {360000, "100:00:00"}};
  for (const auto& [s, text] : countdowns) {
    EXPECT_EQ(formatCountdown(s), QString::fromLatin1(text)) << s;
  }
  // From one hour on the seconds are dropped, not rounded: 3719 s is 1 h 1 min 59 s and reads "1h
  // 1m". The minutes are left out only when the hour is exact, so 3600 gives "1h" but 3630 gives
  // "1h 0m".
  const std::pair<std::int64_t, const char*> durations[] = {
      {45, "45s"},      {-3, "0s"},        {60, "1 min"},   {61, "1m 1s"},   {1200, "20 min"},
      {725, "12m 5s"},  {3600, "1h"},      {3661, "1h 1m"}, {3719, "1h 1m"}, {7200, "2h"},
      {5400, "1h 30m"}, {3599, "59m 59s"}, {3630, "1h 0m"}, {3660, "1h 1m"}, {7230, "2h 0m"}};
  for (const auto& [s, text] : durations) {
    EXPECT_EQ(formatDurationShort(s), QString::fromLatin1(text)) << s;
  }
  // Whole numbers keep one decimal, and others use the shortest digits that read back as the same
  // double, which for two thirds takes sixteen.
  const std::pair<double, const char*> reals[] = {{8, "8.0"},   {7.5, "7.5"},
                                                  {0, "0.0"},   {10, "10.0"},
                                                  {0.1, "0.1"}, {2.0 / 3.0, "0.6666666666666666"},
                                                  {-3, "-3.0"}};
  for (const auto& [value, text] : reals) {
    EXPECT_EQ(formatExamReal(value), QString::fromLatin1(text)) << value;
  }
  // Halves move away from zero on both sides, so -2.5 becomes -3. NaN needs its own answer because
  // converting it to an integer is undefined in C++.
  const std::pair<double, std::int64_t> rounds[] = {{72.5, 73}, {66.5, 67}, {72.4999, 72},
                                                    {-2.5, -3}, {0.5, 1},   {std::nan(""), 0}};
  for (const auto& [value, rounded] : rounds) {
    EXPECT_EQ(roundHalfAwayFromZero(value), rounded) << value;
  }
}

TEST(ExamFormatTest, ErrorTexts) {
  // The parameter is generic so that each error keeps its own type: make_exception_ptr stores the
  // static type, and a parameter of a base class would slice the error before the text is chosen.
  auto text = [](auto error) { return examErrorText(std::make_exception_ptr(error)); };
  EXPECT_EQ(text(TolmiRpcException(QStringLiteral("Exception: window closed"), std::nullopt,
                                   QStringLiteral("P0001"), std::nullopt, std::nullopt)),
            QStringLiteral("Exception: window closed"))
      << "the program's own exceptions show their message as it is";
  // The call wrapper's technical texts become a sentence per failure class.
  EXPECT_EQ(text(BackendNetworkException(
                QStringLiteral("Network error during RPC \"submit_sa_exam_attempt\""))),
            kExamOfflineText);
  // Same exception type as the case before, built from a message alone, so the wording decides
  // between the offline and the timeout sentence. Rewording the call wrapper's message can change
  // what the student reads.
  EXPECT_EQ(text(BackendNetworkException(
                QStringLiteral("RPC \"get_my_exams_json\" timed out after 15s"))),
            kExamTimedOutText);
  EXPECT_EQ(text(BackendAuthException(QStringLiteral("JWT expired"))), kExamSessionText);
  // A refusal whose message is blank gets a fixed sentence, so the error view does not stay empty.
  EXPECT_EQ(text(TolmiRpcException(QStringLiteral(" "), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt)),
            kExamRefusedText);
  EXPECT_EQ(text(ExamStateError("Invalid start_sa_exam_attempt payload.")),
            QStringLiteral("Invalid start_sa_exam_attempt payload."));
  // Exactly one "Exception: " is taken out; removing both would leave "Formatbad". The backend
  // refusal at the top of this test keeps its prefix.
  EXPECT_EQ(text(std::runtime_error("FormatException: Exception: bad")),
            QStringLiteral("FormatException: bad"));
  EXPECT_EQ(text(std::runtime_error("plain")), QStringLiteral("plain"));
}

}  // namespace exam_records_cases
}  // namespace lumora
