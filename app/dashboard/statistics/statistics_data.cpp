/*
 * Turns backend replies into `StatisticsData`, either from a ready overview or by counting raw
 * attempts, and supplies zero figures and advice lines. Small typed readers take fields from the
 * JSON: an absent or null field gives none or an empty list, while a number or list field of
 * another kind throws, which ends the whole reading. Days are local calendar days, so times are
 * converted before they are matched or labelled.
 */
#include "app/dashboard/statistics/statistics_data.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/dashboard/streak.h"
#include "app/ui/date_format.h"

namespace lumora {
namespace {

[[noreturn]] void wrongKind(const char* key, const char* what) {
  throw StatisticsReadException(QStringLiteral("The statistics value ") + QString::fromLatin1(key) +
                                QStringLiteral(" is not ") + QString::fromLatin1(what));
}

// Tells an absent or null field from an empty list, which `objectsAt` returns alike.
bool present(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

std::optional<double> realAt(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_number()) {
    wrongKind(key, "a number");
  }
  return it->get<double>();
}

int clampedInt(double v) {
  // NaN and infinities become 0. The clamp comes before the cast because converting a double
  // outside int's range is undefined; 12.9 gives 12 and -12.9 gives -12.
  if (!std::isfinite(v)) {
    return 0;
  }
  return static_cast<int>(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

std::optional<int> integerAt(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    // Read at 64 bits first, so 3000000000 ends as 2147483647 instead of wrapping.
    return static_cast<int>(
        std::clamp<std::int64_t>(it->get<std::int64_t>(), INT32_MIN, INT32_MAX));
  }
  if (it->is_number_unsigned()) {
    return static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX));
  }
  if (it->is_number_float()) {
    return clampedInt(it->get<double>());
  }
  wrongKind(key, "a number");
}

// The object entries of a list field; absent or null is empty, another kind fails.
std::vector<const BackendJson*> objectsAt(const BackendJson& object, const char* key) {
  // The pointers lead into `object` and hold as long as it lives unchanged. Entries that are not
  // objects are dropped without an error.
  std::vector<const BackendJson*> entries;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return entries;
  }
  if (!it->is_array()) {
    wrongKind(key, "a list");
  }
  for (const BackendJson& entry : *it) {
    if (entry.is_object()) {
      entries.push_back(&entry);
    }
  }
  return entries;
}

// A value turned to text; none when absent or null.
std::optional<QString> textOf(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (it->is_string()) {
    return QString::fromStdString(it->get<std::string>());
  }
  // A number or other kind gives its JSON text, so 7 becomes "7".
  return QString::fromStdString(it->dump());
}

QString weekdayLabel(QDate date) {
  return formatDatePattern(date, QStringLiteral("E"));
}

}  // namespace

double accuracyOf(int solved, int correct) {
  return solved < 1 ? 0.0 : double(correct) / double(solved) * 100.0;
}

QString wholePercentText(double percent) {
  const double rounded = std::round(percent);
  // -0.4 rounds to -0.0, which equals 0 and would print as "-0"; a plain 0.0 takes its place.
  return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

StatisticsState copyStatisticsState(const StatisticsState& state, bool loading,
                                    std::optional<QString> error,
                                    std::optional<StatisticsData> data) {
  StatisticsState next;
  next.loading = loading;
  next.error = std::move(error);
  next.data = data ? std::move(*data) : state.data;
  return next;
}

std::optional<QDateTime> tryParseTimestamp(const QString& input) {
  QString text = input.trimmed();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  // The database's own form: a blank between date and time, a short offset ("+00").
  if (text.size() > 10 && text[10] == u' ') {
    text[10] = u'T';
  }
  // The T is required so that a bare date does not match: "2024-05-01" also ends in a sign and two
  // digits. "2024-05-01 10:00:00+00" has become "2024-05-01T10:00:00+00" by now and gets ":00"
  // added.
  static const QRegularExpression shortOffset(QStringLiteral("T.*[+-]\\d\\d$"));
  if (shortOffset.match(text).hasMatch()) {
    text += QStringLiteral(":00");
  }
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    parsed = QDateTime::fromString(text, Qt::ISODate);
  }
  if (!parsed.isValid()) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
      return std::nullopt;
    }
    // Midnight local time, so the date keeps its calendar day when shown.
    return QDateTime(date, QTime(0, 0));
  }
  if (parsed.timeSpec() != Qt::LocalTime) {
    return parsed.toUTC();
  }
  return parsed;
}

