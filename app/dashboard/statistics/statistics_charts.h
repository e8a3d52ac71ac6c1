#pragma once

// The two weekly charts of the statistics screen, over Qt Charts.

#include <QWidget>

#include <vector>

#include "app/dashboard/statistics/statistics_data.h"

class QChart;
class QChartView;
class QStackedBarSeries;
class QValueAxis;

namespace lumora {

class TextBlock;

// The bar chart's vertical range: 0 to max(10, largest solved + 4), labelled every 10 above
// 20, else every 5.
struct WeeklyChartRange {
  int max = 10;
  int interval = 5;
};
WeeklyChartRange weeklyChartRange(const std::vector<DailySeriesPoint>& series);

// The tooltips of a day in each chart.
QString weeklyBarTooltip(const DailySeriesPoint& point);
QString accuracyPointTooltip(const DailySeriesPoint& point);

// Solved answers per day: a gradient bar over a background bar reaching the maximum.
class WeeklySolvedChart : public QWidget {
  Q_OBJECT
 public:
  explicit WeeklySolvedChart(std::vector<DailySeriesPoint> series, QWidget* parent = nullptr);
  const WeeklyChartRange& range() const { return range_; }
  QChart* chart() const { return chart_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyTheme();
  void fitBarWidth();

  std::vector<DailySeriesPoint> series_;
  WeeklyChartRange range_;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QStackedBarSeries* bars_ = nullptr;
  TextBlock* empty_ = nullptr;
};

// Accuracy per day: a green line with dots over a fading area, 0 to 100 %.
class AccuracyTrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit AccuracyTrendChart(std::vector<DailySeriesPoint> series, QWidget* parent = nullptr);
  QChart* chart() const { return chart_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyTheme();

  std::vector<DailySeriesPoint> series_;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  TextBlock* empty_ = nullptr;
};

}  // namespace lumora
