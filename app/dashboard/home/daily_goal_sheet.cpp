/*
 * Lets the user pick a daily question goal and hands it over when saved. One number, selected_, is
 * the shared state: preset tiles and the slider both write it through select(), and the painted
 * blocks read it while painting, so a repaint brings the whole sheet into step. The constructor
 * builds the rows from top to bottom and wires the action buttons last. Save calls the callback
 * and then closes; Cancel and the close icon just close, which drops the choice. Closing relies on
 * an enclosing overlay, which openDailyGoalSheet provides.
 */
#include "app/dashboard/home/daily_goal_sheet.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "app/dashboard/dashboard_kit.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

using PaintedArea = PaintedBlock;

// A rounded muted card behind its children.
class CardBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 14, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  }
};

// The tile stores no selected state of its own: it compares its number with the sheet's while
// painting. The sheet is its parent, so the raw pointer stays valid for the tile's life.
class PresetTile : public QAbstractButton {
 public:
  PresetTile(const PacePreset& preset, const DailyGoalSheet* sheet, QWidget* parent)
      : QAbstractButton(parent), preset_(preset), sheet_(sheet) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(96);
    setAccessibleName(QString::fromUtf8(preset.name));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const bool on = sheet_->selected() == preset_.questions;
    // The card starts 9 px down on every tile, so that the cards line up while the 16 px BEST
    // badge, drawn from y = 1 to 17, sits centred on the top border.
    const QRectF r = QRectF(rect()).adjusted(1, 9, -1, -1);
    kit::fillRounded(p, r, 14, on ? kit::withOpacity(pal.accent, 0.10) : kit::rgba(pal.surface),
                     on ? kit::rgba(pal.accent) : kit::rgba(pal.border), on ? 2 : 1);
    if (preset_.best) {
      const TextStyle s = dashboardText(this, 9.5, 800, pal.onAccent);
      const double w = kit::textWidth(s, QStringLiteral("BEST")) + 12;
      const QRectF badge(r.center().x() - w / 2, 1, w, 16);
      kit::fillRounded(p, badge, 8, kit::rgba(pal.accent));
      kit::drawText(p, badge, s, QStringLiteral("BEST"), Qt::AlignCenter);
    }
    kit::drawText(p, QRectF(r.left(), r.top() + 12, r.width(), 30),
                  dashboardText(this, 24, 800, on ? pal.accent : pal.textPrimary),
                  QString::number(preset_.questions), Qt::AlignCenter);
    kit::drawText(p, QRectF(r.left() + 4, r.top() + 44, r.width() - 8, 18),
                  dashboardText(this, 12, 700, pal.textPrimary), QString::fromUtf8(preset_.name),
                  Qt::AlignCenter);
    kit::drawText(p, QRectF(r.left() + 4, r.top() + 62, r.width() - 8, 16),
                  dashboardText(this, 11, 600, pal.textSecondary),
                  QStringLiteral("+%1 XP").arg(preset_.bonus), Qt::AlignCenter);
  }

 private:
  PacePreset preset_;
  const DailyGoalSheet* sheet_;
};

}  // namespace

