/*
 * Shows the greeting card at the top of the home page and keeps it in step with the daily
 * progress. A change in the progress controller runs sync(), which rewrites both texts, hands the
 * numbers to the two chips and ends in place(), where the children get their geometry. place()
 * also runs when the header or its window is resized and when the header is shown.
 * heightForWidth() repeats the sums of place(), so the two have to change together. The chips
 * share a base class that draws the box and the press animation and leaves the content to
 * paintChip().
 */
#include "app/dashboard/home/home_header.h"

#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/core/subject_slug.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/home/daily_goal_sheet.h"
#include "app/dashboard/home/streak_dialog.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/streak_tier.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/shared_views.h"

namespace lumora {

// Missing and blank names count the same, because both are trimmed to an empty string before the
// test. "Science" and "Year 10" give "Science · Year 10"; one name alone appears without the dot.
QString curriculumLabel(const DailyProgressState& state) {
  const QString program = state.programName.value_or(QString()).trimmed();
  const QString year = state.academicYearName.value_or(QString()).trimmed();
  if (!program.isEmpty() && !year.isEmpty()) {
    return program + QStringLiteral(" · ") + year;
  }
  if (!program.isEmpty() || !year.isEmpty()) {
    return program.isEmpty() ? year : program;
  }
  return QStringLiteral("Secondary Curriculum");
}

// Takes the first word of the display name, so "  Mary Ann " gives "Mary". Trimming has to come
// before the split, since a leading blank would make the first piece empty. A missing or blank
// name falls back to the email.
QString greetingName(const std::optional<QString>& displayName, const QString& email) {
  const QString trimmed = displayName.value_or(QString()).trimmed();
  if (!trimmed.isEmpty()) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return trimmed.split(blanks).front();
  }
  return displayNameFromEmail(email);
}

// Either pointer may be null. The goal sheet's callback passes what its weak pointers still lock,
// so a controller that is gone by then is skipped and the other still gets the goal.
void saveHomeDailyGoal(DailyProgressController* progress, SettingsController* settings, int goal) {
  if (progress) {
    progress->updateDailyGoal(goal);
  }
  if (settings) {
    settings->setDailyGoal(goal);
  }
}

