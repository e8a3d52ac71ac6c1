#pragma once

// The streak dialog: the streak and its tier with the shown XP boost, the way to the next
// tier and the past four weeks. It shows the state as it was when it opened. English only.

#include <QDate>
#include <QWidget>

#include <vector>

#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/streak_tier.h"

namespace lumora {

class AppButton;
class ModalOverlay;
class RoundIconButton;

// The 28 day cells in rows of seven.
class StreakCalendarGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kSpacing = 6;
  StreakCalendarGrid(std::vector<StreakCalendarCell> cells, QWidget* parent = nullptr);
  const std::vector<StreakCalendarCell>& cells() const { return cells_; }
  QRectF cellRect(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(392, heightForWidth(392)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent*) override;

 private:
  std::vector<StreakCalendarCell> cells_;
};

class StreakDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 440;
  StreakDialog(const DailyProgressState& state, const std::vector<StreakDay>& recentDays,
               QDate today, QWidget* parent = nullptr);
  const StreakDialogModel& model() const { return model_; }
  StreakCalendarGrid* grid() const { return grid_; }
  AppButton* closeButton() const { return close_; }
  RoundIconButton* closeIcon() const { return closeIcon_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  StreakDialogModel model_;
  StreakCalendarGrid* grid_;
  AppButton* close_;
  RoundIconButton* closeIcon_;
};

// Opens the dialog over `host` (dismissible); it closes itself with no result.
ModalOverlay* openStreakDialog(QWidget* host, const DailyProgressState& state,
                               const std::vector<StreakDay>& recentDays, QDate today);

}  // namespace lumora
