/*
 * Builds the weekly bar chart and the accuracy line chart from a list of days, or a fixed-height
 * text when the list is empty. Each constructor copies the days into Qt Charts series, attaches
 * the axes, puts the chart in a view and then calls applyTheme for the colours and fonts. The
 * day's position in the list is also its index in the series, which is how hovering finds the
 * tooltip. Later palette or style changes run applyTheme again, and resizes set the height from
 * the width. With no days the chart pointers stay null, and the theme and bar width code returns
 * early.
 */
#include "app/dashboard/statistics/statistics_charts.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QEvent>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "app/dashboard/dashboard_kit.h"
#include "app/ui/kit_paint.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

// Width over height: a chart 340 wide is 200 high.
constexpr double kAspect = 1.7;
constexpr int kEmptyHeight = 180;
constexpr QRgb kDeepOrange = 0xFFE65100;
constexpr QRgb kAmber = 0xFFFFB300;
constexpr QRgb kGreen = 0xFF22C55E;

TextBlock* emptyText(const QString& text, QWidget* parent) {
  auto* block = new TextBlock(
      text,
      [](const AppTheme& t) {
        TextStyle s = t.textTheme.bodyMedium;
        s.color = paletteOfTheme(t).textSecondary;
        return s;
      },
      parent);
  block->setAlignment(Qt::AlignCenter);
  block->setFixedHeight(kEmptyHeight);
  return block;
}

// The chart has no parent yet; the QChartView made in viewOf takes ownership of it. Its
// backgrounds are hidden so that the surface behind the view shows through.
QChart* bareChart() {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(0, 6, 6, 0));
  chart->setAnimationOptions(QChart::SeriesAnimations);
  chart->setAnimationDuration(150);
  chart->setBackgroundVisible(false);
  chart->setPlotAreaBackgroundVisible(false);
  return chart;
}

QChartView* viewOf(QChart* chart, QWidget* parent) {
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setFrameShape(QFrame::NoFrame);
  // The series' markers reach past the parts a partial update repaints: each change repaints
  // the whole chart, so no marker is left half drawn.
  view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  view->setStyleSheet(QStringLiteral("background: transparent"));
  view->setMouseTracking(true);
  return view;
}

// Colours and font are copied into the axis, so this has to run again after a theme change.
void styleAxis(QAbstractAxis* axis, const AppPalette& pal, const QFont& font, bool grid) {
  axis->setLabelsColor(kit::rgba(pal.textSecondary));
  axis->setLabelsFont(font);
  axis->setLineVisible(false);
  axis->setGridLineVisible(grid);
  axis->setMinorGridLineVisible(false);
  axis->setGridLineColor(kit::withOpacity(pal.border, 0.8));
}

QFont axisFont(const QWidget* w) {
  QFont f = dashboardText(w, 11, 500, 0).font();
  return f;
}

// Grid and box layouts do not ask a nested widget's height for its width: the chart sets its
// own height from the width it was given.
void keepAspect(QWidget* chart) {
  // A new fixed height leads to another resize event. The height depends on the width alone, so
  // the comparison below finds it already set and the sequence ends.
  const int h = chart->heightForWidth(chart->width());
  if (chart->minimumHeight() != h || chart->maximumHeight() != h) {
    chart->setFixedHeight(h);
  }
}

}  // namespace

// A largest day of 3 gives 7, raised to 10 with labels every 5; 16 gives 20, still every 5; 17
// gives 21, labelled every 10. No days, or only negative counts, leave the largest at 0 and the
// range at 10.
WeeklyChartRange weeklyChartRange(const std::vector<DailySeriesPoint>& series) {
  int largest = 0;
  for (const DailySeriesPoint& p : series) {
    largest = std::max(largest, p.solved);
  }
  WeeklyChartRange range;
  // Close to the int limit the + 4 is skipped, since the addition would overflow.
  range.max = std::max(10, largest > INT32_MAX - 4 ? INT32_MAX : largest + 4);
  range.interval = range.max > 20 ? 10 : 5;
  return range;
}

QString weeklyBarTooltip(const DailySeriesPoint& p) {
  return p.label + u'\n' + QString::number(p.solved) + QStringLiteral(" solved\n") +
         QString::number(p.correct) + QStringLiteral(" correct (") +
         wholePercentText(accuracyOf(p.solved, p.correct)) + QStringLiteral("%)");
}

QString accuracyPointTooltip(const DailySeriesPoint& p) {
  // The accuracy keeps one decimal here, so 66.67 reads as 66.7%, while the bar tooltip shows a
  // whole percent.
  return p.label + QStringLiteral(": ") + QString::number(accuracyOf(p.solved, p.correct), 'f', 1) +
         QStringLiteral("%\n") + QString::number(p.correct) + u'/' + QString::number(p.solved) +
         QStringLiteral(" correct");
}

