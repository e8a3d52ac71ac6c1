/*
 * Builds the statistics screen: a header, a tab bar and three pages for the figures, the streak
 * and the leaderboard. State flows one way. A change in the statistics or daily-progress
 * controller calls a listener, which builds the affected page anew from the controller's state and
 * swaps it into its scroll area; cards and rows are not updated in place. The first show starts
 * unforced loads, while the refresh button and a pull force them. Width changes go through
 * `relayoutPerformance`, which moves the existing cards between columns. The listeners capture
 * `this`, so the destructor has to remove them.
 */
#include "app/dashboard/statistics/statistics_screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/leaderboard/leaderboard_panel.h"
#include "app/dashboard/statistics/statistics_charts.h"
#include "app/dashboard/streak.h"
#include "app/dashboard/streak_tier.h"
#include "app/ui/app_localizations.h"
#include "app/ui/date_format.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

constexpr QRgb kGreen = 0xFF16A34A;
constexpr QRgb kOrange = 0xFFF97316;
constexpr QRgb kAmber = 0xFFD97706;
constexpr QRgb kRedOrange = 0xFFF4511E;
constexpr Icon kInsights = static_cast<Icon>(0xf092);
constexpr Icon kChecklist = static_cast<Icon>(0xe6b1);
constexpr int kGap = 12;

TextBlock* heading(const QString& text, QWidget* parent) {
  return new TextBlock(
      text,
      [](const AppTheme& t) {
        TextStyle s = t.textTheme.titleMedium;
        s.weight = 800;
        s.color = paletteOfTheme(t).textPrimary;
        return s;
      },
      parent);
}

// A rounded surface around its layout.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    // The half-pixel inset keeps a 1-pixel outline, which is centred on its path, wholly inside
    // the widget; on the bare edge its outer half would be cut off.
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
  }
};

struct StatCardSpec {
  QString label, value, caption;
  Icon icon;
  QRgb accent;
};

QWidget* statCard(const StatCardSpec& spec, QWidget* parent) {
  // The painting function keeps its own copy of `spec` but a bare pointer to `parent`, for fonts
  // and direction. That holds because the card is made a child of `parent` and goes with it; a
  // card moved to another parent would need a different pointer.
  auto* card = new PaintedBlock(
      118,
      [spec, parent](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::fillRounded(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 16, kit::rgba(pal.surface),
                         kit::rgba(pal.border), 1);
        const bool rtl = parent->layoutDirection() == Qt::RightToLeft;
        // Laid out for left-to-right and flipped for right-to-left. The icon takes 16 to 36 and
        // the label starts at 42; the 58 below is that start plus a right margin of 16.
        const QRectF line =
            kit::mirrored(QRectF(r.left() + 16, r.top() + 14, 20, 20), r.width(), rtl);
        kit::drawIcon(p, line, spec.icon, 18, kit::rgba(spec.accent));
        kit::drawText(
            p,
            kit::mirrored(QRectF(r.left() + 42, r.top() + 14, r.width() - 58, 20), r.width(), rtl),
            dashboardText(parent, 11.5, 800, spec.accent), spec.label);
        kit::drawText(p, QRectF(r.left() + 16, r.top() + 40, r.width() - 32, 40),
                      dashboardText(parent, 28, 900, pal.textPrimary), spec.value);
        kit::drawText(p, QRectF(r.left() + 16, r.top() + 84, r.width() - 32, 20),
                      dashboardText(parent, 12, 500, pal.textSecondary), spec.caption);
      },
      parent);
  card->setObjectName(QStringLiteral("stat-card"));
  // The figures are painted, not held in child labels, so assistive tools read them from this
  // name.
  card->setAccessibleName(spec.label + u' ' + spec.value);
  return card;
}

