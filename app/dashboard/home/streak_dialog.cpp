/*
 * Builds the streak dialog as one vertical column: a heading with a close icon, the streak card,
 * three tiles, the tier card, the day grid and a Close button. The constructor derives a model
 * from the progress state and the recent days, and the painted blocks capture copies of its
 * values, while palette and layout direction are looked up at paint time. The grid uses one cell
 * geometry for both painting and tooltips. Its height follows its width, and the dialog passes
 * that dependency on through its own layout.
 */
#include "app/dashboard/home/streak_dialog.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include "app/dashboard/dashboard_kit.h"
#include "app/ui/app_button.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

using dashboard_icons::kFlame;
using Painted = PaintedBlock;

}  // namespace

StreakCalendarGrid::StreakCalendarGrid(std::vector<StreakCalendarCell> cells, QWidget* parent)
    : QWidget(parent), cells_(std::move(cells)) {
  setObjectName(QStringLiteral("streak-calendar"));
  // The vertical policy is Fixed, so a layout gives the grid the height computed for its width and
  // does not stretch it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMouseTracking(true);
}

// Painting and the tooltip lookup both call this, so a change here moves the two together. Seven
// columns share the width left after six gaps: at width 400 a side is (400 - 36) / 7 = 52, and
// index 8 is row 1, column 1, at (58, 58) before mirroring.
QRectF StreakCalendarGrid::cellRect(int index) const {
  const double side = (width() - 6 * kSpacing) / 7;
  const int row = index / 7, col = index % 7;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  return kit::mirrored(QRectF(col * (side + kSpacing), row * (side + kSpacing), side, side),
                       width(), rtl);
}

int StreakCalendarGrid::heightForWidth(int width) const {
  const double side = (width - 6 * kSpacing) / 7;
  // Adding 6 before the division rounds a partly filled row up: 28 cells give 34 / 7 = 4 rows, 29
  // cells give 5. At width 400 the four rows need 4 * 52 + 3 * 6 = 226.
  const int rows = int((cells_.size() + 6) / 7);
  return int(std::ceil(rows * side + (rows - 1) * kSpacing));
}

void StreakCalendarGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  for (int i = 0; i < int(cells_.size()); ++i) {
    const StreakCalendarCell& c = cells_[std::size_t(i)];
    const QRectF r = cellRect(i);
    QRgb text = pal.textSecondary;
    // Completed is tested before today, so a completed today is drawn as a completed day and loses
    // the outline.
    if (c.completed) {
      kit::fillRounded(p, r, 10, kit::rgba(pal.accent));
      text = pal.onAccent;
    } else if (c.today) {
      // The inset is half of the 1.5 border, which keeps the stroke inside the cell.
      kit::fillRounded(p, r.adjusted(0.75, 0.75, -0.75, -0.75), 10,
                       kit::withOpacity(pal.accent, 0.12), kit::rgba(pal.accent), 1.5);
      text = pal.accent;
    } else {
      kit::fillRounded(p, r, 10, kit::rgba(pal.surfaceMuted));
    }
    // Both boxes and the font sizes scale with the cell. The weekday takes 12% to 44% of the
    // height and the flame or day number 44% to 88%, so the two never overlap. The minimum font
    // sizes take over in small cells, for the weekday below a height of 45.
    const double h = r.height();
    kit::drawText(p, QRectF(r.left(), r.top() + h * 0.12, r.width(), h * 0.32),
                  dashboardText(this, std::max(9.0, h * 0.2), 600, text), c.weekday,
                  Qt::AlignCenter);
    const QRectF lower(r.left(), r.top() + h * 0.44, r.width(), h * 0.44);
    if (c.completed) {
      kit::drawIcon(p, lower, kFlame, h * 0.34, kit::rgba(text));
    } else {
      kit::drawText(p, lower,
                    dashboardText(this, std::max(10.0, h * 0.26), c.today ? 800 : 500, text),
                    QString::number(c.date.day()), Qt::AlignCenter);
    }
  }
}

