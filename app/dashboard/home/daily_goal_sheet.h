#pragma once

// The daily goal sheet: today's progress against the goal being chosen, four pace presets, a
// slider from 5 to 80 and the bonus the goal would show. The chosen goal leaves only through
// the save action. English only.

#include <QWidget>

#include <array>
#include <functional>

#include "app/dashboard/daily_goal_values.h"

class QSlider;

namespace lumora {

class AppButton;
class ModalOverlay;
class RoundIconButton;

class DailyGoalSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 460;
  using Save = std::function<void(int goal)>;
  DailyGoalSheet(int currentGoal, int solvedToday, Save onSave, QWidget* parent = nullptr);

  int selected() const { return selected_; }
  GoalSheetValues values() const { return goalSheetValues(solved_, selected_); }
  void select(int goal);
  QSlider* slider() const { return slider_; }
  QWidget* presetTile(int index) const { return presets_[std::size_t(index)]; }
  // The preset whose number is the selection, or -1.
  int selectedPreset() const;
  AppButton* saveButton() const { return save_; }
  AppButton* cancelButton() const { return cancel_; }
  RoundIconButton* closeIcon() const { return closeIcon_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  void closeSheet();

  int solved_;
  int selected_;
  Save onSave_;
  QWidget* progress_;
  std::array<QWidget*, 4> presets_{};
  QWidget* custom_;
  QWidget* bonus_;
  QSlider* slider_;
  AppButton* save_;
  AppButton* cancel_;
  RoundIconButton* closeIcon_;
};

ModalOverlay* openDailyGoalSheet(QWidget* host, int currentGoal, int solvedToday,
                                 DailyGoalSheet::Save onSave);

}  // namespace lumora