QWidget* subjectRow(const SubjectStat& s, QWidget* parent) {
  const double accuracy = accuracyOf(s.solved, s.correct);
  // Decided on the exact figure, while the pill shows it rounded: 17 of 20 gives a green 85%, 2 of
  // 3 an amber 67%.
  const bool good = accuracy >= 70;
  const QString pill = wholePercentText(accuracy) + u'%';
  const QString line = QString::number(s.correct) + QStringLiteral(" / ") +
                       QString::number(s.solved) + QStringLiteral(" questions answered correctly");
  auto* row = new PaintedBlock(
      66,
      [s, good, pill, line, parent](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::fillRounded(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 14, kit::rgba(pal.surface),
                         kit::rgba(pal.border), 1);
        const bool rtl = parent->layoutDirection() == Qt::RightToLeft;
        const TextStyle pillStyle = dashboardText(parent, 13, 800, good ? kGreen : kAmber);
        const double pw = kit::textWidth(pillStyle, pill) + 24;
        const QRectF pillRect =
            kit::mirrored(QRectF(r.right() - 16 - pw, r.center().y() - 14, pw, 28), r.width(), rtl);
        kit::fillRounded(p, pillRect, 14, kit::withOpacity(good ? kGreen : kAmber, 0.14));
        kit::drawText(p, pillRect, pillStyle, pill, Qt::AlignCenter);
        // The 44 is a 16 margin at each end plus 12 between text and pill, so the text's box stops
        // short of the pill.
        const QRectF text = kit::mirrored(
            QRectF(r.left() + 16, r.top() + 12, r.width() - pw - 44, 22), r.width(), rtl);
        kit::drawText(p, text, dashboardText(parent, 14.5, 800, pal.textPrimary), s.name);
        kit::drawText(p, text.translated(0, 22),
                      dashboardText(parent, 12.5, 500, pal.textSecondary), line);
      },
      parent);
  row->setObjectName(QStringLiteral("subject-score-row"));
  row->setAccessibleName(s.name + u' ' + pill);
  return row;
}

// The advice line on an orange tint, as high as its text.
class InsightCard : public QWidget {
 public:
  InsightCard(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setObjectName(QStringLiteral("insight-card"));
    setAccessibleName(text_);
    // The height follows from the width, so a layout gives the card what its wrapped text needs
    // and no more.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // These figures have to match the text rectangle in `paintEvent`: 64 is 48 before the text and
    // 16 after it, 28 is 14 above and below. Colour does not affect the size, hence 0. Rounding up
    // keeps the last line from being cut.
    return int(std::ceil(kit::wrappedHeight(style(0), text_, width - 64))) + 28;
  }
  QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    kit::fillRounded(p, r, 14, kit::withOpacity(kOrange, 0.10), kit::withOpacity(kOrange, 0.35), 1);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    kit::drawIcon(p, kit::mirrored(QRectF(14, 14, 24, 24), width(), rtl), Icon::lightbulbOutline,
                  20, kit::rgba(kOrange));
    kit::drawWrapped(p, kit::mirrored(QRectF(48, 14, width() - 64, height() - 28), width(), rtl),
                     style(pal.textPrimary), text_, Qt::AlignLeading | Qt::AlignTop);
  }

 private:
  TextStyle style(QRgb colour) const { return dashboardText(this, 13.5, 600, colour); }
  QString text_;
};

// One tab of the bar: its icon and label, underlined while selected.
class TabButton : public QAbstractButton {
 public:
  TabButton(Icon icon, const QString& label, QWidget* parent)
      : QAbstractButton(parent), icon_(icon) {
    setText(label);
    // A click toggles the button by itself, even off when it is the current tab; `selectTab` then
    // sets the right state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return QSize(150, 46); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QRgb colour = isChecked() ? accentText(pal) : pal.textSecondary;
    const TextStyle style = dashboardText(this, 14, isChecked() ? 800 : 600, colour);
    const double tw = kit::textWidth(style, text());
    // Icon, gap and text are centred as one group. With a 72-pixel label in a 150-pixel tab the
    // group is 100 wide and starts at 25, the text at 53.
    const double total = 20 + 8 + tw;
    const double left = (width() - total) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    kit::drawIcon(p, kit::mirrored(QRectF(left, 12, 20, 20), width(), rtl), icon_, 19,
                  kit::rgba(colour));
    kit::drawText(p, kit::mirrored(QRectF(left + 28, 10, tw + 2, 24), width(), rtl), style, text());
    if (isChecked()) {
      kit::fillRounded(p, QRectF(8, height() - 3, width() - 16, 3), 1.5, kit::rgba(pal.accent));
    }
  }