std::vector<QDate> statisticsWindow(const QDateTime& now) {
  const QDate today = now.toLocalTime().date();
  std::vector<QDate> days;
  // Today is the last entry: for 10 May the list runs from 4 May to 10 May.
  for (int n = 6; n >= 0; --n) {
    days.push_back(today.addDays(-n));
  }
  return days;
}

std::vector<QString> statisticsAdvice(bool noActivity, double overallAccuracy,
                                      const std::vector<SubjectStat>& subjects) {
  if (noActivity) {
    return {QStringLiteral("Start practicing questions to build your statistics overview!")};
  }
  std::vector<QString> lines;
  const SubjectStat* weakest = nullptr;
  for (const SubjectStat& s : subjects) {
    // A subject needs three solved questions to count. On equal accuracy the earlier one stays,
    // because the comparison is strict.
    if (s.solved >= 3 && (!weakest || accuracyOf(s.solved, s.correct) <
                                          accuracyOf(weakest->solved, weakest->correct))) {
      weakest = &s;
    }
  }
  if (weakest) {
    const double accuracy = accuracyOf(weakest->solved, weakest->correct);
    // 2 correct of 3 is 66.7 and gives a line reading 67%; 7 of 10 is exactly 70 and gives none.
    if (accuracy < 70) {
      lines.push_back(QStringLiteral("Target practice on ") + weakest->name +
                      QStringLiteral(" (currently ") + wholePercentText(accuracy) +
                      QStringLiteral("% accuracy)."));
    }
  }
  if (overallAccuracy >= 80) {
    lines.push_back(QStringLiteral("High overall accuracy (") + wholePercentText(overallAccuracy) +
                    QStringLiteral("%)! You are in the top tier of your cohort."));
  } else {
    lines.push_back(QStringLiteral("Review your flagged questions to reinforce key concepts."));
  }
  return lines;
}

StatisticsData emptyStatistics(const QDateTime& now) {
  StatisticsData data;
  for (const QDate& day : statisticsWindow(now)) {
    data.series.push_back({weekdayLabel(day), 0, 0});
  }
  data.advice = {QStringLiteral("Solve your first question set to view your performance metrics!")};
  return data;
}

StatisticsData parseStatisticsOverview(const BackendJson& reply, const QDateTime& now) {
  if (!reply.is_object()) {
    throw StatisticsReadException(QStringLiteral("The statistics reply is not an object"));
  }
  StatisticsData data;
  data.totalSolved = integerAt(reply, "total_questions_solved").value_or(0);
  const int totalCorrect = integerAt(reply, "total_correct_answers").value_or(0);
  std::optional<double> accuracy = realAt(reply, "overall_accuracy");
  if (!accuracy) {
    accuracy = realAt(reply, "accuracy_percentage");
  }
  // A given accuracy wins over one counted from the totals: with 40 solved, 30 correct and neither
  // field, this gives 75.
  data.overallAccuracy = accuracy ? *accuracy : accuracyOf(data.totalSolved, totalCorrect);

  std::vector<const BackendJson*> series = objectsAt(reply, "daily_series_14d");
  // The second name is read when the first is absent or null; an empty first list is kept as it
  // is.
  if (!present(reply, "daily_series_14d")) {
    series = objectsAt(reply, "series_14_day");
  }
  if (series.size() > 7) {
    // Of 14 entries the first 7 go. The entries are taken to be in date order, since they are not
    // sorted here.
    series.erase(series.begin(), series.end() - 7);
  }
  for (const BackendJson* entry : series) {
    const QString dateText =
        textOf(*entry, "date").value_or(textOf(*entry, "day").value_or(QString()));
    DailySeriesPoint point;
    const auto when = tryParseTimestamp(dateText);
    point.label = when ? weekdayLabel(when->toLocalTime().date()) : dateText;
    point.solved = integerAt(*entry, "solved").value_or(0);
    point.correct = integerAt(*entry, "correct").value_or(0);
    data.series.push_back(point);
  }
  if (data.series.empty()) {
    // The screen takes an empty series as nothing loaded yet, so an overview without one gets
    // seven zero days.
    data.series = emptyStatistics(now).series;
  }

  for (const BackendJson* entry : objectsAt(reply, "subjects")) {
    SubjectStat s;
    s.name = textOf(*entry, "subject_name")
                 .value_or(textOf(*entry, "unit_name").value_or(QString()))
                 .trimmed();
    if (s.name.isEmpty()) {
      s.name = QStringLiteral("General");
    }
    std::optional<int> solved = integerAt(*entry, "solved_count");
    if (!solved) {
      solved = integerAt(*entry, "solved");
    }
    s.solved = solved.value_or(0);
    if (const auto correct = integerAt(*entry, "correct")) {
      s.correct = *correct;
    } else {
      const double subjectAccuracy = realAt(*entry, "accuracy").value_or(0.0);
      // No count was given, so it is worked back from the percentage: 20 solved at 85 gives 17.
      s.correct = clampedInt(std::round(s.solved * subjectAccuracy / 100.0));
    }
    data.subjects.push_back(s);
  }
  // The total decides whether there was activity, even when subjects carry counts of their own.
  data.advice = statisticsAdvice(data.totalSolved == 0, data.overallAccuracy, data.subjects);
  return data;
}