// The range is computed from the member series_, not from the parameter, which has been moved from
// by then. This relies on series_ being declared before range_.
WeeklySolvedChart::WeeklySolvedChart(std::vector<DailySeriesPoint> series, QWidget* parent)
    : QWidget(parent), series_(std::move(series)), range_(weeklyChartRange(series_)) {
  setObjectName(QStringLiteral("weekly-solved-chart"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (series_.empty()) {
    empty_ = emptyText(QStringLiteral("No activity recorded this week."), this);
    column->addWidget(empty_);
    return;
  }
  chart_ = bareChart();
  // One stacked bar per day: the solved part, and the rest up to the maximum as its background.
  bars_ = new QStackedBarSeries;
  auto* solved = new QBarSet(QStringLiteral("solved"));
  auto* back = new QBarSet(QString());
  QStringList labels;
  for (const DailySeriesPoint& p : series_) {
    // The two parts add up to the maximum: with a range of 16, a day of 5 becomes 5 and 11. A
    // negative count is drawn as 0.
    solved->append(std::max(0, p.solved));
    back->append(std::max(0, range_.max - std::max(0, p.solved)));
    labels << p.label;
  }
  // The order matters: the first set is stacked at the bottom, and applyTheme takes the solved set
  // from the front and the background from the back.
  bars_->append(solved);
  bars_->append(back);
  chart_->addSeries(bars_);
  auto* x = new QBarCategoryAxis;
  x->append(labels);
  // Whole-number labels at each interval, none at the minimum and the maximum.
  auto* y = new QCategoryAxis;
  y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  y->setStartValue(0);
  // For a maximum of 16 this labels 5, 10 and 15; for 21 it labels 10 and 20. The blank category
  // after the loop closes the axis at the maximum.
  for (int v = range_.interval; v < range_.max; v += range_.interval) {
    y->append(QString::number(v), v);
  }
  y->append(QStringLiteral(" "), range_.max);
  y->setRange(0, range_.max);
  // Series and axes must both belong to the chart before attachAxis can join them.
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  bars_->attachAxis(x);
  bars_->attachAxis(y);
  // Both sets hold one value per day in the order of series_, so the bar's index is the day's
  // index. Connecting both makes the tooltip appear over the background part too.
  auto showTip = [this](bool on, int index) {
    if (on && index >= 0 && index < int(series_.size())) {
      QToolTip::showText(QCursor::pos(), weeklyBarTooltip(series_[std::size_t(index)]), this);
    } else {
      QToolTip::hideText();
    }
  };
  connect(solved, &QBarSet::hovered, this, showTip);
  connect(back, &QBarSet::hovered, this, showTip);
  // The plot area can also change without a resize of the widget, for instance when the axis
  // labels take more room.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { fitBarWidth(); });
  view_ = viewOf(chart_, this);
  column->addWidget(view_);
  // A starting height of 235 for a width of 400; the first resize event replaces it with the one
  // for the real width.
  setFixedHeight(heightForWidth(400));
  applyTheme();
}

int WeeklySolvedChart::heightForWidth(int width) const {
  return series_.empty() ? kEmptyHeight : int(std::round(width / kAspect));
}

void WeeklySolvedChart::fitBarWidth() {
  if (!chart_ || series_.empty()) {
    return;
  }
  const double category = chart_->plotArea().width() / double(series_.size());
  // Qt takes the bar width as a share of the category, so 18 pixels are converted: 7 days over 350
  // pixels give 50 each and a share of 0.36. Categories narrower than 18 pixels are filled
  // completely. Before the layout has given the plot a width, the share is 0.5.
  const double share = category > 0 ? std::clamp(18.0 / category, 0.05, 1.0) : 0.5;
  bars_->setBarWidth(share);
}

void WeeklySolvedChart::applyTheme() {
  if (!chart_) {
    return;
  }
  const AppPalette pal = appPaletteOf(this);
  // In object mode the coordinates run from 0 to 1 within the shape being painted, here from
  // bottom to top. A short bar therefore shows the full change from deep orange to amber, just as
  // a tall one does.
  QLinearGradient fill(0, 1, 0, 0);
  fill.setCoordinateMode(QGradient::ObjectMode);
  fill.setColorAt(0, kit::rgba(kDeepOrange));
  fill.setColorAt(1, kit::rgba(kAmber));
  QBarSet* solved = bars_->barSets().front();
  solved->setBrush(fill);
  solved->setPen(Qt::NoPen);
  QBarSet* back = bars_->barSets().back();
  back->setBrush(kit::withOpacity(pal.textSecondary, 0.10));
  back->setPen(Qt::NoPen);
  const QFont font = axisFont(this);
  for (QAbstractAxis* axis : chart_->axes()) {
    // Only the vertical axis draws its grid, which gives horizontal lines at the labelled values.
    styleAxis(axis, pal, font, axis->orientation() == Qt::Vertical);
  }
}

void WeeklySolvedChart::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    applyTheme();
  }
  QWidget::changeEvent(event);
}