 private:
  Icon icon_;
};

QScrollArea* scrollAreaFor(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  // The content takes the viewport's width, and with no horizontal bar anything wider would be out
  // of reach, so pages have to rearrange themselves to fit.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(area);
  return area;
}

// The controllers are held by value so that they outlive the waits. `pull` is a `QPointer` because
// the screen may be destroyed in the meantime; it then reads as null and is skipped.
QCoro::Task<void> refreshFigures(std::shared_ptr<StatisticsController> statistics,
                                 std::shared_ptr<DailyProgressController> progress,
                                 QPointer<PullToRefresh> pull) {
  // QCoro tasks start when called, so both loads are under way before the first wait.
  auto loading = statistics->loadStatistics(true);
  auto refreshing = progress->refreshDailyProgress(true);
  co_await loading;
  try {
    co_await refreshing;
  } catch (...) {
    // A failed refresh changes nothing here.
  }
  if (pull) {
    pull->setRefreshing(false);
  }
}

// The task is passed as an argument so that it lives in the inner coroutine's frame; a lambda
// capture would die with the lambda at the end of the statement. Dropping `started` does not stop
// it, as a QCoro coroutine runs on without its task object.
void startWithoutWaiting(QCoro::Task<void> task) {
  auto started = [](QCoro::Task<void> t) -> QCoro::Task<void> {
    try {
      co_await t;
    } catch (...) {
      // The controller keeps its own failure.
    }
  }(std::move(task));
  Q_UNUSED(started);
}

}  // namespace

// Level n starts at 100 * (n - 1)^2 XP: 0 to 99 is level 1, 100 to 399 level 2, 400 the start of
// level 3. Negative XP counts as 0, which also keeps the square root real.
int statisticsLevel(std::int64_t xp) {
  const double ratio = double(std::max<std::int64_t>(xp, 0)) / 100.0;
  return int(std::floor(std::sqrt(ratio))) + 1;
}

double goalProgressOf(const DailyProgressState& state) {
  // No goal counts as reached, which also avoids dividing by zero. Otherwise 5 of 20 gives 0.25
  // and 30 of 20 is held at 1.
  if (state.dailyGoalQuestions < 1) {
    return 1.0;
  }
  return std::clamp(double(state.solvedToday) / double(state.dailyGoalQuestions), 0.0, 1.0);
}

std::vector<StreakCard::Cell> streakCardCells(const std::vector<StreakDay>& recentDays,
                                              QDate today) {
  // Pointers into `recentDays`, used within this call. If a date occurs twice, the later record
  // replaces the earlier.
  QHash<QString, const StreakDay*> byDate;
  for (const StreakDay& day : recentDays) {
    byDate.insert(day.date, &day);
  }
  std::vector<StreakCard::Cell> cells;
  for (const StreakCalendarCell& c : streakCalendarCells(recentDays, today)) {
    StreakCard::Cell cell;
    cell.date = c.date;
    cell.today = c.today;
    cell.weekday = c.weekday;
    // A hit needs `StreakDay::date` to be written just as `dateKey` writes it. A calendar day
    // without a record becomes an incomplete cell with 0 points.
    const StreakDay* record = byDate.value(dateKey(c.date), nullptr);
    cell.completed = record && record->completed;
    cell.points = record ? record->pointsEarned : 0;
    cell.tooltip = formatDatePattern(c.date, QStringLiteral("MMMd")) + QStringLiteral(": ") +
                   (cell.completed ? QString::number(cell.points) + QStringLiteral(" pts earned")
                                   : QStringLiteral("Incomplete"));
    cells.push_back(cell);
  }
  return cells;
}

