/*
 * Works out the goal sheet's figures from the goal and the solved count alone, keeping no state of
 * its own.
 */
#include "app/dashboard/daily_goal_values.h"

#include <algorithm>
#include <cmath>

namespace lumora {

int goalSheetStart(int currentGoal) {
  return std::clamp(currentGoal, kGoalSheetMin, kGoalSheetMax);
}

int dailyGoalBonus(int goal) {
  if (goal < 20) {
    return 15;
  }
  if (goal < 35) {
    return 30;
  }
  return goal < 50 ? 50 : 75;
}

GoalSheetValues goalSheetValues(int solved, int goal) {
  GoalSheetValues v;
  v.goal = goal;
  v.achieved = solved >= goal;
  // The inner max keeps the upper bound from dropping below 0, which std::clamp requires; goal 20
  // with 25 solved gives 0.
  v.remaining = std::clamp(goal - solved, 0, std::max(goal, 0));
  if (goal >= 1) {
    const double fraction = double(solved) / goal;
    v.percent = static_cast<int>(std::lround(std::clamp(fraction * 100, 0.0, 100.0)));
    v.ringFill = std::clamp(fraction, 0.0, 1.0);
  }
  v.bonus = dailyGoalBonus(goal);
  return v;
}

}  // namespace lumora
