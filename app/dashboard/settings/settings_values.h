#pragma once

// The figures the settings screen derives from the settings state: the daily goal card's
// progress and the account card's name and initials.

#include <QString>

#include "app/data/student_profile.h"

namespace lumora {

struct GoalCardValues {
  int percent = 0;  // 0..100
  bool achieved = false;
  int questionsLeft = 0;
};

// The reading goal counts (weighted 0.3 against 0.7 for the questions) only when it applies
// and its target is above 0.
GoalCardValues goalCardValues(int solved, int goal, int passagesDone, int passageGoal,
                              bool readingGoalApplies);

// The profile's name, else the e-mail's part before the at-sign, else "Student"; an empty
// result gives `student` (the word in the screen's language).
QString accountDisplayName(const StudentProfile& profile, const QString& student);
// The first letters of the first and the last word, in upper case; "ST" without any.
QString accountInitials(const QString& displayName);

}  // namespace lumora