HeaderChip::HeaderChip(QWidget* parent)
    : QAbstractButton(parent), scale_(new AnimatedValue(1.0, this)) {
  setCursor(Qt::PointingHandCursor);
  // HomeHeader counts on this 58 in its own height and placement sums.
  setFixedHeight(58);
  connect(scale_, &AnimatedValue::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::pressed, this,
          [this] { scale_->animateTo(kPressedScale, 150'000, curves::kEaseOutCubic); });
  // The release has to bring the scale back to 1.0, or the chip would stay shrunken after a press.
  connect(this, &QAbstractButton::released, this,
          [this] { scale_->animateTo(1.0, 150'000, curves::kEaseOutCubic); });
}

double HeaderChip::scale() const {
  return scale_->value();
}

void HeaderChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = scale_->value();
  const QPointF c = QRectF(rect()).center();
  // Moving the origin to the centre and back makes the chip shrink around its middle instead of
  // its top left corner. paintChip() draws under the same transform, so the content shrinks with
  // the box.
  p.translate(c);
  p.scale(s, s);
  p.translate(-c);
  const AppPalette pal = appPaletteOf(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  kit::fillRounded(p, box, 16, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  paintChip(p, box);
}

GoalChip::GoalChip(QWidget* parent) : HeaderChip(parent), ring_(new AnimatedValue(0.0, this)) {
  setObjectName(QStringLiteral("goal-chip"));
  connect(ring_, &AnimatedValue::valueChanged, this, [this] { update(); });
}

void GoalChip::setProgress(int solved, int goal) {
  solved_ = solved;
  goal_ = goal;
  setAccessibleName(QStringLiteral("%1/%2 %3").arg(solved).arg(goal).arg(caption()));
  // Compares with the animation's target, not its current value, so a sync that repeats the same
  // numbers midway does not start the animation again. Going from 20 to 25 solved of 20 leaves the
  // target at 1.0, yet the text changes, hence the separate update().
  if (std::abs(ring_->target() - ringTarget()) > 1e-9) {
    ring_->animateTo(ringTarget(), 650'000, curves::kEaseOutCubic);
  }
  update();
}

// A goal below 1 gives an empty ring and avoids a division by zero. 5 of 20 gives 0.25, and 25 of
// 20 is held at 1.0. The cast to double keeps the division from dropping the fraction.
double GoalChip::ringTarget() const {
  return goal_ < 1 ? 0.0 : std::clamp(double(solved_) / goal_, 0.0, 1.0);
}

double GoalChip::ringValue() const {
  return ring_->value();
}

QString GoalChip::caption() const {
  return goalMet() ? QStringLiteral("Goal met ✓") : QStringLiteral("Daily Goal");
}

void GoalChip::paintChip(QPainter& p, const QRectF& box) {
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF ring = kit::mirrored(QRectF(box.left() + 10, box.top() + 10, 38, 38), width(), rtl);
  // The 4 wide pen lies half on each side of its path, so an inset of 2 keeps the stroke inside
  // the 38 square.
  const QRectF arc = ring.adjusted(2, 2, -2, -2);
  p.setPen(QPen(kit::withOpacity(pal.accent, 0.18), 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(arc);
  const double v = ring_->value();
  if (v > 0) {
    p.setPen(QPen(kit::rgba(goalMet() ? pal.success : pal.accent), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // therefore starts at the top, and the negative span runs clockwise: 0.25 gives -1440, a
    // quarter turn.
    p.drawArc(arc, 90 * 16, int(-360 * 16 * v));
  }
  kit::drawIcon(p, ring, dashboard_icons::kTarget, 16, kit::rgba(pal.accent));
  // The text starts at 58, which is the 10 margin, the 38 ring and a gap of 10. Taking 66 off the
  // width leaves 8 free at the far end.
  const QRectF text =
      kit::mirrored(QRectF(box.left() + 58, box.top() + 9, box.width() - 66, 22), width(), rtl);
  kit::drawText(p, text, dashboardText(this, 15, 800, pal.textPrimary),
                QString::number(solved_) + u'/' + QString::number(goal_));
  kit::drawText(p, text.translated(0, 20),
                dashboardText(this, 12, 600, goalMet() ? pal.success : pal.textSecondary),
                caption());
}

StreakChip::StreakChip(QWidget* parent) : HeaderChip(parent) {
  setObjectName(QStringLiteral("streak-chip"));
}

void StreakChip::setStreak(int streak, bool active) {
  streak_ = streak;
  active_ = active;
  // Both fields must be set before this, since countText() and caption() read them.
  setAccessibleName(countText() + u' ' + caption());
  update();
}

QString StreakChip::countText() const {
  return dayCountText(streak_);
}

// The inactive caption quotes the multiplier of a zero streak. That fits the header's use, where a
// streak of one day or more is passed as active.
QString StreakChip::caption() const {
  return active_ ? QStringLiteral("Streak Active")
                 : multiplierText(streakTierFor(0).multiplier) + QStringLiteral("× XP Boost");
}

void StreakChip::paintChip(QPainter& p, const QRectF& box) {
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF badge = kit::mirrored(QRectF(box.left() + 10, box.top() + 10, 38, 38), width(), rtl);
  paintFlameBadge(p, badge, active_, pal);
  const QRectF text =
      kit::mirrored(QRectF(box.left() + 58, box.top() + 9, box.width() - 66, 22), width(), rtl);
  kit::drawText(p, text, dashboardText(this, 15, 800, pal.textPrimary), countText());
  kit::drawText(p, text.translated(0, 20),
                dashboardText(this, 12, 600, active_ ? pal.accent : pal.textSecondary), caption());
}

HomeHeader::HomeHeader(HomeHeaderInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("HomeHeader"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The style function reads compact_ through the header, so the greeting's size depends on the
  // layout in force when the style is worked out.
  hello_ = new TextBlock(QString(), [this](const AppTheme& t) {
    TextStyle s = t.textTheme.headlineSmall;
    s.size = compact_ ? 20 : 22;
    s.weight = 900;
    s.color = paletteOfTheme(t).textPrimary;
    return s;
  });
  hello_->setParent(this);
  hello_->setObjectName(QStringLiteral("home-greeting"));
  line_ = new TextBlock(QString(), [](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    s.color = paletteOfTheme(t).textSecondary;
    return s;
  });
  line_->setParent(this);
  goal_ = new GoalChip(this);
  streak_ = new StreakChip(this);
  connect(goal_, &QAbstractButton::clicked, this, [this] {
    // This copy holds the controller while the reference to its state is in use below.
    const auto progress = inputs_.progress;
    if (!progress) {
      return;
    }
    const DailyProgressState& s = progress->state();
    // The sheet's callback holds only weak pointers, so it does not keep the controllers alive.
    std::weak_ptr<DailyProgressController> weakProgress = progress;
    std::weak_ptr<SettingsController> weakSettings = inputs_.settings;
    openDailyGoalSheet(window(), s.dailyGoalQuestions, s.solvedToday,
                       [weakProgress, weakSettings](int goal) {
                         const auto p = weakProgress.lock();
                         const auto st = weakSettings.lock();
                         saveHomeDailyGoal(p.get(), st.get(), goal);
                       });
  });
  connect(streak_, &QAbstractButton::clicked, this, [this] {
    if (!inputs_.progress) {
      return;
    }
    // A supplied clock takes precedence over the system date.
    const QDate today = inputs_.today ? inputs_.today() : QDate::currentDate();
    openStreakDialog(window(), inputs_.progress->state(), inputs_.progress->recentStreakDays(),
                     today);
  });
  // The texts and chips must exist by now, because sync() writes to all four.
  if (inputs_.progress) {
    listener_ = inputs_.progress->addListener([this] { sync(); });
  }
  sync();
}

// The listener captures this header, and the shared controller may outlive it, so the listener has
// to be removed here.
HomeHeader::~HomeHeader() {
  if (inputs_.progress) {
    inputs_.progress->removeListener(listener_);
  }
}

QString HomeHeader::greeting() const {
  return hello_->text();
}

QString HomeHeader::curriculumLine() const {
  return line_->text();
}

// Without a progress controller a default state is shown.
void HomeHeader::sync() {
  const DailyProgressState s = inputs_.progress ? inputs_.progress->state() : DailyProgressState{};
  hello_->setText(QStringLiteral("Welcome back, ") + greetingName(s.displayName, inputs_.email));
  line_->setText(QStringLiteral("Ready to keep going with ") + curriculumLabel(s) + u'?');
  goal_->setProgress(s.solvedToday, s.dailyGoalQuestions);
  // Reaching today's goal lights the streak chip even at a streak of 0 days; a running streak
  // lights it before the goal is met.
  const bool met = s.solvedToday >= s.dailyGoalQuestions;
  streak_->setStreak(s.currentStreakDays, met || s.currentStreakDays >= 1);
  // New texts can take another number of lines.
  updateGeometry();
  // New texts need not change the header's size, and then no resize event would place the children
  // again.
  place();
}

double HomeHeader::windowWidth() const {
  const QWidget* w = window();
  return w ? w->width() : width();
}

// Uses the layout last chosen by place(), not one derived from the given width. In the wide layout
// the chips take 2 × 160, with 12 between them and 16 before them: a width of 700 leaves 660
// inside and 312 for the text. The height is then at least 20 + 58 + 20 = 98.
int HomeHeader::heightForWidth(int width) const {
  const int pad = 20;
  const int inner = std::max(0, width - 2 * pad);
  if (compact_) {
    return pad + hello_->heightForWidth(inner) + 4 + line_->heightForWidth(inner) + 14 + 58 + pad;
  }
  const int text = std::max(0, inner - 2 * 160 - 12 - 16);
  return pad + std::max(58, hello_->heightForWidth(text) + 4 + line_->heightForWidth(text)) + pad;
}

// Picks the layout by the window's width, not the header's own. compact_ must be updated before
// any text is measured, because the greeting's font size, and so its height, depends on it.
void HomeHeader::place() {
  const bool compact = windowWidth() < kCompactBelow;
  if (compact != compact_) {
    compact_ = compact;
    hello_->setText(hello_->text() + QString());  // the style follows the layout
    hello_->updateGeometry();
    updateGeometry();
  }
  const int pad = 20;
  const int inner = std::max(0, width() - 2 * pad);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The English texts keep their reading order right to left; only their side changes.
  for (TextBlock* block : {hello_, line_}) {
    block->setLayoutDirection(Qt::LeftToRight);
    block->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop);
  }
  // The rectangles below are all worked out left to right; only this step mirrors them.
  auto put = [&](QWidget* w, QRect r) {
    w->setGeometry(kit::mirrored(QRectF(r), width(), rtl).toRect());
  };
  if (compact_) {
    const int h1 = hello_->heightForWidth(inner), h2 = line_->heightForWidth(inner);
    put(hello_, QRect(pad, pad, inner, h1));
    put(line_, QRect(pad, pad + h1 + 4, inner, h2));
    const int y = pad + h1 + 4 + h2 + 14;
    const int w = (inner - 10) / 2;
    put(goal_, QRect(pad, y, w, 58));
    // Placed from the right edge, so an odd pixel goes into the gap: 301 inside gives two chips of
    // 145 with 11 between them.
    put(streak_, QRect(pad + inner - w, y, w, 58));
  } else {
    const int chipW = 160;
    const int text = std::max(0, inner - 2 * chipW - 12 - 16);
    const int h1 = hello_->heightForWidth(text), h2 = line_->heightForWidth(text);
    const int block = h1 + 4 + h2;
    // The shorter of the texts and the chips is centred against the taller. A text block of 50
    // starts at 24 with the chips at 20; a block of 70 starts at 20 with the chips at 26.
    const int top = pad + std::max(0, (std::max(58, block) - block) / 2);
    put(hello_, QRect(pad, top, text, h1));
    put(line_, QRect(pad, top + h1 + 4, text, h2));
    const int y = pad + std::max(0, (std::max(58, block) - 58) / 2);
    put(goal_, QRect(pad + inner - 2 * chipW - 12, y, chipW, 58));
    put(streak_, QRect(pad + inner - chipW, y, chipW, 58));
  }
  update();
}

void HomeHeader::resizeEvent(QResizeEvent*) {
  place();
}

// The window can differ from one showing to the next if the header is given a new parent, so the
// filter moves along with it. A header that is its own window needs no filter, as resizeEvent()
// already covers it.
void HomeHeader::showEvent(QShowEvent*) {
  QWidget* w = window();
  if (w != watchedWindow_) {
    if (watchedWindow_) {
      watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = w;
    if (w && w != this) {
      w->installEventFilter(this);
    }
  }
  place();
}

// A window resize can cross the compact limit without changing the header's width, so
// resizeEvent() alone would miss it. The event is only observed here and goes on to the base
// class.
bool HomeHeader::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void HomeHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // The tint fades from the top left to the bottom right and is not mirrored in right to left
  // layouts.
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0, kit::withOpacity(pal.accent, 0.10));
  g.setColorAt(1, kit::rgba(pal.surface));
  p.setPen(QPen(kit::rgba(pal.border), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}

}  // namespace lumora