// The cells are worked out here once, against the given `today`. New records or a new date show up
// when `rebuildStreak` makes another card.
StreakCard::StreakCard(const DailyProgressState& state, const std::vector<StreakDay>& recentDays,
                       QDate today, QWidget* parent)
    : QWidget(parent), state_(state), cells_(streakCardCells(recentDays, today)) {
  setObjectName(QStringLiteral("StreakCard"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMouseTracking(true);
  setAccessibleName(QString::number(state.currentStreakDays) + QStringLiteral(" Day Streak"));
}

QString StreakCard::promptLine() const {
  return state_.currentStreakDays == 0
             ? QStringLiteral("Solve ") +
                   countText(state_.dailyGoalQuestions, QStringLiteral("question"),
                             QStringLiteral("questions")) +
                   QStringLiteral(" today to start your streak!")
             : QStringLiteral("Great job keeping the streak alive!");
}

bool StreakCard::goalReached() const {
  // A goal of 0 is reached with nothing solved, in step with `goalProgressOf`, so the ring is then
  // full and green.
  return state_.solvedToday >= state_.dailyGoalQuestions;
}

double StreakCard::gridTop() const {
  // 145 in all: margin 20, top row 60, gap 16, divider 1, gap 14, title 22, gap 12. `paintEvent`
  // places the divider and title with the same figures, so both have to change together.
  return 20 + 60 + 16 + 1 + 14 + 22 + 12;
}

// Painting and the tooltip lookup both use this, so a hover matches what is drawn. Seven cells and
// six gaps share the inner width, up to 64 a cell, and the grid is centred. A 368-wide card gives
// cells of 40; a 640-wide one reaches 64 and starts its grid at 72.
QRectF StreakCard::cellRect(int index) const {
  const double inner = width() - 40;
  const double spacing = 8;
  const double side = std::min(64.0, (inner - 6 * spacing) / 7);
  const double gridWidth = 7 * side + 6 * spacing;
  const double left = 20 + (inner - gridWidth) / 2;
  const int row = index / 7, col = index % 7;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  return kit::mirrored(
      QRectF(left + col * (side + spacing), gridTop() + row * (side + spacing), side, side),
      width(), rtl);
}

// Repeats the cell size of `cellRect` for a proposed width, since layouts ask before the card is
// resized. It allows for four rows, 28 cells: 349 high at 368 wide, 445 at 640.
int StreakCard::heightForWidth(int width) const {
  const double spacing = 8;
  const double side = std::min(64.0, (width - 40 - 6 * spacing) / 7);
  return int(std::ceil(gridTop() + 4 * side + 3 * spacing + 20));
}

void StreakCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double w = width();
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, kit::rgba(pal.surface),
                   kit::rgba(pal.border), 1);

  // Top row: the badge, the streak and its line, the goal ring.
  paintFlameBadge(p, kit::mirrored(QRectF(20, 24, 52, 52), w, rtl), state_.currentStreakDays > 0,
                  pal);
  const TextStyle big = dashboardText(this, 30, 900, pal.textPrimary);
  const QString count = QString::number(state_.currentStreakDays);
  const double cw = kit::textWidth(big, count) + 2;
  kit::drawText(p, kit::mirrored(QRectF(86, 20, cw, 40), w, rtl), big, count);
  // This box ends at w - 88 and the prompt's at w - 84, short of the ring, which starts at w - 72.
  kit::drawText(p, kit::mirrored(QRectF(86 + cw + 6, 28, w - 180 - cw, 30), w, rtl),
                dashboardText(this, 16, 700, pal.textPrimary), QStringLiteral("Day Streak"));
  kit::drawText(p, kit::mirrored(QRectF(86, 58, w - 170, 22), w, rtl),
                dashboardText(this, 13, 500, pal.textSecondary), promptLine());

  const QRectF ring = kit::mirrored(QRectF(w - 20 - 52, 24, 52, 52), w, rtl);
  const QRgb arc = goalReached() ? kGreen : kOrange;
  // The faint full circle is the track for the arc drawn over it. Both are inset by 3 because half
  // of the 5-pixel pen, 2.5, falls outside the path.
  p.setPen(QPen(kit::withOpacity(arc, 0.18), 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring.adjusted(3, 3, -3, -3));
  QPen arcPen(kit::rgba(arc), 5);
  arcPen.setCapStyle(Qt::RoundCap);
  p.setPen(arcPen);
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. 90 * 16
  // therefore starts at the top and the minus sign runs clockwise; a quarter of the goal gives
  // -1440.
  p.drawArc(ring.adjusted(3, 3, -3, -3), 90 * 16,
            -int(std::round(goalProgressOf(state_) * 360 * 16)));
  kit::drawText(
      p, ring, dashboardText(this, 11.5, 800, pal.textPrimary),
      QString::number(state_.solvedToday) + u'/' + QString::number(state_.dailyGoalQuestions),
      Qt::AlignCenter);

  // The divider and the grid's title.
  const double dividerY = 20 + 60 + 16;
  p.fillRect(QRectF(20, dividerY, w - 40, 1), kit::rgba(pal.border));
  kit::drawText(p, kit::mirrored(QRectF(20, dividerY + 14, w - 40, 22), w, rtl),
                dashboardText(this, 14, 800, pal.textPrimary),
                QStringLiteral("Past 4 Weeks Activity"));

  for (int i = 0; i < int(cells_.size()); ++i) {
    const Cell& c = cells_[std::size_t(i)];
    const QRectF r = cellRect(i);
    QRgb text = pal.textSecondary;
    QColor fill = kit::rgba(pal.surfaceMuted);
    if (c.completed) {
      fill = kit::rgba(kRedOrange);
      text = 0xFFFFFFFF;
    } else if (c.today) {
      fill = kit::withOpacity(kOrange, 0.16);
      text = kOrange;
    }
    if (c.today) {
      kit::fillRounded(p, r.adjusted(1, 1, -1, -1), 10, fill,
                       kit::rgba(c.completed ? kRedOrange : kOrange), 2);
    } else {
      kit::fillRounded(p, r, 10, fill);
    }
    const double h = r.height();
    // Text scales with the cell down to a floor: a side of 40 gives a weekday size of 9 rather
    // than 8, a side of 64 gives 12.8.
    kit::drawText(p, QRectF(r.left(), r.top() + h * 0.1, r.width(), h * 0.34),
                  dashboardText(this, std::max(9.0, h * 0.2), 600, text), c.weekday,
                  Qt::AlignCenter);
    const QRectF lower(r.left(), r.top() + h * 0.44, r.width(), h * 0.44);
    if (c.completed) {
      kit::drawIcon(p, lower, dashboard_icons::kFlame, h * 0.32, kit::rgba(text));
    } else {
      kit::drawText(p, lower,
                    dashboardText(this, std::max(10.0, h * 0.25), c.today ? 800 : 500, text),
                    QString::number(c.date.day()), Qt::AlignCenter);
    }
  }
}

bool StreakCard::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    // The card is one widget, so the cell under the pointer is looked up here. Between cells any
    // open tip is hidden; returning true in both cases keeps the base class from handling the
    // event too.
    for (int i = 0; i < int(cells_.size()); ++i) {
      if (cellRect(i).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), cells_[std::size_t(i)].tooltip, this);
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

StatisticsScreen::StatisticsScreen(std::shared_ptr<StatisticsController> statistics,
                                   std::shared_ptr<DailyProgressController> progress,
                                   std::shared_ptr<LeaderboardController> leaderboard,
                                   std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent),
      statistics_(std::move(statistics)),
      progress_(std::move(progress)),
      leaderboard_(std::move(leaderboard)),
      clock_(std::move(clock)) {
  setObjectName(QStringLiteral("StatisticsScreen"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 0);
  auto* body = new QWidget(this);
  body->setMaximumWidth(kMaxWidth);
  outer->addStretch(0);
  outer->addWidget(body, 1);
  outer->addStretch(0);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // Header.
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(new TextBlock(
      QStringLiteral("Statistics"),
      [](const AppTheme& t) {
        TextStyle s = t.textTheme.headlineSmall;
        s.weight = 900;
        s.color = paletteOfTheme(t).textPrimary;
        return s;
      },
      body));
  titles->addWidget(new TextBlock(
      QStringLiteral("Track your accuracy, speed, and standing across every question you solve."),
      [](const AppTheme& t) {
        TextStyle s = t.textTheme.bodyMedium;
        s.color = paletteOfTheme(t).textSecondary;
        return s;
      },
      body));
  header->addLayout(titles, 1);
  refresh_ = new RoundIconButton(Icon::refresh, QStringLiteral("Refresh"), 40, body);
  connect(refresh_, &QAbstractButton::clicked, this, [this] { refreshAll(); });
  header->addWidget(refresh_, 0, Qt::AlignTop);
  column->addLayout(header);

  // Tab bar.
  tabBar_ = new QWidget(body);
  auto* bar = new QHBoxLayout(tabBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(4);
  // The order here, the button indexes and the order in which pages are added to `tabs_` have to
  // agree: 0 performance, 1 streak, 2 leaderboard.
  const std::pair<Icon, QString> tabs[] = {
      {kInsights, QStringLiteral("Performance")},
      {dashboard_icons::kFlame, QStringLiteral("Streak")},
      {Icon::emojiEvents, QStringLiteral("Leaderboard")},
  };
  for (int i = 0; i < 3; ++i) {
    auto* tab = new TabButton(tabs[i].first, tabs[i].second, tabBar_);
    tab->setObjectName(QStringLiteral("statistics-tab-") + QString::number(i));
    connect(tab, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
    bar->addWidget(tab);
  }
  column->addWidget(tabBar_);

  tabs_ = new QStackedWidget(body);
  column->addWidget(tabs_, 1);

  // Performance.
  performanceStack_ = new QStackedWidget(tabs_);
  auto* spinnerBox = new QWidget(performanceStack_);
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->addStretch();
  spinnerLayout->addWidget(new ProgressRing(40, spinnerBox), 0, Qt::AlignCenter);
  spinnerLayout->addStretch();
  // Index 0 is the spinner and 1, added below, the scroll area; `rebuildPerformance` and
  // `showsLoadingIndicator` rely on these numbers.
  performanceStack_->addWidget(spinnerBox);
  performanceScroll_ = scrollAreaFor(performanceStack_);
  performanceStack_->addWidget(performanceScroll_);
  performanceScroll_->viewport()->installEventFilter(this);
  pull_ = new PullToRefresh(performanceScroll_);
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] {
    pull_->setRefreshing(true);
    auto refreshing = refreshFigures(statistics_, progress_, QPointer<PullToRefresh>(pull_));
    Q_UNUSED(refreshing);
  });
  tabs_->addWidget(performanceStack_);

  // Streak.
  streakScroll_ = scrollAreaFor(tabs_);
  tabs_->addWidget(streakScroll_);

  // Leaderboard.
  leaderboardPanel_ = new LeaderboardPanel(leaderboard_, clock_, tabs_);
  tabs_->addWidget(leaderboardPanel_);

  // Statistics affect the first page alone. Progress feeds two of its cards as well as the streak
  // page, so its listener rebuilds both.
  statisticsListener_ = statistics_->addListener([this] { rebuildPerformance(); });
  progressListener_ = progress_->addListener([this] {
    rebuildPerformance();
    rebuildStreak();
  });
  rebuildPerformance();
  rebuildStreak();
  selectTab(0);
}

StatisticsScreen::~StatisticsScreen() {
  // The controllers are shared and may outlive the screen; a listener left behind would call into
  // a destroyed object.
  statistics_->removeListener(statisticsListener_);
  progress_->removeListener(progressListener_);
}

void StatisticsScreen::selectTab(int index) {
  index = std::clamp(index, 0, 2);
  tabs_->setCurrentIndex(index);
  // Found in the order they were created, which makes the position the tab index.
  const auto buttons = tabBar_->findChildren<QAbstractButton*>();
  for (int i = 0; i < int(buttons.size()); ++i) {
    buttons[i]->setChecked(i == index);
  }
}

bool StatisticsScreen::showsLoadingIndicator() const {
  return performanceStack_->currentIndex() == 0;
}

int StatisticsScreen::currentTab() const {
  return tabs_->currentIndex();
}

void StatisticsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the screen again starts no further loads from here.
  if (opened_) {
    return;
  }
  opened_ = true;
  // Zero delay runs the loads from the event loop, after the show event has been handled. With
  // `this` as context the call is dropped if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) {
      return;
    }
    startWithoutWaiting(statistics_->loadStatistics(false));
    startWithoutWaiting(progress_->refreshDailyProgress(false));
  });
}

