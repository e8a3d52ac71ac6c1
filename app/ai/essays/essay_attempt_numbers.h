#pragma once

// The numbers of a graded attempt as its card writes them: the percent, passed or not, the
// header's score text, a rubric row's score text and bar, and the attempt's time.

#include <QDateTime>
#include <QString>

#include "app/ai/essays/essay_records.h"

namespace lumora::essays {

// awarded / max x 100 rounded (halves away from zero); 0 without a positive maximum.
int essayAttemptPercent(const EssayAttempt& attempt);
// Marked correct, or at least 60 %.
bool isEssayAttemptPassed(const EssayAttempt& attempt);
// "7.5 / 10 (75%)".
QString essayAttemptHeaderText(const EssayAttempt& attempt);
// "2026-03-07 09:05" in local time.
QString formatAttemptTime(const QDateTime& instant);

// "3.0 / 5.0": each number in its shortest form with at least one decimal.
QString rubricScoreText(const EssayCriterionScore& score);
// awarded / max within 0..1; 0 without a positive maximum.
double rubricFill(const EssayCriterionScore& score);
// Green from 0.6 on.
inline bool rubricFillPasses(double fill) {
  return fill >= 0.6;
}

}  // namespace lumora::essays
