#pragma once

// The Statistics tab: performance figures and charts, the streak card and the leaderboard, in
// three tabs. English only.

#include <QDate>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/core/clock.h"
#include "app/core/listener_list.h"
#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/statistics/statistics_controller.h"

class QScrollArea;
class QStackedWidget;

namespace lumora {

class LeaderboardController;
class LeaderboardPanel;
class PullToRefresh;
class RoundIconButton;

// floor(sqrt(xp / 100)) + 1.
int statisticsLevel(std::int64_t xp);
// solvedToday / goal clamped to 0..1; 1 below a goal of one.
double goalProgressOf(const DailyProgressState& state);

// The streak, today's goal ring and the past four weeks in 28 cells.
class StreakCard : public QWidget {
  Q_OBJECT
 public:
  struct Cell {
    QDate date;
    bool completed = false;
    std::int64_t points = 0;
    bool today = false;
    QString weekday;  // two letters
    QString tooltip;  // "Mar 9: 12 pts earned" or "Mar 9: Incomplete"
  };
  StreakCard(const DailyProgressState& state, const std::vector<StreakDay>& recentDays, QDate today,
             QWidget* parent = nullptr);
  const std::vector<Cell>& cells() const { return cells_; }
  QString promptLine() const;
  bool goalReached() const;
  QRectF cellRect(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(520, heightForWidth(520)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent*) override;

 private:
  double gridTop() const;

  DailyProgressState state_;
  std::vector<Cell> cells_;
};
std::vector<StreakCard::Cell> streakCardCells(const std::vector<StreakDay>& recentDays,
                                              QDate today);

class StatisticsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 1200;
  StatisticsScreen(std::shared_ptr<StatisticsController> statistics,
                   std::shared_ptr<DailyProgressController> progress,
                   std::shared_ptr<LeaderboardController> leaderboard, std::shared_ptr<Clock> clock,
                   QWidget* parent = nullptr);
  ~StatisticsScreen() override;

  void selectTab(int index);
  int currentTab() const;
  RoundIconButton* refreshButton() const { return refresh_; }
  // The Performance tab's column, and whether the first load's indicator stands in its place.
  QWidget* performanceContent() const { return performance_; }
  bool showsLoadingIndicator() const;
  LeaderboardPanel* leaderboardPanel() const { return leaderboardPanel_; }
  StreakCard* streakCard() const { return streakCard_; }
  PullToRefresh* performancePull() const { return pull_; }
  // Columns of the stat cards at the content width in force.
  int statCardColumns() const { return statColumns_; }
  bool chartsSideBySide() const { return chartsSide_; }

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildPerformance();
  void rebuildStreak();
  void relayoutPerformance();
  void refreshAll();

  std::shared_ptr<StatisticsController> statistics_;
  std::shared_ptr<DailyProgressController> progress_;
  std::shared_ptr<LeaderboardController> leaderboard_;
  std::shared_ptr<Clock> clock_;
  ListenerId statisticsListener_ = 0;
  ListenerId progressListener_ = 0;
  bool opened_ = false;
  RoundIconButton* refresh_ = nullptr;
  QWidget* tabBar_ = nullptr;
  QStackedWidget* tabs_ = nullptr;
  QStackedWidget* performanceStack_ = nullptr;
  QScrollArea* performanceScroll_ = nullptr;
  QWidget* performance_ = nullptr;
  PullToRefresh* pull_ = nullptr;
  QScrollArea* streakScroll_ = nullptr;
  StreakCard* streakCard_ = nullptr;
  LeaderboardPanel* leaderboardPanel_ = nullptr;
  std::vector<QWidget*> statCards_;
  std::vector<QWidget*> chartCards_;
  int statColumns_ = 0;
  bool chartsSide_ = false;
};

}  // namespace lumora