bool StreakCalendarGrid::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (int i = 0; i < int(cells_.size()); ++i) {
      if (cellRect(i).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), cells_[std::size_t(i)].tooltip, this);
        return true;
      }
    }
    // The pointer is in a gap or beyond the last cell. Ignoring the event lets Qt offer the
    // tooltip request to the parent widget, while returning true keeps QWidget::event from
    // handling it as well.
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

StreakDialog::StreakDialog(const DailyProgressState& state,
                           const std::vector<StreakDay>& recentDays, QDate today, QWidget* parent)
    : QWidget(parent), model_(streakDialogModel(state, recentDays)) {
  setObjectName(QStringLiteral("StreakDialog"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // An alias of the member, not a copy. The paint callbacks below capture separate values taken
  // from it.
  const StreakDialogModel& m = model_;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 18, 18, 20);
  column->setSpacing(14);

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new Painted(
      28,
      [](QPainter& p, const QRectF& r, const AppPalette& pal) {
        paintFlameBadge(p, QRectF(r.left(), r.top(), 28, 28), true, pal);
      },
      this));
  // Relies on the badge being the first item in the row. The fixed width leaves the remaining
  // space to the title, which has the stretch factor.
  head->itemAt(0)->widget()->setFixedWidth(28);
  head->addWidget(new TextBlock(QStringLiteral("Learning Streak"),
                                [](const AppTheme& t) {
                                  TextStyle s = t.textTheme.titleLarge;
                                  s.weight = 800;
                                  s.color = paletteOfTheme(t).textPrimary;
                                  return s;
                                }),
                  1);
  closeIcon_ = new RoundIconButton(Icon::close, QStringLiteral("Close"), 34, this);
  head->addWidget(closeIcon_);
  // The title was created without a parent; adding the row to the dialog's column gives it one,
  // and with it an owner.
  column->addLayout(head);

  // The streak card.
  const bool active = m.active;
  const QString title = m.title, status = m.statusLine;
  auto* card = new Painted(
      96,
      [this, active, title, status](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::fillRounded(p, r, 18,
                         active ? kit::withOpacity(pal.accent, 0.10) : kit::rgba(pal.surfaceMuted),
                         active ? kit::withOpacity(pal.accent, 0.45) : kit::rgba(pal.border), 1);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        paintFlameBadge(p,
                        kit::mirrored(QRectF(r.left() + 16, r.top() + 18, 60, 60), r.width(), rtl),
                        active, pal);
        // The text starts at 92, which is 16 margin + 60 badge + 16 gap, and the width less 108
        // leaves 16 at the far side.
        const QRectF text =
            kit::mirrored(QRectF(r.left() + 92, r.top() + 18, r.width() - 108, 34), r.width(), rtl);
        kit::drawText(p, text, dashboardText(this, 26, 800, pal.textPrimary), title);
        kit::drawText(p, text.translated(0, 36).adjusted(0, 0, 0, -10),
                      dashboardText(this, 13.5, 600, active ? pal.accent : pal.textSecondary),
                      status);
      },
      this);
  card->setObjectName(QStringLiteral("streak-card"));
  column->addWidget(card);

  // Best streak, active days, XP boost.
  struct Tile {
    Icon icon;
    QString value, caption;
    bool accent;
  };
  const std::vector<Tile> tiles = {
      {dashboard_icons::kStar, QString::number(m.streak), QStringLiteral("Best Streak"), false},
      {dashboard_icons::kCalendar, QString::number(m.activeDays), QStringLiteral("Active Days"),
       false},
      {dashboard_icons::kBolt, multiplierText(m.tier.multiplier) + QStringLiteral("×"),
       QStringLiteral("XP Boost"), true},
  };
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  for (const Tile& t : tiles) {
    // The tile is captured by value because the vector is gone when the constructor returns, long
    // before the last paint.
    row->addWidget(new Painted(
        92,
        [this, t](QPainter& p, const QRectF& r, const AppPalette& pal) {
          kit::fillRounded(p, r, 14, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
          kit::drawIcon(p, QRectF(r.left(), r.top() + 10, r.width(), 22), t.icon, 20,
                        kit::rgba(t.accent ? pal.accent : pal.textSecondary));
          kit::drawText(p, QRectF(r.left(), r.top() + 34, r.width(), 30),
                        dashboardText(this, 22, 800, t.accent ? pal.accent : pal.textPrimary),
                        t.value, Qt::AlignCenter);
          kit::drawText(p, QRectF(r.left() + 4, r.top() + 64, r.width() - 8, 18),
                        dashboardText(this, 12, 600, pal.textSecondary), t.caption,
                        Qt::AlignCenter);
        },
        this));
  }
  column->addLayout(row);

  // The tier card.
  const bool next = m.tier.nextThreshold.has_value();
  const QString tierLine = m.tierLine, right = m.tierRight;
  const QString remaining = m.remainingLine.value_or(QString());
  const double progress = m.progress;
  auto* tier = new Painted(
      next ? 92 : 52,
      [this, next, tierLine, right, remaining, progress](QPainter& p, const QRectF& r,
                                                         const AppPalette& pal) {
        kit::fillRounded(p, r, 14, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const TextStyle rightStyle = dashboardText(this, 13, 700, pal.accent);
        const double rw = kit::textWidth(rightStyle, right) + 2;
        const QRectF line(r.left() + 14, r.top() + 14, r.width() - 28, 22);
        kit::drawText(p,
                      kit::mirrored(QRectF(line.left(), line.top(), line.width() - rw - 10, 22),
                                    r.width(), rtl),
                      dashboardText(this, 14, 700, pal.textPrimary), tierLine);
        kit::drawText(p,
                      kit::mirrored(QRectF(line.right() - rw, line.top(), rw, 22), r.width(), rtl),
                      rightStyle, right, Qt::AlignTrailing | Qt::AlignVCenter);
        if (!next) {
          return;
        }
        // The track and the text below it have equal margins on both sides, so only the filled
        // part needs mirroring. The rows lie at 14 to 36, 46 to 52 and 60 to 80, which leaves 12
        // under the last one.
        const QRectF bar(line.left(), line.bottom() + 10, line.width(), 6);
        kit::fillRounded(p, bar, 3, kit::rgba(pal.surfaceMuted));
        // At zero progress only the track is drawn, with no zero-width rounded shape on top. A
        // progress of 0.5 on a 300 wide bar fills 150, starting from the right in a right-to-left
        // layout.
        if (progress > 0) {
          kit::fillRounded(p,
                           kit::mirrored(QRectF(bar.left(), bar.top(), bar.width() * progress, 6),
                                         r.width(), rtl),
                           3, kit::rgba(pal.accent));
        }
        kit::drawText(p, QRectF(line.left(), bar.bottom() + 8, line.width(), 20),
                      dashboardText(this, 12.5, 500, pal.textSecondary), remaining);
      },
      this);
  tier->setObjectName(QStringLiteral("streak-tier"));
  column->addWidget(tier);

  column->addWidget(new TextBlock(QStringLiteral("Past 4 Weeks Activity"), [](const AppTheme& t) {
    TextStyle s = t.textTheme.titleSmall;
    s.weight = 700;
    s.color = paletteOfTheme(t).textPrimary;
    return s;
  }));
  grid_ = new StreakCalendarGrid(streakCalendarCells(recentDays, today), this);
  column->addWidget(grid_);

  close_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("streak-close"));
  close_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(close_);
  // The dialog holds no pointer to its overlay; the helper is given the dialog and works from
  // there. Using the dialog as connection context drops both connections when it is destroyed.
  auto closeDialog = [this] { closeEnclosingOverlay(this); };
  connect(close_, &QAbstractButton::clicked, this, closeDialog);
  connect(closeIcon_, &QAbstractButton::clicked, this, closeDialog);
}

int StreakDialog::heightForWidth(int width) const {
  // Includes the margins and the grid's own height for width. At a dialog width of 440 the side
  // margins of 22 and 18 leave the grid 400.
  return layout()->totalHeightForWidth(width);
}

ModalOverlay* openStreakDialog(QWidget* host, const DailyProgressState& state,
                               const std::vector<StreakDay>& recentDays, QDate today) {
  // Created without a parent, then handed to the helper that places it over the host.
  auto* dialog = new StreakDialog(state, recentDays, today);
  return openDashboardDialog(host, dialog, StreakDialog::kMaxWidth);
}

}  // namespace lumora
