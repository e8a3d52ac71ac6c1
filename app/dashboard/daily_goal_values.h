#pragma once

#include <QString>

#include <array>

namespace lumora {

inline constexpr int kGoalSheetMin = 5;
inline constexpr int kGoalSheetMax = 80;

// The goal sheet's start: the current goal clamped to 5..80.
int goalSheetStart(int currentGoal);

// What the goal sheet shows for a selected goal and today's solved count.
struct GoalSheetValues {
  int goal = 0;
  bool achieved = false;
  int remaining = 0;
  int percent = 0;
  double ringFill = 0;
  int bonus = 15;
};
GoalSheetValues goalSheetValues(int solved, int goal);
// 15 below 20, 30 below 35, 50 below 50, else 75 (shown only; nothing awards it).
int dailyGoalBonus(int goal);

struct PacePreset {
  const char* name;
  int questions;
  int bonus;
  bool best;
};
inline constexpr std::array<PacePreset, 4> kPacePresets{{
    {"Casual", 10, 15, false},
    {"Regular", 20, 30, true},
    {"Intensive", 35, 50, false},
    {"STEM Beast", 50, 75, false},
}};

}  // namespace lumora