void WeeklySolvedChart::resizeEvent(QResizeEvent* event) {
  // Runs after the height is settled below as well: fitBarWidth needs the plot area that results
  // from the new size.
  QWidget::resizeEvent(event);
  keepAspect(this);
  fitBarWidth();
}

AccuracyTrendChart::AccuracyTrendChart(std::vector<DailySeriesPoint> series, QWidget* parent)
    : QWidget(parent), series_(std::move(series)) {
  setObjectName(QStringLiteral("accuracy-trend-chart"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (series_.empty()) {
    empty_ = emptyText(QStringLiteral("No accuracy trend data."), this);
    column->addWidget(empty_);
    return;
  }
  chart_ = bareChart();
  auto* line = new QLineSeries;
  // Same points as the line: this copy serves as the upper edge of the area, while the other is
  // added to the chart as a series of its own. Without a lower series the area reaches down to the
  // bottom of the plot.
  auto* upper = new QLineSeries;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const double y = accuracyOf(series_[i].solved, series_[i].correct);
    line->append(double(i), y);
    upper->append(double(i), y);
  }
  auto* area = new QAreaSeries(upper);
  // Added before the line, so that the line and its dots are drawn over the fill.
  chart_->addSeries(area);
  chart_->addSeries(line);
  auto* x = new QCategoryAxis;
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (std::size_t i = 0; i < series_.size(); ++i) {
    // Category labels must be distinct; a zero-width space keeps repeated day names apart.
    x->append(series_[i].label + QString(int(i), QChar(0x200B)), double(i));
  }
  // Leaves 0.3 of a day free at both ends so the outer dots are not cut off: 7 days run from -0.3
  // to 6.3, a single day from -0.3 to 0.3.
  x->setRange(-0.3, double(series_.size()) - 0.7);
  auto* y = new QValueAxis;
  y->setRange(0, 100);
  // Dynamic ticks start at the anchor and repeat at the interval, which puts them at 0, 25, 50, 75
  // and 100.
  y->setTickType(QValueAxis::TicksDynamic);
  y->setTickAnchor(0);
  y->setTickInterval(25);
  y->setLabelFormat(QStringLiteral("%d%%"));
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{area, line}) {
    s->attachAxis(x);
    s->attachAxis(y);
  }
  connect(line, &QLineSeries::hovered, this, [this](const QPointF& point, bool on) {
    // Points lie at whole x values, so rounding picks the nearest day: 2.4 is day 2 and 2.6 is day
    // 3. The bounds check covers positions that round to an index outside the list.
    const int index = int(std::lround(point.x()));
    if (on && index >= 0 && index < int(series_.size())) {
      QToolTip::showText(QCursor::pos(), accuracyPointTooltip(series_[std::size_t(index)]), this);
    } else {
      QToolTip::hideText();
    }
  });
  view_ = viewOf(chart_, this);
  column->addWidget(view_);
  setFixedHeight(heightForWidth(400));
  applyTheme();
}

int AccuracyTrendChart::heightForWidth(int width) const {
  return series_.empty() ? kEmptyHeight : int(std::round(width / kAspect));
}

void AccuracyTrendChart::applyTheme() {
  if (!chart_) {
    return;
  }
  const AppPalette pal = appPaletteOf(this);
  // The area's upper edge was not added to the chart, so it is not in this list and the line is
  // the one QLineSeries found.
  for (QAbstractSeries* s : chart_->series()) {
    if (auto* area = qobject_cast<QAreaSeries*>(s)) {
      // Fades from top to bottom of the area's own bounds, ending fully transparent.
      QLinearGradient fill(0, 0, 0, 1);
      fill.setCoordinateMode(QGradient::ObjectMode);
      fill.setColorAt(0, kit::withOpacity(kGreen, 0.30));
      fill.setColorAt(1, kit::withOpacity(kGreen, 0.0));
      area->setBrush(fill);
      area->setPen(Qt::NoPen);
    } else if (auto* line = qobject_cast<QLineSeries*>(s)) {
      QPen pen(kit::rgba(kGreen), 3.5);
      pen.setCapStyle(Qt::RoundCap);
      line->setPen(pen);
      line->setPointsVisible(true);
      line->setMarkerSize(8);
      line->setBrush(kit::rgba(kGreen));
    }
  }
  const QFont font = axisFont(this);
  for (QAbstractAxis* axis : chart_->axes()) {
    styleAxis(axis, pal, font, axis->orientation() == Qt::Vertical);
  }
}

void AccuracyTrendChart::changeEvent(QEvent* event) {
  // The brushes, pens and label colours are copies of the palette's values and do not follow a
  // change by themselves.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    applyTheme();
  }
  QWidget::changeEvent(event);
}

void AccuracyTrendChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  keepAspect(this);
}

}  // namespace lumora
