/*
 * Calculations behind the goal card and the account card. Each function works only from its
 * arguments, so a result can be recomputed whenever the state changes.
 */
#include "app/dashboard/settings/settings_values.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lumora {

GoalCardValues goalCardValues(int solved, int goal, int passagesDone, int passageGoal,
                              bool readingGoalApplies) {
  GoalCardValues v;
  const bool reading = readingGoalApplies && passageGoal > 0;
  // The upper bound is kept at 0 or more because std::clamp needs it not to be below the lower
  // one; a negative goal leaves 0 questions.
  v.questionsLeft = std::clamp(goal - solved, 0, std::max(goal, 0));
  v.achieved = solved >= goal && (!reading || passagesDone >= passageGoal);
  const double q = std::clamp(double(solved) / double(std::max(goal, 1)), 0.0, 1.0);
  if (reading) {
    const double r = std::clamp(double(passagesDone) / double(passageGoal), 0.0, 1.0);
    // With 10 of 20 questions and 1 of 1 passages: 0.7 * 0.5 + 0.3 * 1 = 0.65, so 65.
    v.percent = int(std::lround(100.0 * (0.7 * q + 0.3 * r)));
  } else {
    // Rounding can give 100 while `achieved` is still false, as with 299 of 300.
    v.percent = int(std::lround(100.0 * q));
  }
  return v;
}

QString accountDisplayName(const StudentProfile& profile, const QString& student) {
  QString result;
  const QString name = profile.name.value_or(QString()).trimmed();
  const QString email = profile.email.value_or(QString()).trimmed();
  if (!name.isEmpty()) {
    result = name;
  } else if (!email.isEmpty()) {
    // Gives nothing for an address that starts with the at-sign; the last line then falls back to
    // `student`.
    result = email.section(u'@', 0, 0);
  } else {
    result = QStringLiteral("Student");
  }
  return result.isEmpty() ? student : result;
}

QString accountInitials(const QString& displayName) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  const QStringList words = displayName.split(space, Qt::SkipEmptyParts);
  if (words.isEmpty()) {
    return QStringLiteral("ST");
  }
  QString initials = words.first().left(1);
  if (words.size() >= 2) {
    initials += words.last().left(1);
  }
  initials = initials.toUpper();
  return initials.isEmpty() ? QStringLiteral("ST") : initials;
}

}  // namespace lumora