void StatisticsScreen::refreshAll() {
  // The three run independently, and a failure in one does not hold back the others. Unlike a
  // pull, this also reloads the leaderboard.
  startWithoutWaiting(statistics_->loadStatistics(true));
  startWithoutWaiting(progress_->refreshDailyProgress(true));
  startWithoutWaiting(leaderboard_->loadLeaderboard(true));
}

void StatisticsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = width() >= 768 ? 28 : 16;
  layout()->setContentsMargins(margin, 16, margin, 0);
  relayoutPerformance();
}

bool StatisticsScreen::eventFilter(QObject* watched, QEvent* event) {
  // The available width is the viewport's: a scroll bar that comes or goes changes it.
  if (event->type() == QEvent::Resize && watched == performanceScroll_->viewport()) {
    relayoutPerformance();
  }
  return QWidget::eventFilter(watched, event);
}

void StatisticsScreen::rebuildPerformance() {
  const StatisticsState& state = statistics_->state();
  // The spinner is for a load with nothing to show yet. Once a series exists, a reload leaves the
  // old figures in view.
  if (state.loading && state.data.series.empty()) {
    performanceStack_->setCurrentIndex(0);
    return;
  }
  // Saved because swapping the content loses the position; it is set again at the end.
  const int scrolled = performanceScroll_->verticalScrollBar()->value();
  const StatisticsData& data = state.data;
  const DailyProgressState& progress = progress_->state();

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 24);
  column->setSpacing(kGap);

  // These pointers lead into the content about to be replaced, so they are emptied before the new
  // cards are added.
  statCards_.clear();
  const StatCardSpec specs[] = {
      {QStringLiteral("OVERALL ACCURACY"), QString::number(data.overallAccuracy, 'f', 1) + u'%',
       QStringLiteral("Across all answered questions"), dashboard_icons::kTarget, kGreen},
      {QStringLiteral("QUESTIONS SOLVED"), QString::number(data.totalSolved),
       QStringLiteral("Practice questions completed"), kChecklist, kOrange},
      {QStringLiteral("XP LEVEL"),
       QStringLiteral("Level ") + QString::number(statisticsLevel(progress.xp)),
       QString::number(progress.points) + QStringLiteral(" total points"), dashboard_icons::kBolt,
       kAmber},
      {QStringLiteral("ACTIVE STREAK"),
       countText(progress.currentStreakDays, QStringLiteral("Day"), QStringLiteral("Days")),
       QStringLiteral("Consistent daily practice"), dashboard_icons::kFlame, kRedOrange},
  };
  auto* statGrid = new QWidget(content);
  statGrid->setObjectName(QStringLiteral("stat-grid"));
  auto* grid = new QGridLayout(statGrid);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(kGap);
  for (const StatCardSpec& spec : specs) {
    statCards_.push_back(statCard(spec, statGrid));
  }
  column->addWidget(statGrid);

  chartCards_.clear();
  auto* chartGrid = new QWidget(content);
  chartGrid->setObjectName(QStringLiteral("chart-grid"));
  auto* charts = new QGridLayout(chartGrid);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(kGap);
  const std::pair<QString, QWidget*> chartSpecs[] = {
      {QStringLiteral("Weekly Questions Solved"), new WeeklySolvedChart(data.series)},
      {QStringLiteral("Accuracy Trend"), new AccuracyTrendChart(data.series)},
  };
  for (const auto& [title, chart] : chartSpecs) {
    auto* card = new CardFrame(chartGrid);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 14, 16, 12);
    inner->setSpacing(8);
    inner->addWidget(heading(title, card));
    chart->setParent(card);
    inner->addWidget(chart);
    chartCards_.push_back(card);
  }
  column->addWidget(chartGrid);

  if (!data.subjects.empty()) {
    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("Subject Score Ranking"), content));
    for (const SubjectStat& s : data.subjects) {
      column->addWidget(subjectRow(s, content));
    }
  }
  if (!data.advice.empty()) {
    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("Study Insights"), content));
    for (const QString& line : data.advice) {
      column->addWidget(new InsightCard(line, content));
    }
  }
  column->addStretch(1);

  // `setWidget` deletes a widget still in place at once. Taking the old one out first and using
  // `deleteLater` lets an event it may be handling finish.
  QWidget* old = performanceScroll_->takeWidget();
  performanceScroll_->setWidget(content);
  performance_ = content;
  if (old) {
    old->deleteLater();
  }
  // No width gives 0 columns, so this forces the new, empty grid to be filled. The chart grid is
  // recognised by its layout count of 0.
  statColumns_ = 0;
  relayoutPerformance();
  performanceStack_->setCurrentIndex(1);
  performanceScroll_->verticalScrollBar()->setValue(scrolled);
}