// The start value comes from goalSheetStart, not straight from currentGoal. The paint functions
// below capture this and run later, once the members they read are set.
DailyGoalSheet::DailyGoalSheet(int currentGoal, int solvedToday, Save onSave, QWidget* parent)
    : QWidget(parent),
      solved_(solvedToday),
      selected_(goalSheetStart(currentGoal)),
      onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("DailyGoalSheet"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 18, 18, 18);
  column->setSpacing(14);

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* badge = new PaintedArea(
      30,
      [](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::fillRounded(p, QRectF(r.left(), r.top(), 30, 30), 10,
                         kit::withOpacity(pal.accent, 0.14));
        kit::drawIcon(p, QRectF(r.left(), r.top(), 30, 30), dashboard_icons::kTarget, 18,
                      kit::rgba(pal.accent));
      },
      this);
  badge->setFixedWidth(30);
  head->addWidget(badge);
  head->addWidget(new TextBlock(QStringLiteral("Daily Practice Goal"),
                                [](const AppTheme& t) {
                                  TextStyle s = t.textTheme.titleLarge;
                                  s.weight = 800;
                                  s.color = paletteOfTheme(t).textPrimary;
                                  return s;
                                }),
                  1);
  closeIcon_ = new RoundIconButton(Icon::close, QStringLiteral("Close"), 34, this);
  head->addWidget(closeIcon_);
  column->addLayout(head);

  progress_ = new PaintedArea(
      100,
      [this](QPainter& p, const QRectF& r, const AppPalette& pal) {
        // Worked out afresh on each paint from solved_ and selected_, so the ring, count and pill
        // agree with a goal that was just changed.
        const GoalSheetValues v = values();
        const QRgb tone = v.achieved ? pal.success : pal.accent;
        kit::fillRounded(
            p, r, 16,
            v.achieved ? kit::withOpacity(pal.success, 0.10) : kit::rgba(pal.surfaceMuted),
            v.achieved ? kit::withOpacity(pal.success, 0.4) : kit::rgba(pal.border), 1);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF ring =
            kit::mirrored(QRectF(r.left() + 16, r.top() + 23, 54, 54), r.width(), rtl);
        p.setPen(QPen(kit::withOpacity(tone, 0.18), 5));
        p.setBrush(Qt::NoBrush);
        // The inset is half the 5 px pen, which keeps the whole stroke inside the 54 px box.
        p.drawEllipse(ring.adjusted(2.5, 2.5, -2.5, -2.5));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 90 degrees, the top, and the negative span runs clockwise: a fill of 0.5
        // gives -2880, half a turn. Zero is skipped because a round cap could still leave a dot.
        if (v.ringFill > 0) {
          p.setPen(QPen(kit::rgba(tone), 5, Qt::SolidLine, Qt::RoundCap));
          p.drawArc(ring.adjusted(2.5, 2.5, -2.5, -2.5), 90 * 16, int(-360 * 16 * v.ringFill));
        }
        kit::drawText(p, ring, dashboardText(this, 13, 800, pal.textPrimary),
                      QString::number(v.percent) + u'%', Qt::AlignCenter);
        const double x = r.left() + 84;
        // The trailing space is part of the measured width, so the smaller text that starts at x +
        // cw keeps a gap.
        const QString count =
            QString::number(solved_) + QStringLiteral(" / ") + QString::number(v.goal) + u' ';
        const TextStyle big = dashboardText(this, 20, 800, pal.textPrimary);
        const double cw = kit::textWidth(big, count);
        kit::drawText(p, kit::mirrored(QRectF(x, r.top() + 18, cw + 2, 28), r.width(), rtl), big,
                      count);
        kit::drawText(p,
                      kit::mirrored(QRectF(x + cw, r.top() + 22, r.width() - x - cw - 12, 24),
                                    r.width(), rtl),
                      dashboardText(this, 12.5, 500, pal.textSecondary),
                      QStringLiteral("questions solved today"));
        const QString pill = v.achieved ? QStringLiteral("Goal Achieved today!")
                                        : QString::number(v.remaining) +
                                              (v.remaining == 1 ? QStringLiteral(" question")
                                                                : QStringLiteral(" questions")) +
                                              QStringLiteral(" to go");
        const TextStyle ps = dashboardText(this, 12.5, 700, tone);
        // The 40 px cover 30 on the icon side, 6 on the far side and 4 of slack for the text.
        const double pw = kit::textWidth(ps, pill) + 40;
        const QRectF pr = kit::mirrored(QRectF(x, r.top() + 56, pw, 26), r.width(), rtl);
        kit::fillRounded(p, pr, 13, kit::withOpacity(tone, 0.14));
        const QRectF icon(pr.left() + 8, pr.top() + 4, 18, 18);
        // The icon keeps 8 px to the pill's leading end: read right to left, its left edge is 8 +
        // 18 = 26 px before the right end.
        kit::drawIcon(p, rtl ? QRectF(pr.right() - 26, pr.top() + 4, 18, 18) : icon,
                      v.achieved ? Icon::checkCircle : dashboard_icons::kFlame, 16,
                      kit::rgba(tone));
        kit::drawText(p, rtl ? pr.adjusted(6, 0, -30, 0) : pr.adjusted(30, 0, -6, 0), ps, pill);
      },
      this);
  progress_->setObjectName(QStringLiteral("goal-progress"));
  column->addWidget(progress_);

  column->addWidget(new TextBlock(QStringLiteral("Choose your pace:"), [](const AppTheme& t) {
    TextStyle s = t.textTheme.titleSmall;
    s.weight = 700;
    s.color = paletteOfTheme(t).textPrimary;
    return s;
  }));
  auto* presets = new QHBoxLayout;
  presets->setSpacing(10);
  for (std::size_t i = 0; i < kPacePresets.size(); ++i) {
    auto* tile = new PresetTile(kPacePresets[i], this, this);
    tile->setObjectName(QStringLiteral("goal-preset-") + QString::number(i));
    // The index is captured by value, since the loop variable is gone when a click arrives.
    connect(tile, &QAbstractButton::clicked, this,
            [this, i] { select(kPacePresets[i].questions); });
    // presets_ has four slots, so kPacePresets must not hold more entries than that.
    presets_[i] = tile;
    presets->addWidget(tile, 1);
  }
  column->addLayout(presets);

  // The custom target: its line, the slider and the labels under it.
  auto* customBox = new CardBox(this);
  custom_ = customBox;
  auto* cc = new QVBoxLayout(customBox);
  cc->setContentsMargins(14, 12, 14, 10);
  cc->setSpacing(6);
  auto* line = new PaintedArea(
      22,
      [this](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::drawText(p, r, dashboardText(this, 13.5, 700, pal.textPrimary),
                      QStringLiteral("Custom target:"));
        kit::drawText(
            p, r, dashboardText(this, 13.5, 800, pal.accent),
            countText(selected_, QStringLiteral("question/day"), QStringLiteral("questions/day")),
            Qt::AlignTrailing | Qt::AlignVCenter);
      },
      customBox);
  cc->addWidget(line);
  slider_ = new QSlider(Qt::Horizontal, customBox);
  slider_->setObjectName(QStringLiteral("goal-slider"));
  // The range goes first because setValue clamps to the range in force.
  slider_->setRange(kGoalSheetMin, kGoalSheetMax);
  slider_->setSingleStep(1);
  slider_->setPageStep(5);
  slider_->setValue(selected_);
  cc->addWidget(slider_);
  // Connected after the first setValue, so building the sheet does not call select().
  connect(slider_, &QSlider::valueChanged, this, [this](int v) { select(v); });
  auto* labels = new PaintedArea(
      16,
      [this](QPainter& p, const QRectF& r, const AppPalette& pal) {
        const TextStyle s = dashboardText(this, 11, 500, pal.textSecondary);
        const std::pair<int, QString> marks[] = {
            {5, QStringLiteral("5 min")}, {20, QStringLiteral("20")},
            {35, QStringLiteral("35")},   {50, QStringLiteral("50")},
            {65, QStringLiteral("65")},   {80, QStringLiteral("80 max")}};
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (const auto& [value, text] : marks) {
          // Places each mark where the slider's value falls. With the range 5 to 80, the mark 20
          // gives t = 15 / 75 = 0.2, so its centre is at 60 px in a 300 px row.
          const double t = double(value - kGoalSheetMin) / (kGoalSheetMax - kGoalSheetMin);
          const double w = kit::textWidth(s, text) + 2;
          double x = r.left() + t * r.width() - w / 2;
          // The end labels would stick out by half their width, so they are pushed back inside the
          // row.
          x = std::clamp(x, r.left(), r.right() - w);
          kit::drawText(p, kit::mirrored(QRectF(x, r.top(), w, r.height()), r.width(), rtl), s,
                        text, Qt::AlignCenter);
        }
      },
      customBox);
  cc->addWidget(labels);
  customBox->setObjectName(QStringLiteral("goal-custom"));
  column->addWidget(customBox);

  bonus_ = new PaintedArea(
      44,
      [this](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::fillRounded(p, r, 12, kit::withOpacity(0xFFF59E0B, 0.12));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        kit::drawIcon(p, kit::mirrored(QRectF(r.left() + 12, r.top() + 11, 22, 22), r.width(), rtl),
                      Icon::autoAwesome, 18, kit::rgba(0xFFB45309));
        kit::drawText(p,
                      kit::mirrored(QRectF(r.left() + 42, r.top(), r.width() - 52, r.height()),
                                    r.width(), rtl),
                      dashboardText(this, 13, 700, pal.textPrimary),
                      QStringLiteral("Daily bonus: +%1 XP upon target completion")
                          .arg(dailyGoalBonus(selected_)));
      },
      this);
  bonus_->setObjectName(QStringLiteral("goal-bonus"));
  column->addWidget(bonus_);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = new AppButton(AppButton::Kind::text, QStringLiteral("Cancel"), this);
  save_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Save Daily Goal"), this);
  save_->setObjectName(QStringLiteral("goal-save"));
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  column->addLayout(actions);

  connect(cancel_, &QAbstractButton::clicked, this, [this] { closeSheet(); });
  connect(closeIcon_, &QAbstractButton::clicked, this, [this] { closeSheet(); });
  // The callback runs before the sheet is closed, while selected_ and onSave_ still belong to a
  // live sheet. An empty callback is skipped and the sheet closes all the same.
  connect(save_, &QAbstractButton::clicked, this, [this] {
    if (onSave_) {
      onSave_(selected_);
    }
    closeSheet();
  });
}

