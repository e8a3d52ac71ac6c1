#pragma once

// The statistics figures and how they are read from the backend's replies. English only.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/value.h"
#include "app/data/backend_client.h"

namespace lumora {

struct DailySeriesPoint {
  QString label;  // the weekday ("Mon"), or the raw date text when it does not parse
  int solved = 0;
  int correct = 0;
  LUMORA_VALUE(DailySeriesPoint, label, solved, correct)
};

struct SubjectStat {
  QString name;
  int solved = 0;
  int correct = 0;
  LUMORA_VALUE(SubjectStat, name, solved, correct)
};

// Percent correct; 0 below one solved.
double accuracyOf(int solved, int correct);
// A percentage with no decimals, halves away from zero ("70").
QString wholePercentText(double percent);

struct StatisticsData {
  int totalSolved = 0;
  double overallAccuracy = 0.0;          // percent, not clamped
  std::vector<DailySeriesPoint> series;  // oldest first, at most seven
  std::vector<SubjectStat> subjects;     // in the order of the source
  std::vector<QString> advice;
  LUMORA_VALUE(StatisticsData, totalSolved, overallAccuracy, series, subjects, advice)
};

struct StatisticsState {
  bool loading = false;
  StatisticsData data;
  std::optional<QString> error;
  LUMORA_VALUE(StatisticsState, loading, data, error)
};

// A copy with `loading`; the error is replaced (none clears it), the data kept unless given.
StatisticsState copyStatisticsState(const StatisticsState& state, bool loading,
                                    std::optional<QString> error = std::nullopt,
                                    std::optional<StatisticsData> data = std::nullopt);

// A reply value of the wrong kind; the reading fails and the next source is asked.
class StatisticsReadException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("StatisticsReadException"); }
};

// An ISO-8601 date or date-time. A text with "Z" or an offset gives a UTC time, one without a
// zone the local time as written; none when it does not parse.
std::optional<QDateTime> tryParseTimestamp(const QString& text);

// The overview reply of the first source. Throws StatisticsReadException.
StatisticsData parseStatisticsOverview(const BackendJson& reply, const QDateTime& now);
// The three attempt lists of a reply, counted into the seven local days ending at `now`.
// Throws StatisticsReadException.
StatisticsData computeStatisticsFromAttempts(const BackendJson& reply, const QDateTime& now);
// One or two lines with activity, else the single start line.
std::vector<QString> statisticsAdvice(bool noActivity, double overallAccuracy,
                                      const std::vector<SubjectStat>& subjects);
// Zero figures over the seven days ending at `now`.
StatisticsData emptyStatistics(const QDateTime& now);
// The seven local calendar days ending at `now`'s date, oldest first.
std::vector<QDate> statisticsWindow(const QDateTime& now);

}  // namespace lumora