void StatisticsScreen::relayoutPerformance() {
  // Resizes can arrive before the first page is built.
  if (!performance_ || statCards_.empty()) {
    return;
  }
  const int available = performanceScroll_->viewport()->width() > 0
                            ? performanceScroll_->viewport()->width()
                            : performanceScroll_->width();
  // The two limits differ: at 840 the four cards share a row while the charts are still stacked.
  const int columns = available >= 820 ? 4 : 2;
  const bool side = available >= 860;
  if (columns != statColumns_) {
    statColumns_ = columns;
    auto* grid = static_cast<QGridLayout*>(statCards_.front()->parentWidget()->layout());
    for (QWidget* card : statCards_) {
      grid->removeWidget(card);
    }
    for (int i = 0; i < int(statCards_.size()); ++i) {
      // Card 3 goes to row 1, column 1 with two columns, and to row 0, column 3 with four.
      grid->addWidget(statCards_[std::size_t(i)], i / columns, i % columns);
    }
    for (int c = 0; c < 4; ++c) {
      // Unused columns are set back to 0; after going from four to two they would otherwise keep
      // half the width.
      grid->setColumnStretch(c, c < columns ? 1 : 0);
    }
  }
  if (side != chartsSide_ || chartCards_.front()->parentWidget()->layout()->count() == 0) {
    chartsSide_ = side;
    auto* grid = static_cast<QGridLayout*>(chartCards_.front()->parentWidget()->layout());
    for (QWidget* card : chartCards_) {
      grid->removeWidget(card);
    }
    grid->addWidget(chartCards_[0], 0, 0);
    grid->addWidget(chartCards_[1], side ? 0 : 1, side ? 1 : 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, side ? 1 : 0);
  }
}

void StatisticsScreen::rebuildStreak() {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 8, 0, 24);
  streakCard_ = new StreakCard(progress_->state(), progress_->recentStreakDays(),
                               clock_->now().date(), holder);
  // 640 is wide enough for cells to reach their limit of 64; more width would add empty margin.
  streakCard_->setMaximumWidth(640);
  auto* centred = new QHBoxLayout;
  centred->addStretch(0);
  centred->addWidget(streakCard_, 1);
  centred->addStretch(0);
  column->addLayout(centred);
  column->addStretch(1);
  QWidget* old = streakScroll_->takeWidget();
  streakScroll_->setWidget(holder);
  if (old) {
    old->deleteLater();
  }
}

}  // namespace lumora