StatisticsData computeStatisticsFromAttempts(const BackendJson& reply, const QDateTime& now) {
  if (!reply.is_object()) {
    throw StatisticsReadException(QStringLiteral("The statistics reply is not an object"));
  }
  // The three lists are joined without comparing entries, so an attempt in two of them counts
  // twice. A reply with none of them gives zero figures and the start advice.
  std::vector<const BackendJson*> attempts;
  for (const char* key :
       {"sa_tests_question_attempts", "sa_urt_question_attempts", "question_attempts"}) {
    const auto entries = objectsAt(reply, key);
    attempts.insert(attempts.end(), entries.begin(), entries.end());
  }

  const std::vector<QDate> window = statisticsWindow(now);
  std::vector<DailySeriesPoint> buckets;
  for (const QDate& day : window) {
    buckets.push_back({weekdayLabel(day), 0, 0});
  }
  std::vector<SubjectStat> subjects;
  int correctCount = 0;
  for (const BackendJson* attempt : attempts) {
    const auto flag = attempt->find("is_correct");
    // Without a true boolean here the attempt counts as solved but not correct.
    const bool correct = flag != attempt->end() && flag->is_boolean() && flag->get<bool>();
    correctCount += correct ? 1 : 0;

    const auto created = attempt->find("created_at");
    if (created != attempt->end() && !created->is_null()) {
      if (!created->is_string()) {
        // One such value fails the whole reply, not just this attempt.
        wrongKind("created_at", "a text");
      }
      // The day of the answer where the student lives, also for a time given in UTC.
      if (const auto when =
              tryParseTimestamp(QString::fromStdString(created->get<std::string>()))) {
        // At UTC+2, 22:30Z on 4 May falls on 5 May.
        const QDate day = when->toLocalTime().date();
        // Days outside the window match nothing: an older attempt still counts in the totals and
        // subjects but not in the series.
        for (std::size_t i = 0; i < window.size(); ++i) {
          if (window[i] == day) {
            ++buckets[i].solved;
            buckets[i].correct += correct ? 1 : 0;
          }
        }
      }
    }

    QString subject =
        textOf(*attempt, "subject")
            .value_or(textOf(*attempt, "course_subject").value_or(QStringLiteral("General")));
    // Subjects stay in the order they first appear. Names are compared exactly, so "Math" and
    // "math" are separate.
    auto it = std::find_if(subjects.begin(), subjects.end(),
                           [&](const SubjectStat& s) { return s.name == subject; });
    if (it == subjects.end()) {
      subjects.push_back({subject, 0, 0});
      // push_back may move the elements, so the iterator is taken again.
      it = subjects.end() - 1;
    }
    ++it->solved;
    it->correct += correct ? 1 : 0;
  }

  StatisticsData data;
  data.totalSolved = int(attempts.size());
  data.overallAccuracy = accuracyOf(data.totalSolved, correctCount);
  data.series = std::move(buckets);
  data.subjects = std::move(subjects);
  data.advice = statisticsAdvice(attempts.empty(), data.overallAccuracy, data.subjects);
  return data;
}

}  // namespace lumora
