/*
 * Turns raw scores into the percent, texts and bar fill shown for an attempt. Header and pass
 * decision share one rounded percent, while a rubric row's fill stays an unrounded ratio. The
 * functions hold no state and can be called in any order.
 */
#include "app/ai/essays/essay_attempt_numbers.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace lumora::essays {
namespace {

// No decimals for a whole number, else one.
QString headerNumber(double value) {
  // The bound keeps the cast within long long and sends infinity to the branch below. 7 gives "7",
  // but 6.96 is not whole and gives "7.0".
  if (value == std::floor(value) && std::abs(value) < 1e15) {
    return QString::number(static_cast<long long>(value));
  }
  return QString::number(value, 'f', 1);
}

QString shortestWithDecimal(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // Only plain whole numbers gain ".0": "3" becomes "3.0", while an exponent form, "inf" or "nan"
  // stays as it is.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
      !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan"))) {
    text += QStringLiteral(".0");
  }
  return text;
}

}  // namespace

int essayAttemptPercent(const EssayAttempt& attempt) {
  // Written as a negation so that a NaN maximum also returns 0 instead of reaching the division.
  if (!(attempt.maxScore > 0)) {
    return 0;
  }
  // Not clamped: 7 of 8 is 87.5 and gives 88, and 12 of 10 gives 120.
  return int(std::lround(attempt.scoreAwarded / attempt.maxScore * 100));
}

bool isEssayAttemptPassed(const EssayAttempt& attempt) {
  // The rounded percent is compared, so 5.96 of 10 (59.6, rounded to 60) passes.
  return attempt.correct || essayAttemptPercent(attempt) >= 60;
}

QString essayAttemptHeaderText(const EssayAttempt& attempt) {
  return headerNumber(attempt.scoreAwarded) + QStringLiteral(" / ") +
         headerNumber(attempt.maxScore) + QStringLiteral(" (") +
         QString::number(essayAttemptPercent(attempt)) + QStringLiteral("%)");
}

QString formatAttemptTime(const QDateTime& instant) {
  return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString rubricScoreText(const EssayCriterionScore& score) {
  return shortestWithDecimal(score.awarded) + QStringLiteral(" / ") +
         shortestWithDecimal(score.max);
}

double rubricFill(const EssayCriterionScore& score) {
  if (!(score.max > 0)) {
    return 0;
  }
  return std::clamp(score.awarded / score.max, 0.0, 1.0);
}

}  // namespace lumora::essays