// Entry point for both tiles and slider. A tile for 30 chosen over 20 sets selected_, moves the
// slider silently and repaints; a slider drag finds its value already equal and skips the middle
// step. Goals should stay within the slider's range, because the slider clamps what it is given
// while selected_ keeps the number unchanged.
void DailyGoalSheet::select(int goal) {
  if (goal == selected_) {
    return;
  }
  selected_ = goal;
  if (slider_->value() != goal) {
    // Without the blocker, valueChanged would call select() again from inside this call.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(goal);
  }
  update();
  // The tiles and painted blocks are not told what changed; they read the selection when painted,
  // so each child is asked to repaint.
  for (QWidget* w : findChildren<QWidget*>()) {
    w->update();
  }
}

// A slider value that matches a preset counts as that preset; -1 means a custom number.
int DailyGoalSheet::selectedPreset() const {
  for (std::size_t i = 0; i < kPacePresets.size(); ++i) {
    if (kPacePresets[i].questions == selected_) {
      return int(i);
    }
  }
  return -1;
}

// Asks the layout for the height including its margins; the dialog frame uses it to size itself
// before the sheet is shown.
int DailyGoalSheet::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void DailyGoalSheet::closeSheet() {
  closeEnclosingOverlay(this);
}

ModalOverlay* openDailyGoalSheet(QWidget* host, int currentGoal, int solvedToday,
                                 DailyGoalSheet::Save onSave) {
  // Created without a parent: the dialog's scroll area adopts the sheet, and closeSheet() later
  // finds the overlay above it.
  auto* sheet = new DailyGoalSheet(currentGoal, solvedToday, std::move(onSave));
  return openDashboardDialog(host, sheet, DailyGoalSheet::kMaxWidth);
}

}  // namespace lumora
